#include "plot_text_compiler/text_expansion.h"

#include "plot_text_compiler/letter_case.h"
#include "plot_text_compiler/message.h"
#include "plot_text_compiler/stroke_font.h"

#include "platform/files/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace lettro {

namespace {

constexpr std::string_view kMissingBackslash = "%cText-Fehler: '\\' fehlt in Zeile '%s'\n";
constexpr std::string_view kUnknownName = "%cText-Fehler: '\\%s\\' unbekannt in Zeile '%s'\n";

// The cell advance per unit of height: one unit in the last place above the
// double nearest to 0.7, which the stored plot files were made with.
constexpr double kAdvance = std::bit_cast<double>(std::uint64_t {0x3FE6666666666667});

// A stroke as the drawing loop takes it: its offset in half glyph units and
// the lines it writes. A run's M line goes to where its first drawn stroke
// starts, which is where the last pen-up stroke ended.
enum class Emit : std::uint8_t { Nothing, Draw, MoveAndDraw };

struct Stroke {
    double dx;  // dx[h] × L; doubles, as the drawing loop takes them
    double dy;
    Emit emit;
};

using Strokes = std::vector<Stroke>;

// The longest point line with CR LF, and the bytes its last piece may touch
// beyond it.
constexpr std::size_t kLineRoom = sizeof "M-32768,-32768\r\n" - 1 + 2;

// Offsets from the pen position a glyph starts at, in half glyph units; y
// counts the baseline's 3 units in.
struct Offset {
    int x;
    int y;
};

// A point that one of a glyph's lines goes to.
struct Point {
    char letter;  // M or D
    Offset at;
};

// A point line of the integer path (see Sized): x and y in whole plot units
// from the pen's whole units, a D line's x 32768 further on, as the halves of
// the line are found (see LineHalves). Unsigned: added to the pen's units
// modulo 2^32, which is the index wherever the box lets the glyph be drawn.
struct SizedPoint {
    std::uint32_t lead;
    std::uint32_t y;
};

// A glyph's points for one height n = 5k and the eighths that the pen's
// coordinates have beyond whole units, in whole plot units from the pen's
// whole units, as the points are written when they lie within 0 to 32767;
// and the pen's whole units for which every point the pen passes on the way
// does.
struct Sized {
    int k = 0;
    int x_eighths = -1;  // -1: made for nothing yet
    int y_eighths = -1;
    std::vector<SizedPoint> points;
    int x_from = 0;
    int x_to = -1;
    int y_from = 0;
    int y_to = -1;
};

// A glyph decoded once: the strokes that the drawing loop steps in floats,
// and the points of its lines (all but the last M) with the box of every
// point that the pen passes, from which the lines come out of integers where
// that gives the same numbers.
struct Glyph {
    Strokes strokes;
    std::vector<Point> points;
    Offset low {0, 0};
    Offset high {0, 0};
    std::size_t room = 0;  // in the output's buffer, for all its lines
    Sized sized;  // for the height and the pen last drawn with
};

Glyph decode(std::uint8_t const* glyph)
{
    Glyph decoded;
    bool down = false;
    bool in_run = false;
    Offset at {0, 6};  // the baseline
    decoded.low = decoded.high = at;
    for (; *glyph != stroke::kEnd; ++glyph) {
        std::uint8_t const byte = *glyph;
        if (byte == stroke::kPenDown) {
            down = true;
        } else if (byte == stroke::kPenUp) {
            down = false;
        } else {
            stroke::Direction const d = stroke::direction_of(byte);
            int const length = stroke::length_of(byte);
            Emit emit = Emit::Nothing;
            if (down)
                emit = in_run ? Emit::Draw : Emit::MoveAndDraw;
            in_run = down;
            decoded.strokes.push_back({static_cast<double>(d.dx * length), static_cast<double>(d.dy * length), emit});
            if (emit == Emit::MoveAndDraw)
                decoded.points.push_back({'M', at});
            at.x += d.dx * length;
            at.y += d.dy * length;
            if (emit != Emit::Nothing)
                decoded.points.push_back({'D', at});
            decoded.low = {std::min(decoded.low.x, at.x), std::min(decoded.low.y, at.y)};
            decoded.high = {std::max(decoded.high.x, at.x), std::max(decoded.high.y, at.y)};
        }
    }
    decoded.room = (decoded.points.size() + 1) * kLineRoom;
    return decoded;
}

// The glyphs decoded once: for every code the first record of char_table
// that has it (as a search from the start finds it), and the named glyphs.
struct Font {
    std::array<int, 256> slot;  // index into glyphs; -1: no glyph
    std::vector<Glyph> glyphs;
    std::vector<std::pair<std::string_view, Glyph>> named;

