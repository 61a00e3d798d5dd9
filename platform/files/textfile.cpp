/*
 * Moves text between a file and a buffer, one block at a time. On input, get and
 * read_until_control consume the buffer and call refill when it is used up; an end or an error
 * stops further reads until the next open. On output, lines collect in the buffer and flush_buffer
 * empties it when space runs out or at close. A failed write is remembered in m_failed, which
 * later calls report until create starts a new file.
 */
#include "platform/files/textfile.h"

#include "platform/files/descriptor_io.h"
#include "platform/files/dos_file.h"
#include "platform/files/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The buffer already holds the whole text, so m_ended is set: refill then reports the end once the
// bytes are used up.
TextInput::TextInput(std::string bytes)
    : m_buffer(bytes.begin(), bytes.end())
    , m_end(m_buffer.size())
    , m_ended(true)
{
}

TextInput::~TextInput()
{
    close();
}

uint16_t TextInput::open(std::string const& path, std::size_t buffer_size, Access access)
{
    close();
    int fd;
    do {
        fd = ::open(path.c_str(), (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return dos_error_for(errno);
    struct stat status { };
    // Linux lets a directory be opened for reading, and only a later read would fail, so it is
    // refused here.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        note_failure(Cause::IsDirectory);
        return kDosAccessDenied;
    }
    m_fd = fd;
    // At least one byte, because a read into an empty buffer returns 0 and would look like the end
    // of the file.
    m_buffer.assign(std::max<std::size_t>(buffer_size, 1), 0);
    m_pos = m_end = 0;
    m_ended = m_failed = false;
    return 0;
}

bool TextInput::refill()
{
    if (m_ended || m_fd < 0)
        return false;
    for (;;) {
        ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_ended = true;
            m_failed = got < 0;
            if (m_failed)
                note_host_failure(errno);
            return false;
        }
        m_pos = 0;
        m_end = static_cast<std::size_t>(got);
        return true;
    }
}

// Leaves m_failed as it is, so failed() still answers after the file is closed.
void TextInput::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_ended = true;
    m_pos = m_end = 0;
}

TextOutput::TextOutput(std::size_t buffer_size)
    : m_in_memory(true)
    , m_buffer(std::max(buffer_size, kSmallestBuffer))
{
}

TextOutput::~TextOutput()
{
    close(Sync::No);
}

uint16_t TextOutput::create(std::string const& path, std::size_t buffer_size, Creation creation)
{
    close(Sync::No);
    // Write-only: the file is never read back, and a descriptor that could
    // read would keep a pipe's reading end open, so that a reader that has
    // gone would never be noticed.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (creation == Creation::New ? O_EXCL : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EEXIST && creation == Creation::New ? kDosFileExists : dos_error_for(errno);
    m_in_memory = false;
    m_fd = fd;
    m_buffer.assign(std::max(buffer_size, kSmallestBuffer), 0);
    m_used = 0;
    m_failed = false;
    return 0;
}

void TextOutput::take_permissions_of(std::string const& path)
{
    struct stat status;
    // The mask drops the file-type bits; fchmod, unlike open, does not apply the umask.
    if (m_fd >= 0 && ::stat(path.c_str(), &status) == 0)
        (void)::fchmod(m_fd, status.st_mode & 07777);
}

void TextOutput::append(std::string_view bytes)
{
    // With a 64-byte buffer holding 60, ten bytes go in as 4, then a flush, then 6. A buffer
    // filled exactly waits for the next byte or for close.
    while (!bytes.empty()) {
        if (m_used == m_buffer.size())
            flush_buffer();
        std::size_t const part = std::min(bytes.size(), m_buffer.size() - m_used);
        std::memcpy(m_buffer.data() + m_used, bytes.data(), part);
        m_used += part;
        bytes.remove_prefix(part);
    }
}

bool TextOutput::write_line_slowly(std::string_view line)
{
    append(line);
    append("\r\n");
    return !m_failed;
}

void TextOutput::flush_buffer()
{
    std::string_view pending(m_buffer.data(), m_used);
    // Only the count is reset; `pending` still views the bytes, which stay in place until
    // something new is appended.
    m_used = 0;
    if (m_in_memory) {
        m_memory.append(pending);
        return;
    }
    if (m_fd < 0)
        m_failed = true;
    // Once a write has failed the rest is dropped, as a full disk would.
    if (!m_failed && !write_all(m_fd, pending))
        m_failed = true;
}

bool TextOutput::close(Sync sync)
{
    if (m_used > 0)
        flush_buffer();
    if (m_fd >= 0) {
        if (sync == Sync::Yes && !m_failed && ::fsync(m_fd) != 0) {
            note_host_failure(errno);
            m_failed = true;
        }
        // On Linux the descriptor is already released when close reports EINTR, so this is no
        // failure and must not be retried.
        if (::close(m_fd) != 0 && errno != EINTR) {
            note_host_failure(errno);
            m_failed = true;
        }
        m_fd = -1;
    }
    return !m_failed;
}

}  // namespace platform
