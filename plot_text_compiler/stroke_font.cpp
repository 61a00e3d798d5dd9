#include "stroke_font.h"

#include <array>
#include <cstddef>

// The glyphs are written as paths of grid points and turned into stroke bytes
// by the compiler, so a path that no stroke can draw fails the build.
//
// Path notation: "mX,Y" moves to (X,Y) with the pen up, "dX,Y" draws to it.
// Points are absolute glyph units from the cell origin (the pen starts at
// (0,3), on the baseline); a coordinate may end in ".5". A drawn segment must
// lie along one of the font's directions and becomes one stroke, or a few
// equal ones when it is longer than 14. A pen-up move that no single
// direction reaches goes along x first, then along y.

namespace {

using stroke::kEnd;
using stroke::kPenDown;
using stroke::kPenUp;
constexpr int kMaxLength = 14;  // the longest stroke the font uses
static_assert(kMaxLength <= stroke::kMaxLength);

// Directions 1, 9 and 15 are left out of the font.
constexpr bool font_direction(int h)
{
    return h != 1 && h != 9 && h != 15;
}

struct Point {
    int x;  // half glyph units
    int y;
};

constexpr int parse_coordinate(std::string_view path, std::size_t& i)
{
    bool negative = false;
    if (i < path.size() && path[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= path.size() || path[i] < '0' || path[i] > '9')
        throw "glyph path: number expected";
    int units = 0;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9')
        units = units * 10 + (path[i++] - '0');
    int half = units * 2;
    if (i < path.size() && path[i] == '.') {
        if (i + 1 >= path.size() || path[i + 1] != '5')
            throw "glyph path: only .5 may follow a coordinate";
        i += 2;
        half += 1;
    }
    return negative ? -half : half;
}

// Emits the strokes of one straight segment; false if no font direction
// reaches `to` from `from`.
template<typename Emit> constexpr bool emit_segment(Point from, Point to, Emit& emit)
{
    int const dx = to.x - from.x;
    int const dy = to.y - from.y;
    for (int h = 0; h < 16; ++h) {
        if (!font_direction(h))
            continue;
        stroke::Direction const step = stroke::dir_table[h];
        int const along = step.dx != 0 ? dx : dy;
        int const per_length = step.dx != 0 ? step.dx : step.dy;
        if (along == 0 || along % per_length != 0)
            continue;
        int const length = along / per_length;
        if (length <= 0 || step.dx * length != dx || step.dy * length != dy)
            continue;
        int const pieces = (length + kMaxLength - 1) / kMaxLength;
        for (int k = 0; k < pieces; ++k) {
            int const piece = length / pieces + (k < length % pieces ? 1 : 0);
            emit(stroke::encode(h, piece));
        }
        return true;
    }
    return false;
}

template<typename Emit> constexpr void encode_path(std::string_view path, Emit emit)
{
    Point pen {0, 6};
    bool down = false;
    std::size_t i = 0;
    while (i < path.size()) {
        char const op = path[i++];
        if (op == ' ')
            continue;
        if (op != 'm' && op != 'd')
            throw "glyph path: m or d expected";
        Point to {};
        to.x = parse_coordinate(path, i);
        if (i >= path.size() || path[i++] != ',')
            throw "glyph path: comma expected";
        to.y = parse_coordinate(path, i);
        if (op == 'd') {
            if (!down)
                emit(kPenDown);
            down = true;
            if (!emit_segment(pen, to, emit))
                throw "glyph path: drawn segment off the font's directions";
        } else {
            if (down)
                emit(kPenUp);
            down = false;
            Point const corner {to.x, pen.y};
            if (!emit_segment(pen, to, emit) && !(emit_segment(pen, corner, emit) && emit_segment(corner, to, emit)))
                throw "glyph path: pen-up move not reachable";
        }
        pen = to;
    }
}

constexpr std::size_t encoded_size(std::string_view path)
{
    std::size_t n = 0;
    encode_path(path, [&n](std::uint8_t) { ++n; });
    return n;
}

struct GlyphRow {
    std::uint8_t code;  // code page 437
    std::string_view path;
};

// Cell 14 x 20, baseline 3, x-height 13, cap height 19, descenders to 0,
// brackets from 2 to 20. Capitals, digits and small letters span x 1 to 11,
// their round corners cut by 3 units. A diagonal can rise 1 or 2 per unit
// across (a shallow one only falling to the right), so N X Y Z are narrower
// and V W stand on straight tops. Dots are small hatched squares. Umlauts are
// the base letter and two short bars at x 3 and x 9: 13 to 16 inside a
// capital, 17 to 19 above a small letter.
// clang-format off
constexpr GlyphRow kGlyphRows[] = {
    {' ',  ""},
    {'!',  "m6,19 d6,7 m6.5,6 m6.5,4 d5.5,4 d5.5,3 d6,4 d6,3 d6.5,4 d6.5,3 d5.5,3"},
    {'"',  "m4,19 d4,15 m8,19 d8,15"},
    {'#',  "m4,5 d4,17 m8,17 d8,5 m1,14 d11,14 m11,8 d1,8"},
    {'$',  "m11,15 d9,17 d3,17 d1,15 d1,13 d3,11 d9,11 d11,9 d11,7 d9,5 d3,5 d1,7 m6,19 d6,3"},
    {'%',  "m2,3 d10,19 m2,19 d4,19 d5,18 d5,16 d4,15 d2,15 d1,16 d1,18 d2,19"
           " m8,7 d10,7 d11,6 d11,4 d10,3 d8,3 d7,4 d7,6 d8,7"},
    {'&',  "m11,3 d2,12 d2,17 d4,19 d6,19 d8,17 d8,15 d1,8 d1,6 d4,3 d7,3 d11,7"},
    {'\'', "m6,19 d6,15"},
    {'(',  "m9,19 d7,17 d6,15 d6,6 d7,4 d9,2"},
    {')',  "m3,19 d5,17 d6,15 d6,6 d5,4 d3,2"},
    {'*',  "m2,11 d10,11 m4,15 d8,7 m8,15 d4,7"},
    {'+',  "m1,10 d11,10 m6,15 d6,5"},
    {',',  "m6,3 m6,4 d6,3 d5,1 d5,2 d5.5,3 d5.5,4"},
    {'-',  "m2,10 d10,10"},
    {'.',  "m6,3 m6.5,4 d5.5,4 d5.5,3 d6,4 d6,3 d6.5,4 d6.5,3 d5.5,3"},
    {'/',  "m2,3 d10,19"},
    {'0',  "m2,6 d2,16 d5,19 d7,19 d10,16 d10,6 d7,3 d5,3 d2,6"},
    {'1',  "m3,16 d6,19 d6,3 m3,3 d9,3"},
    {'2',  "m1,16 d4,19 d8,19 d11,16 d11,13 d1,3 d11,3"},
    {'3',  "m1,16 d4,19 d8,19 d11,16 d11,14 d8,11 d11,8 d11,6 d8,3 d4,3 d1,6 m5,11 d8,11"},
    {'4',  "m8,3 d8,19 d2,7 d11,7"},
    {'5',  "m11,19 d1,19 d1,11 d8,11 d11,8 d11,6 d8,3 d4,3 d1,6"},
    {'6',  "m11,16 d8,19 d4,19 d1,16 d1,6 d4,3 d8,3 d11,6 d11,9 d8,12 d4,12 d1,9"},
    {'7',  "m1,19 d11,19 d3,3"},
    {'8',  "m4,11 d1,14 d1,16 d4,19 d8,19 d11,16 d11,14 d8,11 d4,11 d1,8 d1,6 d4,3 d8,3 d11,6 d11,8 d8,11"},
    {'9',  "m1,6 d4,3 d8,3 d11,6 d11,16 d8,19 d4,19 d1,16 d1,13 d4,10 d8,10 d11,13"},
    {':',  "m6,12 m6.5,13 d5.5,13 d5.5,12 d6,13 d6,12 d6.5,13 d6.5,12 d5.5,12"
           " m6.5,4 d5.5,4 d5.5,3 d6,4 d6,3 d6.5,4 d6.5,3 d5.5,3"},
    {';',  "m6,12 m6.5,13 d5.5,13 d5.5,12 d6,13 d6,12 d6.5,13 d6.5,12 d5.5,12"
           " m6,11 m6,4 d6,3 d5,1 d5,2 d5.5,3 d5.5,4"},
    {'<',  "m10,16 d4,10 d10,4"},
    {'=',  "m1,12 d11,12 m11,8 d1,8"},
    {'>',  "m2,16 d8,10 d2,4"},
    {'?',  "m1,16 d4,19 d8,19 d11,16 d11,14 d6,9 d6,7 m6.5,6 m6.5,4 d5.5,4 d5.5,3 d6,4 d6,3 d6.5,4 d6.5,3 d5.5,3"},
    {'@',  "m8,8 d5,8 d4,9 d4,12 d5,13 d8,13 d8,8 d9,7 d10,7 d11,8 d11,16 d8,19 d4,19 d1,16 d1,6 d4,3 d9,3"},
    {'A',  "m1,3 d1,16 d4,19 d8,19 d11,16 d11,3 m11,9 d1,9"},
    {0x8E, "m1,3 d1,16 d4,19 d8,19 d11,16 d11,3 m11,9 d1,9 m0,9 m0,3 m3,6 m3,13 d3,16 m9,16 d9,13"},  // Ä
    {'B',  "m1,11 d8,11 d11,8 d11,6 d8,3 d1,3 d1,19 d7,19 d10,16 d10,14 d7,11"},
    {'C',  "m11,16 d8,19 d4,19 d1,16 d1,6 d4,3 d8,3 d11,6"},
    {'D',  "m1,3 d1,19 d7,19 d11,15 d11,7 d7,3 d1,3"},
    {'E',  "m11,19 d1,19 d1,3 d11,3 m1,11 d8,11"},
    {'F',  "m11,19 d1,19 d1,3 m1,11 d8,11"},
    {'G',  "m11,16 d8,19 d4,19 d1,16 d1,6 d4,3 d8,3 d11,6 d11,10 d7,10"},
    {'H',  "m1,3 d1,19 m11,19 d11,3 d11,11 d1,11"},
    {'I',  "m3,19 d9,19 m6,19 d6,3 m3,3 d9,3"},
    {'J',  "m11,19 d11,6 d8,3 d4,3 d1,6 d1,8"},
    {'K',  "m1,3 d1,19 m11,19 d1,9 m5,13 d10,3"},
    {'L',  "m1,19 d1,3 d11,3"},
    {'M',  "m1,3 d1,19 d6,9 d11,19 d11,3"},
    {'N',  "m2,3 d2,19 d10,3 d10,19"},
    {'O',  "m1,6 d1,16 d4,19 d8,19 d11,16 d11,6 d8,3 d4,3 d1,6"},
    {0x99, "m1,6 d1,16 d4,19 d8,19 d11,16 d11,6 d8,3 d4,3 d1,6 m3,13 d3,16 m9,16 d9,13"},  // Ö
    {'P',  "m1,3 d1,19 d8,19 d11,16 d11,14 d8,11 d1,11"},
    {'Q',  "m1,6 d1,16 d4,19 d8,19 d11,16 d11,6 d8,3 d4,3 d1,6 m7,7 d11,3"},
    {'R',  "m1,3 d1,19 d8,19 d11,16 d11,14 d8,11 d1,11 m7,11 d11,3"},
    {'S',  "m11,16 d8,19 d4,19 d1,16 d1,14 d4,11 d8,11 d11,8 d11,6 d8,3 d4,3 d1,6"},
    {'T',  "m1,19 d11,19 m6,19 d6,3"},
    {'U',  "m1,19 d1,6 d4,3 d8,3 d11,6 d11,19"},
    {0x9A, "m1,19 d1,6 d4,3 d8,3 d11,6 d11,19 m3,13 d3,16 m9,16 d9,13"},  // Ü
    {'V',  "m1,19 d1,13 d6,3 d11,13 d11,19"},
    {'W',  "m1,19 d1,3 d6,13 d11,3 d11,19"},
    {'X',  "m2,3 d10,19 m2,19 d10,3"},
    {'Y',  "m2,19 d6,11 d10,19 m6,11 d6,3"},
    {'Z',  "m2,19 d10,19 d2,3 d10,3"},
    {'[',  "m8,20 d5,20 d5,2 d8,2"},
    {'\\', "m2,19 d10,3"},
    {']',  "m4,20 d7,20 d7,2 d4,2"},
    {'^',  "m2,15 d6,19 d10,15"},
    {'_',  "m0,1 d13,1"},
    {'`',  "m5,19 d7,15"},
    {'a',  "m11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6 m11,13 d11,3"},
    {0x84, "m11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6 m11,13 d11,3 m3,17 d3,19 m9,19 d9,17"},  // ä
    {'b',  "m1,19 d1,3 m1,10 d4,13 d8,13 d11,10 d11,6 d8,3 d4,3 d1,6"},
    {'c',  "m11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6"},
    {'d',  "m11,19 d11,3 m11,6 d8,3 d4,3 d1,6 d1,10 d4,13 d8,13 d11,10"},
    {'e',  "m1,8 d11,8 d11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d9,3 d11,5"},
    {'f',  "m5,3 d5,16 d8,19 d11,19 m2,13 d9,13"},
    {'g',  "m11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6 m11,13 d11,2 d9,0 d3,0 d1,2"},
    {'h',  "m1,19 d1,3 m1,10 d4,13 d8,13 d11,10 d11,3"},
    {'i',  "m3,13 d6,13 d6,5 d8,3 d10,3 m6,17 d6,19"},
    {'j',  "m6,13 d8,13 d8,2 d6,0 d3,0 m8,17 d8,19"},
    {'k',  "m1,19 d1,3 m9,13 d1,5 m4,8 d9,3"},
    {'l',  "m3,19 d6,19 d6,5 d8,3 d10,3"},
    {'m',  "m1,3 d1,13 m1,11 d3,13 d4,13 d6,11 d6,3 m6,11 d8,13 d9,13 d11,11 d11,3"},
    {'n',  "m1,3 d1,13 m1,10 d4,13 d8,13 d11,10 d11,3"},
    {'o',  "m1,6 d1,10 d4,13 d8,13 d11,10 d11,6 d8,3 d4,3 d1,6"},
    {0x94, "m1,6 d1,10 d4,13 d8,13 d11,10 d11,6 d8,3 d4,3 d1,6 m3,17 d3,19 m9,19 d9,17"},  // ö
    {'p',  "m1,0 d1,13 m1,10 d4,13 d8,13 d11,10 d11,6 d8,3 d4,3 d1,6"},
    {'q',  "m11,0 d11,13 m11,10 d8,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6"},
    {'r',  "m1,3 d1,13 m1,10 d4,13 d8,13 d11,10"},
    {'s',  "m11,11 d9,13 d3,13 d1,11 d1,10 d3,8 d9,8 d11,6 d11,5 d9,3 d3,3 d1,5"},
    {'t',  "m4,17 d4,6 d7,3 d10,3 m1,13 d9,13"},
    {'u',  "m1,13 d1,6 d4,3 d8,3 d11,6 m11,13 d11,3"},
    {0x81, "m1,13 d1,6 d4,3 d8,3 d11,6 m11,13 d11,3 m3,17 d3,19 m9,19 d9,17"},  // ü
    {'v',  "m1,13 d6,3 d11,13"},
    {'w',  "m1,13 d1,8 d3.5,3 d6,8 d8.5,3 d11,8 d11,13"},
    {'x',  "m1,3 d11,13 m1,13 d11,3"},
    {'y',  "m1,13 d6,3 m11,13 d4.5,0"},
    {'z',  "m1,13 d11,13 d1,3 d11,3"},
    {'{',  "m9,20 d7,20 d6,19 d6,13 d4,11 d6,9 d6,3 d7,2 d9,2"},
    {'|',  "m6,2 d6,19"},
    {'}',  "m3,20 d5,20 d6,19 d6,13 d8,11 d6,9 d6,3 d5,2 d3,2"},
    {'~',  "m1,9 d3,11 d5,11 d7,9 d9,9 d11,11"},
    {0xE1, "m1,3 d1,16 d4,19 d7,19 d10,16 d10,14 d7,11 d5,11 m7,11 d11,7 d11,6 d8,3 d5,3"},  // ß
};

struct EscapeRow {
    std::string_view name;
    std::string_view path;
};

constexpr EscapeRow kEscapeRows[] = {
    {"phi",   "m6,-1 d6,13 d4,13 d1,10 d1,6 d4,3 d8,3 d11,6 d11,10 d8,13 d6,13"},
    {"rho",   "m1,-1 d1,10 d4,13 d8,13 d11,10 d11,6 d8,3 d4,3 d1,6"},
    {"sigma", "m11,13 d4,13 d1,10 d1,6 d4,3 d6,3 d9,6 d9,10 d6,13"},
};
// clang-format on

constexpr std::size_t char_table_size()
{
    std::size_t n = 0;
    for (GlyphRow const& row : kGlyphRows)
        n += 1 + encoded_size(row.path) + 1;
    return n + 2;  // the closing record: code 0, no strokes
}

constexpr auto kCharTable = [] {
    std::array<std::uint8_t, char_table_size()> table {};
    std::size_t i = 0;
    auto const put = [&](std::uint8_t byte) { table[i++] = byte; };
    for (GlyphRow const& row : kGlyphRows) {
        put(row.code);
        encode_path(row.path, put);
        put(kEnd);
    }
    put(0);
    put(kEnd);
    return table;
}();

template<std::size_t N> constexpr std::array<std::uint8_t, N> encode_glyph(std::string_view path)
{
    std::array<std::uint8_t, N> strokes {};
    std::size_t i = 0;
    encode_path(path, [&](std::uint8_t byte) { strokes[i++] = byte; });
    strokes[i] = kEnd;
    return strokes;
}

constexpr auto kPhi = encode_glyph<encoded_size(kEscapeRows[0].path) + 1>(kEscapeRows[0].path);
constexpr auto kRho = encode_glyph<encoded_size(kEscapeRows[1].path) + 1>(kEscapeRows[1].path);
constexpr auto kSigma = encode_glyph<encoded_size(kEscapeRows[2].path) + 1>(kEscapeRows[2].path);

constexpr std::array<EscapeGlyph, 4> kEscapeTable {{
    {kEscapeRows[0].name, kPhi.data()},
    {kEscapeRows[1].name, kRho.data()},
    {kEscapeRows[2].name, kSigma.data()},
    {"", nullptr},
}};

}  // namespace

std::span<std::uint8_t const> char_table()
{
    return kCharTable;
}

std::span<EscapeGlyph const> escape_table()
{
    return kEscapeTable;
}
