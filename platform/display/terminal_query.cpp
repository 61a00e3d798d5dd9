#include "platform/display/terminal_query.h"

#include "platform/files/descriptor_io.h"
#include "platform/process/process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Primary device attributes, the cell size in pixels, then a status report:
// terminals answer in order, so the report's answer ("ESC [ 0 n") ends the
// wait for the others.
constexpr std::string_view kQuery = "\x1B[c\x1B[16t\x1B[5n";

// The numbers of a control sequence "ESC [ <prefix> n ; n ; ... <final>"
// that starts at `at`; false when the bytes there are not one.
bool sequence_numbers(std::string_view bytes, size_t at, char prefix, char final, std::vector<int>& numbers,
    size_t& end)
{
    size_t i = at + 2;
    if (bytes.compare(at, 2, "\x1B[") != 0)
        return false;
    if (prefix != 0) {
        if (i >= bytes.size() || bytes[i] != prefix)
            return false;
        ++i;
    }
    numbers.assign(1, 0);
    for (; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (numbers.back() < 100000)
                numbers.back() = numbers.back() * 10 + (c - '0');
        } else if (c == ';') {
            numbers.push_back(0);
        } else {
            end = i + 1;
            return c == final;
        }
    }
    return false;
}

struct SavedModes {
    int fd = -1;
    termios modes {};
};
SavedModes g_saved;

void put_modes_back(void* context)
{
    auto* saved = static_cast<SavedModes*>(context);
    if (saved->fd >= 0)
        tcsetattr(saved->fd, TCSANOW, &saved->modes);
}

bool answer_complete(std::string_view bytes)
{
    return bytes.find("\x1B[0n") != std::string_view::npos || bytes.find("\x1B[3n") != std::string_view::npos;
}

}  // namespace

TerminalAnswer parse_terminal_answer(std::string_view bytes)
{
    TerminalAnswer answer;
    std::vector<int> numbers;
    for (size_t at = bytes.find('\x1B'); at != std::string_view::npos; at = bytes.find('\x1B', at + 1)) {
        size_t end = at;
        if (sequence_numbers(bytes, at, '?', 'c', numbers, end)) {
            answer.answered = true;
            for (size_t i = 1; i < numbers.size(); ++i)
                answer.sixel = answer.sixel || numbers[i] == 4;
        } else if (sequence_numbers(bytes, at, 0, 't', numbers, end) && numbers.size() == 3 && numbers[0] == 6
            && numbers[1] > 0 && numbers[2] > 0) {
            answer.cell_height = numbers[1];
            answer.cell_width = numbers[2];
        }
    }
    return answer;
}

TerminalAnswer ask_terminal(int fd, int timeout_ms)
{
    if (!isatty(fd))
        return {};
    // A background job that changed the terminal's modes would be stopped.
    pid_t const foreground = tcgetpgrp(fd);
    if (foreground >= 0 && foreground != getpgrp())
        return {};
    // The descriptor may be open for writing only: the terminal is read
    // through a descriptor of its own.
    char const* name = ttyname(fd);
    int io = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (io < 0)
        return {};
    termios modes {};
    if (tcgetattr(io, &modes) != 0) {
        close(io);
        return {};
    }
    g_saved = {io, modes};
    int cleanup = add_cleanup({CleanupStage::Terminal, OnSuspend::Run, put_modes_back, nullptr, &g_saved});
    termios quiet = modes;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    std::string got;
    if (tcsetattr(io, TCSANOW, &quiet) == 0 && write_all(io, kQuery)) {
        using Clock = std::chrono::steady_clock;
        auto const deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!answer_complete(got)) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd input {io, POLLIN, 0};
            int ready = poll(&input, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char buffer[256];
            ssize_t count = read(io, buffer, sizeof buffer);
            if (count <= 0 && !(count < 0 && (errno == EAGAIN || errno == EINTR)))
                break;
            if (count > 0)
                got.append(buffer, static_cast<size_t>(count));
        }
    }
    put_modes_back(&g_saved);
    remove_cleanup(cleanup);
    g_saved.fd = -1;
    close(io);
    return parse_terminal_answer(got);
}

}  // namespace platform
