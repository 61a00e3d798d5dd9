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
#include <cstdlib>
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

// A point that one of a glyph's lines goes to, in half glyph units from the
// pen position the glyph starts at; y counts the baseline's 3 units in.
struct Point {
    char letter;  // M or D
    int x;
    int y;
};

// A glyph decoded once: the strokes that the drawing loop steps in floats,
// and the points of its lines (all but the last M), from which the lines
// come out of integers where that gives the same numbers.
struct Glyph {
    Strokes strokes;
    std::vector<Point> points;
    int reach = 0;  // the largest |offset| of any point the pen passes, in half units
};

Glyph decode(std::uint8_t const* glyph)
{
    Glyph decoded;
    bool down = false;
    bool in_run = false;
    Point at {'D', 0, 6};  // the baseline
    decoded.reach = 6;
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
            decoded.strokes.push_back(
                {static_cast<double>(d.dx * length), static_cast<double>(d.dy * length), emit});
            if (emit == Emit::MoveAndDraw)
                decoded.points.push_back({'M', at.x, at.y});
            at.x += d.dx * length;
            at.y += d.dy * length;
            if (emit != Emit::Nothing)
                decoded.points.push_back(at);
            decoded.reach = std::max({decoded.reach, std::abs(at.x), std::abs(at.y)});
        }
    }
    return decoded;
}

// The glyphs decoded once: for every code the first record of char_table
// that has it (as a search from the start finds it), and the named glyphs.
struct Font {
    std::array<int, 256> slot;  // index into glyphs; -1: no glyph
    std::vector<Glyph> glyphs;
    std::vector<std::pair<std::string_view, Glyph>> named;

    Glyph const* by_code(unsigned char code) const { return slot[code] < 0 ? nullptr : &glyphs[slot[code]]; }
};