    Glyph* by_code(unsigned char code) { return slot[code] < 0 ? nullptr : &glyphs[slot[code]]; }
};

// Not const: each glyph keeps its points for the height last drawn, so one
// text is expanded at a time (the program has one thread).
Font& font()
{
    static Font decoded = [] {
        Font made;
        made.slot.fill(-1);
        std::span<std::uint8_t const> table = char_table();
        std::size_t at = 0;
        while (at < table.size() && table[at] != 0) {
            std::uint8_t const code = table[at];
            std::size_t end = at + 1;
            while (end < table.size() && table[end] != 0)
                ++end;
            if (end == table.size())
                break;  // a record without its end byte is not a glyph
            if (made.slot[code] < 0) {
                made.slot[code] = static_cast<int>(made.glyphs.size());
                made.glyphs.push_back(decode(table.data() + at + 1));
            }
            at = end + 1;
        }
        for (EscapeGlyph const& entry : escape_table()) {
            if (entry.name.empty())
                break;
            made.named.emplace_back(entry.name, decode(entry.strokes));
        }
        return made;
    }();
    return decoded;
}

Glyph* named_glyph(std::string_view name)
{
    for (auto& [known, glyph] : font().named) {
        if (same_ignoring_case(known, name))
            return &glyph;
    }
    return nullptr;
}

// The glyph of a character that came as UTF-8: the Greek letters of the named
// glyphs, or the code page 437 letter that the table holds.
Glyph* unicode_glyph(char32_t code)
{
    switch (code) {
    case U'φ': return named_glyph("phi");
    case U'ρ': return named_glyph("rho");
    case U'σ': return named_glyph("sigma");
    default: break;
    }
    std::optional<std::uint8_t> const byte = platform::cp437_of_unicode(code);
    return byte ? font().by_code(*byte) : nullptr;
}

// A piece of a point line, padded to 8 bytes so that putting it is one copy.
struct Piece {
    char text[7];
    std::uint8_t length;
};
static_assert(sizeof(Piece) == 8);

// Puts the piece at `at`; returns its end. 8 bytes are touched. The length
// is taken from the copy: one load less, which was measured to pay.
char* put_piece(char* at, Piece const& piece)
{
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t bytes;
    std::memcpy(&bytes, &piece, sizeof bytes);
    std::memcpy(at, &bytes, sizeof bytes);
    return at + (bytes >> 56);
}

// "%d" of every 16-bit value: a compiled plot file is millions of these
// numbers.
std::array<Piece, 65536> const& decimals()
{
    static std::array<Piece, 65536> const table = [] {
        std::array<Piece, 65536> made {};
        for (int value = -32768; value <= 32767; ++value) {
            Piece& entry = made[static_cast<std::uint16_t>(value)];
            auto const end = std::to_chars(entry.text, entry.text + sizeof entry.text, value).ptr;
            entry.length = static_cast<std::uint8_t>(end - entry.text);
        }
        return made;
    }();
    return table;
}

// The two halves of a point line for coordinates 0 to 32767: the letter
// with x and the comma ("M123,", the D lines 32768 entries on), and y with
// the line end ("456\r\n"). Such a line is two copies.
struct LineHalves {
    std::array<Piece, 65536> lead;
    std::array<Piece, 32768> tail;
};

constexpr int kWrittenEnd = 32768;  // the end of the written range

LineHalves const& line_halves()
{
    static LineHalves const table = [] {
        LineHalves made {};
        for (int value = 0; value < kWrittenEnd; ++value) {
            for (char const letter : {'M', 'D'}) {
                Piece& lead = made.lead[(letter == 'D' ? kWrittenEnd : 0) + value];
                lead.text[0] = letter;
                char* const end = std::to_chars(lead.text + 1, lead.text + sizeof lead.text, value).ptr;
                *end = ',';
                lead.length = static_cast<std::uint8_t>(end + 1 - lead.text);
            }
            Piece& tail = made.tail[value];
            char* const end = std::to_chars(tail.text, tail.text + sizeof tail.text, value).ptr;
            std::memcpy(end, "\r\n", 2);
            tail.length = static_cast<std::uint8_t>(end + 2 - tail.text);
        }
        return made;
    }();
    return table;
}

// Puts the line of a point within 0 to 32767 on both axes at `at`: `lead`
// is its x, 32768 more for a D line. Returns the end.
char* put_halves(char* at, LineHalves const& halves, std::uint32_t lead, std::uint32_t y)
{
    return put_piece(put_piece(at, halves.lead[lead]), halves.tail[y]);
}

// Puts the line of a point at `at`; returns its end.
char* put_point(char* at, char letter, std::int16_t x, std::int16_t y)
{
    if (x >= 0 && y >= 0)
        return put_halves(at, line_halves(), (letter == 'D' ? kWrittenEnd : 0) + x, y);
    std::array<Piece, 65536> const& decimal = decimals();
    *at++ = letter;
    at = put_piece(at, decimal[static_cast<std::uint16_t>(x)]);
    *at++ = ',';
    at = put_piece(at, decimal[static_cast<std::uint16_t>(y)]);
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

// Point lines formatted straight into the output's buffer.
struct PointWriter {
    explicit PointWriter(platform::TextOutput& output)
        : out(output)
        , at(out.room(kLineRoom, limit))
    {
    }

    void put(char letter, std::int16_t x, std::int16_t y)
    {
        if (static_cast<std::size_t>(limit - at) < kLineRoom) {
            out.advance_to(at);
            at = out.room(kLineRoom, limit);
        }
        at = put_point(at, letter, x, y);
    }

    void put_pen(char letter, float x, float y) { put(letter, plot_coordinate(x), plot_coordinate(y)); }

    // False when a write failed.
    bool finish() { return out.advance_to(at); }

    platform::TextOutput& out;
    char* limit = nullptr;
    char* at;
};

// Each step is computed in double and stored as a float at once: the written
// coordinates depend on where the rounding happens. (A stroke's offset
// dx × 0.5 × s × L is exact in double in any order of the factors.)
void put_strokes(PointWriter& writer, Pen const& pen, std::int16_t n, Strokes const& strokes)
{
    float const s = static_cast<float>(n * 1.0 / 20.0);
    double const half_unit = 0.5 * s;
    float x = pen.x;
    float y = static_cast<float>(pen.y + s * 3.0);  // the strokes start on the baseline
    for (Stroke const& stroke : strokes) {
        float const from_x = x;
        float const from_y = y;
        x = static_cast<float>(x + stroke.dx * half_unit);
        y = static_cast<float>(y + stroke.dy * half_unit);
        if (stroke.emit != Emit::Nothing) {
            if (stroke.emit == Emit::MoveAndDraw)
                writer.put_pen('M', from_x, from_y);
            writer.put_pen('D', x, y);
        }
    }
}

// The integer path: the same points from integers, where they are exactly the
// same numbers. A height n = 5k makes the glyph unit s = k/4 exactly and half
// a unit k/8. On a pen whose coordinates are multiples of 1/8 too, every
// point that put_strokes visits is then (8 × pen + k × offset) / 8 for its
// offset in half units, and each of its steps, the baseline included, is
// exact in double and in float as long as that numerator stays below 2^24.
// When all these points lie within 0 to 32768 it does, and writing a point
// truncates it, which for these is rounding down.
//
// in_eighths: the pen coordinate in eighths, when it is a multiple of 1/8
// within the written range.
std::optional<std::int32_t> in_eighths(float value)
{
    float const scaled = value * 8.0f;  // exact: a power of two
    if (!(std::fabs(scaled) < 8 * kWrittenEnd))  // also false for NaN
        return std::nullopt;
    auto const eighths = static_cast<std::int32_t>(scaled);
    if (static_cast<float>(eighths) != scaled)
        return std::nullopt;
    return eighths;
}

// An offset in half units at height 5k, from a pen `eighths` beyond its whole
// units, in whole units, rounded down; held far beyond the written range,
// which keeps the order: a glyph given as bytes may reach any far.
int whole_units(int k, int eighths, int offset)
{
    std::int64_t const units = (eighths + std::int64_t {k} * offset) >> 3;
    return static_cast<int>(std::clamp<std::int64_t>(units, -(1 << 24), 1 << 24));
}

// Makes the glyph's Sized for height 5k and a pen with these eighths. Cold:
// most glyphs are drawn with what they kept from the last time.
[[gnu::cold]] void size_glyph(Glyph& glyph, int k, int x_eighths, int y_eighths)
{
    Sized& sized = glyph.sized;
    sized.k = k;
    sized.x_eighths = x_eighths;
    sized.y_eighths = y_eighths;
    sized.points.clear();
    for (Point const& point : glyph.points) {
        int const d_lines = point.letter == 'D' ? kWrittenEnd : 0;
        sized.points.push_back({static_cast<std::uint32_t>(whole_units(k, x_eighths, point.at.x) + d_lines),
            static_cast<std::uint32_t>(whole_units(k, y_eighths, point.at.y))});
    }
    // Rounding down keeps the order, and k < 0 reverses it.
    int const left = whole_units(k, x_eighths, glyph.low.x);
    int const right = whole_units(k, x_eighths, glyph.high.x);
    int const bottom = whole_units(k, y_eighths, glyph.low.y);
    int const top = whole_units(k, y_eighths, glyph.high.y);
    sized.x_from = -std::min(left, right);
    sized.x_to = kWrittenEnd - 1 - std::max(left, right);
    sized.y_from = -std::min(bottom, top);
    sized.y_to = kWrittenEnd - 1 - std::max(bottom, top);
}

Sized const& sized_for(Glyph& glyph, int k, int x_eighths, int y_eighths)
{
    Sized const& sized = glyph.sized;
    if (sized.k != k || sized.x_eighths != x_eighths || sized.y_eighths != y_eighths)
        size_glyph(glyph, k, x_eighths, y_eighths);
    return sized;
}

// The glyphs of a text, drawn one after the other at one height from the pen
// on. The pen's y is the same for all of them. The free part of the output's
// buffer is kept in hand from glyph to glyph.
struct TextDrawing {
    TextDrawing(platform::TextOutput& output, Pen& text_pen, std::int16_t height)
        : out(output)
        , pen(text_pen)
        , n(height)
        , advance(n * kAdvance)
        , written_y(plot_coordinate(pen.y))
        , halves(line_halves())
        , at(out.room(kLineRoom, limit))
    {
        if (n % 5 == 0) {
            k = n / 5;
            std::optional<std::int32_t> const eighths = in_eighths(pen.y);
            y_on_grid = eighths.has_value();
            y8 = eighths.value_or(0);
        }
    }
    TextDrawing(TextDrawing const&) = delete;
    TextDrawing& operator=(TextDrawing const&) = delete;
    ~TextDrawing() { out.advance_to(at); }

    // Draws the glyph at the pen and moves the pen to the next cell. False
    // when a write failed. Inlined: the call was a twentieth of the instructions.
    [[gnu::always_inline]] bool draw(Glyph& glyph)
    {
        if (static_cast<std::size_t>(limit - at) < glyph.room && !write_out())
            return false;
        if (static_cast<std::size_t>(limit - at) < glyph.room || !put_sized(glyph))
            return draw_stepped(glyph);
        pen.x = static_cast<float>(pen.x + advance);
        std::int16_t const x = plot_coordinate(pen.x);
        at = x >= 0 && written_y >= 0 ? put_halves(at, halves, x, written_y) : put_point(at, 'M', x, written_y);
        return true;
    }

    // False when a write failed.
    bool finish() { return out.advance_to(at); }

private:
    // Writes out the buffer; false when a write failed.
    bool write_out()
    {
        out.advance_to(at);
        at = out.room(kLineRoom, limit);
        return out.advance_to(at);
    }

    bool draw_stepped(Glyph const& glyph)
    {
        out.advance_to(at);
        PointWriter writer(out);
        put_strokes(writer, pen, n, glyph.strokes);
        pen.x = static_cast<float>(pen.x + advance);
        writer.put('M', plot_coordinate(pen.x), written_y);
        bool const written = writer.finish();
        at = out.room(kLineRoom, limit);
        return written;
    }

    // The glyph's points on the integer path, into the room it has; false
    // where the path does not hold.
    bool put_sized(Glyph& glyph)
    {
        if (!y_on_grid)
            return false;
        std::optional<std::int32_t> const x8 = in_eighths(pen.x);
        if (!x8)
            return false;
        Sized const& sized = sized_for(glyph, k, *x8 & 7, y8 & 7);
        int const x = *x8 >> 3;  // rounded down, as the eighths are counted up from it
        int const y = y8 >> 3;
        if (x < sized.x_from || x > sized.x_to || y < sized.y_from || y > sized.y_to)
            return false;
        // Locals: the bytes stored might be this object's for all the compiler knows.
        char* end = at;
        LineHalves const& line = halves;
        for (SizedPoint const& point : sized.points)
            end = put_halves(
                end, line, static_cast<std::uint32_t>(x) + point.lead, static_cast<std::uint32_t>(y) + point.y);
        at = end;
        return true;
    }

    platform::TextOutput& out;
    Pen& pen;
    std::int16_t n;
    double advance;  // n × 0.7
    std::int16_t written_y;  // the pen's y as it is written
    int k = 0;
    // The pen's y in eighths, when n = 5k and it is on that grid (a plain
    // flag and value: GCC 12 takes an optional member read after its check
    // for unset).
    bool y_on_grid = false;
    std::int32_t y8 = 0;
    LineHalves const& halves;
    char* limit = nullptr;
    char* at;
};

}  // namespace

bool draw_glyph(platform::TextOutput& out, Pen& pen, std::int16_t n, std::uint8_t const* glyph)
{
    Glyph decoded = decode(glyph);
    TextDrawing drawing(out, pen, n);
    return drawing.draw(decoded) && drawing.finish();
}

Outcome expand_text(platform::TextOutput& out, Pen& pen, std::int16_t n, std::string_view text, std::string_view line,
    platform::Console& console, std::size_t& without_glyph)
{
    Font& decoded = font();
    TextDrawing drawing(out, pen, n);
    for (std::size_t at = 0; at < text.size(); ++at) {
        Glyph* glyph;
        auto const byte = static_cast<unsigned char>(text[at]);
        if (byte != '\\') {
            glyph = decoded.by_code(byte);
            // Only a lead byte followed by a continuation byte can start a
            // sequence; the umlauts of code page 437 are not lead bytes.
            if (byte >= 0xC2 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
                platform::TextCharacter const character = platform::next_text_character(text.substr(at));
                if (character.length > 1) {
                    glyph = unicode_glyph(character.code);
                    at += character.length - 1;
                }
            }
            if (glyph == nullptr)
                ++without_glyph;
        } else {
            std::size_t const close = text.find('\\', at + 1);
            if (close == std::string_view::npos) {
                write_message(console, kMissingBackslash, {{kBell}, {line, Source::PlotFile}});
                return Outcome::TextError;
            }
            std::string_view const name = text.substr(at + 1, close - at - 1);
            at = close;
            if (name.empty()) {
                glyph = decoded.by_code('\\');
            } else {
                glyph = named_glyph(name);
                if (glyph == nullptr) {
                    write_message(console, kUnknownName, {{kBell}, {name, Source::PlotFile}, {line, Source::PlotFile}});
                    return Outcome::TextError;
                }
            }
        }
        if (glyph != nullptr && !drawing.draw(*glyph))
            return Outcome::WriteError;
    }
    return drawing.finish() ? Outcome::Done : Outcome::WriteError;
}

}  // namespace lettro
