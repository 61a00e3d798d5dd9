// GRAPHSCREEN on the screen a user sees: the Hercules page in the terminal,
// kept as a picture, and the terminal after a break during the kernel.

#include <csignal>
#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace {

using suite_testing::run_program;
using suite_testing::Stdin;

std::string const kEnterGraphics = "\x1B[?1049h";
std::string const kLeaveGraphics = "\x1B[?25h\x1B[?1049l";

uint32_t big_endian(std::string const& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

TEST(GraphScreen, TheHerculesPageIsShownAndKept)
{
    suite_testing::TempDir dir;
    auto result = run_program({.executable = BENCHMARK_EXE,
        .input = "GQ",
        // The waits for the adapter are measured elsewhere.
        .env = {
            {"DOS_DISPLAY", "terminal"},
            {"DOS_SCREENSHOT", dir.file("herc-%d.png")},
            {"DOS_TEST_NO_SETTLING", "1"},
        },
        .stdin_kind = Stdin::TerminalKeys,
        .timeout_seconds = 20});
    EXPECT_EQ(result.status, 0);
    // The square in the alternate screen, then the normal screen for "Finish".
    size_t const shown = result.out.find(kEnterGraphics);
    size_t const left = result.out.find(kLeaveGraphics, shown);
    ASSERT_NE(shown, std::string::npos) << result.out;
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(result.out.find("\xE2\xA3\xBF", shown), std::string::npos) << "full braille cells of the square";
    EXPECT_NE(result.out.find("Finish", left), std::string::npos);
    // One picture of the page's size: IHDR's width and height.
    std::string const png = suite_testing::read_file(dir.file("herc-1.png"));
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(big_endian(png, 16), 720u);
    EXPECT_EQ(big_endian(png, 20), 348u);
    EXPECT_FALSE(suite_testing::file_exists(dir.file("herc-2.png")));
}

// Ctrl-Break while the square is up: the break message on the normal screen,
// the terminal as it was.
TEST(GraphScreen, BreakDuringTheKernelLeavesTheTerminalAsItWas)
{
    auto result = run_program({.executable = BENCHMARK_EXE,
        .input = "G",
        .env = {{"DOS_DISPLAY", "terminal"}},
        .stdin_kind = Stdin::Terminal,
        .signal_number = SIGINT,
        .signal_when = [](int pid, std::string const& out) {
            return out.find(kEnterGraphics) != std::string::npos && suite_testing::process_is_waiting(pid);
        }});
    EXPECT_EQ(result.status, 1);
    size_t const left = result.out.find(kLeaveGraphics);
    size_t const message = result.out.find("] User Break ");
    ASSERT_NE(left, std::string::npos) << result.out;
    ASSERT_NE(message, std::string::npos) << result.out;
    EXPECT_LT(left, message);
    EXPECT_EQ(result.out.find(kEnterGraphics, left), std::string::npos);
}

}  // namespace
