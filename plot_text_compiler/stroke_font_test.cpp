/*
 * Checks the stroke font through its two public tables, taking the glyphs as finished bytes. The
 * lookups cut one glyph out of a table as a byte list without its end byte; walk replays such a
 * list into segments and points, so tests can compare shapes as well as bytes. Walked coordinates
 * are half glyph units while most expectations are written in whole units, hence the factors of
 * two.
 */
#include "plot_text_compiler/stroke_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::uint8_t code;
    Bytes strokes;  // without the closing 0x00
};

// Splits the flat table at its zero bytes. This works because a stroke has a length of at least 1
// in its low bits, so 0x00 cannot occur inside a glyph. A space is the code followed directly by
// 0x00 and gives a record with no strokes.
std::vector<Record> table_records()
{
    std::span<std::uint8_t const> const table = char_table();
    std::vector<Record> records;
    std::size_t i = 0;
    while (i < table.size() && table[i] != 0) {
        Record record {table[i++], {}};
        while (i < table.size() && table[i] != 0)
            record.strokes.push_back(table[i++]);
        ++i;
        records.push_back(record);
    }
    // The loop must have stopped on the zero code, not by running off the end of the table.
    EXPECT_LT(i, table.size()) << "no closing record";
    return records;
}

// Returns the first record with the code, the same rule the table sets for lookup. A missing code
// fails the test but does not stop it; the caller goes on with an empty glyph.
Bytes glyph_of(std::uint8_t code)
{
    for (Record const& record : table_records()) {
        if (record.code == code)
            return record.strokes;
    }
    ADD_FAILURE() << "no glyph for code " << int(code);
    return {};
}

// The comparison is exact, so the name must be in lower case. The entry that closes the table has
// null strokes and must not be asked for.
Bytes named_glyph(std::string_view name)
{
    for (EscapeGlyph const& entry : escape_table()) {
        if (entry.name == name) {
            Bytes strokes;
            for (std::uint8_t const* p = entry.strokes; *p != 0; ++p)
                strokes.push_back(*p);
            return strokes;
        }
    }
    ADD_FAILURE() << "no glyph named " << name;
    return {};
}

// A point in half glyph units from the cell origin.
struct Point {
    int x;
    int y;
    bool operator==(Point const&) const = default;
};

struct Segment {
    Point from;
    Point to;
    bool operator==(Segment const&) const = default;
};

// Steps per direction, indexed by a stroke's high four bits. They are written out here instead of
// taken from stroke::dir_table, so a changed entry there shows up as a glyph that walks to the
// wrong place.
constexpr int kDx[16] = {2, 2, 2, 1, 0, -1, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2};
constexpr int kDy[16] = {0, 1, 2, 2, 2, 2, 2, 1, 0, -1, -2, -2, -2, -2, -2, -1};

// Walks stroke bytes as the text expansion does, from the baseline with the
// pen up; returns the drawn strokes, straight runs joined into one segment,
// and every point the pen visits.
struct Walk {
    std::vector<Segment> drawn;
    std::vector<Point> visited;
};

Walk walk(Bytes const& strokes)
{
    Walk result;
    Point pen {0, 6};
    bool down = false;
    // No direction yet. Pen bytes set this back to -1, so the first stroke after one starts a new
    // segment even if it runs the same way as the last, and back() is never called on an empty
    // list.
    int last_direction = -1;
    for (std::uint8_t byte : strokes) {
        // Pen bytes must be caught before the split into direction and length: 0xFE would
        // otherwise read as direction 15, length 14.
        if (byte == 0xFE || byte == 0xFF) {
            down = byte == 0xFE;
            last_direction = -1;
            continue;
        }
        int const h = byte >> 4;
        int const length = byte & 0x0F;
        Point const to {pen.x + kDx[h] * length, pen.y + kDy[h] * length};
        if (down) {
            // Joins the pieces of a long line. In "H" the left stem is 0x48 0x48: from (2,6) the
            // first ends at (2,22), the second moves that end to (2,38), and one segment remains.
            if (h == last_direction)
                result.drawn.back().to = to;
            else
                result.drawn.push_back({pen, to});
            last_direction = h;
        }
        pen = to;
        result.visited.push_back(pen);
    }
    return result;
}

