/*
 * Checks the M and D lines and the pen that draw_glyph and expand_text leave, and the rounding in
 * plot_coordinate. Expected lines come from two sources: literals worked out for a few glyphs, and
 * drawn_step_by_step, a plain second drawing that is compared with the real one for the whole font
 * over many heights and pens. font_glyphs reads the font's tables directly, so a glyph reaches the
 * code both as stroke bytes and as the text that selects it. Each drawing has its own TextOutput,
 * which is closed before its contents are read. The text tests also compare the console message,
 * or the count of characters without a glyph.
 */
#include "plot_text_compiler/stroke_font.h"
#include "plot_text_compiler/text_expansion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using lettro::Outcome;

// Lines as they reach the file: each ended by CR LF.
std::string lines(std::initializer_list<std::string_view> each)
{
    std::string joined;
    for (std::string_view line : each) {
        joined += line;
        joined += "\r\n";
    }
    return joined;
}

// The stroke bytes that the font's description gives for these glyphs.
std::vector<std::uint8_t> const kGlyphH = {0x01, 0xFE, 0x48, 0x48, 0xFF, 0x0A, 0xFE, 0xC8, 0xC8, 0x48, 0x8A, 0x00};
std::vector<std::uint8_t> const kGlyphComma = {0x06, 0x41, 0xFE, 0xC1, 0xB2, 0x41, 0x31, 0x41, 0x00};
std::vector<std::uint8_t> const kGlyphAUmlaut = {0x01, 0xFE, 0x4D, 0x23, 0x04, 0xE3, 0xCD, 0xFF, 0x46, 0xFE, 0x8A, 0xFF,
    0x81, 0xC6, 0x23, 0x47, 0xFE, 0x43, 0xFF, 0x06, 0xFE, 0xC3, 0x00};
std::vector<std::uint8_t> const kGlyphPhi
    = {0x06, 0xC4, 0xFE, 0x4E, 0x82, 0xA3, 0xC4, 0xE3, 0x04, 0x23, 0x44, 0x63, 0x82, 0x00};
// Pen down, a stroke, pen up and down again with no stroke between, a stroke.
std::vector<std::uint8_t> const kGlyphJoinedRun = {0xFE, 0x21, 0xFF, 0xFE, 0x21, 0x00};

// At (0, 0), height 20: one glyph unit is one plot unit.
std::string const kDrawnH = lines({"M1,3", "D1,11", "D1,19", "M11,19", "D11,11", "D11,3", "D11,11", "D1,11", "M14,0"});
// The same H one cell further on: each x is 14 more than in kDrawnH, as M1,3 becomes M15,3.
std::string const kDrawnSecondH
    = lines({"M15,3", "D15,11", "D15,19", "M25,19", "D25,11", "D25,3", "D25,11", "D15,11", "M28,0"});
// The first point lies 4 units under the baseline, at y = 3 - 4 = -1. In half units that is -2, so
// at height 20 (k = 4) whole_units gives (4 × -2) >> 3 = -1 and y_from becomes 1. A pen at y = 0
// is below that, and the glyph goes through draw_stepped although height and pen are on the grid.
std::string const kDrawnPhi
    = lines({"M6,-1", "D6,13", "D4,13", "D1,10", "D1,6", "D4,3", "D8,3", "D11,6", "D11,10", "D8,13", "D6,13", "M14,0"});
// Four runs, each opened by one M where the pen-up strokes before it ended; the fifth M is the
// move to the next cell.
std::string const kDrawnAUmlaut = lines({"M1,3", "D1,16", "D4,19", "D8,19", "D11,16", "D11,3", "M11,9", "D1,9", "M3,13",
    "D3,16", "M9,16", "D9,13", "M14,0"});

using lettro::Pen;

