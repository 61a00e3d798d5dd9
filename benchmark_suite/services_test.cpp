/*
 * Checks the text the run-time services write, byte for byte, and the two ways a user break ends
 * the program. The service tests bind a fresh in-memory console, call the service and compare what
 * the console collected. Break tests cover the key-read path, where the end unwinds back to the
 * caller, the message formatter by itself, and a real signal, which ends the process and so needs
 * a death test.
 */
#include "benchmark_suite/services.h"

#include <csignal>
#include <gtest/gtest.h>

#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/console_calls_test.h"
#include "benchmark_suite/user_break.h"

namespace {

using platform::Console;

TEST(Services, WriteNumbersInTheirFields)
{
    struct Case {
        char const* name;
        void (*write)();
        std::string expected;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. The
    // string with a NUL gets its length 5 explicitly; built from the pointer alone, the view would
    // already stop at "ab" and test nothing.
    Case const cases[] = {
        {"right-aligned", [] { benchmark::WriteInt(7, 4); }, "   7"},
        {"negative value", [] { benchmark::WriteInt(-12, 5); }, "  -12"},
        {"left-aligned", [] { benchmark::WriteInt(42, -5); }, "42   "},
        {"longer than the field", [] { benchmark::WriteInt(-32768, 3); }, "-32768"},
        {"no field", [] { benchmark::WriteInt(0, 0); }, "0"},
        {"widest card", [] { benchmark::WriteLongCard(4294967295u, 4); }, "4294967295"},
        {"card left-aligned", [] { benchmark::WriteLongCard(5, -2); }, "5 "},
        {"string up to NUL", [] { benchmark::WriteString(std::string_view("ab\0cd", 5)); }, "ab"},
        {"line end", [] { benchmark::WriteLn(); }, "\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The binding outlasts this local console, so each pass must bind its own before it calls
        // a service.
        Console console("");
        benchmark::BindConsole(console);
        c.write();
        EXPECT_EQ(console.output(), c.expected);
    }
}

TEST(Services, CapRaisesOnlyAsciiLetters)
{
    EXPECT_EQ(benchmark::Cap('a'), 'A');
    EXPECT_EQ(benchmark::Cap('z'), 'Z');
    EXPECT_EQ(benchmark::Cap('Q'), 'Q');
    EXPECT_EQ(benchmark::Cap('5'), '5');
    // '{' is the byte right after 'z' and catches an upper bound that is one too far.
    EXPECT_EQ(benchmark::Cap('{'), '{');
    EXPECT_EQ(benchmark::Cap('\x84'), '\x84');  // ä stays as it is
}

TEST(Services, TimeReportPadsSecondsAndHundredths)
{
    struct Case {
        char const* name;
        uint32_t start;
        uint32_t end;
        std::string number;  // between the label and " Sekunden"; empty: no report
    };
    // Times are hundredths of a second: 100 to 105 is 5, shown as 0 in four columns, the comma,
    // and 5 padded with a blank to two. A day has 8640000, so 8639990 to 12 is 10 + 12 = 22 across
    // midnight.
    Case const cases[] = {
        {"one tick", 100, 105, "   0, 5"},
        {"0.22 s", 100, 122, "   0,22"},
        {"1.05 s", 100, 205, "   1, 5"},
        {"12.34 s", 5000, 6234, "  12,34"},
        {"123.40 s", 0, 12340, " 123,40"},
        {"10000 s widens the field", 10, 1000010, "10000, 0"},
        {"across midnight", 8639990, 12, "   0,22"},
        {"measured as zero", 4711, 4711, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Console console("");
        benchmark::BindConsole(console);
        // The report takes its times from these globals, so both are set before the call.
        benchmark::StartTime = c.start;
        benchmark::EndTime = c.end;
        benchmark::WriteTimeReport();
        EXPECT_EQ(
            console.output(), c.number.empty() ? "" : "\r\n\r\n Benötigte Zeit : " + c.number + " Sekunden\r\n\r\n");
    }

    // For old tools the umlaut is the code page 437 byte.
    Console dos("", platform::Codepage::Dos437);
    benchmark::BindConsole(dos);
    benchmark::StartTime = 100;
    benchmark::EndTime = 105;
    benchmark::WriteTimeReport();
    EXPECT_EQ(dos.output(), "\r\n\r\n Ben\x94tigte Zeit :    0, 5 Sekunden\r\n\r\n");
}

TEST(UserBreak, CtrlCAtAKeyReadEndsTheProgram)
{
    // Captured by reference, so the key read before the break is still known after the calls have
    // been cut short.
    int first_key = -1;
    auto const result = benchmark_testing::run_calls(
        [&] {
            first_key = benchmark::ReadKey();
            benchmark::ReadKey();
        },
        "a\x03q");
    EXPECT_EQ(first_key, 'a');
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string const& err = result.err;
    ASSERT_TRUE(err.starts_with("Run Time Error [") && err.ends_with("] User Break ")) << err;
    // 16 is the length of "Run Time Error [" and 13 that of "] User Break ", its final blank
    // included; what remains is the address, which varies from build to build.
    std::string const address = err.substr(16, err.size() - 16 - 13);
    EXPECT_FALSE(address.empty());
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << err;
}

TEST(UserBreak, MessageShowsTheAddressInHexadecimal)
{
    char buffer[64];
    size_t length = benchmark::FormatBreakMessage(0x4011AFu, buffer);
    EXPECT_EQ(std::string(buffer, length), "Run Time Error [4011AF] User Break ");
    // The largest address gives the longest message, two digits for each byte.
    length = benchmark::FormatBreakMessage(UINTPTR_MAX, buffer);
    EXPECT_EQ(
        std::string(buffer, length), "Run Time Error [" + std::string(2 * sizeof(uintptr_t), 'F') + "] User Break ");
}

// Ctrl-Break at any moment, here in the middle of a computation.
TEST(UserBreakDeathTest, InterruptEndsWithStatusOne)
{
    EXPECT_EXIT(
        {
            benchmark::InstallBreakHandler();
            raise(SIGINT);
        },
        testing::ExitedWithCode(1), "^Run Time Error \\[[0-9A-F]+\\] User Break $");
}

}  // namespace
