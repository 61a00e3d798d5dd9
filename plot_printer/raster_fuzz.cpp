// The fast stepper sets the same dots and leaves the same style counter as
// the plain one, for any lines, styles and pass, coordinates near the 16-bit
// edges included; so do two pens that each set the dots of their own bands
// of the pass, as the threads of a pass do.
//
// Input: width (1 byte), first band and band count (1 byte), the style
// counter (2 bytes), then 6 bytes a command: x, y (16 bits each, little
// endian), a style and a kind (move and set the style, or draw).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plot_printer/raster_reference.h"

namespace {

std::int16_t le16(std::uint8_t const* at)
{
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    constexpr std::size_t kHeader = 4;
    constexpr std::size_t kCommand = 6;
    if (size < kHeader)
        return 0;
    int const width = 1 + data[0];
    int const first = data[1] & 0x0F;
    int const last = first + (data[1] >> 6);
    std::int16_t const start_count = le16(data + 2);

    striko::Bands bands[2] = {{width, first, last}, {width, first, last}};
    for (auto& b : bands)
        b.pen.colcount = start_count;
    // The bands split after the first one.
    striko::Bands shared {width, first, last};
    striko::Rows const own[2] = {{48 * first, 48 * (first + 1) - 1}, {48 * (first + 1), 48 * (last + 1) - 1}};
    striko::Pen pens[2] = {shared.pen, shared.pen};
    for (auto& pen : pens)
        pen.colcount = start_count;
    for (std::size_t at = kHeader; at + kCommand <= size; at += kCommand) {
        std::int16_t const x = le16(data + at);
        std::int16_t const y = le16(data + at + 2);
        std::uint8_t const style = data[at + 4];
        bool const move = data[at + 5] & 1;
        for (int i = 0; i < 2; ++i) {
            if (move) {
                pens[i].color = static_cast<std::int16_t>(static_cast<std::int8_t>(style));
                striko::prmoveto(pens[i], x, y);
            } else {
                striko::prlineto(shared.drawing, shared.pass, own[i], pens[i], x, y);
            }
        }
        for (int fast = 0; fast < 2; ++fast) {
            striko::Bands& b = bands[fast];
            if (move) {
                b.pen.color = static_cast<std::int16_t>(static_cast<std::int8_t>(style));
                b.moveto(x, y);
            } else if (fast) {
                b.lineto(x, y);
            } else {
                striko::reference_lineto(b, x, y);
            }
        }
    }
    if (bands[0].dots() != bands[1].dots() || bands[0].pen.colcount != bands[1].pen.colcount
        || bands[0].pen.cursor_x != bands[1].pen.cursor_x || bands[0].pen.cursor_y != bands[1].pen.cursor_y)
        std::abort();
    for (striko::Pen const& pen : pens) {
        if (pen.colcount != bands[0].pen.colcount || pen.cursor_x != bands[0].pen.cursor_x
            || pen.cursor_y != bands[0].pen.cursor_y)
            std::abort();
    }
    if (shared.dots() != bands[0].dots())
        std::abort();
    return 0;
}
