/*
 * Tests the plot compiler at three levels. Single lines and whole inputs go through read_cmd,
 * command sequences go through compile_plot in memory, and the tests after that run the finished
 * program in temporary directories, comparing exit status, both output channels and the files left
 * behind. Most tests loop over a table of cases and name the current one with SCOPED_TRACE. The
 * shared plot and its compiled form serve as reference for several program tests. One test calls
 * run inside the test process instead, because it needs a file size limit around that call.
 */
#include "platform/process/command_line.h"
#include "plot_text_compiler/driver.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using suite_testing::file_exists;
using suite_testing::read_file;
using suite_testing::run_program;
using suite_testing::TempDir;
using suite_testing::write_file;

TEST(ReadCmd, NumbersSeparatorAndRest)
{
    struct Case {
        std::string line;
        char command;
        std::int16_t first;
        std::int16_t second;
        std::string rest;
    };
    // The first number and the separator are found by separate scans. In "M1-2,3" the number stops
    // at the minus and gives 1, but the separator scan passes over signs and digits alike, so
    // "1-2" is skipped and the rest is "3". In "M 10,20" the number scan skips the blank and reads
    // 10, while the separator scan stops at that blank, so the second number is 10 again. 40000
    // keeps its low 16 bits as a signed value: 40000 - 65536 = -25536.
    Case const cases[] = {
        {"M100,200", 'M', 100, 200, "200"},
        {"M-5,+7", 'M', -5, 7, "+7"},
        {"M 10,20", 'M', 10, 10, "10,20"},  // the blank is the separator
        {"M1-2,3", 'M', 1, 3, "3"},
        {"M10,,20", 'M', 10, 0, ",20"},
        {"M10;20", 'M', 10, 20, "20"},
        {"M10 20", 'M', 10, 20, "20"},
        {"M40000,1", 'M', -25536, 1, "1"},
        {"T30,123", 'T', 30, 123, "123"},
        {"T30, ab", 'T', 30, 0, " ab"},
        {"T30", 'T', 30, 0, ""},
        {"T", 'T', 0, 0, ""},
        {"C5", 'C', 5, 0, ""},
        {"\x8E\x81", '\x8E', 0, 0, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        platform::TextInput input(c.line);
        std::string linebuf;
        unsigned char command = 0;
        // Both numbers start at -1, which no case expects, so a number that read_cmd left unset
        // would show even where 0 is expected.
        std::int16_t first = -1;
        std::int16_t second = -1;
        std::string_view rest;
        ASSERT_TRUE(lettro::read_cmd(input, linebuf, command, first, second, rest));
        EXPECT_EQ(linebuf, c.line);
        // Where char is signed, '\x8E' is negative and would not equal the unsigned command byte
        // 0x8E without the cast.
        EXPECT_EQ(command, static_cast<unsigned char>(c.command));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        // The rest is a view into linebuf, valid only while linebuf is alive and unchanged, so it
        // is compared before the next case starts.
        EXPECT_EQ(rest, c.rest);
    }
}

// How the whole input is cut into lines.
TEST(ReadCmd, LinesOfATextModeFile)
{
    struct Case {
        char const* name;
        std::string input;
        std::vector<std::string> lines;
    };
    // The input of the last case has 65537 characters before its line end, one more than the
    // limit. The M counts towards the limit, so 65535 digits are held, and the skipped digit must
    // not turn up as a line of its own before D3,4.
    Case const cases[] = {
        {"CR LF and bare LF", "M1,2\r\nD3,4\nd5,6\r\n", {"M1,2", "D3,4", "d5,6"}},
        {"empty lines and leading control characters", "\r\n\n\t\x01M1,2\n\n\n", {"M1,2"}},
        {"a blank starts a line", "\n  M1,2\n", {"  M1,2"}},
        {"a CR inside a line is dropped", "M1\r,2\n", {"M1,2"}},
        {"a tab ends the line", "M1,2\tD3,4\n", {"M1,2", "D3,4"}},
        {"Ctrl-Z ends the input",
            "M1,2\r\n\x1A"
            "D3,4\r\n",
            {"M1,2"}},
        {"Ctrl-Z inside a line",
            "M1,2\x1A"
            "D3,4\r\n",
            {"M1,2"}},
        {"a last line without line end", "M1,2\r\nZ", {"M1,2", "Z"}},
        {"nothing at all", "", {}},
        {"a line beyond the limit is held up to it", "M" + std::string(lettro::kLineLimit, '1') + "\nD3,4\n",
            {"M" + std::string(lettro::kLineLimit - 1, '1'), "D3,4"}},
    };
    auto lines_of = [](platform::TextInput& input) {
        std::string linebuf;
        unsigned char command;
        std::int16_t first;
        std::int16_t second;
        std::string_view rest;
        std::vector<std::string> got;
        // The numbers and the rest are ignored here; the loop ends when read_cmd finds no further
        // line.
        while (lettro::read_cmd(input, linebuf, command, first, second, rest))
            got.push_back(linebuf);
        return got;
    };
    TempDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TextInput bytes(c.input);
        EXPECT_EQ(lines_of(bytes), c.lines);
        // From a file through tiny buffers: every CR, Ctrl-Z and line end
        // also falls on a buffer boundary.
        write_file(dir.file("in.plt"), c.input);
        for (std::size_t buffer_size : {1, 2, 3}) {
            SCOPED_TRACE(buffer_size);
            platform::TextInput file;
            ASSERT_EQ(file.open(dir.file("in.plt"), buffer_size, platform::Access::Read), 0);
            EXPECT_EQ(lines_of(file), c.lines);
            // read_cmd returns false at the end of the input and after a read error alike;
            // failed() tells the two apart.
            EXPECT_FALSE(file.failed());
        }
    }
}

