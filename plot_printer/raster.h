#pragma once

// The line rasterizer that draws into the band buffers of a pass, and the
// mapping of plot units to printer dots.

#include "plot_printer/state.h"

#include <cstdint>

namespace striko {

// The bit of each row of a band in its pin byte.
void inity(Pass& pass);

// Sets the rows of the pass (firsty, lasty and the row lookup of the stepper)
// for bands first_band .. last_band. The buffers prline[0 .. last_band -
// first_band] must be in place.
void set_pass(Pass& pass, int first_band, int last_band);

// One dot, dropped outside the rows of the pass and the columns of the drawing.
void pset(Drawing const& drawing, Pass& pass, int x, int y);
// One step of a line: a dot subject to the line style.
void set(Drawing const& drawing, Pass& pass, Pen& pen, int x, int y);

// Plot units to dots: truncation toward zero of the extended-precision
// product, kept within 16 bits. Inline: every point of the plot file goes
// through them.
//
// A float factor times a 16-bit value has at most 40 significant bits, so the
// product is exact in a double as in the extended format, and so is its
// truncation.
inline int16_t to_dots(double product)
{
    // The conversion truncates toward zero; out of 16 bits it is held at the
    // nearest end.
    if (!(product > -32769.0))
        return -32768;
    if (product >= 32768.0)
        return 32767;
    return static_cast<int16_t>(static_cast<int32_t>(product));
}

inline int16_t prxabs(Drawing const& drawing, int x)
{
    return to_dots(static_cast<double>(drawing.size_factor) * x);
}

inline int16_t pryabs(Drawing const& drawing, int y)
{
    return to_dots(static_cast<double>(drawing.size_factor) * y);
}

inline int16_t pryrel(Drawing const& drawing, int dy)
{
    return static_cast<int16_t>(-to_dots(static_cast<double>(drawing.size_factor) * dy));
}

void prmoveto(Pen& pen, int16_t x, int16_t y);
void prmoverel(Pen& pen, int16_t dx, int16_t dy);
// Steps the line from the pen to (x, y), end point excluded. Returns -1 when
// the line lies wholly above or below the pass (nothing stepped), else 0. The
// pen ends at (x, y) either way.
int prlineto(Drawing const& drawing, Pass& pass, Pen& pen, int16_t x, int16_t y);
int prlinerel(Drawing const& drawing, Pass& pass, Pen& pen, int16_t dx, int16_t dy);

inline uint32_t lshl16(uint32_t v)
{
    return v << 16;
}
inline uint32_t lshr16(uint32_t v)
{
    return v >> 16;
}

}  // namespace striko
