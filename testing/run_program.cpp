#include "testing/run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace suite_testing {

namespace {

[[noreturn]] void fail(char const* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The child's environment: this process's, with the run's variables set or
// removed.
std::vector<std::string> child_environment(ProgramRun const& run)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const variable = *entry;
        std::string const name(variable.substr(0, variable.find('=')));
        if (!run.env.contains(name))
            variables.emplace_back(variable);
    }
    for (auto const& [name, value] : run.env) {
        if (value)
            variables.push_back(name + "=" + *value);
    }
    return variables;
}

// The program's arguments and environment as exec takes them, made before
// the child starts: a forked child must not allocate.
struct ExecLine {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ExecLine(ProgramRun const& run)
        : strings {run.executable}
    {
        strings.insert(strings.end(), run.args.begin(), run.args.end());
        size_t const argc = strings.size();
        auto environment = child_environment(run);
        strings.insert(strings.end(), environment.begin(), environment.end());
        for (size_t i = 0; i < strings.size(); ++i)
            (i < argc ? argv : envp).push_back(strings[i].data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }
};

// In a forked child: the directory, then exec. Never returns.
[[noreturn]] void exec_child(ProgramRun const& run, ExecLine& line)
{
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0)
        _exit(126);
    execve(run.executable.c_str(), line.argv.data(), line.envp.data());
    _exit(127);
}

