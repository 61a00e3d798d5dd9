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

// Rows first..last of a pass (whole bands) that one stepping thread owns:
// only it sets their dots. The whole pass when one thread steps it.
struct Rows {
    int first;
    int last;
};

inline Rows whole_pass(Pass const& pass)
{
    return {pass.firsty, pass.lasty};
}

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

// The product of the factor and a value; at the natural size (factor 1) the
// value itself, which the product is exactly.
inline int16_t scaled(Drawing const& drawing, int value)
{
    if (drawing.size_factor == 1.0f)
        return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    return to_dots(static_cast<double>(drawing.size_factor) * value);
}

inline int16_t prxabs(Drawing const& drawing, int x)
{
    return scaled(drawing, x);
}

inline int16_t pryabs(Drawing const& drawing, int y)
{
    return scaled(drawing, y);
}

inline int16_t pryrel(Drawing const& drawing, int dy)
{
    return static_cast<int16_t>(-scaled(drawing, dy));
}

// The slope of a line in 16.16: (minor_size * 65536) / n, truncated, for
// 0 <= minor_size <= n, 1 <= n <= 32768.
uint32_t step_size(uint32_t minor_size, uint32_t n);

void prmoveto(Pen& pen, int16_t x, int16_t y);
void prmoverel(Pen& pen, int16_t dx, int16_t dy);
// Whether a line between rows y0 and y1 lies wholly above or below the pass:
// prlineto steps nothing of it. For rows low <= high, whether none of them
// is in the pass.
inline bool beside_pass(Pass const& pass, int y0, int y1)
{
    return (y0 > pass.lasty && y1 > pass.lasty) || (y0 < pass.firsty && y1 < pass.firsty);
}
// Steps the line from the pen to (x, y), end point excluded. Returns -1 when
// the line lies wholly above or below the pass (nothing stepped), else 0. The
// pen ends at (x, y) either way.
int prlineto(Drawing const& drawing, Pass& pass, Pen& pen, int16_t x, int16_t y);
// The same, setting only the dots in the rows `own`: the skip test, the pen
// and the style counter go by the whole pass, so that every thread of a pass
// keeps the same pen and counter while each sets the dots of its own bands.
int prlineto(Drawing const& drawing, Pass& pass, Rows own, Pen& pen, int16_t x, int16_t y);

inline uint32_t lshl16(uint32_t v)
{
    return v << 16;
}
inline uint32_t lshr16(uint32_t v)
{
    return v >> 16;
}

}  // namespace striko