// Puts CR LF after each line, the last one included, as the compiler writes them. An empty list
// gives an empty string.
std::string crlf(std::initializer_list<std::string_view> each)
{
    std::string joined;
    for (std::string_view line : each) {
        joined += line;
        joined += "\r\n";
    }
    return joined;
}

// A space at height 0 writes one M line at the pen: it shows where the pen is.
TEST(CompilePlot, CopiesLinesAndKeepsThePen)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    // At height 20 a space moves the pen 14 to the right. From (100, 200) two spaces give 114 and
    // 128, then m5,-3 leads to (133, 197) and d1,1 to (134, 198). Restoring before any save gives
    // the origin, not the current position, since the saved pen starts as a default one. The line
    // " h" has a blank as its command, so it is copied and leaves the pen alone, while H takes the
    // pen back to (0, 0).
    Case const cases[] = {
        {"second save wins", "M10,20\n>\nM30,40\n>\nM50,60\n<\nT0, \nZ\n",
            crlf({"M10,20", ">", "M30,40", ">", "M50,60", "<", "M30,40", "Z"})},
        {"restore before any save", "M7,7\n<\nT0, \n", crlf({"M7,7", "<", "M0,0"})},
        {"relative moves start where the text left the pen", "M100,200\nT20,  \nm5,-3\nT0, \nd1,1\nT0, \n",
            crlf({"M100,200", "M114,200", "M128,200", "m5,-3", "M133,197", "d1,1", "M134,198"})},
        {"other commands do not move the pen", "D7,8\nC5\nx foo\n h\nT0, \nH\nT0, \n",
            crlf({"D7,8", "C5", "x foo", " h", "M7,8", "H", "M0,0"})},
        {"lines after Z are dropped", "M1,1\nZ\nM2,2\nT20,H\n", crlf({"M1,1", "Z"})},
        {"no Z: none is added", "M1,1\nD2,2", crlf({"M1,1", "D2,2"})},
        {"the text command itself is not copied", "T20,\n", ""},
        {"a line longer than DOS allowed is copied whole", "C" + std::string(300, '7') + "\n",
            crlf({"C" + std::string(300, '7')})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Console console("");
        platform::TextInput input(c.input);
        // The buffer of 64 bytes is smaller than the longest expected result (301 characters and
        // CR LF), so output larger than its buffer is covered too.
        platform::TextOutput out(64);
        EXPECT_EQ(lettro::compile_plot(input, out, console), lettro::Outcome::Done);
        out.close(platform::Sync::No);
        EXPECT_EQ(out.contents(), c.expected);
        EXPECT_EQ(console.output(), "");
    }
}

// ---- The program as a user runs it ----

