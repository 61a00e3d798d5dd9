/*
 * Fills a buffer through repeated pread calls, which take the offset as an argument and so leave
 * the shared file position alone.
 */
#include "platform/files/file_at.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace platform {

long long read_at(std::FILE* file, uint64_t offset, void* buffer, size_t size)
{
    int const fd = fileno(file);
    size_t done = 0;
    while (done < size) {
        // off_t is signed: a larger offset would turn negative in the cast below.
        if (offset + done > static_cast<uint64_t>(LLONG_MAX))
            return -1;
        ssize_t const got = pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}

}  // namespace platform
