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
#include "testing/sanitizers.h"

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
    // Files afterwards and their bytes.
    std::map<std::string, std::string> after;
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
            if (!suite_testing::file_exists(dir.file(name))) {
                ADD_FAILURE() << "missing";
                continue;
            }
            EXPECT_EQ(suite_testing::read_file(dir.file(name)), bytes);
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

std::string const kQuestion = "Keine Ausgabendatei eingegeben! Überschreiben der Eingabedatei (J/N) ?";
std::string const kWriteFailed = "\aSpeichermedium voll oder Schreibfehler !\n";
std::string const kCannotOpenInput = "Eingabefile kann nicht eröffnet werden !\n\a";

// A plot file that LETTRO copies unchanged: 3000 bytes, so that it meets a
// 1024-byte size limit.
std::string const kPlainPlot = [] {
    std::string plot;
    for (int i = 0; i < 500; ++i)
        plot += "M1,1\r\n";
    return plot;
}();
// With a text error at its end: LETTRO ends after it has written the rest.
std::string const kBadPlot = "M1,1\r\nT20,\\\r\n";

TEST(Surroundings, Lettro)
{
    std::string const plot = "M100,200\r\nZ\r\n";
    run_cases({
        {"-o: a read-only plot file is only read", {{"a.plt", plot}}, R"(chmod 444 a.plt; "$LETTRO" -ia.plt -ob.plt)",
            0, "", "", {{"a.plt", plot}, {"b.plt", plot}}},
        {"-o: a FIFO as plot file ends with its writer", {},
            R"(mkfifo in; printf 'M1,2\nZ\n' > in & "$LETTRO" -iin -ob.plt)", 0, "", "", {{"b.plt", "M1,2\r\nZ\r\n"}}},
        {"-o: standard input as plot file", {}, R"(printf 'M1,2\n' | "$LETTRO" -i/dev/stdin -ob.plt)", 0, "", "",
            {{"b.plt", "M1,2\r\n"}}},
        {"in place: a FIFO is refused at once", {}, R"(mkfifo in; "$LETTRO" -iin < /dev/null)", 1, "",
            kCannotOpenInput + "LETTRO: in: ist keine gewöhnliche Datei\n", {}},
        {"in place: a device is refused", {}, R"("$LETTRO" -i/dev/null < /dev/null)", 1, "",
            kCannotOpenInput + "LETTRO: /dev/null: ist keine gewöhnliche Datei\n", {}},
        {"in place through a link: the link stays, its target is replaced beside itself", {{"a.plt", "M1,2\nZ\n"}},
            R"(mkdir d; mv a.plt d; ln -s d/a.plt link.plt; echo J | "$LETTRO" -ilink.plt
               status=$?; [ -L link.plt ] && ls && ls d; exit $status)",
            0, kQuestion + "d\nlink.plt\na.plt\n", "", {{"d/a.plt", "M1,2\r\nZ\r\n"}}},
        {"in place: the reader of the question gone", {{"a.plt", plot}},
            R"(broken_pipe "$LETTRO" -ia.plt < <(echo J); status=$?; ls >&2; exit $status)", 1, "",
            kWriteFailed + "LETTRO: Standardausgabe: Leser der Pipe beendet\na.plt\n", {{"a.plt", plot}}},
        {"in place: the reader gone before the text error", {{"bad.plt", kBadPlot}},
            R"(echo J | "$LETTRO" -ibad.plt | head -c 71; status=${PIPESTATUS[1]}; ls >&2; exit $status)", 1, kQuestion,
            "\aText-Fehler: '\\' fehlt in Zeile 'T20,\\'\nbad.plt\n", {{"bad.plt", kBadPlot}}},
        {"-o/dev/stdout: the reader of the result gone", {{"a.plt", plot}},
            R"(broken_pipe "$LETTRO" -ia.plt -o/dev/stdout)", 1, "",
            kWriteFailed + "LETTRO: /dev/stdout: Leser der Pipe beendet\n", {{"a.plt", plot}}},
        {"in place: the temporary file at the size limit", {{"a.plt", kPlainPlot}},
            R"(ulimit -f 1; echo J | "$LETTRO" -ia.plt; status=$?; ls >&2; exit $status)", 1, kQuestion,
            kWriteFailed + "LETTRO: plotAA.AAA: Speichermedium voll\na.plt\n", {{"a.plt", kPlainPlot}}},
        {"-o: the output at the size limit keeps what fitted", {{"a.plt", kPlainPlot}},
            R"(ulimit -f 1; "$LETTRO" -ia.plt -ob.plt)", 1, "", kWriteFailed + "LETTRO: b.plt: Speichermedium voll\n",
            {{"a.plt", kPlainPlot}, {"b.plt", kPlainPlot.substr(0, 1024)}}},
        {"closed standard input: the question reads the end of input", {{"a.plt", plot}}, R"("$LETTRO" -ia.plt <&-)", 3,
            kQuestion, "", {{"a.plt", plot}}},
        {"closed standard output: the question goes nowhere", {{"a.plt", plot}}, R"(echo N | "$LETTRO" -ia.plt >&-)", 3,
            "", "", {{"a.plt", plot}}},
    });
}

