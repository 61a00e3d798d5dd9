#include "platform/printer/printer.h"

#include "platform/console/console.h"
#include "platform/files/descriptor_io.h"
#include "platform/files/dos_file.h"
#include "platform/files/failure.h"
#include "platform/printer/unfinished_job.h"
#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int kPorts = 3;
constexpr size_t kBufferSize = 64 * 1024;
constexpr uint8_t kReady = kPrinterNotBusy | kPrinterSelected;

// How a port is shared between runs: a file, a FIFO or a printer, where the
// bytes of two jobs would mix, is held by one job at a time; a terminal or
// /dev/null is not held.
enum class Sharing { OneJobAtATime, Free };

struct Port {
    int fd = -1;
    bool failed = false;
    Sharing sharing = Sharing::Free;
    bool regular = false;  // a plain file: a job that does not complete is cut off again
    bool job_started = false;  // the first byte has been handed over
    std::vector<uint8_t> held;
};

Port g_ports[kPorts];

bool valid(int port)
{
    return port >= 0 && port < kPorts;
}

// While the printer keeps the program waiting, the screen is kept up to date
// (a resized terminal redrawn).
bool write_all(int fd, uint8_t const* data, size_t size)
{
    while (size > 0) {
        long written = write_waiting(fd, data, size);
        if (written <= 0) {
            note_host_failure(written < 0 ? errno : ENOSPC);
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void send_held(Port& p)
{
    if (!p.held.empty() && !p.failed && !write_all(p.fd, p.held.data(), p.held.size()))
        p.failed = true;
    p.held.clear();
}

std::string variable_of(int port)
{
    return "DOS_LPT" + std::to_string(port + 1);
}

// True when the port's variable names a device or file.
bool is_named(int port)
{
    char const* setting = std::getenv(variable_of(port).c_str());
    return setting != nullptr && *setting != '\0';
}

}  // namespace

PrinterPortName printer_port_name(int port)
{
    if (!valid(port))
        return {};
    std::string variable = variable_of(port);
    std::string device = is_named(port) ? std::getenv(variable.c_str()) : "/dev/lp" + std::to_string(port);
    return {std::move(device), std::move(variable)};
}

namespace {

constexpr std::string_view kWaitingForPort = "Warte auf den Drucker %s: er druckt gerade einen anderen Auftrag"
                                             " (Abbruch mit Strg+C) ...\n";

// "LPT1 = /dev/lp0 (DOS_LPT1)".
std::string port_text(int port)
{
    PrinterPortName const name = printer_port_name(port);
    return "LPT" + std::to_string(port + 1) + " = " + name.device + " (" + name.variable + ")";
}

// Takes the port for the job that begins: waits while another job holds it,
// saying once which port it waits for. An interrupt ends the wait as it ends
// the program. Then notes where a plain file's job begins, to cut it off
// again should the job not complete; only under the lock, which tells that
// no other job is under way. A port that cannot be locked at all (no locks
// on its file system) is printed on unlocked.
void begin_job(int port)
{
    Port& p = g_ports[port];
    p.job_started = true;
    if (p.sharing != Sharing::OneJobAtATime)
        return;
    int result;
    while ((result = ::flock(p.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result != 0 && errno == EWOULDBLOCK) {
        std::string message(kWaitingForPort);
        message.replace(message.find("%s"), 2, port_text(port));
        write_from_handler(message, Channel::Err);
        while ((result = ::flock(p.fd, LOCK_EX)) != 0 && errno == EINTR) { }
    }
    if (result == 0 && p.regular)
        begin_unfinished_job(port, p.fd, link_target(printer_port_name(port).device));
}

}  // namespace

uint8_t printer_initialise(int port)
{
    if (!valid(port))
        return kPrinterTimeOut;
    Port& p = g_ports[port];
    if (p.fd >= 0)
        printer_flush(port);
    p.failed = false;

    bool const named = is_named(port);
    // Non-blocking, so that a FIFO without a reader fails instead of hanging.
    int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (named)
        flags |= O_CREAT;
    int fd = ::open(printer_port_name(port).device.c_str(), flags, 0666);
    if (fd < 0) {
        note_host_failure(errno);
        return kPrinterTimeOut;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    p.fd = fd;
    p.held.reserve(kBufferSize);
    p.job_started = false;
    p.sharing = Sharing::OneJobAtATime;

    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return kReady;
    p.regular = S_ISREG(info.st_mode);
    // A reader of a FIFO that goes away shows up as a failed write: the
    // process service ignores SIGPIPE (platform/process/process.h).
    if (!S_ISCHR(info.st_mode))
        return kReady;
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) != 0) {
        p.sharing = Sharing::Free;
        return kReady;  // a character device that is no printer (a terminal, /dev/null)
    }
    // A printer: reset it where the port can (a USB printer cannot), then
    // read the status afresh; not while another run's job is printing.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::ioctl(fd, LPRESET);
        ::flock(fd, LOCK_UN);
    }
    if (::ioctl(fd, LPGETSTATUS, &status) != 0)
        return kPrinterIoError;
    // Busy reads inverted in the register already; the BIOS also inverts the
    // acknowledge and error lines. Bits 0..2 are unused.
    return static_cast<uint8_t>((status ^ (kPrinterAcknowledge | kPrinterIoError)) & 0xF8);
}

uint8_t printer_print(int port, uint8_t byte)
{
    if (!valid(port) || g_ports[port].fd < 0)
        return kPrinterTimeOut;
    // The printer may keep the program waiting: the screen shows the whole
    // picture first.
    before_waiting();
    Port& p = g_ports[port];
    if (!p.job_started)
        begin_job(port);
    p.held.push_back(byte);
    if (p.held.size() >= kBufferSize)
        send_held(p);
    return p.failed ? kPrinterIoError : kReady;
}

namespace {

// Ends the job and gives the port back. A job that did not complete is cut
// off a plain file again.
bool end_job(Port& p, int port, bool complete)
{
    if (complete)
        send_held(p);
    p.held.clear();
    if (!end_unfinished_job(port, complete && !p.failed))
        p.failed = true;
    if (::close(p.fd) != 0) {
        note_host_failure(errno);
        p.failed = true;
    }
    p.fd = -1;
    p.job_started = false;
    bool ok = !p.failed;
    p.failed = false;
    return ok;
}

}  // namespace

bool printer_flush(int port)
{
    if (!valid(port) || g_ports[port].fd < 0)
        return true;
    return end_job(g_ports[port], port, true);
}

void printer_abandon(int port)
{
    if (valid(port) && g_ports[port].fd >= 0)
        end_job(g_ports[port], port, false);
}

}  // namespace platform
