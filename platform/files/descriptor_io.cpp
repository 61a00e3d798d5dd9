#include "platform/files/descriptor_io.h"

#include "platform/files/failure.h"
#include "platform/process/process.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace platform {

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            note_host_failure(written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

long write_waiting(int fd, void const* data, size_t size)
{
    // In pieces that a descriptor which says it is ready takes at once.
    constexpr size_t kPiece = 4096;
    for (;;) {
        int attention = waiting_attention_fd();
        if (attention < 0)
            break;
        pollfd waiting[2] = {{fd, POLLOUT, 0}, {attention, POLLIN, 0}};
        int ready = ::poll(waiting, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        // A resize, or a signal such as the one that resumes a suspended
        // program, which wants the picture back.
        if (ready < 0 || (waiting[1].revents & POLLIN) != 0)
            before_waiting();
        if (ready > 0 && waiting[0].revents != 0) {
            size = size > kPiece ? kPiece : size;
            break;
        }
    }
    for (;;) {
        ssize_t written = ::write(fd, data, size);
        if (!(written < 0 && errno == EINTR))
            return written;
    }
}

}  // namespace platform
