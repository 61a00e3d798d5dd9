#include "platform/console/console.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
        // A UTF-8 character is one key, its code page 437 byte.
        {"ä and ß", "äßq", "132 225 113"},
        {"€, which code page 437 lacks, is no key", "€q", "113"},
        {"a lead byte without its character", "\xc3q", "195 113"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = suite_testing::run_program(
            {.executable = KEY_PROBE, .input = c.input, .stdin_kind = suite_testing::Stdin::TerminalKeys});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(std::string(c.keys) + " restored"), std::string::npos) << result.out;
    }
}

// Line input at a terminal: the characters of the line as code page 437
// bytes; one that code page 437 lacks is left out. With DOS_CODEPAGE=437
// the terminal's bytes are taken as they come.
TEST(KeyProbe, LineInputInCodePage437)
{
    struct Case {
        char const* name;
        std::string typed;
        std::optional<std::string> codepage;
        std::string line;
    };
    Case const cases[] = {
        {"UTF-8", "Grüße €5\n", std::nullopt, "[Gr\x81\xe1"
                                                "e 5]"},
        {"DOS_CODEPAGE=437", "Gr\x81\xe1"
                             "e\n",
            "437", "[Gr\x81\xe1"
                   "e]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = suite_testing::run_program({.executable = KEY_PROBE,
            .args = {"lines", "1"},
            .input = c.typed,
            .env = {{"DOS_CODEPAGE", c.codepage}},
            .stdin_kind = suite_testing::Stdin::Terminal});
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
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
    // The probe's own clean-up of the last stage prints the terminal mode
    // it finds: the terminal stage must have run before it.
    auto result = suite_testing::run_program({.executable = KEY_PROBE,
        .args = {"signal"},
        .input = "",
        .stdin_kind = suite_testing::Stdin::Terminal,
        .timeout_seconds = 20});
    EXPECT_NE(result.out.find("cleanup restored"), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 128 + SIGTERM);
}

// After a Ctrl-D at a terminal the next read must not take the user's next
// line; from a pipe the end of input is the end anyway.
TEST(KeyProbe, EndOfInputStaysEnded)
{
    auto piped = suite_testing::run_program({.executable = KEY_PROBE, .args = {"lines", "2"}});
    EXPECT_EQ(piped.out, "end end \n");
    auto result = suite_testing::run_program({.executable = KEY_PROBE,
        .args = {"lines", "3"},
        .input = "one\n\x04two\n",
        .stdin_kind = suite_testing::Stdin::Terminal});
    EXPECT_NE(result.out.find("[one]end end "), std::string::npos) << result.out;
}

// A run that ends in the middle of a line gets a line end at a terminal
// only; a pipe gets the exact bytes.
TEST(KeyProbe, LineEndAfterTheLastOutputAtATerminalOnly)
{
    auto piped = suite_testing::run_program({.executable = KEY_PROBE, .args = {"text"}});
    EXPECT_EQ(piped.out, "no line end");
    auto shown = suite_testing::run_program(
        {.executable = KEY_PROBE, .args = {"text"}, .stdin_kind = suite_testing::Stdin::Terminal});
    EXPECT_EQ(shown.out, "no line end\r\n");
    // A line that is ended gets nothing more.
    auto keys = suite_testing::run_program(
        {.executable = KEY_PROBE, .args = {"1"}, .input = "x", .stdin_kind = suite_testing::Stdin::TerminalKeys});
    EXPECT_TRUE(keys.out.ends_with("120 restored\r\n")) << keys.out;
}

// Ctrl-Break as a flag: seen at the next output, or cutting short a line
// read that waits; the program's own reaction then shows and ends.
TEST(KeyProbe, BreakFlagIsSeenAtTheNextConsoleCall)
{
    for (char const* when : {"now", "wait"}) {
        SCOPED_TRACE(when);
        auto result = suite_testing::run_program({.executable = KEY_PROBE,
            .args = {"break", when},
            .stdin_kind = suite_testing::Stdin::Terminal,
            .timeout_seconds = 20});
        EXPECT_TRUE(result.out.ends_with("^C\r\n")) << result.out;
        EXPECT_EQ(result.out.find("not shown"), std::string::npos);
        EXPECT_EQ(result.status, 255);
    }
}