constexpr std::string_view kQuestion = "Keine Ausgabendatei eingegeben! \xC3\x9C"
                                       "berschreiben der Eingabedatei (J/N) ?";

std::string const kPlot = "M100,200\r\nT20,H\r\nZ\r\n";
// The T line is gone and the strokes of H at height 20 stand in its place, offset from the pen at
// (100, 200). The closing M114,200 puts the pen back on the original height, 14 further right,
// where a next character would start.
std::string const kCompiled = crlf({"M100,200", "M101,203", "D101,211", "D101,219", "M111,219", "D111,211", "D111,203",
    "D111,211", "D101,211", "M114,200", "Z"});

// Lists the names directly in the directory, subdirectories included but not their contents. A set
// makes the comparison independent of the order in which the directory is read.
std::set<std::string> files_in(std::string const& directory)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// The keys become the program's standard input. Without them the overwrite question meets the end
// of the input, which counts as no.
suite_testing::ProgramResult lettro_run(std::vector<std::string> args, std::string keys = "")
{
    return run_program({.executable = LETTRO_EXE, .args = std::move(args), .input = std::move(keys)});
}

TEST(Lettro, CommandLineErrors)
{
    TempDir dir;
    std::string const cannot_open = "Eingabefile kann nicht eröffnet werden !\n\a";
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    // The last -i wins even when it is empty, so "-Ia.plt" followed by "-i" leaves no input name.
    // The missing input is tried with and without an output name because open_input takes
    // different paths: in place it asks for the kind of file first, otherwise it opens directly.
    // Both must end in the same message and cause.
    Case const cases[] = {
        {"no arguments", {},
            "Benutzung: LETTRO -i<Input-File> <Parameter>\n"
            "<Parameter>\t= '-o<Output-file>' Filename des Output-Files\n"
            "\nTextcompiler f\xC3\xBCr Plotfiles. Deren n\xC3\xA4here Beschreibung siehe 'STRIKO'\n",
            ""},
        {"neither option", {"plot.plt"}, "", "Keine Eingabedatei (Plotdatei) angegeben !\a"},
        {"the last -i is empty", {"-Ia.plt", "-i"}, "", "Keine Eingabedatei (Plotdatei) angegeben !\a"},
        {"missing input", {"-i" + dir.file("none.plt")}, "",
            cannot_open + "LETTRO: " + dir.file("none.plt") + ": Datei nicht gefunden\n"},
        {"missing input, with an output", {"-i" + dir.file("none.plt"), "-o" + dir.file("out.plt")}, "",
            cannot_open + "LETTRO: " + dir.file("none.plt") + ": Datei nicht gefunden\n"},
        {"input is a directory", {"-i" + dir.path()}, "",
            cannot_open + "LETTRO: " + dir.path() + ": ist ein Verzeichnis\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = lettro_run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // The input is opened before any output is created, so a failed open must not leave an out.plt
    // or a temporary file.
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(Lettro, OutputFileLinesAsRead)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        {"text command", kPlot, kCompiled},
        {"Ctrl-Z ends the input",
            "M1,2\r\n\x1A"
            "D3,4\r\nZ\r\n",
            crlf({"M1,2"})},
        {"a tab inside a line", "M1,2\tD3,4\r\n", crlf({"M1,2", "D3,4"})},
        {"lines after Z", "M1,2\nZ\nD3,4\n", crlf({"M1,2", "Z"})},
        {"no Z, last line without line end", "M1,2\nD3,4", crlf({"M1,2", "D3,4"})},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.plt"), c.input);
        // The 44 old bytes outlast short results such as "M1,2" with CR LF, which has 6, so an
        // output file that was not emptied first would keep a visible tail.
        write_file(dir.file("out.plt"), "old contents that are longer than the result");
        // The option letter counts in either case and the last one wins, so the name given with -O
        // is replaced by the later -o.
        auto result = lettro_run({"-Oignored", "-i" + dir.file("in.plt"), "-o" + dir.file("out.plt")});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir.file("out.plt")), c.expected);
        EXPECT_EQ(read_file(dir.file("in.plt")), c.input);
    }
}

