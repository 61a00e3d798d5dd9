// --help and --version, each as the only argument, through every built
// program: an answer on standard output and status 0 instead of the program's
// usual start (its usage with status 1, a prompt, a menu).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

struct Program {
    char const* name;
    char const* executable;
    std::string help_start;  // the first line of its --help
};

std::vector<Program> const& programs()
{
    static std::vector<Program> const table = {
        {"STRIKO", STRIKO_EXE, "Benutzung: STRIKO -i<Input-File> <Parameter>\n"},
        {"LETTRO", LETTRO_EXE, "Benutzung: LETTRO -i<Input-File> <Parameter>\n"},
        {"benchmark", BENCHMARK_EXE, "Aufruf: benchmark\n"},
        {"kettenbruch", KETTENBRUCH_EXE, "Aufruf: kettenbruch\n"},
        {"prn2png", PRN2PNG_EXE, "Aufruf: prn2png [--pdf] <Druckdatei> <Bild.png | Dokument.pdf>\n"},
        {"bootsetup", BOOTSETUP_EXE, "Aufruf: bootsetup\n"},
    };
    return table;
}

// Input that would answer a prompt or choose from a menu: it must stay unread.
constexpr char kKeys[] = "q\n3\n4\n\nJ";

TEST(StandardOptions, VersionNamesTheProgramAndTheSuiteVersion)
{
    for (Program const& program : programs()) {
        SCOPED_TRACE(program.name);
        auto const result
            = suite_testing::run_program({.executable = program.executable, .args = {"--version"}, .input = kKeys});
        EXPECT_EQ(result.out, std::string(program.name) + " " + SUITE_VERSION + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

TEST(StandardOptions, HelpShowsTheUsage)
{
    for (Program const& program : programs()) {
        SCOPED_TRACE(program.name);
        auto const result
            = suite_testing::run_program({.executable = program.executable, .args = {"--help"}, .input = kKeys});
        EXPECT_EQ(result.out.substr(0, program.help_start.size()), program.help_start);
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
    }
}

// Only the one and only argument counts: beside another argument, and in
// other spellings, the program reads its command line as always.
TEST(StandardOptions, OnlyAsTheSoleArgument)
{
    struct Case {
        char const* name;
        char const* executable;
        std::vector<std::string> args;
        std::string out_start;
        int status;
    };
    std::vector<Case> const cases = {
        {"STRIKO, with another argument", STRIKO_EXE, {"--help", "-p"}, "\aKeine Eingabedatei", 1},
        {"LETTRO, in capitals", LETTRO_EXE, {"--HELP"}, "Keine Eingabedatei", 1},
        {"prn2png, with two more", PRN2PNG_EXE, {"--version", "a", "b"}, "", 2},
        {"kettenbruch, single dash", KETTENBRUCH_EXE, {"-version"}, "DEZIMALZAHL:", 106},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = suite_testing::run_program({.executable = c.executable, .args = c.args, .input = kKeys});
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        EXPECT_EQ(result.status, c.status);
    }
}

}  // namespace
