#pragma once

// Code page 437, the character set of DOS data (plot files, boot sectors,
// the programs' messages as DOS wrote them), and UTF-8, what Linux speaks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Code page 437 <-> UTF-8. Control bytes (below 32) and 127 pass unchanged.
std::string cp437_to_utf8(std::string_view cp437_bytes);
// Characters that code page 437 lacks, and bytes that are no valid UTF-8,
// become '?'.
std::string utf8_to_cp437(std::string_view utf8_text);

// The code page 437 byte that shows the Unicode character `code`, or nullopt
// when code page 437 lacks it. Below 128 the byte is the code itself.
std::optional<uint8_t> cp437_of_unicode(char32_t code);

// One character of a plot file's text. Plot files are code page 437, but a
// Linux editor writes UTF-8: a valid UTF-8 sequence of two to four bytes is
// the one character it encodes; every other byte is a code page 437
// character by itself, so stored DOS files keep their meaning.
struct TextCharacter {
    size_t length;  // bytes taken: 1, or 2 to 4 for a UTF-8 sequence
    char32_t code;  // the character, as Unicode (a single byte as code page 437 shows it)
};

// The character at the start of `text`, which must not be empty. A sequence
// is valid UTF-8 only in its shortest form, outside the surrogates and up to
// U+10FFFF.
TextCharacter next_text_character(std::string_view text);

// A plot file's text for the console: its UTF-8 sequences as they are, every
// other byte converted from code page 437.
std::string plot_text_to_utf8(std::string_view text);

}  // namespace platform