// Takes whole glyph units: bar(3, 13, 16) runs from (6,26) to (6,32).
Segment bar(int x, int y_from, int y_to)
{
    return {{2 * x, 2 * y_from}, {2 * x, 2 * y_to}};
}

TEST(StrokeFont, TableHoldsEveryCodeInOrderAndEnds)
{
    std::vector<int> expected;
    for (int code = 0x20; code <= 0x7E; ++code) {
        expected.push_back(code);
        switch (code) {
        case 'A': expected.push_back(0x8E); break;
        case 'O': expected.push_back(0x99); break;
        case 'U': expected.push_back(0x9A); break;
        case 'a': expected.push_back(0x84); break;
        case 'o': expected.push_back(0x94); break;
        case 'u': expected.push_back(0x81); break;
        }
    }
    expected.push_back(0xE1);

    std::vector<int> codes;
    for (Record const& record : table_records())
        codes.push_back(record.code);
    // 95 codes from 0x20 to 0x7E, six umlauts and 0xE1.
    EXPECT_EQ(codes.size(), 102u);
    EXPECT_EQ(codes, expected);

    // The closing record (code 0, no strokes) is the table's last.
    std::span<std::uint8_t const> const table = char_table();
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table[table.size() - 2], 0);
    EXPECT_EQ(table[table.size() - 1], 0);
    EXPECT_TRUE(glyph_of(' ').empty());
}

TEST(StrokeFont, EscapeTableNamesTheGreekLetters)
{
    std::span<EscapeGlyph const> const table = escape_table();
    // Fatal on a mismatch, because the lines below index all four entries.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].name, "phi");
    EXPECT_EQ(table[1].name, "rho");
    EXPECT_EQ(table[2].name, "sigma");
    EXPECT_TRUE(table[3].name.empty());
    EXPECT_EQ(table[3].strokes, nullptr);
}

