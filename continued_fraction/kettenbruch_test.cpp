#include "continued_fraction/kettenbruch.h"

#include <gtest/gtest.h>

#include "testing/run_program.h"

namespace {

constexpr char kPrompts[] = "DEZIMALZAHL:GENAUIGKEIT:";
constexpr char kHeading[] = "\nAn-Werte des Kettenbruchs:\n";

struct Dialogue {
    char const* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

// Each dialogue ends with the empty line that answers the final wait unless
// it tries the end of the input.
std::vector<Dialogue> const& dialogues()
{
    static std::vector<Dialogue> const table = {
        {"the example", "3.14159\n4\n\n", std::string(kPrompts) + "   3.1416 = 333/106\n" + kHeading + "3\n7\n15\n", "",
            0},
        {"an integer", "3\n4\n\n", std::string(kPrompts) + "   3.0000 = 3/1\n" + kHeading + "3\n", "", 0},
        {"one half", "0.5\n4\n\n", std::string(kPrompts) + "   0.5000 = 1/2\n" + kHeading + "0\n2\n", "", 0},
        {"negative: the minus lands in the denominator", "-0.5\n4\n\n",
            std::string(kPrompts) + "  -0.5000 = 1/-2\n" + kHeading + "0\n-2\n", "", 0},
        {"precision 0: eps 1, no decimal point", "3.14159\n0\n\n",
            std::string(kPrompts) + "        3 = 3/1\n" + kHeading + "3\n", "", 0},
        {"negative precision: exponent form, eps 10", "3.14159\n-1\n\n",
            std::string(kPrompts) + " 3.14E+00 = 3/1\n" + kHeading + "3\n", "", 0},
        {"negative precision, negative number", "-2.5\n-2\n\n",
            std::string(kPrompts) + "-2.50E+00 = -2/1\n" + kHeading + "-2\n", "", 0},
        {"hexadecimal precision", "3.14159\n$4\n\n",
            std::string(kPrompts) + "   3.1416 = 333/106\n" + kHeading + "3\n7\n15\n", "", 0},
        // e's terms, as far as 2.718281828 shares them; 25946/9545 is 5e-9 away.
        {"many passes", "2.718281828\n$09\n\n",
            std::string(kPrompts) + "2.718281828 = 49171/18089\n" + kHeading
                + "2\n1\n2\n1\n1\n4\n1\n1\n6\n1\n1\n8\n1\n1\n",
            "", 0},
        {"blanks, tabs and empty lines skipped, the rest of a line dropped", " \t\n\n\t0.5 7 x\n  4\tjunk\n\n",
            std::string(kPrompts) + "   0.5000 = 1/2\n" + kHeading + "0\n2\n", "", 0},
        {"CR LF line ends", "3.14159\r\n4\r\n\r\n",
            std::string(kPrompts) + "   3.1416 = 333/106\n" + kHeading + "3\n7\n15\n", "", 0},
        {"end of input at once: 0 and 0", "", std::string(kPrompts) + "        0 = 0/1\n" + kHeading + "0\n", "", 0},
        {"end of input after the number", "3.14159", std::string(kPrompts) + "        3 = 3/1\n" + kHeading + "3\n", "",
            0},
        {"more than 11 decimals write 11", "3\n32767\n\n",
            std::string(kPrompts) + "3.00000000000 = 3/1\n" + kHeading + "3\n", "", 0},
        // eps underflows to 0; the exact remainder 0 still ends the expansion.
        {"precision beyond the type", "0.5\n40\n\n",
            std::string(kPrompts) + "0.50000000000 = 1/2\n" + kHeading + "0\n2\n", "", 0},
        // 3.01 is stored 1.6e-12 too small, so its third term is 62245902 and
        // [3; 100, 62245902] needs a numerator beyond 32 bits; [3; 100] is
        // within eps.
        {"longest fraction that fits", "3.01\n8\n\n",
            std::string(kPrompts) + "3.01000000 = 301/100\n" + kHeading + "3\n100\n", "", 0},

        // The decimal comma a German user types reads as the point.
        {"decimal comma", "3,14\n4\n\n", std::string(kPrompts) + "   3.1400 = 157/50\n" + kHeading + "3\n7\n6\n1\n", "",
            0},
        {"two commas", "3,1,4\n4\n\n", "DEZIMALZAHL:", "Runtime error 106: keine gültige Zahl\n", 106},
        {"a point and a comma", "3.1,4\n4\n\n", "DEZIMALZAHL:", "Runtime error 106: keine gültige Zahl\n", 106},
        {"letters in the number", "pi\n4\n\n", "DEZIMALZAHL:", "Runtime error 106: keine gültige Zahl\n", 106},
        {"point in the precision", "3.14159\n4.0\n\n", kPrompts, "Runtime error 106: keine gültige ganze Zahl\n", 106},
        {"bad hexadecimal digit", "3.14159\n$4G\n\n", kPrompts, "Runtime error 106: keine gültige ganze Zahl\n", 106},
        {"precision above 16 bits", "3.14159\n32768\n\n", kPrompts,
            "Runtime error 201: Genauigkeit außerhalb von -32768 bis 32767\n", 201},
        {"hexadecimal precision above 16 bits", "3.14159\n$8000\n\n", kPrompts,
            "Runtime error 201: Genauigkeit außerhalb von -32768 bis 32767\n", 201},
        {"precision below 16 bits", "3.14159\n-99999999999999999999\n\n", kPrompts,
            "Runtime error 201: Genauigkeit außerhalb von -32768 bis 32767\n", 201},
        {"number beyond the range", "1e39\n4\n\n", "DEZIMALZAHL:", "Runtime error 205: Zahlenbereich überschritten\n",
            205},
        {"eps beyond the range", "3.14159\n-39\n\n", kPrompts, "Runtime error 205: Zahlenbereich überschritten\n", 205},
        {"a number of more than 4096 characters", "0." + std::string(4095, '3') + "\n4\n\n",
            "DEZIMALZAHL:", "Runtime error 106: Zahl zu lang\n", 106},
        {"4096 characters are a number", "0." + std::string(4094, '3') + "\n4\n\n",
            std::string(kPrompts) + "   0.3333 = 1/3\n" + kHeading + "0\n3\n", "", 0},
        {"integer part beyond 32 bits", "1e10\n4\n\n", kPrompts, "Runtime error 201: ganzzahliger Teil über 32 Bit\n",
            201},
        // Its terms, computed in the 6-byte real, never give back the stored
        // number exactly before the fraction leaves 32 bits.
        {"precision out of reach", "0.33861765040\n20\n\n", kPrompts,
            "Runtime error 201: Genauigkeit mit 32-Bit-Bruch nicht erreichbar\n", 201},
    };
    return table;
}

TEST(Kettenbruch, DialoguesThroughRun)
{
    for (auto const& d : dialogues()) {
        SCOPED_TRACE(d.name);
        platform::Console console(d.input);
        EXPECT_EQ(kettenbruch::run({}, console), d.status);
        EXPECT_EQ(console.output(platform::Channel::Out), d.out);
        EXPECT_EQ(console.output(platform::Channel::Err), d.err);
    }
}

TEST(Kettenbruch, DialoguesThroughTheProgram)
{
    for (auto const& d : dialogues()) {
        SCOPED_TRACE(d.name);
        auto const result = suite_testing::run_program({.executable = KETTENBRUCH_EXE, .input = d.input});
        EXPECT_EQ(result.status, d.status);
        EXPECT_EQ(result.out, d.out);
        EXPECT_EQ(result.err, d.err);
    }
}

TEST(Kettenbruch, MessagesInCodePage437)
{
    auto const result = suite_testing::run_program(
        {.executable = KETTENBRUCH_EXE, .input = "1e10\n4\n", .env = {{"DOS_CODEPAGE", "437"}}});
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.err,
        "Runtime error 201: ganzzahliger Teil \x81"
        "ber 32 Bit\n");
}

// At a terminal the answers are read as lines with echo, and the final Enter
// ends the run. The terminal writes the echo as the keys arrive, so only the
// program's own lines are looked for.
TEST(Kettenbruch, AtATerminal)
{
    auto const result = suite_testing::run_program({.executable = KETTENBRUCH_EXE,
        .input = "3.14159\n4\n\n",
        .stdin_kind = suite_testing::Stdin::Terminal,
        .timeout_seconds = 20});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(
        result.out.find("   3.1416 = 333/106\r\n\r\nAn-Werte des Kettenbruchs:\r\n3\r\n7\r\n15\r\n"), std::string::npos)
        << result.out;
}

// The final wait takes exactly one more line, the Enter key.
TEST(Kettenbruch, WaitsForOneMoreLine)
{
    platform::Console console("0.5\n4\nEnter\nnot read\n");
    EXPECT_EQ(kettenbruch::run({}, console), 0);
    std::string rest;
    ASSERT_TRUE(console.read_line(rest));
    EXPECT_EQ(rest, "not read");
}

}  // namespace