// Starts the program with the pipes on 0, 1 and 2, without copying this
// process as fork does (slow for a big test process, above all under
// AddressSanitizer). Returns -1 when it cannot start the program.
pid_t spawn_child(ProgramRun const& run, int in, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!run.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    ExecLine line(run);
    pid_t pid = -1;
    int const error
        = posix_spawn(&pid, run.executable.c_str(), &actions, &attributes, line.argv.data(), line.envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

int wait_status(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

using Clock = std::chrono::steady_clock;

// Sends the run's signal once its condition holds.
struct SignalWatch {
    ProgramRun const& run;
    pid_t pid;
    bool sent = false;

    bool pending() const { return run.signal_number != 0 && run.signal_when && !sent; }
    void check(std::string const& out)
    {
        if (pending() && run.signal_when(pid, out)) {
            kill(pid, run.signal_number);
            sent = true;
        }
    }
};

// Splits typed input into keys: an escape sequence ESC [ ... final or ESC O x
// stays whole, and so does a UTF-8 character, as a terminal sends it.
std::vector<std::string> split_keys(std::string const& input)
{
    std::vector<std::string> keys;
    size_t i = 0;
    while (i < input.size()) {
        size_t end = i + 1;
        if (input[i] == '\x1b' && end < input.size() && (input[end] == '[' || input[end] == 'O')) {
            ++end;
            while (end < input.size() && !(input[end] >= 0x40 && input[end] <= 0x7E && input[end] != '['))
                ++end;
            end = std::min(end + 1, input.size());
        } else if ((input[i] & 0xC0) == 0xC0) {
            while (end < input.size() && (input[end] & 0xC0) == 0x80)
                ++end;
        }
        keys.push_back(input.substr(i, end - i));
        i = end;
    }
    return keys;
}

bool in_key_mode(int master)
{
    termios mode {};
    return tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ICANON);
}

// Collects what the program wrote within about a millisecond. Returns false
// once the program's side of the terminal has closed.
bool drain(int master, std::string& out)
{
    pollfd fd {master, POLLIN, 0};
    if (poll(&fd, 1, 1) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
        out.append(buffer, static_cast<size_t>(n));
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

// Bytes typed but not yet read by the program.
int unread_input(int slave)
{
    int count = 0;
    return ioctl(slave, FIONREAD, &count) == 0 ? count : 0;
}

// Types each key once the terminal is in key mode, collecting output meanwhile.
// After a key, waits until the program has read it and a little longer, so
// that the mode seen next belongs to the next read, not to the one that took
// the key. Returns false on time-out; true when all keys went out or the
// program ended.
bool type_keys(
    int master, std::string const& slave_name, std::string const& input, std::string& out, Clock::time_point deadline)
{
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    bool in_time = true;
    bool running = true;
    for (auto const& key : split_keys(input)) {
        while (running && in_time && !in_key_mode(master)) {
            running = drain(master, out);
            in_time = Clock::now() < deadline;
        }
        if (!running || !in_time || write(master, key.data(), key.size()) < 0)
            break;
        while (running && in_time && slave >= 0 && unread_input(slave) > 0) {
            running = drain(master, out);
            in_time = Clock::now() < deadline;
        }
        for (int settle = 0; running && settle < 20; ++settle)
            running = drain(master, out);
    }
    // Held open, the program's side would never report its end.
    if (slave >= 0)
        close(slave);
    return in_time;
}

// Shuttles bytes until the output descriptors close or time runs out.
// in_fd < 0 once all input is written. Returns false on time-out.
bool pump(int in_fd, std::string const& input, int out_fd, std::string& out, int err_fd, std::string& err,
    Clock::time_point deadline, SignalWatch& watch)
{
    size_t written = 0;
    bool const shared = in_fd == out_fd;
    if (in_fd >= 0 && input.empty() && !shared) {
        close(in_fd);
        in_fd = -1;
    }
    while (out_fd >= 0 || err_fd >= 0) {
        std::vector<pollfd> fds;
        if (out_fd >= 0)
            fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0)
            fds.push_back({err_fd, POLLIN, 0});
        bool want_write = in_fd >= 0 && written < input.size();
        if (want_write && in_fd != out_fd)
            fds.push_back({in_fd, POLLOUT, 0});
        if (want_write && in_fd == out_fd)
            fds[0].events |= POLLOUT;
        watch.check(out);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (watch.pending())
            left = std::min<decltype(left)>(left, 5);
        int ready = poll(fds.data(), fds.size(), static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            fail("poll");
        for (auto const& fd : fds) {
            if (fd.revents & POLLOUT) {
                ssize_t n = write(fd.fd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if ((n < 0 && errno != EAGAIN) || written == input.size()) {
                    if (in_fd != out_fd)
                        close(in_fd);
                    in_fd = -1;
                }
            }
            if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                ssize_t n = read(fd.fd, buffer, sizeof buffer);
                if (n > 0) {
                    (fd.fd == out_fd ? out : err).append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(fd.fd);
                    if (fd.fd == out_fd)
                        out_fd = -1;
                    else
                        err_fd = -1;
                }
            }
        }
    }
    if (in_fd >= 0 && !shared)
        close(in_fd);
    return true;
}

}  // namespace

ProgramResult run_program(ProgramRun const& run)
{
    ProgramResult result;
    auto deadline = Clock::now() + std::chrono::seconds(run.timeout_seconds);
    pid_t pid;
    bool finished;
    if (run.stdin_kind == Stdin::Pipe) {
        // Close-on-exec: no other child started meanwhile holds them open.
        int in_pipe[2], out_pipe[2], err_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
            fail("pipe");
        pid = spawn_child(run, in_pipe[0], out_pipe[1], err_pipe[1]);
        if (pid < 0) {
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
                close(fd);
            // As a forked child would have ended: 126 for a directory it
            // cannot enter, 127 for a program it cannot run.
            result.status = !run.cwd.empty() && !std::filesystem::is_directory(run.cwd) ? 126 : 127;
            return result;
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        set_nonblocking(in_pipe[1]);
        set_nonblocking(out_pipe[0]);
        set_nonblocking(err_pipe[0]);
        // The child may end without reading its input.
        auto old_handler = signal(SIGPIPE, SIG_IGN);
        SignalWatch watch {run, pid};
        finished = pump(in_pipe[1], run.input, out_pipe[0], result.out, err_pipe[0], result.err, deadline, watch);
        signal(SIGPIPE, old_handler);
    } else {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            fail("posix_openpt");
        std::string slave_name = ptsname(master);
        ExecLine line(run);
        pid = fork();
        if (pid < 0)
            fail("fork");
        if (pid == 0) {
            setsid();
            int slave = open(slave_name.c_str(), O_RDWR);
            if (slave < 0)
                _exit(126);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2)
                close(slave);
            close(master);
            exec_child(run, line);
        }
        set_nonblocking(master);
        std::string unused;
        SignalWatch watch {run, pid};
        if (run.stdin_kind == Stdin::TerminalKeys)
            finished = type_keys(master, slave_name, run.input, result.out, deadline)
                && pump(master, "", master, result.out, -1, unused, deadline, watch);
        else
            finished = pump(master, run.input, master, result.out, -1, unused, deadline, watch);
    }
    if (!finished) {
        kill(pid, SIGKILL);
        result.timed_out = true;
    }
    result.status = wait_status(pid);
    return result;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool process_is_waiting(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t const after_name = stat.rfind(')');
    return after_name != std::string::npos && stat.compare(after_name, 3, ") S") == 0;
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // In one read of the file's size, as images of megabytes are read often;
    // then anything beyond it or without a size (a file made as it is read,
    // such as in /proc).
    std::string bytes;
    if (auto const size = in.seekg(0, std::ios::end).tellg(); size > 0)
        bytes.resize(static_cast<size_t>(size));
    in.clear();
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + path);
    std::ostringstream rest;
    rest << in.rdbuf();
    return bytes.append(rest.view());
}

void write_file(std::string const& path, std::string const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(std::string const& path)
{
    return std::filesystem::exists(path);
}

}  // namespace suite_testing
