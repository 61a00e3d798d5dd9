#include "platform/printer/printer.h"

#include "platform/process/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int kPorts = 3;
constexpr size_t kBufferSize = 64 * 1024;
constexpr uint8_t kReady = kPrinterNotBusy | kPrinterSelected;

struct Port {
    int fd = -1;
    bool failed = false;
    std::vector<uint8_t> held;
};

Port g_ports[kPorts];

bool valid(int port)
{
    return port >= 0 && port < kPorts;
}

// While the printer keeps the program waiting, the screen is kept up to date
// (a resized terminal redrawn): the bytes go out in pieces that a device
// which says it is ready takes at once.
bool write_all(int fd, uint8_t const* data, size_t size)
{
    constexpr size_t kPiece = 4096;
    while (size > 0) {
        int attention = waiting_attention_fd();
        if (attention >= 0) {
            pollfd waiting[2] = {{fd, POLLOUT, 0}, {attention, POLLIN, 0}};
            int ready = ::poll(waiting, 2, -1);
            if (ready < 0 && errno != EINTR)
                return false;
            // A resize, or a signal such as the one that resumes a suspended
            // program, which wants the picture back.
            if (ready < 0 || (waiting[1].revents & POLLIN) != 0)
                before_waiting();
            if (ready <= 0 || waiting[0].revents == 0)
                continue;
        }
        ssize_t written = ::write(fd, data, attention >= 0 && size > kPiece ? kPiece : size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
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
    if (fd < 0)
        return kPrinterTimeOut;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    p.fd = fd;
    p.held.reserve(kBufferSize);

    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return kReady;
    // A reader of a FIFO that goes away shows up as a failed write: the
    // process service ignores SIGPIPE (platform/process/process.h).
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        return kReady;
    if (!S_ISCHR(info.st_mode))
        return kReady;
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) != 0)
        return kReady;  // a character device that is no printer (a terminal, /dev/null)
    // A printer: reset it where the port can (a USB printer cannot), then
    // read the status afresh.
    ::ioctl(fd, LPRESET);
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
    p.held.push_back(byte);
    if (p.held.size() >= kBufferSize)
        send_held(p);
    return p.failed ? kPrinterIoError : kReady;
}

bool printer_flush(int port)
{
    if (!valid(port) || g_ports[port].fd < 0)
        return true;
    Port& p = g_ports[port];
    send_held(p);
    if (::close(p.fd) != 0)
        p.failed = true;
    p.fd = -1;
    bool ok = !p.failed;
    p.failed = false;
    return ok;
}

}  // namespace platform
