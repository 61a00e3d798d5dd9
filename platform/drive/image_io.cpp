/*
 * Wraps pread and pwrite, which may move fewer bytes than asked, in loops that carry on until the
 * whole range is done or the host fails. Pointer, size and offset advance together by what each
 * call moved.
 */
#include "platform/drive/image_io.h"

#include <cerrno>
#include <unistd.h>

#include "platform/drive/kill_switch.h"
#include "platform/files/dos_error.h"

namespace platform::fat {

bool read_at(int fd, uint8_t* out, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied for callers that pass errno on.
            if (n == 0)
                errno = EIO;
            return false;
        }
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool write_at(int fd, uint8_t const* in, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t n = pwrite(fd, in, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        in += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    // Counted once however many pwrite rounds it took; a failed call is not counted.
    count_write();
    return true;
}

uint16_t write_error(int host_error)
{
    return host_error == ENOSPC || host_error == EDQUOT || host_error == EFBIG ? kDosDiskFull : kDosWriteFault;
}

}  // namespace platform::fat
