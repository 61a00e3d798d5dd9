#pragma once

// LETTRO's built-in stroke font and its encoding.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// A glyph is a string of stroke bytes: kPenDown, kPenUp, kEnd at the end of
// the glyph; any other byte is a stroke, bits 7-4 the index of its direction
// in dir_table, bits 3-0 its length in steps of that direction.
namespace stroke {

inline constexpr std::uint8_t kPenDown = 0xFE;
inline constexpr std::uint8_t kPenUp = 0xFF;
inline constexpr std::uint8_t kEnd = 0x00;

struct Direction {
    int dx;  // half glyph units per step
    int dy;
};

// Counterclockwise from +x; the odd entries lie between the compass directions.
// clang-format off
inline constexpr std::array<Direction, 16> dir_table {{
    {2, 0},  {2, 1},  {2, 2},   {1, 2},   {0, 2},  {-1, 2},  {-2, 2},  {-2, 1},
    {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2},  {2, -2},  {2, -1},
}};
// clang-format on

inline constexpr int kMaxLength = 15;

constexpr std::uint8_t encode(int direction, int length)  // length 1..kMaxLength
{
    return static_cast<std::uint8_t>(direction << 4 | length);
}
constexpr Direction direction_of(std::uint8_t byte)
{
    return dir_table[byte >> 4];
}
constexpr int length_of(std::uint8_t byte)
{
    return byte & 0x0F;
}

}  // namespace stroke

// char_table: glyph records, each a code byte (code page 437), the glyph's
// stroke bytes and stroke::kEnd, in table order; ended by a record whose code byte
// is 0. Lookup is a linear search for the first record with the code.
std::span<std::uint8_t const> char_table();

struct EscapeGlyph {
    std::string_view name;  // lower case; empty in the last entry
    std::uint8_t const* strokes;  // ends with stroke::kEnd; nullptr in the last entry
};

// escape_table: "phi", "rho", "sigma", then an entry with an empty name.
std::span<EscapeGlyph const> escape_table();