// Characters the font has no glyph for are told once, on standard error, so
// that standard output and the output file stay as they were.
TEST(Lettro, CharactersWithoutGlyphAreToldOnce)
{
    std::string const kTold = "Hinweis: 3 Zeichen ohne Glyphe im Zeichensatz ausgelassen\n";
    struct Case {
        char const* name;
        std::string input;
        // Compiling this input with the same program gives the expected output, so the strokes
        // need not be spelled out for each case.
        std::string same_as;  // the input whose output is the same
        std::string out;
        std::string err;
        bool in_place = false;  // answered J
        int status = 0;
    };
    // A UTF-8 character counts once, not once per byte: \x80, the three bytes of the euro sign and
    // the two of é make 3. In the last case compilation stops at the lone backslash, so the count
    // comes after the error message, and the comparison plot has no Z because none was reached.
    Case const cases[] = {
        {"in two texts, one a UTF-8 character", "M100,200\r\nT20,\x80H\xe2\x82\xac\r\nT20,\xc3\xa9\r\nZ\r\n", kPlot, "",
            kTold},
        {"replacing the plot file", "M100,200\r\nT20,\x80H\xe2\x82\xac\xc3\xa9\r\nZ\r\n", kPlot, std::string(kQuestion),
            kTold, true},
        {"every character has one", kPlot, kPlot, "", ""},
        {"also before a text error", "M100,200\r\nT20,\x80\x80H\x80\r\nT20,\\\r\nZ\r\n", "M100,200\r\nT20,H\r\n",
            "", "\aText-Fehler: '\\' fehlt in Zeile 'T20,\\'\n" + kTold, false, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.plt"), c.input);
        write_file(dir.file("same.plt"), c.same_as);
        std::vector<std::string> args = {"-i" + dir.file("in.plt")};
        if (!c.in_place)
            args.push_back("-o" + dir.file("out.plt"));
        auto const result = lettro_run(args, "J");
        auto const same = lettro_run({"-i" + dir.file("same.plt"), "-o" + dir.file("same.out")});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(same.err, "");
        EXPECT_EQ(read_file(dir.file(c.in_place ? "in.plt" : "out.plt")), read_file(dir.file("same.out")));
    }
}

// The usage text is the same as for a run without arguments, but asking for it gives status 0
// where the bare call gives 1.
TEST(Lettro, HelpAndVersion)
{
    auto const help = lettro_run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out,
        "Benutzung: LETTRO -i<Input-File> <Parameter>\n"
        "<Parameter>\t= '-o<Output-file>' Filename des Output-Files\n"
        "\nTextcompiler f\xC3\xBCr Plotfiles. Deren n\xC3\xA4here Beschreibung siehe 'STRIKO'\n");
    auto const version = lettro_run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, platform::version_text("LETTRO"));
}

TEST(Lettro, DeclinedOverwriteTouchesNothing)
{
    struct Case {
        char const* name;
        std::vector<std::string> output_options;  // "-o" and the rest, put after the directory
        std::string keys;
    };
    // The length 5 is needed because the keys contain a zero byte, at which the string would
    // otherwise end before the n. In the last case the J after Ctrl-C must not be taken as
    // consent.
    Case const cases[] = {
        {"no output name, n after other keys", {}, std::string("x1\0;n", 5)},
        {"output name differs in case only", {"/IN.PLT"}, "N"},
        {"the last -o is empty: no output name", {"/out.plt", ""}, "N"},
        {"end of input at the question", {}, ""},
        {"Ctrl-C", {}, "\x03J"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.plt"), kPlot);
        std::vector<std::string> args = {"-i" + dir.file("in.plt")};
        // An empty entry becomes a bare "-o", which clears the name given before it, so the run
        // falls back to replacing the input.
        for (std::string const& option : c.output_options)
            args.push_back(option.empty() ? "-o" : "-o" + dir.path() + option);
        auto result = lettro_run(args, c.keys);
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.out, kQuestion);
        EXPECT_EQ(read_file(dir.file("in.plt")), kPlot);
        // The temporary file is created only after a yes, so a declined run leaves neither that
        // nor an output such as IN.PLT or out.plt.
        EXPECT_EQ(files_in(dir.path()), std::set<std::string> {"in.plt"});
    }
}

