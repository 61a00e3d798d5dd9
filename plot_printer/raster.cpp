#include "plot_printer/raster.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace striko {

namespace {

int64_t floor_div(int64_t a, int64_t b)  // b > 0
{
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t ceil_div(int64_t a, int64_t b)  // b > 0
{
    int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

struct StepRange {
    int64_t first;
    int64_t last;  // empty when last < first
};

// Steps k of a coordinate m0 + k * s (s = +1 or -1) that lie in [lo, hi].
StepRange linear_range(int64_t m0, int s, int64_t lo, int64_t hi)
{
    if (s > 0)
        return {lo - m0, hi - m0};
    return {m0 - hi, m0 - lo};
}

// Steps k of the 16.16 value f0 + k * step whose integer part lies in [lo, hi].
StepRange fixed_range(int64_t f0, int64_t step, int64_t lo, int64_t hi)
{
    int64_t a = lo * 65536;
    int64_t b = hi * 65536 + 65535;
    if (step == 0)
        return (f0 >= a && f0 <= b) ? StepRange {INT64_MIN / 4, INT64_MAX / 4} : StepRange {0, -1};
    if (step > 0)
        return {ceil_div(a - f0, step), floor_div(b - f0, step)};
    return {ceil_div(f0 - b, -step), floor_div(f0 - a, -step)};
}

void intersect(StepRange& r, StepRange const& other)
{
    if (other.first > r.first)
        r.first = other.first;
    if (other.last < r.last)
        r.last = other.last;
}

// For the short lines that dominate lettering the slope's division is
// replaced by a multiplication: with M = floor(2^48 / n) + 1 = (2^48 + e) / n,
// 0 < e <= n, minor * M / 2^32 exceeds (minor * 65536) / n by
// minor * e / (n * 2^32) < 1 / n, too little to reach the next whole number.
constexpr uint32_t kReciprocalLengths = 512;
constexpr auto kReciprocal = [] {
    std::array<uint64_t, kReciprocalLengths> table {};
    for (uint64_t n = 1; n < kReciprocalLengths; ++n)
        table[n] = (uint64_t {1} << 48) / n + 1;
    return table;
}();

// step_size, inlined into prlineto: for short lines the call costs as much
// as the division it saves. A diagonal's slope is a whole step, without a
// division (and a line of length 0 gets one too, for its one dot).
[[gnu::always_inline]] inline uint32_t slope(uint32_t minor_size, uint32_t n)
{
    if (minor_size == n)
        return 65536;
    if (n < kReciprocalLengths)
        return static_cast<uint32_t>((minor_size * kReciprocal[n]) >> 32);
    return (minor_size * 65536u) / n;
}

bool style_draws(int16_t color, int16_t count)
{
    if ((color & 128) != 0)
        return count % (2 * (color & 127)) == 0;
    return count % (4 * color) < 2 * color;
}

// pset and set within the rows `own` of the pass.
void pset_in(Drawing const& drawing, Pass& pass, Rows own, int x, int y)
{
    if (y < own.first || y > own.last || x < 0 || x >= drawing.xmax1)
        return;
    int i = y / kBandRows - pass.firstline;
    int r = y % kBandRows;
    pass.prline[i][3 * x + (r >> 4) + ((r & 1) != 0 ? pass.line2 : 0)] |= pass.ymask[r];
}

void set_in(Drawing const& drawing, Pass& pass, Rows own, Pen& pen, int x, int y)
{
    if ((pen.color & 127) == 0) {
        pset_in(drawing, pass, own, x, y);
        return;
    }
    pen.colcount = static_cast<int16_t>(pen.colcount + 1);
    if (style_draws(pen.color, pen.colcount))
        pset_in(drawing, pass, own, x, y);
}

// The steps of a line exactly as the stepper takes them, one set() a step.
// Used when a coordinate could wrap around 16 bits on the way.
void step_plain(
    Drawing const& drawing, Pass& pass, Rows own, Pen& pen, bool x_major, int32_t n, int sx, int sy, uint32_t step)
{
    if (x_major) {
        uint32_t f = lshl16(static_cast<uint16_t>(pen.cursor_y));
        for (int32_t k = 0; k < n; ++k) {
            set_in(drawing, pass, own, pen, pen.cursor_x, static_cast<int16_t>(lshr16(f)));
            f += step;
            pen.cursor_x = static_cast<int16_t>(pen.cursor_x + sx);
        }
    } else {
        uint32_t f = lshl16(static_cast<uint16_t>(pen.cursor_x));
        for (int32_t k = 0; k < n; ++k) {
            set_in(drawing, pass, own, pen, static_cast<int16_t>(lshr16(f)), pen.cursor_y);
            f += step;
            pen.cursor_y = static_cast<int16_t>(pen.cursor_y + sy);
        }
    }
}

// Sets the dots of steps first..last of a line without wrap-around: the
// major coordinate m0 + k * s, the minor one the integer part of f0 + k * step.
// `count` is the style counter before step `first`.
// The row tables are read into locals: the dots are stored through byte
// pointers, which the compiler must assume may change anything else.
template<bool kXMajor, bool kStyled>
void step_range(Pass const& pass, int16_t color, int64_t first, int64_t last, int32_t m0, int s, int32_t f0,
    int32_t step, int16_t count)
{
    int const top = pass.firsty;
    uint8_t* const* const row_byte_table = pass.row_byte_table.data();
    uint8_t const* const row_bit_table = pass.row_bit_table.data();
    int32_t m = m0 + static_cast<int32_t>(first) * s;
    int32_t f = f0 + static_cast<int32_t>(first) * step;
#pragma GCC unroll 4
    for (int64_t k = first; k <= last; ++k) {
        if constexpr (kStyled) {
            count = static_cast<int16_t>(count + 1);
            if (!style_draws(color, count)) {
                m += s;
                f += step;
                continue;
            }
        }
        int32_t minor = f >> 16;
        if constexpr (kXMajor) {
            row_byte_table[minor - top][3 * m] |= row_bit_table[minor - top];
        } else {
            row_byte_table[m - top][3 * minor] |= row_bit_table[m - top];
        }
        m += s;
        f += step;
    }
}

// The solid steps of a steep line. The dots of a solid line may be set in any
// order, so the rows are taken from the top down, and 16 rows at a time where
// they fill one byte of each half-band: rows 16k + 2j and 16k + 2j + 1 are bit
// 0x80 >> j of byte k in the first and the second half. No lookup is needed
// inside such a group.
void step_solid_y_major(Pass const& pass, int64_t first, int64_t last, int32_t m0, int s, int32_t f0, int32_t step)
{
    int const top = pass.firsty;
    uint8_t* const* const row_byte_table = pass.row_byte_table.data();
    uint8_t const* const row_bit_table = pass.row_bit_table.data();
    int32_t count = static_cast<int32_t>(last - first + 1);
    int32_t row, f, down;
    if (s > 0) {
        row = m0 + static_cast<int32_t>(first);
        f = f0 + static_cast<int32_t>(first) * step;
        down = step;
    } else {
        row = m0 - static_cast<int32_t>(last);
        f = f0 + static_cast<int32_t>(last) * step;
        down = -step;
    }
    int32_t end = row + count;
    while (row < end && (row & 15) != 0) {
        row_byte_table[row - top][3 * (f >> 16)] |= row_bit_table[row - top];
        ++row;
        f += down;
    }
    while (end - row >= 16) {
        uint8_t* even = row_byte_table[row - top];
        uint8_t* odd = row_byte_table[row + 1 - top];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            uint8_t bit = static_cast<uint8_t>(0x80 >> j);
            even[3 * (f >> 16)] |= bit;
            f += down;
            odd[3 * (f >> 16)] |= bit;
            f += down;
        }
        row += 16;
    }
    while (row < end) {
        row_byte_table[row - top][3 * (f >> 16)] |= row_bit_table[row - top];
        ++row;
        f += down;
    }
}

// The solid steps of a short line inside the pass and the drawing, both
// coordinates in 16.16 so that one loop serves either direction: the major
// one moves by a whole dot a step, the minor one by the slope, and the dots
// are the same as the stepper's. Short lines come in both directions at
// random, as in lettering; one loop without a choice keeps the branch
// predictor out of it.
constexpr int32_t kShortSteps = 32;

void step_short_solid(Pass const& pass, int32_t x, int32_t y, int32_t x_step, int32_t y_step, int32_t n)
{
    int const top = pass.firsty;
    uint8_t* const* const row_byte_table = pass.row_byte_table.data();
    uint8_t const* const row_bit_table = pass.row_bit_table.data();
    for (int32_t k = 0; k < n; ++k) {
        int32_t row = (y >> 16) - top;
        row_byte_table[row][3 * (x >> 16)] |= row_bit_table[row];
        x += x_step;
        y += y_step;
    }
}

// Steps first..last of a line without wrap-around, by its kind and style.
// Nearly all the time of long lines is spent in the loops below: placed at a
// cache line of their own, their speed does not change with the code before
// them (by 5 to 15 per cent otherwise).
[[gnu::aligned(64)]] void step_dots(Pass const& pass, bool x_major, int16_t color, int64_t first, int64_t last,
    int32_t m0, int s, int32_t f0, int32_t step, int16_t count)
{
    bool styled = (color & 127) != 0;
    if (x_major) {
        if (styled)
            step_range<true, true>(pass, color, first, last, m0, s, f0, step, count);
        else
            step_range<true, false>(pass, color, first, last, m0, s, f0, step, count);
    } else {
        if (styled)
            step_range<false, true>(pass, color, first, last, m0, s, f0, step, count);
        else
            step_solid_y_major(pass, first, last, m0, s, f0, step);
    }
}

}  // namespace

uint32_t step_size(uint32_t minor_size, uint32_t n)
{
    return slope(minor_size, n);
}

Pass::Pass()
    : row_byte_table(kMaxBands * kBandRows)
    , row_bit_table(kMaxBands * kBandRows)
{
}

void inity(Pass& pass)
{
    for (int r = 0; r < kBandRows; ++r)
        pass.ymask[r] = static_cast<uint8_t>(0x80 >> ((r >> 1) & 7));
}

void set_pass(Pass& pass, int first_band, int last_band)
{
    pass.firstline = first_band;
    pass.lastline = last_band;
    pass.firsty = kBandRows * first_band;
    pass.lasty = kBandRows * (last_band + 1) - 1;
    for (int y = pass.firsty; y <= pass.lasty; ++y) {
        int r = y % kBandRows;
        pass.row_byte_table[static_cast<size_t>(y - pass.firsty)]
            = pass.prline[y / kBandRows - first_band] + (r >> 4) + ((r & 1) != 0 ? pass.line2 : 0);
        pass.row_bit_table[static_cast<size_t>(y - pass.firsty)] = pass.ymask[r];
    }
}

void pset(Drawing const& drawing, Pass& pass, int x, int y)
{
    pset_in(drawing, pass, whole_pass(pass), x, y);
}

void set(Drawing const& drawing, Pass& pass, Pen& pen, int x, int y)
{
    set_in(drawing, pass, whole_pass(pass), pen, x, y);
}

void prmoveto(Pen& pen, int16_t x, int16_t y)
{
    pen.cursor_x = x;
    pen.cursor_y = y;
}

void prmoverel(Pen& pen, int16_t dx, int16_t dy)
{
    pen.cursor_x = static_cast<int16_t>(pen.cursor_x + dx);
    pen.cursor_y = static_cast<int16_t>(pen.cursor_y + dy);
}

int prlineto(Drawing const& drawing, Pass& pass, Pen& pen, int16_t x, int16_t y)
{
    return prlineto(drawing, pass, whole_pass(pass), pen, x, y);
}

int prlineto(Drawing const& drawing, Pass& pass, Rows own, Pen& pen, int16_t x, int16_t y)
{
    // The lines of lettering and of polylines first: short, solid, with both
    // ends in the rows and the drawing. Their direction is random, so it is
    // chosen without a branch, and with few steps the line's setup is most
    // of its cost. (See below for why nothing can wrap here.) A line of
    // length 0 is its one dot.
    int const x0 = pen.cursor_x, y0 = pen.cursor_y;
    unsigned const rows = static_cast<unsigned>(own.last - own.first);
    unsigned const columns = drawing.xmax1;
    if ((pen.color & 127) == 0 && own.first <= own.last && static_cast<unsigned>(y0 - own.first) <= rows
        && static_cast<unsigned>(y - own.first) <= rows && static_cast<unsigned>(x0) < columns
        && static_cast<unsigned>(x) < columns) {
        int32_t const dx = x - x0, dy = y - y0;
        uint32_t const adx = static_cast<uint32_t>(std::abs(dx)), ady = static_cast<uint32_t>(std::abs(dy));
        bool const x_major = adx > ady;
        uint32_t const n = x_major ? adx : ady;
        if (n <= static_cast<uint32_t>(kShortSteps)) {
            int32_t minor_step = static_cast<int32_t>(slope(x_major ? ady : adx, n));
            if ((x_major ? dy : dx) < 0)
                minor_step = -minor_step;
            int32_t const whole_x = dx < 0 ? -65536 : 65536, whole_y = dy < 0 ? -65536 : 65536;
            step_short_solid(pass, x0 * 65536, y0 * 65536, x_major ? whole_x : minor_step,
                x_major ? minor_step : whole_y, static_cast<int32_t>(n + (n == 0)));
            prmoveto(pen, x, y);
            return 0;
        }
    }
    if (beside_pass(pass, pen.cursor_y, y)) {
        prmoveto(pen, x, y);
        return -1;
    }
    int const firsty = own.first;
    int const lasty = own.last;
    int32_t dx = static_cast<int16_t>(x - pen.cursor_x);
    int32_t dy = static_cast<int16_t>(y - pen.cursor_y);
    if (dx == 0 && dy == 0) {
        set_in(drawing, pass, own, pen, x, y);
        return 0;
    }
    int sx = dx < 0 ? -1 : 1;
    int sy = dy < 0 ? -1 : 1;
    bool x_major = std::abs(dx) > std::abs(dy);
    int32_t n = x_major ? std::abs(dx) : std::abs(dy);
    uint32_t minor_size = static_cast<uint32_t>(x_major ? std::abs(dy) : std::abs(dx));
    uint32_t step = slope(minor_size, static_cast<uint32_t>(n));
    if ((x_major ? dy : dx) < 0)
        step = 0u - step;
    int16_t const color = pen.color;
    bool styled = (color & 127) != 0;

    // A line with both ends in the rows and the drawing has every step there:
    // the major coordinate runs between the ends, and the minor one, the
    // floor of a value that moves from one end's toward the other's by less
    // than their distance, never passes either. No coordinate wraps either.
    int const col_hi = drawing.xmax1 - 1;
    if (pen.cursor_y >= firsty && pen.cursor_y <= lasty && y >= firsty && y <= lasty && pen.cursor_x >= 0
        && pen.cursor_x <= col_hi && x >= 0 && x <= col_hi) {
        if (!styled && n <= kShortSteps) {
            int32_t whole_x = sx * 65536, whole_y = sy * 65536;
            int32_t slope = static_cast<int32_t>(step);
            step_short_solid(pass, pen.cursor_x * 65536, pen.cursor_y * 65536, x_major ? whole_x : slope,
                x_major ? slope : whole_y, n);
            prmoveto(pen, x, y);
            return 0;
        }
        int32_t m0 = x_major ? pen.cursor_x : pen.cursor_y;
        int s = x_major ? sx : sy;
        int32_t f0 = (x_major ? pen.cursor_y : pen.cursor_x) * 65536;
        step_dots(pass, x_major, color, 0, n - 1, m0, s, f0, static_cast<int32_t>(step), pen.colcount);
        if (styled)
            pen.colcount = static_cast<int16_t>(pen.colcount + n);
        prmoveto(pen, x, y);
        return 0;
    }

    int32_t m0 = x_major ? pen.cursor_x : pen.cursor_y;
    int s = x_major ? sx : sy;
    int32_t minor0 = x_major ? pen.cursor_y : pen.cursor_x;
    int64_t f0 = static_cast<int64_t>(minor0) * 65536;
    int64_t step_signed = static_cast<int32_t>(step);
    int64_t m_end = m0 + static_cast<int64_t>(n - 1) * s;
    // The fast steppers run one step past either end of the line.
    int64_t f_before = f0 - step_signed;
    int64_t f_after = f0 + static_cast<int64_t>(n) * step_signed;
    auto in_32_bits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    bool wraps = m_end < -32768 || m_end > 32767 || !in_32_bits(f_before) || !in_32_bits(f_after);
    if (wraps) {
        step_plain(drawing, pass, own, pen, x_major, n, sx, sy, step);
        prmoveto(pen, x, y);
        return 0;
    }

    // Only the steps whose dot lies in the rows and the drawing set anything;
    // the style counter still moves by every step of the line.
    StepRange r {0, n - 1};
    if (x_major) {
        intersect(r, linear_range(m0, s, 0, col_hi));
        intersect(r, fixed_range(f0, step_signed, firsty, lasty));
    } else {
        intersect(r, linear_range(m0, s, firsty, lasty));
        intersect(r, fixed_range(f0, step_signed, 0, col_hi));
    }
    if (r.first <= r.last) {
        int16_t count = static_cast<int16_t>(pen.colcount + r.first);
        step_dots(pass, x_major, color, r.first, r.last, m0, s, static_cast<int32_t>(f0),
            static_cast<int32_t>(step_signed), count);
    }
    if (styled)
        pen.colcount = static_cast<int16_t>(pen.colcount + n);
    prmoveto(pen, x, y);
    return 0;
}

}  // namespace striko
