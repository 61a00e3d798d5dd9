#include "platform/printer/unfinished_job.h"

#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kPorts = 3;
constexpr size_t kLongestPath = 4096;
constexpr char kRecordSuffix[] = "-job";

// Per port, for the clean-up in a signal handler: the file's descriptor (-1:
// no job), its length before the job, and the record's path (empty: none).
volatile sig_atomic_t g_fd[kPorts] = {-1, -1, -1};
off_t g_length_before[kPorts] = {};
char g_record[kPorts][kLongestPath + sizeof kRecordSuffix];

void cut_off(int port)
{
    // Best effort, with no one to tell (a signal handler, the way out); a
    // (void) cast does not quiet the fortified C library's unused-result warning.
    [[maybe_unused]] int const cut = ::ftruncate(g_fd[port], g_length_before[port]);
}

void remove_record(int port)
{
    if (g_record[port][0] != '\0')
        ::unlink(g_record[port]);
    g_record[port][0] = '\0';
}

void cut_unfinished_jobs(void*)
{
    for (int port = 0; port < kPorts; ++port) {
        if (g_fd[port] < 0)
            continue;
        cut_off(port);
        remove_record(port);
        g_fd[port] = -1;
    }
}

// A record that a killed job left: the file goes back to the length it names
// (never longer than it is).
void roll_back_killed_job(int fd, std::string const& record)
{
    int const in = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return;
    char text[32] = {};
    ssize_t const got = ::read(in, text, sizeof text - 1);
    ::close(in);
    char* end = nullptr;
    errno = 0;
    long long const length = got > 0 ? std::strtoll(text, &end, 10) : -1;
    struct stat info { };
    if (length >= 0 && errno == 0 && end != text && *end == '\n' && ::fstat(fd, &info) == 0 && length <= info.st_size)
        [[maybe_unused]] int const cut = ::ftruncate(fd, static_cast<off_t>(length));
    ::unlink(record.c_str());
}

void write_record(int port, std::string const& record)
{
    g_record[port][0] = '\0';
    if (record.size() >= sizeof g_record[port])
        return;
    int const out = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return;  // a directory where nothing can be made: no record
    std::string const text = std::to_string(g_length_before[port]) + "\n";
    bool const written = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(out);
    if (!written) {
        ::unlink(record.c_str());
        return;
    }
    std::memcpy(g_record[port], record.c_str(), record.size() + 1);
}

}  // namespace

void begin_unfinished_job(int port, int fd, std::string const& file)
{
    if (port < 0 || port >= kPorts)
        return;
    std::string const record = file + kRecordSuffix;
    roll_back_killed_job(fd, record);
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return;
    static bool registered = false;
    if (!registered) {
        add_cleanup({CleanupStage::Files, OnSuspend::Skip, cut_unfinished_jobs, nullptr, nullptr});
        registered = true;
    }
    g_length_before[port] = info.st_size;
    write_record(port, record);
    g_fd[port] = fd;
}

bool end_unfinished_job(int port, bool complete)
{
    if (port < 0 || port >= kPorts || g_fd[port] < 0)
        return true;
    bool cut = true;
    if (!complete)
        cut = ::ftruncate(g_fd[port], g_length_before[port]) == 0;
    g_fd[port] = -1;
    remove_record(port);
    return cut;
}

}  // namespace platform
