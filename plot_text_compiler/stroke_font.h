#pragma once

// LETTRO's built-in stroke font. Stroke bytes: 0xFE pen down, 0xFF pen up,
// 0x00 end of the glyph; any other byte is a stroke, bits 7-4 the direction
// index into dir_table, bits 3-0 the length in half glyph units per step.

#include <cstdint>
#include <span>
#include <string_view>

// char_table: glyph records, each a code byte (code page 437), the glyph's
// stroke bytes and 0x00, in table order; ended by a record whose code byte
// is 0. Lookup is a linear search for the first record with the code.
std::span<std::uint8_t const> char_table();

struct EscapeGlyph {
    std::string_view name;  // lower case; empty in the last entry
    std::uint8_t const* strokes;  // ends with 0x00; nullptr in the last entry
};

// escape_table: "phi", "rho", "sigma", then an entry with an empty name.
std::span<EscapeGlyph const> escape_table();
