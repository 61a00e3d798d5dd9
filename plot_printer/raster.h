#pragma once

// The band buffers of a pass and the line rasterizer that draws into them.
//
// A band is 48 dot rows. Its buffer holds two half-bands of line2 = 3 * xmax1
// bytes each: the even rows, then the odd rows. In a half-band column x is
// bytes 3x, 3x + 1, 3x + 2, top pins first; row r of the band is pin r / 2,
// bit 0x80 >> (pin % 8) of byte 3x + pin / 8. This is the printer's own
// layout, so a half-band is sent as it is.

#include <cstdint>

namespace striko {

inline constexpr int kBandRows = 48;
inline constexpr int kMaxBands = 180;

extern uint8_t* prline[kMaxBands];  // band b of the pass is prline[b - firstline]
extern uint8_t ymask[kBandRows];
extern int line2;
extern uint16_t xmax1;  // width of the drawing in dots
extern uint16_t ymax1;  // height of the drawing in dots
extern int firstline, lastline;  // bands of the pass
extern int firsty, lasty;  // rows of the pass
extern int16_t cursor_x, cursor_y;  // printer pen in dots
extern int16_t color;  // line style of the last "C"
extern int16_t colcount;  // steps of the line style
extern float size_factor;  // dots per plot unit

void inity();

// Sets the rows of the pass from firstline and lastline (firsty, lasty and the
// row lookup of the stepper). The buffers prline[0 .. lastline - firstline]
// must be in place.
void set_pass(int first_band, int last_band);

// One dot, dropped outside the rows of the pass and the columns of the drawing.
void pset(int x, int y);
// One step of a line: a dot subject to the line style.
void set(int x, int y);

// Plot units to dots: truncation toward zero of the extended-precision
// product, kept within 16 bits.
int16_t prxabs(int x);
int16_t pryabs(int y);
int16_t pryrel(int dy);

void prmoveto(int16_t x, int16_t y);
void prmoverel(int16_t dx, int16_t dy);
// Steps the line from the pen to (x, y), end point excluded. Returns -1 when
// the line lies wholly above or below the pass (nothing stepped), else 0. The
// pen ends at (x, y) either way.
int prlineto(int16_t x, int16_t y);
int prlinerel(int16_t dx, int16_t dy);

inline uint32_t lshl16(uint32_t v)
{
    return v << 16;
}
inline uint32_t lshr16(uint32_t v)
{
    return v >> 16;
}

}  // namespace striko
