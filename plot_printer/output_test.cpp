// What a job leaves in its output when it does not complete, and how two
// jobs share one printer port: mostly the built program run in a
// pseudo-terminal, with the terminal display, as a user runs it.

#include "platform/console/console.h"
#include "plot_printer/striko.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using suite_testing::read_file;
using suite_testing::TempDir;
using suite_testing::write_file;

namespace {

std::string const kEarlier = "the job printed before\r\n";

// Lines from the top of the page to its foot, 88 bands: with the band memory
// of one band a pass, every band is a pass of its own, so the stream goes out
// in many writes over the whole run.
std::string many_pass_plot()
{
    std::string plot;
    for (int i = 0; i < 5000; ++i)
        plot += "M" + std::to_string(i * 7 % 2777) + ",0\r\nD" + std::to_string(i * 13 % 2777) + ",4180\r\n";
    return plot + "Z\r\n";
}

// STRIKO in the directory, LPT1 the given file (none: the default port).
suite_testing::ProgramRun striko_in_terminal(
    std::string const& dir, std::vector<std::string> args, std::string const& port)
{
    std::optional<std::string> lpt1;
    if (!port.empty())
        lpt1 = port;
    return {.executable = STRIKO_EXE,
        .args = std::move(args),
        .env = {{"DOS_DISPLAY", "terminal"}, {"TERM", "xterm"}, {"DOS_MEMORY", "20K"}, {"DOS_LPT1", lpt1}},
        .cwd = dir,
        .stdin_kind = suite_testing::Stdin::Terminal,
        .timeout_seconds = 60};
}

std::uintmax_t size_of(std::string const& path)
{
    std::error_code missing;
    std::uintmax_t const size = std::filesystem::file_size(path, missing);
    return missing ? 0 : size;
}

std::set<std::string> files_in(std::string const& dir)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

// Stops the process and waits until it is stopped.
void stop(int pid)
{
    ::kill(pid, SIGSTOP);
    for (int tries = 0; tries < 2000; ++tries) {
        std::string const stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        if (stat.compare(stat.rfind(')'), 3, ") T") == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t count(std::string const& text, std::string const& part)
{
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A write that fails in the middle of the stream (the disk full) ends the run
// with its message; the output holds the earlier bytes, nothing of the job.
TEST(StrikoJobs, AFailedJobLeavesTheEarlierBytes)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nD100,4800\r\nZ\r\n");
    std::string const ok = "Moment, ich scanne die Plotdatei auf die Bildgröße...\nok - x=[0,100], y=[0,4800]\n";
    struct Case {
        char const* name;
        std::string output;
        std::string message;
    } const cases[] = {
        {"-o file", "out.prn",
            "\aSpeichermedium voll oder Schreibfehler !\nSTRIKO: " + dir.file("out.prn") + ": Speichermedium voll\n"},
        {"port file", "port.prn",
            "\aSchreibfehler am Drucker LPT1 = " + dir.file("port.prn") + " (DOS_LPT1) !\nSTRIKO: LPT1 = "
                + dir.file("port.prn") + " (DOS_LPT1): Speichermedium voll\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file(c.output), kEarlier);
        std::string const input = "-i" + dir.file("in.plt");
        std::string const output = c.output == "out.prn" ? "-o" + dir.file("out.prn") : "-oLPT1";
        char const* args[] = {input.c_str(), output.c_str()};
        suite_testing::ScopedEnv display("DOS_DISPLAY", "none");
        suite_testing::ScopedEnv lpt1("DOS_LPT1", dir.file("port.prn"));
        platform::Console console("");
        int status;
        {
            suite_testing::FileSizeLimit limit(1000);
            status = striko::run(args, console);
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(console.output(), ok);
        EXPECT_EQ(console.output(platform::Channel::Err), c.message);
        EXPECT_EQ(read_file(dir.file(c.output)), kEarlier);
        EXPECT_EQ(files_in(dir.path()), (std::set<std::string> {"in.plt", c.output}));
        std::filesystem::remove(dir.file(c.output));
    }
}

// A job stopped in the middle of its stream and then interrupted, terminated
// or killed: the output holds the earlier bytes, nothing of the job. A kill
// runs nothing: it may leave the temporary file beside the output, under its
// clear name, and the bytes sent to a port file with the record of where the
// job began, by which the next job on the port cuts them off.
TEST(StrikoJobs, AnInterruptedJobLeavesTheEarlierBytes)
{
    TempDir dir;
    write_file(dir.file("in.plt"), many_pass_plot());
    auto const whole = suite_testing::run_program(striko_in_terminal(dir.path(), {"-iin.plt", "-owhole.prn"}, ""));
    ASSERT_EQ(whole.status, 0) << whole.out;
    std::string const job = read_file(dir.file("whole.prn"));
    std::uintmax_t const job_size = job.size();
    std::filesystem::remove(dir.file("whole.prn"));

    struct Case {
        char const* name;
        int signal;
        bool to_port;  // the port's file (appended to) instead of "-o"
    } const cases[] = {
        {"-o file, Ctrl-C", SIGINT, false},
        {"-o file, SIGTERM", SIGTERM, false},
        {"-o file, SIGKILL", SIGKILL, false},
        {"port file, Ctrl-C", SIGINT, true},
        {"port file, SIGTERM", SIGTERM, true},
        {"port file, SIGKILL", SIGKILL, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const output = dir.file(c.to_port ? "port.prn" : "out.prn");
        std::vector<std::string> args {"-iin.plt"};
        if (!c.to_port)
            args.push_back("-oout.prn");
        // The job is on its way: part of it in the temporary file or the port.
        auto in_the_middle = [&](int pid) {
            if (c.to_port) {
                std::uintmax_t const size = size_of(output);
                return size > kEarlier.size() && size < kEarlier.size() + job_size;
            }
            return size_of(dir.file("out.prn." + std::to_string(pid) + ".tmp")) > 0 && read_file(output) == kEarlier;
        };
        int job_pid = 0;
        suite_testing::ProgramResult r;
        // A job that ends before it can be stopped is run again.
        for (int attempt = 0; attempt < 3 && job_pid == 0; ++attempt) {
            write_file(output, kEarlier);
            auto run = striko_in_terminal(dir.path(), args, dir.file("port.prn"));
            run.signal_number = c.signal;
            run.signal_when = [&](int pid, std::string const&) {
                if (!in_the_middle(pid))
                    return false;
                stop(pid);
                bool const stopped_in_the_middle = in_the_middle(pid);
                if (stopped_in_the_middle) {
                    // Arrives before the program goes on.
                    ::kill(pid, c.signal);
                    job_pid = pid;
                }
                ::kill(pid, SIGCONT);
                return stopped_in_the_middle;
            };
            r = suite_testing::run_program(run);
        }
        ASSERT_NE(job_pid, 0) << "no job could be stopped in the middle";
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 128 + c.signal);
        std::set<std::string> expected {"in.plt", c.to_port ? "port.prn" : "out.prn"};
        if (c.signal == SIGKILL && c.to_port) {
            EXPECT_EQ(read_file(dir.file("port.prn-job")), std::to_string(kEarlier.size()) + "\n");
            auto const next = suite_testing::run_program(striko_in_terminal(dir.path(), {"-iin.plt"}, output));
            EXPECT_EQ(next.status, 0);
            EXPECT_TRUE(read_file(output) == kEarlier + job) << size_of(output) << " bytes";
        } else {
            EXPECT_TRUE(read_file(output) == kEarlier) << size_of(output) << " bytes";
        }
        if (c.signal == SIGKILL && !c.to_port) {
            expected.insert("out.prn." + std::to_string(job_pid) + ".tmp");
        } else if (c.signal != SIGKILL) {
            // The normal screen is back.
            EXPECT_LT(r.out.rfind("\x1B[?1049h"), r.out.rfind("\x1B[?1049l"));
        }
        EXPECT_EQ(files_in(dir.path()), expected);
        for (std::string const& name : files_in(dir.path()))
            if (name != "in.plt")
                std::filesystem::remove(dir.file(name));
    }
}

std::string waiting_message(std::string const& port)
{
    return "Warte auf den Drucker LPT1 = " + port
        + " (DOS_LPT1): er druckt gerade einen anderen Auftrag (Abbruch mit Strg+C) ...";
}

// Two jobs started together on one port file: one after the other, each
// whole.
TEST(StrikoJobs, TwoJobsOnOnePortOneAfterTheOther)
{
    TempDir dir;
    write_file(dir.file("in.plt"), many_pass_plot());
    write_file(dir.file("port.prn"), kEarlier);
    auto const one = suite_testing::run_program(striko_in_terminal(dir.path(), {"-iin.plt", "-oone.prn"}, ""));
    ASSERT_EQ(one.status, 0);
    std::string const job = read_file(dir.file("one.prn"));

    auto const both = suite_testing::run_program({.executable = "/bin/bash",
        .args = {"-c", "\"$0\" -iin.plt & first=$!; \"$0\" -iin.plt; second=$?; wait $first; echo \"$? $second\"",
            STRIKO_EXE},
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_MEMORY", "20K"}, {"DOS_LPT1", dir.file("port.prn")}},
        .cwd = dir.path(),
        .timeout_seconds = 60});
    EXPECT_NE(both.out.find("0 0\n"), std::string::npos) << both.out;
    EXPECT_TRUE(read_file(dir.file("port.prn")) == kEarlier + job + job) << size_of(dir.file("port.prn")) << " bytes";
    // The one that waited said so, once.
    EXPECT_TRUE(both.err.empty() || both.err == waiting_message(dir.file("port.prn")) + "\n") << both.err;
}

// A port that another job holds: the run waits, says so once, and goes on
// when the port is free; Ctrl-C ends the wait with the port file untouched.
TEST(StrikoJobs, AJobWaitsForTheHeldPort)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "M0,0\r\nD100,100\r\nZ\r\n");
    auto const one = suite_testing::run_program(striko_in_terminal(dir.path(), {"-iin.plt", "-oone.prn"}, ""));
    ASSERT_EQ(one.status, 0);
    std::string const job = read_file(dir.file("one.prn"));
    std::string const port = dir.file("port.prn");
    std::string const message = waiting_message(port);

    struct Case {
        char const* name;
        bool interrupt;  // Ctrl-C while waiting; else the port is given free
        int status;
        std::string port_bytes;
    } const cases[] = {
        {"Ctrl-C while waiting", true, 128 + SIGINT, kEarlier},
        {"the port comes free", false, 0, kEarlier + job},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(port, kEarlier);
        int holder = ::open(port.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        auto run = striko_in_terminal(dir.path(), {"-iin.plt"}, port);
        run.signal_number = SIGINT;
        run.signal_when = [&](int pid, std::string const& out) {
            if (holder < 0 || out.find(message) == std::string::npos || !suite_testing::process_is_waiting(pid))
                return false;
            if (c.interrupt)
                return true;
            ::close(holder);
            holder = -1;
            return false;
        };
        auto const r = suite_testing::run_program(run);
        if (holder >= 0)
            ::close(holder);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(count(r.out, message), 1u) << r.out;
        EXPECT_TRUE(read_file(port) == c.port_bytes) << size_of(port) << " bytes";
    }
}

}  // namespace
