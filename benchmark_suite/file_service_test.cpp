/*
 * Checks the file service against real files in a temporary directory, with a memory console
 * catching its messages. Each group of calls runs through run_calls, which turns the end of the
 * program into a status that can be compared. One test follows text through different buffer sizes
 * into the file, one provokes failures and compares their exact wording, and one covers the reason
 * texts alone. A limit on file size plays the part of the full disk.
 */
#include "benchmark_suite/file_service.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "benchmark_suite/console_calls_test.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"

namespace {

// What the calls wrote on standard output and on standard error, and the
// status they ended with (-1: none).
struct Written {
    std::string out;
    std::string err;
    int status;
    bool operator==(Written const&) const = default;
};

// Repacks the shared helper's result into Written, whose equality lets one EXPECT_EQ compare both
// outputs and the status.
Written run_calls(std::function<void()> const& calls)
{
    auto const result = benchmark_testing::run_calls(calls);
    return {result.out, result.err, result.status};
}

// Through buffers of several sizes (and none) every byte arrives, in order,
// including the part still held at close.
TEST(FileService, BufferedTextReachesTheFileWhole)
{
    suite_testing::TempDir dir;
    std::string const name = dir.file("TEST.$$$");
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "1234567890qwertyuiop";
    // 0 stands for no buffer. 3 leaves one byte for text, so every byte is flushed singly; 22
    // holds exactly one text; 513 leaves 71 bytes for the close; 30000 holds all 20000 until then.
    for (size_t size : {0u, 3u, 22u, 513u, 30000u}) {
        SCOPED_TRACE(size);
        // Declared outside the calls so that it outlives the close, which still reads from it.
        std::vector<char> buffer(size);
        auto [out, err, status] = run_calls([&] {
            // Every round uses the same name, so this also relies on the create truncating what
            // the round before left.
            benchmark::File f = benchmark::FileCreate(name);
            if (size > 0)
                benchmark::FileAssignBuffer(f, buffer);
            // The explicit length of 25 carries the NUL and the four bytes after it into the call;
            // only the first 20 may reach the file.
            for (int i = 0; i < 1000; ++i)
                benchmark::FileWriteString(f, std::string_view("1234567890qwertyuiop\0junk", 25));
            benchmark::FileClose(f);
        });
        EXPECT_EQ(status, -1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        EXPECT_EQ(suite_testing::read_file(name), expected);
    }
    Written const nothing {"", "", -1};
    EXPECT_EQ(run_calls([&] { benchmark::FileErase(name); }), nothing);
    EXPECT_FALSE(suite_testing::file_exists(name));
    // A file that is not there is not reported.
    EXPECT_EQ(run_calls([&] { benchmark::FileErase(name); }), nothing);
}

TEST(FileService, FailuresEndTheProgramWithOneMessage)
{
    suite_testing::TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    char buffer[513];
    struct Case {
        char const* name;
        std::function<void()> calls;
        std::string message;
    };
    // 20 bytes fit; the 21st is a full disk.
    suite_testing::FileSizeLimit limit(20);
    std::string const scratch = dir.file("TEST.$$$");
    std::string const full = "Write : disk full\nbenchmark: " + scratch + ": Speichermedium voll\n";
    Case const cases[] = {
        {"create in a missing directory", [&] { benchmark::FileCreate(dir.file("none/TEST.$$$")); },
            "Create : path not found (" + dir.file("none/TEST.$$$") + ")\nbenchmark: " + dir.file("none/TEST.$$$")
                + ": Pfad nicht gefunden\n"},
        {"buffered write on a full disk",
            [&] {
                benchmark::File f = benchmark::FileCreate(scratch);
                benchmark::FileAssignBuffer(f, buffer);
                // The first 25 texts only fill the array. The 26th completes 511 bytes, and that
                // flush exceeds the limit, so the loop ends there by the exception.
                for (int i = 0; i < 1000; ++i)
                    benchmark::FileWriteString(f, "1234567890qwertyuiop");
            },
            full},
        {"the last write at close",
            [&] {
                benchmark::File f = benchmark::FileCreate(scratch);
                benchmark::FileAssignBuffer(f, buffer);
                // 21 bytes fit in the array, so this call succeeds and the failure comes from the
                // flush inside FileClose.
                benchmark::FileWriteString(f, "1234567890qwertyuiop!");
                benchmark::FileClose(f);
            },
            full},
        {"unbuffered write",
            [&] { benchmark::FileWriteString(benchmark::FileCreate(scratch), "1234567890qwertyuiop!"); },
            full},
        {"close of a closed handle",
            [&] {
                benchmark::File f = benchmark::FileCreate(dir.file("TEST.$$$"));
                benchmark::FileClose(f);
                // The first close removed the recorded name, which is why the expected cause line
                // names no file.
                benchmark::FileClose(f);
            },
            "Close : invalid handle\nbenchmark: ungültige Dateinummer\n"},
        {"erase of a directory", [&] { benchmark::FileErase(dir.file("sub")); },
            "Erase : access denied (" + dir.file("sub") + ")\nbenchmark: " + dir.file("sub") + ": ist ein Verzeichnis\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Written const written = run_calls(c.calls);
        EXPECT_EQ(written.out, "");
        // Compared whole, so a second message or a missing cause line fails as well.
        EXPECT_EQ(written.err, c.message);
        EXPECT_EQ(written.status, 1);
    }
}

TEST(FileService, ReasonsByDosErrorNumber)
{
    struct Case {
        uint16_t error;
        char const* reason;
    };
    // The first eight come from the table; the last three are not in it and take the numbered
    // form, where 1 shows the leading zero.
    Case const cases[] = {
        {2, "file not found"},
        {3, "path not found"},
        {4, "too many open files"},
        {5, "access denied"},
        {6, "invalid handle"},
        {15, "invalid drive"},
        {16, "current directory"},
        {17, "different device"},
        {1, "MSDOS error # 01"},
        {29, "MSDOS error # 29"},
        {31, "MSDOS error # 31"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(benchmark::FileErrorReason(c.error), c.reason);
    }
}

}  // namespace