TEST(Lettro, ReplacesTheInputInPlace)
{
    struct Case {
        char const* name;
        std::string output_option;
    };
    Case const cases[] = {
        {"no output name", ""},
        {"the input written another way", "sub/../in.plt"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The directory must exist, or "sub/../in.plt" would not lead to the input and would not
        // be recognised as the same file.
        std::filesystem::create_directory(dir.file("sub"));
        write_file(dir.file("in.plt"), kPlot);
        // The result is a new file renamed over the input, so this mode survives only if it is
        // carried over to the temporary file.
        chmod(dir.file("in.plt").c_str(), 0640);
        // A file of the first temporary name is left alone.
        write_file(dir.file("plotAA.AAA"), "keep");
        std::vector<std::string> args = {"-i" + dir.file("in.plt")};
        if (!c.output_option.empty())
            args.push_back("-o" + dir.path() + "/" + c.output_option);
        auto result = lettro_run(args, "j");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, kQuestion);
        EXPECT_EQ(read_file(dir.file("in.plt")), kCompiled);
        EXPECT_EQ(read_file(dir.file("plotAA.AAA")), "keep");
        // With plotAA.AAA taken, the temporary file gets the next free name, plotAA.AAB. Its
        // absence here shows that it was renamed onto the input rather than copied.
        EXPECT_EQ(files_in(dir.path()), (std::set<std::string> {"in.plt", "plotAA.AAA", "sub"}));
        struct stat status;
        ASSERT_EQ(stat(dir.file("in.plt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0640u);
    }
}

// At a terminal the answer is one key without echo; a cursor key is one key
// (0 and its scan code) that is ignored.
TEST(Lettro, AnswerFromTheKeyboard)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kPlot);
    // ESC [ A is what a terminal sends for cursor up. The three bytes have to be taken as one
    // ignored key, so that the j after them is the answer.
    auto result = run_program({.executable = LETTRO_EXE,
        .args = {"-i" + dir.file("in.plt")},
        .input = "\x1b[Aj",
        .stdin_kind = suite_testing::Stdin::TerminalKeys});
    EXPECT_EQ(result.status, 0);
    // The question ends no line; at a terminal the end of the run does.
    EXPECT_EQ(result.out, std::string(kQuestion) + "\r\n");
    EXPECT_EQ(read_file(dir.file("in.plt")), kCompiled);
}

TEST(Lettro, TextErrorInPlaceKeepsTheInput)
{
    TempDir dir;
    // M1,1 is compiled before the unknown name stops the run, so a partial result already exists
    // when the error occurs. It has to be removed, and the rename must not happen.
    std::string const plot = "M1,1\r\nT20,H\\tau\\\r\nZ\r\n";
    write_file(dir.file("in.plt"), plot);
    auto result = lettro_run({"-i" + dir.file("in.plt")}, "J");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kQuestion);
    EXPECT_EQ(result.err, "\aText-Fehler: '\\tau\\' unbekannt in Zeile 'T20,H\\tau\\'\n");
    EXPECT_EQ(read_file(dir.file("in.plt")), plot);
    EXPECT_EQ(files_in(dir.path()), std::set<std::string> {"in.plt"});
}

