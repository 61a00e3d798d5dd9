#pragma once

// Runs a built program the way a user would: arguments, environment, standard
// input bytes, working directory; collects standard output, standard error and
// the exit status. Test code only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace suite_testing {

enum class Stdin {
    Pipe,  // the given bytes through a pipe, then end of input
    Terminal,  // a pseudo-terminal: the program sees a terminal on 0, 1 and 2
    // A pseudo-terminal on which every key (a byte, an escape sequence or a
    // UTF-8 character) is typed only while the program has the terminal in
    // key mode (not canonical), as a user types at a prompt: Ctrl-C and Enter
    // then reach the program as bytes instead of being taken by the line
    // discipline.
    TerminalKeys,
};

struct ProgramRun {
    std::string executable;
    std::vector<std::string> args;
    std::string input;
    // Variables to set (a value) or remove (std::nullopt) for the child.
    std::map<std::string, std::optional<std::string>> env;
    std::string cwd;  // empty: the test's own
    Stdin stdin_kind = Stdin::Pipe;
    int timeout_seconds = 60;
    // A signal the program gets once `signal_when` (asked every few
    // milliseconds with the program's process id and the standard output so
    // far) says it has reached the state for it: waits for the state, not for
    // a time. Sent once.
    int signal_number = 0;
    std::function<bool(int pid, std::string const& out)> signal_when;
};

struct ProgramResult {
    int status = -1;  // exit code, or 128 + signal number
    bool timed_out = false;
    std::string out;  // with Stdin::Terminal: everything the terminal showed
    std::string err;  // empty with Stdin::Terminal
};

ProgramResult run_program(ProgramRun const& run);

// A fresh directory under the system's temporary directory, removed with all
// its contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// True when the process (or a thread, by its id) is asleep in the kernel
// (waiting for input, a timer, a child), from /proc.
bool process_is_waiting(int pid);

std::string read_file(std::string const& path);
void write_file(std::string const& path, std::string const& bytes);
bool file_exists(std::string const& path);

}  // namespace suite_testing