TEST(Surroundings, KettenbruchAndBenchmark)
{
    run_cases({
        {"kettenbruch: the reader of its output gone", {}, R"(broken_pipe "$KETTENBRUCH" < <(printf '3.14159\n4\n\n'))",
            101, "", "Runtime error 101: Ausgabe nicht schreibbar\n", {}},
        {"kettenbruch: output into a file at the size limit", {},
            R"(ulimit -f 0; printf '3.14159\n4\n\n' | "$KETTENBRUCH" > out.txt)", 101, "",
            "Runtime error 101: Ausgabe nicht schreibbar\n", {{"out.txt", ""}}},
        {"kettenbruch: closed standard input reads as its end", {}, R"("$KETTENBRUCH" <&-)", 0,
            "DEZIMALZAHL:GENAUIGKEIT:        0 = 0/1\n\nAn-Werte des Kettenbruchs:\n0\n", "", {}},
        // An endless menu input: every menu written fails.
        {"benchmark: the reader of its output gone", {}, R"(broken_pipe "$BENCHMARK" < <(yes 2>/dev/null))", 1, "",
            "benchmark: Standardausgabe: Leser der Pipe beendet\n", {}},
        {"benchmark: output into a file at the size limit", {},
            R"(ulimit -f 0; yes 2>/dev/null | "$BENCHMARK" > out.txt)", 1, "",
            "benchmark: Standardausgabe: Speichermedium voll\n", {{"out.txt", ""}}},
        {"benchmark: the scratch file at the size limit", {},
            R"(ulimit -f 1; printf 'SQ' | "$BENCHMARK" | tail -c 7; exit ${PIPESTATUS[1]})", 1, "Start\r\n",
            "Write : disk full\nbenchmark: TEST.$$$: Speichermedium voll\n", {{"TEST.$$$", store_text(1024)}}},
        {"benchmark: closed standard input ends as Q", {}, R"("$BENCHMARK" <&- | tail -c 15)", 0, "\r\n *** Ende ***",
            "", {}},
    });
}

// Endless input under a 16 MB address-space limit: the programs hold a
// bounded part of it whatever its size (256 MB here, made on the fly). The
// sanitizers reserve far more address space than that, so those builds
// cannot take part.
TEST(Surroundings, MemoryStaysBoundedOnHugeInput)
{
#if SUITE_ADDRESS_SANITIZER
    GTEST_SKIP() << "address-space limit and AddressSanitizer do not mix";
#endif
    std::string const kHuge = "head -c 256M /dev/zero | tr '\\0' ";
    run_cases({
        {"kettenbruch: a number of 256 MB", {}, kHuge + "1 | (ulimit -v 16384; \"$KETTENBRUCH\")", 106,
            "DEZIMALZAHL:", "Runtime error 106: Zahl zu lang\n", {}},
        {"kettenbruch: 256 MB after the number on its line", {},
            "{ printf '3.14159 '; " + kHuge + "x; printf '\\n4\\n\\n'; } | (ulimit -v 16384; \"$KETTENBRUCH\")", 0,
            kKettenbruchResult, "", {}},
        {"kettenbruch: 256 MB of empty lines before the number", {},
            "{ " + kHuge + "'\\n'; printf '3.14159\\n4\\n\\n'; } | (ulimit -v 16384; \"$KETTENBRUCH\")", 0,
            kKettenbruchResult, "", {}},
        {"LETTRO: a line of 256 MB is copied as far as it is held", {},
            "{ printf 'M1,2\\nC'; " + kHuge
                + "7; printf '\\nZ\\n'; } | (ulimit -v 16384; \"$LETTRO\" -i/dev/stdin -oout.plt)",
            0, "", "", {{"out.plt", "M1,2\r\nC" + std::string(65535, '7') + "\r\nZ\r\n"}}},
        {"LETTRO: a text of 256 MB", {},
            "{ printf 'T10,'; " + kHuge
                + "' '; printf '\\nZ\\n'; } | (ulimit -v 16384; \"$LETTRO\" -i/dev/stdin -oout.plt)",
            0, "", "", {}},
    });
}

}  // namespace