// Started with its standard descriptors closed, a program finds them on
// /dev/null, and a key read ends.
TEST(KeyProbe, ClosedStandardDescriptorsAreNull)
{
    suite_testing::TempDir dir;
    auto result = suite_testing::run_program(
        {.executable = "/bin/sh", .args = {"-c", "exec \"$0\" fds \"$1\" <&- >&- 2>&-", KEY_PROBE, dir.file("fds")}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(suite_testing::read_file(dir.file("fds")), "/dev/null /dev/null /dev/null end\n");
}

// A reader that goes away and a file-size limit are failed writes the
// program sees, not signals that end it.
TEST(KeyProbe, BrokenPipeAndFileSizeLimitAreFailedWrites)
{
    suite_testing::TempDir dir;
    char const* const commands[] = {
        "{ \"$0\" flood; echo \"status $?\" >&2; } | head -c 1 >/dev/null",
        "ulimit -f 1; \"$0\" flood >\"$1\"; echo \"status $?\" >&2",
    };
    for (char const* command : commands) {
        SCOPED_TRACE(command);
        auto result = suite_testing::run_program(
            {.executable = "/bin/sh", .args = {"-c", command, KEY_PROBE, dir.file("big")}});
        EXPECT_EQ(result.err, "write failed\nstatus 2\n");
    }
}

// A small job-control shell around the probe on a pseudo-terminal: the
// probe runs as the foreground job; when it stops, the shell writes the
// terminal's local modes compared with those from before the job, then
// continues it in the foreground, as `fg` does.
struct JobRun {
    std::string out;
    int status = -1;
};

bool in_key_mode(int master)
{
    termios mode {};
    return tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON);
}

void read_some(int master, std::string& out)
{
    pollfd fd {master, POLLIN, 0};
    if (poll(&fd, 1, 5) <= 0)
        return;
    char buffer[1024];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n));
}

[[noreturn]] void job_shell(std::string const& slave_name, char const* probe_mode, char const* probe_argument)
{
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0)
        _exit(126);
    signal(SIGTTOU, SIG_IGN);
    termios before {};
    tcgetattr(slave, &before);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(slave, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execl(KEY_PROBE, KEY_PROBE, probe_mode, probe_argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(job, job);
    int raw = 0;
    for (;;) {
        if (waitpid(job, &raw, WUNTRACED) < 0)
            _exit(125);
        if (!WIFSTOPPED(raw))
            break;
        termios stopped {};
        tcgetattr(slave, &stopped);
        std::string report = stopped.c_lflag == before.c_lflag && stopped.c_iflag == before.c_iflag
            ? "[stopped: modes as before]\n"
            : "[stopped: modes changed]\n";
        (void)!write(slave, report.data(), report.size());
        tcsetpgrp(slave, job);
        kill(-job, SIGCONT);
    }
    _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
}

enum class Typing {
    AtKeyReads,  // each key once the probe waits in key mode
    Ahead,  // each key after the output has settled (line input)
};

JobRun run_job(std::vector<std::string> const& keys, char const* probe_mode, char const* probe_argument = nullptr,
    Typing typing = Typing::AtKeyReads)
{
    JobRun run;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return run;
    std::string const slave_name = ptsname(master);
    pid_t shell = fork();
    if (shell == 0)
        job_shell(slave_name, probe_mode, probe_argument);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto in_time = [&] { return std::chrono::steady_clock::now() < deadline; };
    for (auto const& key : keys) {
        // A key is typed only while the probe waits in key mode; after a
        // suspension that is the case again only once it has been resumed.
        while (typing == Typing::AtKeyReads && in_time() && !in_key_mode(master))
            read_some(master, run.out);
        (void)!write(master, key.data(), key.size());
        for (int settle = 0; settle < 40; ++settle)
            read_some(master, run.out);
    }
    int raw = 0;
    while (in_time() && waitpid(shell, &raw, WNOHANG) == 0)
        read_some(master, run.out);
    read_some(master, run.out);
    if (!in_time()) {
        kill(shell, SIGKILL);
        waitpid(shell, &raw, 0);
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    close(master);
    return run;
}

// Ctrl-Z at a prompt: the terminal as before while stopped; after `fg` the
// prompt is shown again and the read goes on, in key mode (the byte) as in
// line mode (the signal from the line discipline).
TEST(KeyProbe, CtrlZSuspendsAndTheReadGoesOnAfterFg)
{
    std::string const prompt_again = "[stopped: modes as before]\r\nTaste: ";
    JobRun keys = run_job({"a", "\x1a", "b"}, "prompt");
    EXPECT_NE(keys.out.find(prompt_again), std::string::npos) << keys.out;
    EXPECT_NE(keys.out.find("97 98 restored"), std::string::npos) << keys.out;
    EXPECT_EQ(keys.status, 0);

    JobRun line = run_job({"x", "\x1a", "ab\n"}, "prompt", "lines", Typing::Ahead);
    EXPECT_NE(line.out.find(prompt_again), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("[ab]"), std::string::npos) << line.out;
    EXPECT_EQ(line.status, 0);
}

}  // namespace