Font const& font()
{
    static Font const decoded = [] {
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

Glyph const* named_glyph(std::string_view name)
{
    for (auto const& [known, glyph] : font().named) {
        if (same_ignoring_case(known, name))
            return &glyph;
    }
    return nullptr;
}

// The glyph of a character that came as UTF-8: the Greek letters of the named
// glyphs, or the code page 437 letter that the table holds.
Glyph const* unicode_glyph(char32_t code)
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

// "%d" of every 16-bit value, its digits padded to 8 bytes: a compiled plot
// file is millions of these numbers, so each is one copy.
struct Decimal {
    char text[7];
    std::uint8_t length;
};
static_assert(sizeof(Decimal) == 8);

std::array<Decimal, 65536> const& decimals()
{
    static std::array<Decimal, 65536> const table = [] {
        std::array<Decimal, 65536> made {};
        for (int value = -32768; value <= 32767; ++value) {
            Decimal& entry = made[static_cast<std::uint16_t>(value)];
            auto const end = std::to_chars(entry.text, entry.text + sizeof entry.text, value).ptr;
            entry.length = static_cast<std::uint8_t>(end - entry.text);
        }
        return made;
    }();
    return table;
}

// Writes the value; returns the end. Up to 8 bytes are touched.
char* format_integer(char* at, std::int16_t value, Decimal const* table)
{
    Decimal const& entry = table[static_cast<std::uint16_t>(value)];
    std::memcpy(at, entry.text, sizeof entry);
    return at + entry.length;
}

// Point lines formatted straight into the output's buffer.
struct PointWriter {
    // The longest line with CR LF, and the bytes the last number may touch
    // beyond it.
    static constexpr std::size_t kLineRoom = sizeof "M-32768,-32768\r\n" - 1 + 2;

    explicit PointWriter(platform::TextOutput& output)
        : out(output)
        , table(decimals().data())
        , at(out.room(kLineRoom, limit))
    {
    }

    void put(char letter, std::int16_t x, std::int16_t y)
    {
        if (static_cast<std::size_t>(limit - at) < kLineRoom) {
            out.advance_to(at);
            at = out.room(kLineRoom, limit);
        }
        *at++ = letter;
        at = format_integer(at, x, table);
        *at++ = ',';
        at = format_integer(at, y, table);
        *at++ = '\r';
        *at++ = '\n';
    }

    void put_pen(char letter, float x, float y) { put(letter, plot_coordinate(x), plot_coordinate(y)); }

    // False when a write failed.
    bool finish() { return out.advance_to(at); }

    platform::TextOutput& out;
    Decimal const* table;
    char* limit = nullptr;
    char* at;
};

}  // namespace

std::int16_t plot_coordinate(float value)
{
    // |value| < 32768 from the bits: one test for the common case.
    if ((std::bit_cast<std::uint32_t>(value) & 0x7FFF'FFFFu) < std::bit_cast<std::uint32_t>(32768.0f))
        return static_cast<std::int16_t>(static_cast<int>(value));  // truncated toward zero
    if (std::isnan(value))
        return 0;
    return value > 0 ? 32767 : -32768;  // beyond the range, or exactly -32768
}

namespace {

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

// The same points from integers, where they are exactly the same numbers. A
// height n = 5k makes the glyph unit s = k/4 exactly and half a unit k/8; on
// a pen whose coordinates are multiples of 1/8 too, every point that
// put_strokes visits is (8 × pen + k × offset) / 8 for its offset in half
// units, and each of its steps, the baseline included, is exact in double and
// in float as long as that numerator stays below 2^24. Below 8 × 32768 the
// point is also within the written range, where writing it truncates toward
// zero, as the integer division does.
constexpr std::int64_t kEighthsLimit = 8 * 32768;

// The pen coordinate in eighths, when it is a multiple of 1/8 below `limit`.
std::optional<std::int32_t> in_eighths(float value, std::int64_t limit)
{
    float const scaled = value * 8.0f;  // exact: a power of two
    if (!(std::fabs(scaled) < static_cast<float>(limit)))  // also false for NaN
        return std::nullopt;
    auto const eighths = static_cast<std::int32_t>(scaled);
    if (static_cast<float>(eighths) != scaled)
        return std::nullopt;
    return eighths;
}

bool put_points(PointWriter& writer, Pen const& pen, std::int16_t n, Glyph const& glyph)
{
    if (n % 5 != 0)
        return false;
    int const k = n / 5;
    std::int64_t const limit = kEighthsLimit - std::int64_t {std::abs(k)} * glyph.reach;
    std::optional<std::int32_t> const x8 = in_eighths(pen.x, limit);
    std::optional<std::int32_t> const y8 = in_eighths(pen.y, limit);
    if (!x8 || !y8)
        return false;
    for (Point const& point : glyph.points)
        writer.put(point.letter, static_cast<std::int16_t>((*x8 + k * point.x) / 8),
            static_cast<std::int16_t>((*y8 + k * point.y) / 8));
    return true;
}

// Draws the glyph at the pen and moves the pen to the next cell.
bool draw_strokes(platform::TextOutput& out, Pen& pen, std::int16_t n, Glyph const& glyph)
{
    PointWriter writer(out);
    if (!put_points(writer, pen, n, glyph))
        put_strokes(writer, pen, n, glyph.strokes);
    pen.x = static_cast<float>(pen.x + n * kAdvance);
    writer.put_pen('M', pen.x, pen.y);
    return writer.finish();
}

}  // namespace

bool draw_glyph(platform::TextOutput& out, Pen& pen, std::int16_t n, std::uint8_t const* glyph)
{
    return draw_strokes(out, pen, n, decode(glyph));
}

Outcome expand_text(platform::TextOutput& out, Pen& pen, std::int16_t n, std::string_view text, std::string_view line,
    platform::Console& console, std::size_t& without_glyph)
{
    Font const& decoded = font();
    for (std::size_t at = 0; at < text.size(); ++at) {
        Glyph const* glyph;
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
        if (glyph != nullptr && !draw_strokes(out, pen, n, *glyph))
            return Outcome::WriteError;
    }
    return Outcome::Done;
}

}  // namespace lettro