TEST(DrawGlyph, WritesRunsAndAdvancesTheCell)
{
    // The glyph member is a reference to one of the constants above, so a case must name a vector
    // that outlives the table.
    struct Case {
        char const* name;
        std::vector<std::uint8_t> const& glyph;
        std::int16_t height;
        Pen start;
        std::string expected;
        Pen end;
    };
    // At height 10 a glyph unit is 0.5, so the first point of H, (1, 3) in glyph units, is (0.5,
    // 1.5) and is written M0,1. At height -20 the unit is -1: from (100, 200) the same point is
    // (99, 197), and the cell goes left to 86.
    Case const cases[] = {
        {"H at (100, 200)", kGlyphH, 20, {100, 200},
            lines({"M101,203", "D101,211", "D101,219", "M111,219", "D111,211", "D111,203", "D111,211", "D101,211",
                "M114,200"}),
            {114, 200}},
        {"height 10: halves are truncated", kGlyphH, 10, {0, 0},
            lines({"M0,1", "D0,5", "D0,9", "M5,9", "D5,5", "D5,1", "D5,5", "D0,5", "M7,0"}), {7, 0}},
        {"height -20 mirrors through the origin", kGlyphH, -20, {100, 200},
            lines({"M99,197", "D99,189", "D99,181", "M89,181", "D89,189", "D89,197", "D89,189", "D99,189", "M86,200"}),
            {86, 200}},
        {"height 0 stays on the start point", kGlyphH, 0, {5, 5},
            lines({"M5,5", "D5,5", "D5,5", "M5,5", "D5,5", "D5,5", "D5,5", "D5,5", "M5,5"}), {5, 5}},
        {"comma: odd direction gives half units", kGlyphComma, 20, {0, 0},
            lines({"M6,4", "D6,3", "D5,1", "D5,2", "D5,3", "D5,4", "M14,0"}), {14, 0}},
        // -5.5 is written as -5: toward zero, not down.
        {"comma mirrored: negative halves truncate toward zero", kGlyphComma, -20, {0, 0},
            lines({"M-6,-4", "D-6,-3", "D-5,-1", "D-5,-2", "D-5,-3", "D-5,-4", "M-14,0"}), {-14, 0}},
        {"A umlaut", kGlyphAUmlaut, 20, {0, 0}, kDrawnAUmlaut, {14, 0}},
        {"phi reaches below the cell", kGlyphPhi, 20, {0, 0}, kDrawnPhi, {14, 0}},
        {"pen up then down without a stroke keeps the run", kGlyphJoinedRun, 20, {0, 0},
            lines({"M0,3", "D1,4", "D2,5", "M14,0"}), {14, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TextOutput out(64);
        Pen pen = c.start;
        EXPECT_TRUE(lettro::draw_glyph(out, pen, c.height, c.glyph.data()));
        out.close(platform::Sync::No);
        EXPECT_EQ(out.contents(), c.expected);
        // Exact comparison holds here: 20 times the advance factor is a hair above 14 in double,
        // and storing the sum as a float gives 14 itself.
        EXPECT_EQ(pen.x, c.end.x);
        EXPECT_EQ(pen.y, c.end.y);
    }
}

TEST(DrawGlyph, PenKeepsItsFractionsFromGlyphToGlyph)
{
    // Height 15: the cell is 10.5 wide, so the second H starts at x = 10.5
    // and its first point is 11.25 (written 11), not 10.75.
    platform::TextOutput out(64);
    // One pen serves both calls: draw_glyph moves it by reference, and the second H starts from
    // what the first one left.
    Pen pen;
    lettro::draw_glyph(out, pen, 15, kGlyphH.data());
    lettro::draw_glyph(out, pen, 15, kGlyphH.data());
    out.close(platform::Sync::No);
    // M10,0 is the pen at 10.5 as written; the pen itself keeps the half. The right stem of the
    // second H is at 10.5 + 11 × 0.75 = 18.75, written 18.
    EXPECT_EQ(out.contents(),
        lines({"M0,2", "D0,8", "D0,14", "M8,14", "D8,8", "D8,2", "D8,8", "D0,8", "M10,0", "M11,2", "D11,8", "D11,14",
            "M18,14", "D18,8", "D18,2", "D18,8", "D11,8", "M21,0"}));
    EXPECT_EQ(pen.x, 21.0f);
}

// The drawing of a glyph step by step, stroke byte by stroke byte,
// every step in double and stored as a float, each point written truncated:
// what draw_glyph must write for every height and pen, however it gets there.
std::string drawn_step_by_step(std::uint8_t const* glyph, std::int16_t n, Pen& pen)
{
    // Must have the same bits as kAdvance in text_expansion.cpp: the pens are compared bit by bit,
    // so another double near 0.7 could fail the test at some heights.
    double const advance = std::bit_cast<double>(std::uint64_t {0x3FE6666666666667});  // 0.7
    std::string drawn;
    // Uses the same plot_coordinate as the code under test, so an error in it would not show in
    // this comparison; the PlotCoordinate test covers it.
    auto put_point = [&](char letter, float x, float y) {
        drawn += letter + std::to_string(lettro::plot_coordinate(x)) + "," + std::to_string(lettro::plot_coordinate(y))
            + "\r\n";
    };
    // The strokes move the pen itself, so the cell's start is kept here; the next cell is counted
    // from it and not from where the last stroke ended.
    float const x0 = pen.x;
    float const y0 = pen.y;
    float const s = static_cast<float>(n * 1.0 / 20.0);
    pen.y = static_cast<float>(pen.y + s * 3.0);
    // Taken after the baseline is added, so a glyph that draws at once starts its run there:
    // kGlyphJoinedRun at (0, 0) begins with M0,3.
    Pen run_start = pen;
    // Holds 'M' while the next drawn stroke still has to open a run. Only a pen-up stroke sets it
    // back, so pen up and down with no stroke between stays in the same run.
    char last = 'M';
    bool down = false;
    for (; *glyph != stroke::kEnd; ++glyph) {
        if (*glyph == stroke::kPenDown || *glyph == stroke::kPenUp) {
            down = *glyph == stroke::kPenDown;
            continue;
        }
        stroke::Direction const d = stroke::direction_of(*glyph);
        int const length = stroke::length_of(*glyph);
        // The factors stand in another order than in put_strokes, but the product is exact in
        // double either way. The one rounding of a step is the cast to float, and it has to happen
        // at each step to give the same numbers.
        pen.x = static_cast<float>(pen.x + d.dx * 0.5 * s * length);
        pen.y = static_cast<float>(pen.y + d.dy * 0.5 * s * length);
        if (down) {
            if (last == 'M')
                put_point('M', run_start.x, run_start.y);
            put_point('D', pen.x, pen.y);
            last = 'D';
        } else {
            run_start = pen;
            last = 'M';
        }
    }
    // Summed in double and rounded once, as TextDrawing does with its advance.
    pen.x = static_cast<float>(x0 + n * advance);
    pen.y = y0;
    // Written even when no stroke was drawn, which is why a space gives one M line.
    put_point('M', pen.x, pen.y);
    return drawn;
}

// The strokes point into the font's own tables and are not copied; the text is the character
// itself, or a name between backslashes.
struct FontGlyph {
    std::string text;  // as a text draws it
    std::uint8_t const* strokes;
};

// Every glyph of the font: the first record of each code, and the named ones.
std::vector<FontGlyph> font_glyphs()
{
    std::vector<FontGlyph> glyphs;
    std::span<std::uint8_t const> table = char_table();
    std::string seen;
    // A record is a code byte, its strokes and a 0; a 0 in place of a code ends the table. There
    // is no check against the table's size, so the walk relies on that last 0.
    for (std::size_t at = 0; table[at] != 0;) {
        char const code = static_cast<char>(table[at]);
        // Later records of a code are left out because font() keeps the first one, and a text
        // could not reach the others.
        if (seen.find(code) == std::string::npos)
            glyphs.push_back({code == '\\' ? "\\\\" : std::string(1, code), &table[at + 1]});
        seen += code;
        while (table[++at] != 0) { }
        ++at;
    }
    // font() stops at the first entry without a name, while this loop skips it. Both give the same
    // glyphs as long as no named entry comes after an unnamed one.
    for (EscapeGlyph const& entry : escape_table()) {
        if (!entry.name.empty())
            glyphs.push_back({"\\" + std::string(entry.name) + "\\", entry.strokes});
    }
    return glyphs;
}

// Heights that are multiples of 5 on pens that are multiples of 1/8 take
// another way to the same lines than the others, where the pen's fractions
// and the order of the roundings make the numbers; at the ends of the written
// range, and beyond, the lines are held. Each glyph is drawn alone, and the
// whole font as one text, whose glyphs carry the pen's fractions on.
TEST(DrawGlyph, EveryGlyphAsDrawnStepByStep)
{
    // The heights up to -32765 are multiples of 5 and can take the integer path; the rest, from 1
    // on, are not and go stroke by stroke. Height 0 makes k = 0, and negative heights swap the
    // ends of the glyph's box.
    std::int16_t const heights[] = {20, 5, 10, 15, 25, 35, 40, 55, 100, 1005, 6550, 32765, 0, -5, -20, -35, -1005,
        -32765, 1, 7, 12, 21, 333, -13, 32767, -32768};
    // in_eighths refuses both values, so these pens are drawn in floats, and their coordinates are
    // written as 0 and 32767.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // The first sum, 1.5 - 2^-24, lies midway between two floats and rounds to 1.5, so the second
    // gives 2. Added up in double without the float between, the result would stay below 2 and be
    // written as 1.
    float const below_one = std::nextafter(1.0f, 0.0f);  // + 0.5 + 0.5 gives 2 in floats
    // Each pen after the first changes the eighths of one axis or both.
    Pen const pens[]
        = {{0, 0}, {0, 0.5f}, {0.25f, 0.5f}, {100, 200}, {0.125f, 0.5f}, {0.375f, 7.875f}, {-0.125f, 3.25f}, {-100, 50},
            {50, -3}, {32740, 32740}, {32767, 0}, {32767.875f, 32767.5f}, {-32768, -32768}, {1e6f, 5}, {5, -1e6f},
            {0.1f, 0.2f}, {below_one, below_one}, {1.0f / 1024, 16}, {-0.0f, -0.0f}, {nan, 0}, {0, inf}};
    std::vector<FontGlyph> const glyphs = font_glyphs();
    // Stops the test if the walk finds another number of glyphs; with an empty list the loops
    // below would pass without comparing a glyph.
    ASSERT_EQ(glyphs.size(), 105u);
    for (std::int16_t const n : heights) {
        for (Pen const& start : pens) {
            SCOPED_TRACE(testing::Message() << "height " << n << " at (" << start.x << ", " << start.y << ")");
            std::string text;
            std::string expected_text;
            // Goes from glyph to glyph through drawn_step_by_step, so expected_text carries the
            // fractions of the pen as one text does.
            Pen text_pen = start;
            for (FontGlyph const& glyph : glyphs) {
                SCOPED_TRACE(glyph.text);
                platform::TextOutput out(1 << 16);
                Pen pen = start;
                Pen expected_pen = start;
                EXPECT_TRUE(lettro::draw_glyph(out, pen, n, glyph.strokes));
                out.close(platform::Sync::No);
                // The call also moves expected_pen, so the pens can be compared only after this
                // line. ASSERT ends the test at the first difference, where EXPECT could report
                // each of 26 × 21 × 105 drawings.
                ASSERT_EQ(out.contents(), drawn_step_by_step(glyph.strokes, n, expected_pen));
                // Compared as bits, because == would call a NaN pen different from itself and
                // would not tell -0.0 from 0.0.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(pen), std::bit_cast<std::uint64_t>(expected_pen));
                text += glyph.text;
                expected_text += drawn_step_by_step(glyph.strokes, n, text_pen);
            }
            platform::Console console("");
            platform::TextOutput out(1 << 16);
            Pen pen = start;
            std::size_t without_glyph = 0;
            // draw_glyph decodes its glyph afresh on each call, so only this call runs on the
            // font's shared glyphs. They still hold the points sized for an earlier height or pen,
            // and a stale set would show up here.
            EXPECT_EQ(lettro::expand_text(out, pen, n, text, "T," + text, console, without_glyph), Outcome::Done);
            out.close(platform::Sync::No);
            EXPECT_EQ(out.contents(), expected_text);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(pen), std::bit_cast<std::uint64_t>(text_pen));
        }
    }
}

TEST(PlotCoordinate, TruncatesTowardZeroAndHoldsTheRange)
{
    struct Case {
        float value;
        std::int16_t expected;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // 32767.9 is still below 32768 and is truncated; 32768 is the first value that is held. Both
    // -0.5 and -1.5 go toward zero, where rounding down would give -1 and -2.
    Case const cases[] = {
        {203.9f, 203},
        {-0.5f, 0},
        {-1.5f, -1},
        {32767.9f, 32767},
        {32768.0f, 32767},
        {1e30f, 32767},
        {inf, 32767},
        {-32768.9f, -32768},
        {-32769.0f, -32768},
        {-inf, -32768},
        {std::nanf(""), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lettro::plot_coordinate(c.value), c.expected);
    }
}

// What the font draws for the backslash, found as a reader of the table would.
std::string drawn_backslash()
{
    std::span<std::uint8_t const> table = char_table();
    std::size_t at = 0;
    while (table[at] != 0 && table[at] != '\\') {
        while (table[++at] != 0) { }
        ++at;
    }
    // Without a record for the backslash the walk ends on the closing 0, and this check fails.
    EXPECT_EQ(table[at], '\\');
    platform::TextOutput out(64);
    Pen pen;
    lettro::draw_glyph(out, pen, 20, &table[at + 1]);
    out.close(platform::Sync::No);
    return out.contents();
}

TEST(ExpandText, EscapesGlyphsAndTextErrors)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
        Outcome outcome;
        std::string message;
        float end_x;
    };
    // Taken from the font and not written out as lines, so the case with two backslashes checks
    // which glyph is chosen, not its shape.
    std::string const backslash = drawn_backslash();
    Case const cases[] = {
        {"empty text", "", "", Outcome::Done, "", 0},
        {"a space is one M line", " ", lines({"M14,0"}), Outcome::Done, "", 14},
        {"H", "H", kDrawnH, Outcome::Done, "", 14},
        {"umlaut letter of code page 437", "\x8E", kDrawnAUmlaut, Outcome::Done, "", 14},
        {"phi", "\\phi\\", kDrawnPhi, Outcome::Done, "", 14},
        {"PHI", "\\PHI\\", kDrawnPhi, Outcome::Done, "", 14},
        {"Phi", "\\Phi\\", kDrawnPhi, Outcome::Done, "", 14},
        {"two backslashes draw one", "\\\\", backslash, Outcome::Done, "", 14},
        {"a code without glyph takes no cell", "H\x80H", kDrawnH + kDrawnSecondH, Outcome::Done, "", 28},
        {"scanning goes on after the escape", "\\phi\\H",
            kDrawnPhi + lines({"M15,3", "D15,11", "D15,19", "M25,19", "D25,11", "D25,3", "D25,11", "D15,11", "M28,0"}),
            Outcome::Done, "", 28},
        {"missing second backslash keeps what came before", "H\\phi", kDrawnH, Outcome::TextError,
            "\aText-Fehler: '\\' fehlt in Zeile 'T20,H\\phi'\n", 14},
        {"a lone backslash", "\\", "", Outcome::TextError, "\aText-Fehler: '\\' fehlt in Zeile 'T20,\\'\n", 0},
        {"unknown name quoted as written", "\\TAU\\", "", Outcome::TextError,
            "\aText-Fehler: '\\TAU\\' unbekannt in Zeile 'T20,\\TAU\\'\n", 0},
        {"a name longer than any in the table", "\\phiphiphiphiphiphiphi\\", "", Outcome::TextError,
            "\aText-Fehler: '\\phiphiphiphiphiphiphi\\' unbekannt in Zeile 'T20,\\phiphiphiphiphiphiphi\\'\n", 0},
        {"the quoted line is code page 437", "\x8E\\\x84\\", kDrawnAUmlaut, Outcome::TextError,
            "\aText-Fehler: '\\ä\\' unbekannt in Zeile 'T20,Ä\\ä\\'\n", 14},
        {"a UTF-8 name and line are quoted as they are", "\\\xcf\x86\\", "", Outcome::TextError,
            "\aText-Fehler: '\\φ\\' unbekannt in Zeile 'T20,\\φ\\'\n", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Console console("");
        platform::TextOutput out(64);
        Pen pen;
        // Only c.text is drawn; the line with its T20 prefix is what the error messages quote.
        std::string const line = "T20," + c.text;
        std::size_t without_glyph = 0;
        EXPECT_EQ(lettro::expand_text(out, pen, 20, c.text, line, console, without_glyph), c.outcome);
        out.close(platform::Sync::No);
        // Holds for the error cases too: on the early return the destructor of TextDrawing hands
        // the lines drawn so far to the output, so "H\phi" still leaves the whole H.
        EXPECT_EQ(out.contents(), c.expected);
        // Empty for the texts that succeed, so this also checks that they print nothing on this
        // channel.
        EXPECT_EQ(console.output(platform::Channel::Err), c.message);
        if (c.outcome == Outcome::Done) {
            EXPECT_EQ(pen.x, c.end_x);
            EXPECT_EQ(pen.y, 0.0f);
        }
    }
}

// A text from a Linux editor draws as the same text from DOS: a valid UTF-8
// sequence is the one character it encodes, any other byte code page 437 as
// it always was. Characters without a glyph take no room and are counted.
TEST(ExpandText, UTF8AndCodePage437SideBySide)
{
    // The expected drawing is given as a second text, same_as, that must come out the same;
    // without_glyph is the count for the first text only.
    struct Case {
        char const* name;
        std::string text;
        std::string same_as;
        std::size_t without_glyph;
    };
    // Two of the counts traced: 0xC1 is below 0xC2, so it is not tried as a lead byte; it counts
    // as one character without a glyph, and 0x81 is drawn by itself. In the sequence cut short,
    // 0xE2 is tried but does not decode, so it and 0x82 are taken singly and count 2.
    Case const cases[] = {
        {"umlauts and sharp s",
            "H\xc3\xb6he Gr\xc3\xb6\xc3\x9f"
            "e \xc3\xa4\xc3\xbc\xc3\x84\xc3\x96\xc3\x9c",
            "H\x94he Gr\x94\xe1"
            "e \x84\x81\x8e\x99\x9a",
            0},
        {"Greek letters reach the named glyphs", "\xcf\x86\xcf\x81\xcf\x83", "\\phi\\\\rho\\\\sigma\\", 0},
        {"a letter code page 437 has but the font lacks", "\xc3\xa9H", "\x82H", 1},
        {"a character code page 437 lacks is one character", "\xe2\x82\xacH", "H", 1},
        {"a broken sequence: the lead byte is code page 437", "\xc3H", "\xc3H", 1},
        {"a lead byte and a continuation byte are UTF-8 even from DOS", "\xc3\x94", "\xe2\x82\xac", 1},
        {"a lone continuation byte", "\xa4H", "H", 1},
        {"an overlong form is two code page 437 bytes", "\xc1\x81", "\x81", 1},
        {"a sequence cut by the end of the line", "H\xe2\x82", "H", 2},
    };
    auto draw = [](std::string const& text, std::size_t& without_glyph) {
        platform::Console console("");
        platform::TextOutput out(64);
        Pen pen;
        EXPECT_EQ(lettro::expand_text(out, pen, 20, text, "T20," + text, console, without_glyph), Outcome::Done);
        out.close(platform::Sync::No);
        // The pen's end is appended so that one string comparison covers both lines and position;
        // an H alone ends in "pen 14.000000".
        return out.contents() + "pen " + std::to_string(pen.x);
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // expand_text adds to the counter and does not reset it, so each case needs a fresh one.
        std::size_t without_glyph = 0;
        // The count of the second text may differ, as with the cut sequence, where it is 0 against
        // 2, so it is not compared.
        std::size_t ignored = 0;
        EXPECT_EQ(draw(c.text, without_glyph), draw(c.same_as, ignored));
        EXPECT_EQ(without_glyph, c.without_glyph);
    }
}

}  // namespace
