#include "continued_fraction/kettenbruch.h"

#include <limits>
#include <optional>
#include <string>

#include "continued_fraction/expand.h"
#include "continued_fraction/real6.h"
#include "continued_fraction/run_time.h"
#include "platform/console/program_arguments.h"

namespace kettenbruch {

namespace {

constexpr std::string_view kNumberPrompt = "DEZIMALZAHL:";
constexpr std::string_view kPrecisionPrompt = "GENAUIGKEIT:";
constexpr std::string_view kTermsHeading = "An-Werte des Kettenbruchs:";
constexpr std::string_view kLineEnd = "\n";
constexpr int kResultWidth = 9;

constexpr std::string_view kUsage = "Aufruf: kettenbruch\n"
                                    "Fragt nach einer Dezimalzahl (DEZIMALZAHL:) und nach der Genauigkeit in\n"
                                    "Nachkommastellen (GENAUIGKEIT:), entwickelt die Zahl in einen Kettenbruch und\n"
                                    "zeigt den Bruch und seine An-Werte; dann wartet es auf die Eingabetaste.\n"
                                    "Die Eingaben kommen zeilenweise, auch aus einer Datei oder Pipe:\n"
                                    "  printf '3.14159\\n4\\n\\n' | kettenbruch\n";

// Longer answers are refused rather than held: no number the program can
// use needs so many characters, and the input may be one endless line.
constexpr size_t kMaxWordLength = 4096;
constexpr std::string_view kWordTooLong = "Zahl zu lang";

// The bytes of the input with a CR before a LF, or before the end, dropped
// as part of the line end.
class LineBytes {
public:
    explicit LineBytes(platform::Console& console)
        : m_console(console)
    {
    }

    int next()
    {
        int byte = m_pending;
        m_pending = kNone;
        if (byte == kNone)
            byte = m_console.read_line_byte();
        if (byte != '\r')
            return byte;
        int const after = m_console.read_line_byte();
        if (after == '\n' || after == platform::kEndOfInput)
            return after;
        m_pending = after;
        return byte;
    }

private:
    static constexpr int kNone = -2;
    platform::Console& m_console;
    int m_pending = kNone;
};

bool is_blank(int byte)
{
    return byte == ' ' || byte == '\t';
}

// Reads to the end of the line that holds `byte`.
void skip_rest_of_line(LineBytes& input, int byte)
{
    while (byte != '\n' && byte != platform::kEndOfInput)
        byte = input.next();
}

// The next word of the input: blanks, tabs and empty lines before it are
// skipped, the word runs to the next blank or the line end, and the rest of
// its line is discarded. Nothing at the end of the input.
std::optional<std::string> read_word(platform::Console& console)
{
    LineBytes input(console);
    int byte = input.next();
    while (is_blank(byte) || byte == '\n')
        byte = input.next();
    if (byte == platform::kEndOfInput)
        return std::nullopt;
    std::string word;
    while (byte != platform::kEndOfInput && byte != '\n' && !is_blank(byte)) {
        if (word.size() == kMaxWordLength)
            throw RunTimeError {kBadNumber, kWordTooLong};
        word += static_cast<char>(byte);
        byte = input.next();
    }
    skip_rest_of_line(input, byte);
    return word;
}

Real6 read_real(platform::Console& console)
{
    auto const word = read_word(console);
    if (!word)
        return Real6 {};
    // The decimal comma of a German hand is the point, as in STRIKO's options.
    std::string number = *word;
    if (size_t const comma = number.find(','); comma != std::string::npos && number.find('.') == std::string::npos)
        number[comma] = '.';
    auto const value = parse_real(number);
    if (!value)
        throw RunTimeError {kBadNumber, "keine gültige Zahl"};
    return *value;
}

int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// An optional sign, then decimal digits or "$" and hexadecimal digits.
std::int16_t read_integer(platform::Console& console)
{
    auto const word = read_word(console);
    if (!word)
        return 0;
    std::string_view text = *word;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        throw RunTimeError {kBadNumber, "keine gültige ganze Zahl"};
    // Large enough to tell every value outside 16 bits, small enough not to overflow.
    constexpr long kCeiling = 1'000'000;
    long magnitude = 0;
    for (char ch : text) {
        int const digit = hex_digit(ch);
        if (digit < 0 || digit >= base)
            throw RunTimeError {kBadNumber, "keine gültige ganze Zahl"};
        magnitude = std::min(magnitude * base + digit, kCeiling);
    }
    long const value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        throw RunTimeError {kOutOfRange, "Genauigkeit außerhalb von -32768 bis 32767"};
    return static_cast<std::int16_t>(value);
}

void show_terms(platform::Console& console, Expansion const& expansion)
{
    console.write(kLineEnd);
    console.write(kTermsHeading);
    console.write(kLineEnd);
    for (int k = 1; k <= expansion.anzahl; ++k) {
        console.write(std::to_string(expansion.an[k - 1]));
        console.write(kLineEnd);
    }
}

void dialogue(platform::Console& console)
{
    console.write(kNumberPrompt);
    Real6 const zahl = read_real(console);
    console.write(kPrecisionPrompt);
    std::int16_t const genauigkeit = read_integer(console);

    Expansion const expansion = expand(zahl, Real6::from_integer(genauigkeit));

    std::string line = genauigkeit < 0 ? format_exponent(zahl) : format_fixed(zahl, genauigkeit, kResultWidth);
    line += " = " + std::to_string(expansion.zaehler) + "/" + std::to_string(expansion.nenner);
    console.write(line);
    console.write(kLineEnd);
    show_terms(console, expansion);
}

}  // namespace

int run(std::span<char const* const> args, platform::Console& console)
{
    if (auto const answered = platform::answer_command_line(
            args, console, {"kettenbruch", kUsage, kWriteFailed}, platform::OwnArguments::None))
        return *answered;
    try {
        dialogue(console);
        if (!console.flush())
            throw RunTimeError {kWriteFailed, "Ausgabe nicht schreibbar"};
    } catch (RunTimeError const& error) {
        console.write(platform::run_time_error_line(error), platform::Channel::Err);
        return error.code;
    }
    // The user ends the run with Enter; the end of the input ends it as well.
    LineBytes input(console);
    skip_rest_of_line(input, input.next());
    return kExitSuccess;
}

}  // namespace kettenbruch
