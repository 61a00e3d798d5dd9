/*
 * Converts between code page 437 and UTF-8, and reads text that may mix the two. Bytes below 0x80
 * mean the same in both, so one table of the upper 128 serves both directions: indexed one way,
 * searched the other. utf8_to_cp437 and next_text_character both rely on utf8_sequence but treat a
 * high byte that starts no valid sequence differently: the first writes '?', the second reads it
 * as code page 437. plot_text_to_utf8 walks its text with next_text_character.
 */
#include "platform/files/codepage.h"

#include <array>

namespace platform {

namespace {

// Code page 437, bytes 128..255, as Unicode code points.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Has no four-byte form: its callers pass characters from code page 437, the highest of which is
// U+25A0. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t unicode_of_cp437(unsigned char byte)
{
    return byte < 0x80 ? byte : kCp437High[byte - 0x80];
}

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The well-formed UTF-8 sequences by their lead byte: how many bytes follow
// and the range of the second one, which rules out overlong forms,
// surrogates and characters beyond U+10FFFF. Later bytes are 80..BF.
struct LeadBytes {
    unsigned char first;
    unsigned char last;
    unsigned char length;
    unsigned char code_bits;  // the lead byte's share of the character
    unsigned char second_min;
    unsigned char second_max;
};
// The ranges do not overlap, so at most one row fits a lead byte. 80..C1 and F5..FF fit none and
// so start no sequence. E0 80 80, an overlong form, fails because E0 needs a second byte of at
// least A0.
constexpr std::array<LeadBytes, 8> kLeadBytes = {{
    {0xC2, 0xDF, 2, 0x1F, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0x0F, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x0F, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x0F, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x0F, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x07, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x07, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x07, 0x80, 0x8F},
}};

// The length of the valid UTF-8 sequence of two to four bytes at the start of
// `text`, and its character; length 0 when there is none.
TextCharacter utf8_sequence(std::string_view text)
{
    // Reads the first byte unchecked, so `text` must not be empty.
    auto const lead = static_cast<unsigned char>(text[0]);
    for (LeadBytes const& form : kLeadBytes) {
        if (lead < form.first || lead > form.last)
            continue;
        // Comes before any later byte is read; a sequence cut off by the end of the text counts as
        // none.
        if (text.size() < form.length)
            return {0, 0};
        auto const second = static_cast<unsigned char>(text[1]);
        if (second < form.second_min || second > form.second_max)
            return {0, 0};
        // Each later byte adds six bits: E2 82 A7 gives 0x2, then 0x82, then 0x20A7.
        char32_t code = lead & form.code_bits;
        for (size_t k = 1; k < form.length; ++k) {
            auto const next = static_cast<unsigned char>(text[k]);
            if (!is_continuation(next))
                return {0, 0};
            code = (code << 6) | (next & 0x3F);
        }
        return {form.length, code};
    }
    return {0, 0};
}

}  // namespace

std::string cp437_to_utf8(std::string_view cp437_bytes)
{
    std::string out;
    out.reserve(cp437_bytes.size());
    for (char ch : cp437_bytes)
        append_utf8(out, unicode_of_cp437(static_cast<unsigned char>(ch)));
    return out;
}

std::optional<uint8_t> cp437_of_unicode(char32_t code)
{
    if (code < 0x80)
        return static_cast<uint8_t>(code);
    // U+00E9 is found at index 2, which makes byte 0x82.
    for (size_t k = 0; k < kCp437High.size(); ++k) {
        if (kCp437High[k] == code)
            return static_cast<uint8_t>(0x80 + k);
    }
    return std::nullopt;
}

std::string utf8_to_cp437(std::string_view utf8_text)
{
    std::string out;
    out.reserve(utf8_text.size());
    size_t i = 0;
    while (i < utf8_text.size()) {
        auto const lead = static_cast<unsigned char>(utf8_text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        TextCharacter const sequence = utf8_sequence(utf8_text.substr(i));
        std::optional<uint8_t> const byte = sequence.length ? cp437_of_unicode(sequence.code) : std::nullopt;
        out += byte ? static_cast<char>(*byte) : '?';
        // A valid sequence is skipped whole, a bad byte alone. The euro sign, E2 82 AC, which the
        // code page lacks, thus becomes one '?', while E2 82 at the end of the text becomes two.
        i += sequence.length ? sequence.length : 1;
    }
    return out;
}

TextCharacter next_text_character(std::string_view text)
{
    // UTF-8 is tried first, so the bytes C3 A9 are one U+00E9 and not two code page 437
    // characters. A lone 82 falls through and gives U+00E9 as well.
    TextCharacter const sequence = utf8_sequence(text);
    if (sequence.length)
        return sequence;
    return {1, unicode_of_cp437(static_cast<unsigned char>(text[0]))};
}

std::string plot_text_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        TextCharacter const character = next_text_character(text);
        // Copying the bytes also carries four-byte characters, which append_utf8 could not encode.
        if (character.length > 1)
            out.append(text.substr(0, character.length));
        else
            append_utf8(out, character.code);
        // The length is at least 1, so the loop ends.
        text.remove_prefix(character.length);
    }
    return out;
}

}  // namespace platform
