// Each program's prompts at a terminal, typed as a user types: a character
// that the terminal sends as UTF-8 is one key (its code page 437 byte), a
// character that code page 437 lacks is no key at all, and the line input
// reads the decimal comma.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace {

using suite_testing::Stdin;

// How often `part` stands in `text`.
int times(std::string const& text, std::string const& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(TerminalKeys, EachProgramsPrompts)
{
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("in.plt"), "M0,0\r\nD10,0\r\nZ\r\n");
    std::string const menu = ">>> Wahl : ";
    struct Case {
        char const* name;
        char const* executable;
        std::vector<std::string> args;
        Stdin stdin_kind;
        std::string keys;
        int status;
        std::string shown;  // in what the terminal showed
        int shown_times;
        std::map<std::string, std::optional<std::string>> env = {};
    };
    Case const cases[] = {
        // Every key without a menu entry writes the menu again.
        {"benchmark: ä is one key", BENCHMARK_EXE, {}, Stdin::TerminalKeys, "äq", 0, menu, 2},
        {"benchmark: € is no key", BENCHMARK_EXE, {}, Stdin::TerminalKeys, "€q", 0, menu, 1},
        {"benchmark: with DOS_CODEPAGE=437 the terminal's bytes are the keys", BENCHMARK_EXE, {}, Stdin::TerminalKeys,
            "\x84q", 0, menu, 2, {{"DOS_CODEPAGE", "437"}}},
        {"STRIKO: ß and € pass at the J/N prompt", STRIKO_EXE, {"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn"), "-q"},
            Stdin::TerminalKeys, "ß€n", 0, "Unbekannter Parameter '-q'", 1, {{"DOS_DISPLAY", "none"}}},
        {"LETTRO: ä and ö pass at the overwrite question", LETTRO_EXE, {"-i" + dir.file("in.plt")},
            Stdin::TerminalKeys, "äöN", 3, "(J/N) ?", 1},
        {"kettenbruch: the decimal comma typed", KETTENBRUCH_EXE, {}, Stdin::Terminal, "3,14\n4\n\n", 0,
            "   3.1400 = 157/50\r\n", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = c.env;
        env.emplace("DOS_CODEPAGE", std::nullopt);
        auto const result = suite_testing::run_program({.executable = c.executable,
            .args = c.args,
            .input = c.keys,
            .env = env,
            .stdin_kind = c.stdin_kind,
            .timeout_seconds = 20});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(times(result.out, c.shown), c.shown_times) << result.out;
    }
}

}  // namespace