TEST(Lettro, TextErrorWithOutputKeepsWhatWasWritten)
{
    TempDir dir;
    // The name lacks its closing backslash. The H before it is already expanded by then, so its
    // strokes and the final move to (14, 0) stay in the output, while Z is never reached.
    write_file(dir.file("in.plt"), "M0,0\r\nT20,H\\phi\r\nZ\r\n");
    auto result = lettro_run({"-i" + dir.file("in.plt"), "-o" + dir.file("out.plt")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "\aText-Fehler: '\\' fehlt in Zeile 'T20,H\\phi'\n");
    EXPECT_EQ(read_file(dir.file("out.plt")),
        crlf({"M0,0", "M1,3", "D1,11", "D1,19", "M11,19", "D11,11", "D11,3", "D11,11", "D1,11", "M14,0"}));
}

TEST(Lettro, WriteErrorOnAFullDevice)
{
    TempDir dir;
    // One line fails when the output is closed; long texts (some 200 KB of
    // strokes) fill the output buffer and fail while they are written.
    std::string texts;
    for (int line = 0; line < 20; ++line)
        texts += "T20," + std::string(100, 'H') + "\r\n";
    for (std::string const& plot : {std::string("M1,1\r\n"), texts}) {
        SCOPED_TRACE(plot.size());
        write_file(dir.file("in.plt"), plot);
        // /dev/full can be opened, but writes to it fail for lack of space, so the error arises
        // after the output was opened successfully.
        auto result = lettro_run({"-i" + dir.file("in.plt"), "-o/dev/full"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "\aSpeichermedium voll oder Schreibfehler !\nLETTRO: /dev/full: Speichermedium voll\n");
        EXPECT_EQ(read_file(dir.file("in.plt")), plot);
    }
}

TEST(Lettro, CannotCreateOutput)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kPlot);
    // The directory "missing" does not exist, so the cause "not found" belongs to the output path
    // although the input was opened without trouble.
    std::string const output = dir.file("missing/out.plt");
    auto result = lettro_run({"-i" + dir.file("in.plt"), "-o" + output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Ausgabefile '" + output + "' kann nicht eröffnet werden !\n\aLETTRO: " + output
            + ": Datei nicht gefunden\n");
}

// The temporary file is cut short by a file size limit: the input stays as
// it was and the incomplete result is not left behind.
TEST(Lettro, WriteErrorInPlaceKeepsTheInput)
{
    TempDir dir;
    // Each H gives nine lines of at least 6 bytes with CR LF, so 200 of them come to at least
    // 10800 bytes, well over the limit of 4096 set below.
    std::string const plot = "T20," + std::string(200, 'H') + "\r\nZ\r\n";
    write_file(dir.file("in.plt"), plot);
    std::string const argument = "-i" + dir.file("in.plt");
    char const* args[] = {argument.c_str()};
    platform::Console console("J");

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once ignored, the
    // write fails with an error that run can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int const status = lettro::run(args, console);
    // The limit holds for the whole test process, so it is lifted before anything is checked or
    // reported, and before the signal gets its old handling back.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(console.output(), kQuestion);
    EXPECT_EQ(console.output(platform::Channel::Err),
        "\aSpeichermedium voll oder Schreibfehler !\nLETTRO: " + dir.file("plotAA.AAA") + ": Speichermedium voll\n");
    EXPECT_EQ(read_file(dir.file("in.plt")), plot);
    EXPECT_EQ(files_in(dir.path()), std::set<std::string> {"in.plt"});
}

// An interrupt while the run is stuck ends it without leaving the temporary
// file behind. The run is made to wait in a write: its text error message
// quotes a long line into a FIFO whose only reader never reads (descriptor
// 4 keeps the test's own pipe open, so that the test sees the run's end).
TEST(Lettro, InterruptInPlaceLeavesNoTemporaryFile)
{
    TempDir dir;
    // The name never ends, which makes it a text error. The line is held up to 65536 bytes, as
    // much as a Linux pipe holds by default, so together with the question and the words of the
    // message it is more than the FIFO can take and the write blocks.
    write_file(dir.file("in.plt"), "T10,\\" + std::string(70000, 'x') + "\r\n");
    ASSERT_EQ(mkfifo(dir.file("console").c_str(), 0600), 0);
    // Opening the FIFO for reading and writing keeps the shell from waiting for a partner and
    // gives the FIFO a reader. The second exec replaces the shell, so the signal reaches the
    // program itself. LETTRO_EXE follows the script and is therefore its $0. Descriptor 4 is
    // copied from standard error before that is redirected.
    auto result = run_program({.executable = "/bin/sh",
        .args = {"-c", "exec 3<>console; exec \"$0\" -iin.plt 4>&2 >console 2>&1", LETTRO_EXE},
        .input = "J",
        .cwd = dir.path(),
        .signal_number = SIGINT,
        .signal_when = [&](int pid, std::string const&) {
            // Both conditions are needed. The file alone could be seen before run has registered
            // it for deletion; a waiting process alone could be one that has not created it yet.
            return file_exists(dir.file("plotAA.AAA")) && suite_testing::process_is_waiting(pid);
        }});
    // An end by a signal is reported as 128 plus its number, the way a shell does it.
    EXPECT_EQ(result.status, 128 + SIGINT);
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string> {"console", "in.plt"}));
}

}  // namespace
