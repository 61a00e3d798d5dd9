/*
 * Carries out DOS create, write, close and delete with the matching host calls and turns errno
 * into DOS error numbers. A DosHandle is the host descriptor itself, so there is no table to keep
 * in step.
 */
#include "platform/dos_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Several host errors share one DOS number. ENOENT gives file not found here, which fits a
// deletion; dos_create replaces it before calling.
uint16_t dos_error_for(int error)
{
    switch (error) {
    case ENOENT: return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EEXIST: return kDosAccessDenied;
    case EBADF: return kDosInvalidHandle;
    case EXDEV: return kDosNotSameDevice;
    case EIO: return kDosWriteFault;
    default: return kDosGeneralFailure;
    }
}

// DOS keeps a read-only attribute; a host file nobody may write stands for it.
bool is_read_only_file(std::string const& name)
{
    struct stat status { };
    // All three write bits must be clear: 0444 is read-only, 0464 is not. When stat fails the
    // answer is false, and the caller's own open or unlink reports the error.
    return stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

uint16_t dos_create(std::string const& name, DosHandle& handle)
{
    handle = -1;
    if (is_read_only_file(name))
        return kDosAccessDenied;
    int fd;
    do {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        // A missing directory on the way is what DOS calls a path not found.
        return errno == ENOENT ? kDosPathNotFound : dos_error_for(errno);
    handle = fd;
    return 0;
}

uint16_t dos_write(DosHandle handle, std::string_view bytes, size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(handle, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes from earlier rounds stay counted: if 4 of 10 are written before ENOSPC, the call
        // returns 0 with `written` at 4.
        if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            return 0;
        return dos_error_for(errno);
    }
    return 0;
}

uint16_t dos_close(DosHandle handle)
{
    // On Linux the descriptor is already released when close reports EINTR; a second close could
    // hit a descriptor opened since.
    if (close(handle) != 0 && errno != EINTR)
        return dos_error_for(errno);
    return 0;
}

uint16_t dos_delete(std::string const& name)
{
    // unlink asks for write permission on the directory, not on the file, so without this check a
    // read-only file would be deleted.
    if (is_read_only_file(name))
        return kDosAccessDenied;
    if (unlink(name.c_str()) != 0)
        return dos_error_for(errno);
    return 0;
}

}  // namespace platform
