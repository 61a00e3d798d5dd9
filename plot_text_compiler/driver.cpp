#include "plot_text_compiler/driver.h"

#include "plot_text_compiler/letter_case.h"
#include "plot_text_compiler/message.h"

#include "platform/files/dos_file.h"
#include "platform/console/program_arguments.h"
#include "platform/files/failure.h"

#include <cstdint>
#include <string>

namespace lettro {

namespace {

constexpr std::string_view kUsage = "Benutzung: LETTRO -i<Input-File> <Parameter>\n"
                                    "<Parameter>\t= '-o<Output-file>' Filename des Output-Files\n"
                                    "\nTextcompiler für Plotfiles. Deren nähere Beschreibung siehe 'STRIKO'\n";
constexpr std::string_view kNoInputName = "Keine Eingabedatei (Plotdatei) angegeben !%c";
constexpr std::string_view kCannotOpenInput = "Eingabefile kann nicht eröffnet werden !\n%c";
constexpr std::string_view kOverwriteQuestion
    = "Keine Ausgabendatei eingegeben! Überschreiben der Eingabedatei (J/N) ?";
constexpr std::string_view kCannotOpenOutput = "Ausgabefile '%s' kann nicht eröffnet werden !\n%c";
constexpr std::string_view kWriteFailed = "%cSpeichermedium voll oder Schreibfehler !\n";
constexpr std::string_view kCannotRead = "Eingabefile kann nicht gelesen werden !\n%c";
constexpr std::string_view kCannotRename = "%cUmbenennung nicht möglich (%s->%s) !\n";
// On standard error, so that what scripts read from standard output and the
// output file stay as they are.
constexpr std::string_view kWithoutGlyph = "Hinweis: %s Zeichen ohne Glyphe im Zeichensatz ausgelassen\n";

constexpr std::string_view kTemporaryPrefix = "plot";
constexpr std::string_view kProgram = "LETTRO";
constexpr std::string_view kStandardOutput = "Standardausgabe";

bool is_control(int c)
{
    return c >= 0 && c < 32;
}

bool is_sign_or_digit(char c)
{
    return c == '+' || c == '-' || (c >= '0' && c <= '9');
}

// Blanks, an optional sign, decimal digits; accumulated in 32 bits of which
// the low 16 are the value. No digits give 0.
std::int16_t read_number(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

bool starts_with_option(std::string_view arg, char letter)
{
    return arg.size() >= 2 && arg[0] == '-' && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// The output is the input itself when the names differ only in case or are
// two paths to one file.
bool names_the_input(std::string const& output_name, std::string const& input_name)
{
    return same_ignoring_case(output_name, input_name) || platform::same_existing_file(output_name, input_name);
}

// The line that names the file and the cause, after a message.
void write_cause(platform::Console& console, std::string_view file, platform::Cause cause)
{
    console.write(platform::failure_line(kProgram, file, cause), platform::Channel::Err);
}

std::string directory_of(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The first free name of plotAA.AAA, plotAA.AAB, ... plotZZ.ZZZ (last letter
// fastest) beside the input. The file is created in the same step, so the
// name cannot be taken in between.
uint16_t create_temporary(platform::TextOutput& out, std::string const& input_name, std::string& name)
{
    std::string const directory = directory_of(input_name);
    constexpr int kLetters = 5;
    constexpr long kNames = 26L * 26 * 26 * 26 * 26;
    for (long number = 0; number < kNames; ++number) {
        char letters[kLetters];
        long rest = number;
        for (int i = kLetters - 1; i >= 0; --i) {
            letters[i] = static_cast<char>('A' + rest % 26);
            rest /= 26;
        }
        name = directory;
        name += kTemporaryPrefix;
        name.append(letters, 2);
        name += '.';
        name.append(letters + 2, 3);
        uint16_t const result = out.create(name, kOutputBufferSize, platform::Creation::New);
        if (result != platform::kDosFileExists)
            return result;
    }
    name = directory + std::string(kTemporaryPrefix) + "XXXXXX";
    return platform::kDosFileExists;
}

// With an output of its own the input is only read, so it may be read-only,
// a FIFO or a pipe. In place it is to be replaced, which only a regular file
// that may be written can be.
bool open_input(platform::TextInput& input, std::string const& name, bool in_place)
{
    if (!in_place)
        return input.open(name, kInputBufferSize, platform::Access::Read) == 0;
    switch (platform::file_kind(name)) {
    case platform::FileKind::Regular: return input.open(name, kInputBufferSize, platform::Access::ReadWrite) == 0;
    case platform::FileKind::Missing: platform::note_failure(platform::Cause::NotFound); return false;
    case platform::FileKind::Directory: platform::note_failure(platform::Cause::IsDirectory); return false;
    default: platform::note_failure(platform::Cause::NotARegularFile); return false;
    }
}

}  // namespace

bool read_cmd(platform::TextInput& input, std::string& linebuf, unsigned char& command, std::int16_t& first,
    std::int16_t& second, std::string_view& rest)
{
    int c;
    do {
        c = input.get();
        if (c == platform::kEndOfText)
            return false;
    } while (is_control(c));
    linebuf.assign(1, static_cast<char>(c));
    input.read_until_control(linebuf, kLineLimit);  // the control byte that ends the line is dropped

    std::string_view const line = linebuf;
    command = static_cast<unsigned char>(line[0]);
    first = read_number(line.substr(1));
    std::size_t at = 1;
    while (at < line.size() && is_sign_or_digit(line[at]))
        ++at;
    if (at < line.size())
        ++at;  // the separator
    rest = line.substr(at);
    second = read_number(rest);
    return true;
}

Outcome compile_plot(
    platform::TextInput& input, platform::TextOutput& out, platform::Console& console, std::size_t* without_glyph)
{
    std::size_t not_counted = 0;
    std::size_t& missing = without_glyph != nullptr ? *without_glyph : not_counted;
    std::string linebuf;
    unsigned char command;
    std::int16_t first;
    std::int16_t second;
    std::string_view rest;
    Pen pen;
    Pen saved;  // the one slot of ">" and "<"
    while (read_cmd(input, linebuf, command, first, second, rest)) {
        switch (command) {
        case '<': pen = saved; break;
        case '>': saved = pen; break;
        case 'M':
        case 'D':
            pen.x = first;
            pen.y = second;
            break;
        case 'm':
        case 'd':
            pen.x = static_cast<float>(pen.x + static_cast<double>(first));
            pen.y = static_cast<float>(pen.y + static_cast<double>(second));
            break;
        case 'H': pen = Pen {}; break;
        case 'T': {
            Outcome const outcome = expand_text(out, pen, first, rest, linebuf, console, missing);
            if (outcome != Outcome::Done)
                return outcome;
            continue;  // the text command itself is not copied
        }
        default: break;
        }
        if (!out.write_line(linebuf))
            return Outcome::WriteError;
        if (command == 'Z')
            return Outcome::Done;
    }
    return input.failed() ? Outcome::ReadError : Outcome::Done;
}

int run(std::span<char const* const> args, platform::Console& console)
{
    if (args.empty()) {
        console.write(kUsage);
        return kStatusFailed;
    }
    if (auto const answered = platform::answer_command_line(
            args, console, {kProgram, kUsage, kStatusFailed}, platform::OwnArguments::Some))
        return *answered;

    std::string input_name;
    std::string output_name;  // empty: none given ("-o" alone gives none, as "-i" alone)
    for (char const* arg : args) {
        std::string_view const text = arg;
        if (starts_with_option(text, 'i'))
            input_name = text.substr(2);
        else if (starts_with_option(text, 'o'))
            output_name = text.substr(2);
    }
    if (input_name.empty()) {
        write_message(console, kNoInputName, {{kBell}});
        return kStatusFailed;
    }

    // The output must never be written straight onto the input while it is
    // read: a name that differs only in case, or another path to the same
    // file, goes through a temporary file as the plain in-place mode does.
    bool const in_place = output_name.empty() || names_the_input(output_name, input_name);

    platform::TextInput input;
    bool const opened = open_input(input, input_name, in_place);
    if (!opened) {
        write_message(console, kCannotOpenInput, {{kBell}});
        write_cause(console, input_name, platform::last_failure());
        return kStatusFailed;
    }
    // A plot file named through a link is replaced where the link points, so
    // that the link stays a link.
    std::string const replaced_name = in_place ? platform::link_target(input_name) : std::string();

    platform::TextOutput out;
    std::string temporary_name;
    // An interrupted run must not leave its temporary file beside the input.
    struct TemporaryWatch {
        ~TemporaryWatch() { platform::delete_on_interrupt({}); }
    } temporary_watch;
    if (in_place) {
        console.write(kOverwriteQuestion);
        // A question that cannot be shown gets no answer.
        if (!console.flush()) {
            write_message(console, kWriteFailed, {{kBell}});
            write_cause(console, kStandardOutput, platform::last_failure());
            return kStatusFailed;
        }
        if (platform::read_yes_no(console, platform::Answer::No) == platform::Answer::No)
            return kStatusDeclined;
        if (create_temporary(out, replaced_name, temporary_name) != 0) {
            write_message(console, kCannotOpenOutput, {{temporary_name}, {kBell}});
            write_cause(console, temporary_name, platform::last_failure());
            return kStatusFailed;
        }
        platform::delete_on_interrupt(temporary_name);
        out.take_permissions_of(replaced_name);
    } else if (out.create(output_name, kOutputBufferSize, platform::Creation::Replace) != 0) {
        write_message(console, kCannotOpenOutput, {{output_name}, {kBell}});
        write_cause(console, output_name, platform::last_failure());
        return kStatusFailed;
    }

    std::size_t without_glyph = 0;
    Outcome outcome = compile_plot(input, out, console, &without_glyph);
    if (without_glyph > 0)
        write_message(console, kWithoutGlyph, {{std::to_string(without_glyph)}});
    input.close();
    if (!out.close(in_place ? platform::Sync::Yes : platform::Sync::No) && outcome == Outcome::Done)
        outcome = Outcome::WriteError;
    if (outcome == Outcome::WriteError) {
        write_message(console, kWriteFailed, {{kBell}});
        write_cause(console, in_place ? temporary_name : output_name, platform::last_failure());
    } else if (outcome == Outcome::ReadError) {
        write_message(console, kCannotRead, {{kBell}});
        write_cause(console, input_name, platform::last_failure());
    }
    if (outcome != Outcome::Done) {
        // An incomplete result must not be mistaken for one; the input is
        // still whole. With "-o" the output keeps what was written.
        if (in_place)
            platform::remove_file(temporary_name);
        return kStatusFailed;
    }

    if (in_place && platform::rename_file(temporary_name, replaced_name) != 0) {
        write_message(console, kCannotRename, {{kBell}, {temporary_name}, {replaced_name}});
        write_cause(console, temporary_name, platform::last_failure());
        return kStatusFailed;
    }
    return kStatusDone;
}

}  // namespace lettro
