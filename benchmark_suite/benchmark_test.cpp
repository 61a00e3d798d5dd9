// The program as a user runs it: keys on standard input, the menu, the
// kernels' lines and the reports on standard output, the exit status.

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/file_size_limit.h"
#include "testing/run_program.h"

namespace {

using suite_testing::run_program;
using suite_testing::Stdin;

#if defined(__clang__)
std::string const kTitle = " BENCHMARKS in Clang++ Toolchain \r\n";
#else
std::string const kTitle = " BENCHMARKS in GNU-C++ Toolchain \r\n";
#endif

std::string const kMenu = "\r\n\r\n" + kTitle
    + "=================================\r\n"
      "\r\n"
      "(I)ntmath\r\n"
      "(R)ealmath\r\n"
      "(T)riglog\r\n"
      "Te(x)tscreen\r\n"
      "(G)raphscreen\r\n"
      "(S)tore\r\n"
      "(Q)uit\r\n"
      "\r\n"
      "\r\n"
      ">>> Wahl : ";
std::string const kEnd = "\r\n\r\n *** Ende ***";

std::string menus(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += kMenu;
    return text;
}

std::string heading(std::string const& name)
{
    return "\r\n\r\n" + name + "\r\n";
}

std::string const kReportStart = "\r\n\r\n Benötigte Zeit : ";
std::string const kReportEnd = " Sekunden\r\n\r\n";

// The output without its time reports, which depend on the machine; each
// report's seconds go to `seconds` in order. A report of the wrong form fails.
std::string without_reports(std::string const& out, std::vector<double>* seconds = nullptr)
{
    std::string rest;
    size_t position = 0;
    for (;;) {
        size_t const start = out.find(kReportStart, position);
        rest += out.substr(position, start == std::string::npos ? std::string::npos : start - position);
        if (start == std::string::npos)
            return rest;
        size_t const number = start + kReportStart.size();
        size_t const comma = out.find(',', number);
        size_t const end = out.find(kReportEnd, number);
        EXPECT_TRUE(comma != std::string::npos && comma - number >= 4 && end == comma + 3) << out.substr(start, 40);
        if (comma == std::string::npos || end == std::string::npos)
            return rest;
        std::string const whole = out.substr(number, comma - number);
        std::string const hundredths = out.substr(comma + 1, 2);
        EXPECT_EQ(whole.find_first_not_of(' '), whole.find_first_of("0123456789"));
        EXPECT_NE(hundredths[1], ' ');
        if (seconds)
            seconds->push_back(std::stod(whole) + std::stod(hundredths) / 100);
        position = end + kReportEnd.size();
    }
}

// Where the output holds a break message with a hexadecimal address.
bool has_break_message(std::string const& text)
{
    size_t const start = text.find("Run Time Error [");
    size_t const end = text.find("] User Break ", start);
    if (start == std::string::npos || end == std::string::npos || end == start + 16)
        return false;
    return text.substr(start + 16, end - start - 16).find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

suite_testing::ProgramResult run_benchmark(std::string const& keys, std::string const& cwd = {})
{
    return run_program({.executable = BENCHMARK_EXE,
        .input = keys,
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_CODEPAGE", std::nullopt}},
        .cwd = cwd});
}

// Keys that start nothing show the menu again, with no report and no echo;
// Q, q, the end of input and PgDn (0, then 51h = Q) end the program.
TEST(Menu, ChoicesThatEndOrRepeatTheMenu)
{
    struct Case {
        char const* name;
        std::string keys;
        int menus;
    };
    Case const cases[] = {
        {"Q", "Q", 1},
        {"lower-case q", "q", 1},
        {"end of input", "", 1},
        {"eleven unknown keys", "AhJ5\r\x1b U~\x84 Q", 12},
        {"PgDn", std::string("\0\x51", 2), 2},
        {"arrow up, then the end", std::string("\0\x48", 2), 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_benchmark(c.keys);
        EXPECT_EQ(result.out, menus(c.menus) + kEnd);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(Menu, EachKernelWritesItsLinesAndTheTime)
{
    std::string text_lines = "Start\r\n";
    for (int i = 1; i <= 1000; ++i) {
        std::string number = std::to_string(i);
        text_lines += "1234567890qwertyuiop" + std::string(4 - number.size(), ' ') + number + "\r\n";
    }
    text_lines += "Finish\r\n";

    suite_testing::TempDir dir;
    // Insert (0, 52h = R) starts REALMATH; T is TRIGLOG, X TEXTSCREEN.
    auto result = run_benchmark(std::string("i\0\x52txGsq", 9), dir.path());
    std::vector<double> seconds;
    EXPECT_EQ(without_reports(result.out, &seconds),
        kMenu + heading("INTMATH") + "Start\r\nFinish :20000\r\n"  //
            + menus(2) + heading("REALMATH") + "Start\r\nFinish :  8.899E+4\r\n"  //
            + kMenu + heading("TRIGLOG") + "Start\r\nFinish : -5.512E+2\r\n"  //
            + kMenu + heading("TEXTSCREEN") + text_lines  //
            + kMenu + heading("GRAPHSCREEN") + "Start\r\nFinish\r\n"  //
            + kMenu + heading("STORE") + "Start\r\nFinish :\r\n"  //
            + kMenu + kEnd);
    EXPECT_EQ(result.status, 0);
    // Graphics spends over a second settling; nothing else comes near that.
    EXPECT_EQ(std::count_if(seconds.begin(), seconds.end(), [](double s) { return s >= 1.0; }), 1);
    EXPECT_FALSE(suite_testing::file_exists(dir.file("TEST.$$$")));
}

TEST(Store, ScratchFileLeftFromBeforeIsReplacedAndRemoved)
{
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("TEST.$$$"), std::string(70000, 'x'));
    auto result = run_benchmark("S", dir.path());
    EXPECT_EQ(without_reports(result.out), kMenu + heading("STORE") + "Start\r\nFinish :\r\n" + kMenu + kEnd);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(suite_testing::file_exists(dir.file("TEST.$$$")));
}

// The program ends at the failure with one message and the line with its
// cause on standard error, status 1, no "Finish :".
TEST(Store, FileErrorsEndTheProgram)
{
    struct Case {
        char const* name;
        void (*prepare)(std::string const& scratch);
        char const* message;
        char const* cause;  // after the message, on a line of its own
    };
    Case const cases[] = {
        {"a read-only scratch file",
            [](std::string const& scratch) {
                suite_testing::write_file(scratch, "old");
                chmod(scratch.c_str(), 0444);
            },
            "Create : access denied (TEST.$$$)", "keine Zugriffsrechte"},
        {"a directory of that name", [](std::string const& scratch) { std::filesystem::create_directory(scratch); },
            "Create : access denied (TEST.$$$)", "ist ein Verzeichnis"},
        {"a symbolic link of that name, never followed",
            [](std::string const& scratch) {
                suite_testing::write_file(scratch + ".target", "kept");
                std::filesystem::create_symlink(scratch + ".target", scratch);
            },
            "Create : access denied (TEST.$$$)", "ist keine gewöhnliche Datei"},
        {"a FIFO of that name", [](std::string const& scratch) { mkfifo(scratch.c_str(), 0666); },
            "Create : access denied (TEST.$$$)", "ist keine gewöhnliche Datei"},
        {"a full disk", nullptr, "Write : disk full", "Speichermedium voll"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        suite_testing::TempDir dir;
        std::optional<suite_testing::FileSizeLimit> full_disk;
        if (c.prepare)
            c.prepare(dir.file("TEST.$$$"));
        else
            full_disk.emplace(100);
        auto result = run_benchmark("SQ", dir.path());
        full_disk.reset();
        EXPECT_EQ(result.out, kMenu + heading("STORE") + "Start\r\n");
        EXPECT_EQ(result.err, std::string(c.message) + "\nbenchmark: TEST.$$$: " + c.cause + "\n");
        EXPECT_EQ(result.status, 1);
        if (suite_testing::file_exists(dir.file("TEST.$$$.target"))) {
            EXPECT_EQ(suite_testing::read_file(dir.file("TEST.$$$.target")), "kept");
        }
    }
}

TEST(UserBreak, CtrlCAtThePrompt)
{
    auto result = run_benchmark("\x03Q");
    EXPECT_EQ(result.out, kMenu);
    EXPECT_TRUE(has_break_message(result.err) && result.err.starts_with("Run") && result.err.ends_with("Break "))
        << result.err;
    EXPECT_EQ(result.status, 1);

    // On a terminal Ctrl-C arrives as a key, and the terminal is left as it was.
    result = run_program({.executable = BENCHMARK_EXE, .input = "\x03", .stdin_kind = Stdin::TerminalKeys});
    EXPECT_TRUE(has_break_message(result.out)) << result.out;
    EXPECT_EQ(result.status, 1);
}

// Ctrl-Break (SIGINT) in the middle of a kernel, and while the menu waits for
// a key on a terminal.
TEST(UserBreak, InterruptAtAnyMoment)
{
    // The break comes once the kernel has started and waits for the adapter.
    auto result = run_program({.executable = BENCHMARK_EXE,
        .input = "G",
        .env = {{"DOS_DISPLAY", "none"}},
        .signal_number = SIGINT,
        .signal_when = [](int pid, std::string const& out) {
            return out.ends_with("Start\r\n") && suite_testing::process_is_waiting(pid);
        }});
    EXPECT_EQ(result.out, kMenu + heading("GRAPHSCREEN") + "Start\r\n");
    EXPECT_TRUE(has_break_message(result.err) && result.err.starts_with("Run") && result.err.ends_with("Break "))
        << result.err;
    EXPECT_EQ(result.status, 1);

    result = run_program({.executable = BENCHMARK_EXE,
        .stdin_kind = Stdin::Terminal,
        .signal_number = SIGINT,
        .signal_when = [](int pid, std::string const& out) {
            return out.find("(Q)uit") != std::string::npos && suite_testing::process_is_waiting(pid);
        }});
    EXPECT_TRUE(has_break_message(result.out)) << result.out;
    EXPECT_EQ(result.status, 1);
}

}  // namespace
