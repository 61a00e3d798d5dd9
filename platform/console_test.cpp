#include "platform/console.h"

#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace {

using platform::Channel;
using platform::Codepage;
using platform::Console;

TEST(Cp437, ConvertsBothWays)
{
    // ä ö ü Ä Ö Ü ß, a box corner, the bell and DEL pass through unchanged.
    std::string const dos = "\x84\x94\x81\x8e\x99\x9a\xe1\xda\x07\x7f";
    std::string const utf8 = "äöüÄÖÜß┌\x07\x7f";
    EXPECT_EQ(platform::cp437_to_utf8(dos), utf8);
    EXPECT_EQ(platform::utf8_to_cp437(utf8), dos);
    // Every byte survives the round trip.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(platform::utf8_to_cp437(platform::cp437_to_utf8(all)), all);
    // What code page 437 cannot show, and broken UTF-8, become '?'.
    EXPECT_EQ(platform::utf8_to_cp437("€\xc3"), "??");
}

TEST(MemoryConsole, WritesInTheChosenCodepage)
{
    Console utf8("");
    utf8.write("Größe ");
    utf8.write_dos("\x84");
    utf8.write_raw("\x84", Channel::Err);
    EXPECT_EQ(utf8.output(), "Größe ä");
    EXPECT_EQ(utf8.output(Channel::Err), "\x84");

    Console dos("", Codepage::Dos437);
    dos.write("Größe ");
    dos.write_dos("\x84");
    EXPECT_EQ(dos.output(),
        "Gr\x94\xe1"
        "e \x84");
}

TEST(MemoryConsole, ReadsLinesAndKeys)
{
    Console console("ab\r\n\ncd\nJ\x03last");
    std::string line;
    ASSERT_TRUE(console.read_line(line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(console.read_line(line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(console.read_line(line));
    EXPECT_EQ(line, "cd");
    EXPECT_EQ(console.read_key(), 'J');
    EXPECT_EQ(console.read_key(), 3);
    ASSERT_TRUE(console.read_line(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(console.read_line(line));
    EXPECT_EQ(console.read_key(), platform::kEndOfInput);
}

// A pipe delivers escape bytes as they come; only a terminal decodes them.
TEST(KeyProbe, PipeDeliversBytesAsTheyCome)
{
    auto result = suite_testing::run_program({.executable = KEY_PROBE, .input = "\x1b[6~x"});
    EXPECT_EQ(result.out, "27 91 54 126 120 end\n");
    EXPECT_EQ(result.status, 0);
}

TEST(KeyProbe, TerminalGivesScanCodesAndRestoresTheMode)
{
    struct Case {
        char const* name;
        std::string input;
        char const* keys;
    };
    Case const cases[] = {
        {"PgDn, F1 and F10", "\x1b[6~\x1bOP\x1b[21~q", "0 81 0 59 0 68 113"},
        {"arrows, Home, End", "\x1b[A\x1b[D\x1b[H\x1b[Fq", "0 72 0 75 0 71 0 79 113"},
        {"Insert, Delete, PgUp", "\x1b[2~\x1b[3~\x1b[5~q", "0 82 0 83 0 73 113"},
        {"Ctrl-C and Enter are bytes", "\x03\rq", "3 13 113"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = suite_testing::run_program(
            {.executable = KEY_PROBE, .input = c.input, .stdin_kind = suite_testing::Stdin::TerminalKeys});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(std::string(c.keys) + " restored"), std::string::npos) << result.out;
    }
}

TEST(KeyProbe, LoneEscapeIsTheEscapeKey)
{
    auto result = suite_testing::run_program(
        {.executable = KEY_PROBE, .args = {"1"}, .input = "\x1b", .stdin_kind = suite_testing::Stdin::TerminalKeys});
    EXPECT_NE(result.out.find("27 restored"), std::string::npos) << result.out;
}

TEST(KeyProbe, SignalDuringKeyReadRestoresTheTerminal)
{
    // The probe prints its terminal mode from a SIGTERM handler it installed
    // before reading; the platform must have restored the mode by then.
    auto result = suite_testing::run_program({.executable = KEY_PROBE,
        .args = {"signal"},
        .input = "",
        .stdin_kind = suite_testing::Stdin::Terminal,
        .timeout_seconds = 20});
    EXPECT_NE(result.out.find("handler restored"), std::string::npos) << result.out;
}

}  // namespace