// Pins the encoding byte by byte. "H" shows a line of 16 steps split into two of 8, phi a line of
// 14 steps kept whole as 0x4E, and the comma a half-unit shift: 0x31 goes 1 across and 2 up in
// half units.
TEST(StrokeFont, PublishedGlyphsAreExact)
{
    struct Case {
        char const* name;
        Bytes actual;
        Bytes expected;
    };
    Case const cases[] = {
        {"H", glyph_of('H'), {0x01, 0xFE, 0x48, 0x48, 0xFF, 0x0A, 0xFE, 0xC8, 0xC8, 0x48, 0x8A}},
        {"comma", glyph_of(','), {0x06, 0x41, 0xFE, 0xC1, 0xB2, 0x41, 0x31, 0x41}},
        {"A umlaut", glyph_of(0x8E),
            {0x01, 0xFE, 0x4D, 0x23, 0x04, 0xE3, 0xCD, 0xFF, 0x46, 0xFE, 0x8A, 0xFF, 0x81, 0xC6, 0x23, 0x47, 0xFE, 0x43,
                0xFF, 0x06, 0xFE, 0xC3}},
        {"phi", named_glyph("phi"), {0x06, 0xC4, 0xFE, 0x4E, 0x82, 0xA3, 0xC4, 0xE3, 0x04, 0x23, 0x44, 0x63, 0x82}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(StrokeFont, UmlautIsItsBaseLetterAndTwoBars)
{
    struct Case {
        std::uint8_t umlaut;
        char base;
        int bar_from;
        int bar_to;
    };
    Case const cases[] = {
        {0x8E, 'A', 13, 16},
        {0x99, 'O', 13, 16},
        {0x9A, 'U', 13, 16},
        {0x84, 'a', 17, 19},
        {0x94, 'o', 17, 19},
        {0x81, 'u', 17, 19},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.base);
        Bytes const umlaut = glyph_of(c.umlaut);
        Bytes const base = glyph_of(static_cast<std::uint8_t>(c.base));
        // Also keeps the prefix taken from the umlaut below within its bytes.
        ASSERT_GT(umlaut.size(), base.size());
        EXPECT_EQ(Bytes(umlaut.begin(), umlaut.begin() + static_cast<std::ptrdiff_t>(base.size())), base);

        std::vector<Segment> expected = walk(base).drawn;
        std::vector<Segment> const drawn = walk(umlaut).drawn;
        // Exactly two segments more than the base; the indexing after the loop relies on this.
        ASSERT_EQ(drawn.size(), expected.size() + 2);
        for (std::size_t k = expected.size(); k < drawn.size(); ++k) {
            // The bar is built at the segment's own x, so this tests that it is vertical and has
            // the right height. Either drawing order passes, since capital umlauts draw one bar
            // upward and the other downward. The x positions 3 and 9 are checked after the loop,
            // as 6 and 18.
            Segment const up = bar(drawn[k].from.x / 2, c.bar_from, c.bar_to);
            Segment const down {up.to, up.from};
            EXPECT_TRUE(drawn[k] == up || drawn[k] == down) << "bar " << k - expected.size();
        }
        EXPECT_EQ(drawn[expected.size()].from.x, 6);
        EXPECT_EQ(drawn[expected.size() + 1].from.x, 18);
    }
}

TEST(StrokeFont, EveryGlyphStaysOnTheGrid)
{
    struct Glyph {
        std::string name;
        Bytes strokes;
        int y_min;  // glyph units
        int y_max;
    };
    std::vector<Glyph> glyphs;
    for (Record const& record : table_records()) {
        int const c = record.code;
        bool const capital = (c >= 'A' && c <= 'Z') || c == 0x8E || c == 0x99 || c == 0x9A;
        bool const digit = c >= '0' && c <= '9';
        bool const descender = c == 'g' || c == 'j' || c == 'p' || c == 'q' || c == 'y';
        bool const small = (c >= 'a' && c <= 'z') || c == 0x84 || c == 0x94 || c == 0x81 || c == 0xE1;
        bool const bracket = c == '[' || c == ']' || c == '{' || c == '}';
        // Limits for punctuation and descenders, narrowed or widened below for the other groups.
        int y_min = 0;
        int y_max = 19;
        if (capital || digit || (small && !descender))
            y_min = 3;
        if (bracket) {
            y_min = 2;
            y_max = 20;
        }
        std::string const name = c < 0x7F ? std::string("'") + char(c) + "'" : "code " + std::to_string(c);
        glyphs.push_back({name, record.strokes, y_min, y_max});
    }
    glyphs.push_back({"phi", named_glyph("phi"), -1, 13});
    glyphs.push_back({"rho", named_glyph("rho"), -1, 13});
    glyphs.push_back({"sigma", named_glyph("sigma"), 3, 13});

    for (Glyph const& glyph : glyphs) {
        SCOPED_TRACE(glyph.name);
        // A space has no strokes, and front() needs at least one byte.
        if (!glyph.strokes.empty()) {
            EXPECT_NE(glyph.strokes.front(), 0xFE) << "drawn before the pen left the start point";
        }
        for (std::uint8_t byte : glyph.strokes) {
            if (byte == 0xFE || byte == 0xFF)
                continue;
            int const h = byte >> 4;
            int const length = byte & 0x0F;
            EXPECT_TRUE(h != 1 && h != 9 && h != 15) << "direction " << h;
            // The four length bits could hold 15, but the font stops at 14; a length of 0 would be
            // a stroke that goes nowhere.
            EXPECT_TRUE(length >= 1 && length <= 14) << "length " << length;
        }
        // Pen-up moves count too. Strokes are straight, so checking their end points keeps the
        // whole path inside the box.
        for (Point const p : walk(glyph.strokes).visited) {
            EXPECT_TRUE(p.x >= 0 && p.x <= 2 * 13) << "x " << p.x / 2.0;
            EXPECT_TRUE(p.y >= 2 * glyph.y_min && p.y <= 2 * glyph.y_max) << "y " << p.y / 2.0;
        }
    }
}

}  // namespace
