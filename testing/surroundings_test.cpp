// The programs in hostile surroundings: links and FIFOs where files are
// expected, read-only files, a reader that goes away, a file-size limit,
// closed standard descriptors, endless input. Each case runs a bash script
// in a fresh directory and checks the status, the output and the files'
// bytes afterwards.

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

#include "testing/run_program.h"

namespace {

using suite_testing::run_program;

// Shared by the scripts.
// broken_pipe cmd...: runs cmd with standard output on a pipe whose reader
// has already gone, and returns its status (141 if SIGPIPE killed it).
constexpr char kPrelude[] = R"(
broken_pipe() {
  mkfifo .go
  ( read -r _ < .go; "$@" ) | ( exec 0<&-; echo > .go )
  local status=${PIPESTATUS[0]}
  rm .go
  return $status
}
)";

struct Case {
    char const* name;
    std::map<std::string, std::string> files;  // made before the run
    std::string script;
    int status;
    std::string out;
    std::string err;
    // The files afterwards: their bytes, or std::nullopt for "not there".
    std::map<std::string, std::optional<std::string>> after;
};

void run_cases(std::vector<Case> const& cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        suite_testing::TempDir dir;
        for (auto const& [name, bytes] : c.files)
            suite_testing::write_file(dir.file(name), bytes);
        auto const result = run_program({.executable = "/bin/bash",
            .args = {"-c", kPrelude + c.script},
            .env = {{"LETTRO", LETTRO_EXE}, {"KETTENBRUCH", KETTENBRUCH_EXE}, {"BENCHMARK", BENCHMARK_EXE},
                {"DOS_DISPLAY", "none"}, {"DOS_CODEPAGE", std::nullopt}},
            .cwd = dir.path(),
            .timeout_seconds = 30});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        for (auto const& [name, bytes] : c.after) {
            SCOPED_TRACE(name);
            if (!bytes) {
                EXPECT_FALSE(suite_testing::file_exists(dir.file(name)));
                continue;
            }
            ASSERT_TRUE(suite_testing::file_exists(dir.file(name)));
            EXPECT_EQ(suite_testing::read_file(dir.file(name)), *bytes);
        }
    }
}

std::string const kKettenbruchResult
    = "DEZIMALZAHL:GENAUIGKEIT:   3.1416 = 333/106\n\nAn-Werte des Kettenbruchs:\n3\n7\n15\n";

// The first `size` bytes that benchmark's STORE writes.
std::string store_text(size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "1234567890qwertyuiop";
    return text.substr(0, size);
}

TEST(Surroundings, KettenbruchAndBenchmark)
{
    run_cases({
        {"kettenbruch: the reader of its output gone", {}, "broken_pipe \"$KETTENBRUCH\" < <(printf '3.14159\\n4\\n\\n')",
            101, "", "Runtime error 101: Ausgabe nicht schreibbar\n", {}},
        {"kettenbruch: output into a file at the size limit", {},
            "ulimit -f 0; printf '3.14159\\n4\\n\\n' | \"$KETTENBRUCH\" > out.txt", 101, "",
            "Runtime error 101: Ausgabe nicht schreibbar\n", {{"out.txt", ""}}},
        // An endless menu input: every menu written fails.
        {"benchmark: the reader of its output gone", {}, "broken_pipe \"$BENCHMARK\" < <(yes 2>/dev/null)", 1, "", "", {}},
        {"benchmark: output into a file at the size limit", {}, "ulimit -f 0; yes 2>/dev/null | \"$BENCHMARK\" > out.txt", 1, "",
            "", {{"out.txt", ""}}},
        {"benchmark: the scratch file at the size limit", {},
            "ulimit -f 1; printf 'SQ' | \"$BENCHMARK\" | tail -c 24; exit ${PIPESTATUS[1]}", 1,
            "Start\r\nWrite : disk full", "", {{"TEST.$$$", store_text(1024)}}},
    });
}

// Endless input under a 16 MB address-space limit: the programs hold a
// bounded part of it whatever its size (256 MB here, made on the fly). The
// sanitizers reserve far more address space than that, so those builds
// cannot take part.
TEST(Surroundings, MemoryStaysBoundedOnHugeInput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limit and AddressSanitizer do not mix";
#endif
    std::string const kHuge = "head -c 256M /dev/zero | tr '\\0' ";
    run_cases({
        {"kettenbruch: a number of 256 MB", {}, kHuge + "1 | (ulimit -v 16384; \"$KETTENBRUCH\")", 106, "DEZIMALZAHL:",
            "Runtime error 106: Zahl zu lang\n", {}},
        {"kettenbruch: 256 MB after the number on its line", {},
            "{ printf '3.14159 '; " + kHuge + "x; printf '\\n4\\n\\n'; } | (ulimit -v 16384; \"$KETTENBRUCH\")", 0,
            kKettenbruchResult, "", {}},
        {"kettenbruch: 256 MB of empty lines before the number", {},
            "{ " + kHuge + "'\\n'; printf '3.14159\\n4\\n\\n'; } | (ulimit -v 16384; \"$KETTENBRUCH\")", 0,
            kKettenbruchResult, "", {}},
    });
}

}  // namespace
