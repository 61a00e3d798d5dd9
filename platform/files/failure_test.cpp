/*
 * Provokes real failures on a Linux host and checks what the services remember of them. Calls that
 * open, create or write are made to fail through files, a FIFO, a pipe and /dev/full prepared
 * beforehand; after a call, last_failure must hold the expected cause and cause_text its German
 * words. The other tests pass error numbers or causes straight to the mapping and text functions,
 * with no file involved.
 */
#include "platform/files/failure.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/dos_file.h"
#include "platform/files/textfile.h"
#include "testing/run_program.h"

namespace {

using platform::Cause;

// Each cause as a real call on the host meets it, and the words the message
// line gives it.
TEST(Failure, FailedCallsLeaveTheirCause)
{
    // A write to a pipe without a reader would end the test program by SIGPIPE; with the signal
    // ignored, write returns EPIPE and the cause can be checked.
    std::signal(SIGPIPE, SIG_IGN);
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("locked"), "x");
    chmod(dir.file("locked").c_str(), 0444);
    mkfifo(dir.file("fifo").c_str(), 0666);
    // The returned call holds its own copy of the name, since it runs only in the loop below, when
    // the temporary string passed here is gone.
    auto create = [](std::string const& name) {
        platform::DosHandle handle = -1;
        return [name, handle]() mutable { platform::dos_create(name, handle); };
    };
    auto write_to = [](int fd) {
        return [fd] {
            uint8_t const bytes[] = {'a', 'b', 'c'};
            size_t written = 0;
            platform::dos_write(fd, bytes, written);
        };
    };
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    // On Linux this device opens normally but fails writes with ENOSPC, so a full disk can be
    // tested without filling one.
    int const full = open("/dev/full", O_WRONLY);

    struct Case {
        char const* name;
        std::function<void()> call;
        Cause cause;
        char const* text;
    };
    Case const cases[] = {
        {"a missing file", [&] { platform::TextInput().open(dir.file("none"), 16, platform::Access::Read); },
            Cause::NotFound, "Datei nicht gefunden"},
        {"a missing directory", create(dir.file("none/out")), Cause::PathNotFound, "Pfad nicht gefunden"},
        {"a read-only file", create(dir.file("locked")), Cause::NoPermission, "keine Zugriffsrechte"},
        {"a directory", [&] { platform::TextInput().open(dir.path(), 16, platform::Access::Read); },
            Cause::IsDirectory, "ist ein Verzeichnis"},
        {"a FIFO", create(dir.file("fifo")), Cause::NotARegularFile, "ist keine gewöhnliche Datei"},
        {"a full disk", write_to(full), Cause::DiskFull, "Speichermedium voll"},
        {"a pipe without reader", write_to(pipe_ends[1]), Cause::PipeReaderGone, "Leser der Pipe beendet"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The record outlives the call that set it: without this reset, a call that noted nothing
        // would still show the cause of the case before it.
        platform::note_failure(Cause::None);
        c.call();
        EXPECT_EQ(platform::last_failure(), c.cause);
        EXPECT_EQ(platform::cause_text(c.cause), c.text);
    }
    close(pipe_ends[1]);
    close(full);
}

TEST(Failure, HostErrorsWithoutACallOfTheirOwn)
{
    EXPECT_EQ(platform::cause_of_host_error(EROFS), Cause::ReadOnlyFileSystem);
    EXPECT_EQ(platform::cause_of_host_error(EIO), Cause::InputOutput);
    EXPECT_EQ(platform::cause_text(Cause::ReadOnlyFileSystem), "Dateisystem nur lesbar");
    EXPECT_EQ(platform::cause_text(Cause::InputOutput), "Ein-/Ausgabefehler");
    // EXDEV, a rename across file systems, stands for the host errors that get only the general
    // text.
    EXPECT_EQ(platform::cause_text(platform::cause_of_host_error(EXDEV)), "Systemfehler");
}

TEST(Failure, LineNamesProgramFileAndCause)
{
    EXPECT_EQ(platform::failure_line("STRIKO", "bild.plt", Cause::NotFound), "STRIKO: bild.plt: Datei nicht gefunden\n");
}

TEST(Failure, DosErrorTexts)
{
    struct Case {
        uint16_t error;
        char const* text;
    };
    Case const cases[] = {
        {2, "Datei nicht gefunden"},
        {5, "Zugriff verweigert"},
        {15, "ungültiges Laufwerk"},
        {19, "Laufwerk schreibgeschützt"},
        {21, "Laufwerk nicht bereit"},
        {31, "Gerätefehler"},
        {32, "DOS-Fehler"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(platform::dos_error_text(c.error), c.text);
    }
}

}  // namespace
