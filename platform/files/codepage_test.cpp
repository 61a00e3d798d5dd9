/*
 * Checks how text of mixed origin is read one character at a time: a well-formed UTF-8 sequence
 * counts as one character, and a byte that starts none is taken as code page 437. The same rule is
 * then tried on a whole plot line, and the way back from Unicode to a single code page 437 byte is
 * checked last.
 */
#include "platform/files/codepage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TextCharacter, UTF8SequencesAreOneCharacterEveryOtherByteIsCodePage437)
{
    struct Case {
        char const* name;
        std::string text;
        size_t length;
        char32_t code;
    };
    // A rejected sequence has length 1, so reading goes on at its second byte: "\xe2\x82x" gives Γ
    // for 0xE2 alone, although 0x82 could have continued it.
    std::vector<Case> const cases = {
        {"ASCII", "Ab", 1, U'A'},
        {"two bytes: ö", "\xc3\xb6he", 2, U'ö'},
        {"two bytes: ß", "\xc3\x9f", 2, U'ß'},
        {"two bytes: φ", "\xcf\x86", 2, U'φ'},
        {"three bytes: €", "\xe2\x82\xac", 3, U'€'},
        {"four bytes", "\xf0\x9f\x98\x80", 4, U'\U0001F600'},
        {"code page 437 ö", "\x94", 1, U'ö'},
        {"code page 437 ß", "\xe1", 1, U'ß'},
        {"a lead byte before ASCII", "\xc3x", 1, U'├'},
        {"a lead byte at the end", "\xc3", 1, U'├'},
        {"a lone continuation byte", "\xb6", 1, U'╢'},
        {"overlong two bytes", "\xc0\x80", 1, U'└'},
        {"overlong three bytes", "\xe0\x80\x80", 1, U'α'},
        {"a surrogate", "\xed\xa0\x80", 1, U'φ'},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 1, U'⌠'},
        {"a three-byte sequence cut short", "\xe2\x82x", 1, U'Γ'},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TextCharacter const character = platform::next_text_character(c.text);
        EXPECT_EQ(character.length, c.length);
        EXPECT_EQ(character.code, c.code);
    }
}

// The literal is split after \xe1 because the e that follows is a hex digit and would be read as
// part of the escape.
TEST(TextCharacter, PlotTextForTheConsoleKeepsUTF8AndConvertsTheRest)
{
    // "Höhe" from a Linux editor, "Größe" from DOS, a stray lead byte.
    EXPECT_EQ(platform::plot_text_to_utf8("T20,H\xc3\xb6he Gr\x94\xe1"
                                          "e \xc3"),
        "T20,Höhe Größe ├");
}

TEST(Cp437, OfUnicode)
{
    EXPECT_EQ(platform::cp437_of_unicode(U'A'), 'A');
    EXPECT_EQ(platform::cp437_of_unicode(U'ä'), 0x84);
    EXPECT_EQ(platform::cp437_of_unicode(U'ß'), 0xE1);
    // Code page 437 has no euro sign: the result is empty, not a substitute byte.
    EXPECT_EQ(platform::cp437_of_unicode(U'€'), std::nullopt);
}

}  // namespace
