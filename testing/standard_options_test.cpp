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
// other spellings, it is none: the program reads its command line as always,
// or refuses it.
TEST(StandardOptions, OnlyAsTheSoleArgument)
{
    struct Case {
        char const* name;
        char const* executable;
        std::vector<std::string> args;
        std::string err_start;
        int status;
    };
    std::vector<Case> const cases = {
        {"STRIKO, with another argument", STRIKO_EXE, {"--help", "-p"}, "\aKeine Eingabedatei", 1},
        {"LETTRO, in capitals", LETTRO_EXE, {"--HELP"}, "Keine Eingabedatei", 1},
        {"prn2png, with two more", PRN2PNG_EXE, {"--version", "a", "b"}, "prn2png: unbekannte Option »--version«\n",
            2},
        {"kettenbruch, single dash", KETTENBRUCH_EXE, {"-version"}, "kettenbruch: unbekannte Option »-version«\n", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = suite_testing::run_program({.executable = c.executable, .args = c.args, .input = kKeys});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
        EXPECT_EQ(result.status, c.status);
    }
}

// A program that takes no arguments runs on none: any other argument is
// named on standard error with the usage line, status 2, and nothing else
// happens (no menu, no prompt, no drive touched).
TEST(StandardOptions, ProgramsWithoutArgumentsRefuseAnyOther)
{
    struct Case {
        char const* name;
        char const* executable;
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<Case> const cases = {
        {"benchmark, an option", BENCHMARK_EXE, {"--bogus"},
            "benchmark: unbekannte Option »--bogus«\nAufruf: benchmark\n"},
        {"bootsetup, a file name", BOOTSETUP_EXE, {"c.img"}, "bootsetup: unerwartetes Argument »c.img«\nAufruf: bootsetup\n"},
        {"kettenbruch, --help beside another", KETTENBRUCH_EXE, {"--help", "3"},
            "kettenbruch: unbekannte Option »--help«\nAufruf: kettenbruch\n"},
        {"kettenbruch, a lone dash", KETTENBRUCH_EXE, {"-"}, "kettenbruch: unerwartetes Argument »-«\nAufruf: kettenbruch\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = suite_testing::run_program(
            {.executable = c.executable, .args = c.args, .input = kKeys, .env = {{"DOS_DRIVE_C", "/nonexistent"}}});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 2);
    }
}

}  // namespace
