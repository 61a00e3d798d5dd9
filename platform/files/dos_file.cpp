#include "platform/files/dos_file.h"

#include "platform/files/descriptor_io.h"
#include "platform/files/failure.h"
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

uint16_t dos_error_for(int error)
{
    note_host_failure(error);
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

namespace {

// DOS keeps a read-only attribute; a host file nobody may write stands for it.
bool is_read_only_file(std::string const& name)
{
    struct stat status { };
    bool const read_only = stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (read_only)
        note_failure(Cause::NoPermission);
    return read_only;
}

// Access denied for a name that is no regular file.
uint16_t not_a_regular_file()
{
    note_failure(Cause::NotARegularFile);
    return kDosAccessDenied;
}

// A missing directory on the way is what DOS calls a path not found.
uint16_t open_error(int error)
{
    if (error != ENOENT)
        return dos_error_for(error);
    note_failure(Cause::PathNotFound);
    return kDosPathNotFound;
}

// Both stats are of one file: the same device and inode.
bool same_file(struct stat const& a, struct stat const& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

uint16_t dos_create(std::string const& name, DosHandle& handle)
{
    handle = -1;
    if (is_read_only_file(name))
        return kDosAccessDenied;
    // Never through a symbolic link and never onto a device or a FIFO, which
    // a DOS file of that name could not be: O_NONBLOCK keeps a FIFO without a
    // reader from stopping the open, and the file is cut only once it is
    // known to be a regular one.
    int fd;
    do {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat status { };
        if (errno == ENXIO || (errno == ELOOP && lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)))
            return not_a_regular_file();
        return open_error(errno);
    }
    struct stat status { };
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return not_a_regular_file();
    }
    if (fcntl(fd, F_SETFL, 0) != 0 || ftruncate(fd, 0) != 0) {
        int const error = errno;
        close(fd);
        return dos_error_for(error);
    }
    handle = fd;
    return 0;
}

uint16_t dos_open_for_writing(std::string const& name, DosHandle& handle)
{
    handle = -1;
    if (is_read_only_file(name))
        return kDosAccessDenied;
    int fd;
    do {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return open_error(errno);
    handle = fd;
    return 0;
}

uint16_t dos_cut(DosHandle handle)
{
    struct stat status { };
    if (fstat(handle, &status) != 0)
        return dos_error_for(errno);
    if (!S_ISREG(status.st_mode))
        return 0;
    off_t const position = lseek(handle, 0, SEEK_CUR);
    if (position < 0 || ftruncate(handle, position) != 0)
        return dos_error_for(errno);
    return 0;
}

uint16_t dos_write(DosHandle handle, std::span<uint8_t const> bytes, size_t& count)
{
    count = 0;
    // A pipe or a device may keep the program waiting while the picture is
    // shown (`-o-` into a slow reader): the screen is kept up to date meanwhile.
    struct stat status {};
    bool const may_wait = waiting_attention_fd() >= 0 && fstat(handle, &status) == 0 && !S_ISREG(status.st_mode);
    while (count < bytes.size()) {
        uint8_t const* data = bytes.data() + count;
        size_t const left = bytes.size() - count;
        ssize_t n = may_wait ? write_waiting(handle, data, left) : write(handle, data, left);
        if (n > 0) {
            count += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            note_failure(Cause::DiskFull);
            return 0;
        }
        return dos_error_for(errno);
    }
    return 0;
}

uint16_t dos_close(DosHandle handle)
{
    if (close(handle) != 0 && errno != EINTR)
        return dos_error_for(errno);
    return 0;
}

uint16_t dos_delete(std::string const& name)
{
    if (is_read_only_file(name))
        return kDosAccessDenied;
    if (unlink(name.c_str()) != 0)
        return dos_error_for(errno);
    return 0;
}

uint16_t remove_file(std::string const& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : dos_error_for(errno);
}

uint16_t rename_file(std::string const& from, std::string const& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : dos_error_for(errno);
}

FileKind file_kind(std::string const& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return FileKind::Missing;
    if (S_ISREG(status.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(status.st_mode))
        return FileKind::Directory;
    if (S_ISFIFO(status.st_mode))
        return FileKind::Fifo;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return FileKind::Device;
    return FileKind::Other;
}

std::string link_target(std::string const& path)
{
    // As many links as the host follows in one path.
    constexpr int kMostLinks = 40;
    std::string name = path;
    for (int followed = 0; followed < kMostLinks; ++followed) {
        struct stat status { };
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return name;
        std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        ssize_t const length = ::readlink(name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is relative to the link's own directory.
        std::size_t const slash = name.rfind('/');
        if (!target.empty() && target.front() != '/' && slash != std::string::npos)
            target = name.substr(0, slash + 1) + target;
        name = std::move(target);
    }
    return path;
}

bool same_existing_file(std::string const& path_a, std::string const& path_b)
{
    struct stat a { };
    struct stat b { };
    return ::stat(path_a.c_str(), &a) == 0 && ::stat(path_b.c_str(), &b) == 0 && same_file(a, b);
}

namespace {

bool names_descriptor(std::string const& path, int descriptor)
{
    struct stat open_file { };
    struct stat named { };
    return ::fstat(descriptor, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(open_file, named);
}

}  // namespace

bool is_standard_output(std::string const& path)
{
    return names_descriptor(path, STDOUT_FILENO);
}

bool is_standard_input(std::string const& path)
{
    return names_descriptor(path, STDIN_FILENO);
}

namespace {

// The files an interrupt deletes, copied where a signal handler can read them
// without allocating; the clean-up stays registered and skips the empty
// places. Place 0 is delete_on_interrupt's.
constexpr size_t kLongestPath = 4096;
constexpr int kUnfinishedPlaces = 4;
char g_unfinished_file[kUnfinishedPlaces][kLongestPath + 1];
volatile sig_atomic_t g_unfinished_set[kUnfinishedPlaces] = {};

void delete_unfinished_files(void*)
{
    for (int place = 0; place < kUnfinishedPlaces; ++place) {
        if (g_unfinished_set[place]) {
            g_unfinished_set[place] = 0;
            ::unlink(g_unfinished_file[place]);
        }
    }
}

bool watch_in_place(int place, std::string const& path)
{
    static bool registered = false;
    g_unfinished_set[place] = 0;
    if (path.empty() || path.size() > kLongestPath)
        return false;
    std::memcpy(g_unfinished_file[place], path.c_str(), path.size() + 1);
    if (!registered) {
        add_cleanup({CleanupStage::Files, OnSuspend::Skip, delete_unfinished_files, nullptr, nullptr});
        registered = true;
    }
    g_unfinished_set[place] = 1;
    return true;
}

}  // namespace

void delete_on_interrupt(std::string const& path)
{
    watch_in_place(0, path);
}

int watch_unfinished_file(std::string const& path)
{
    for (int place = 1; place < kUnfinishedPlaces; ++place) {
        if (!g_unfinished_set[place])
            return watch_in_place(place, path) ? place : -1;
    }
    return -1;
}

void forget_unfinished_file(int number)
{
    if (number > 0 && number < kUnfinishedPlaces)
        g_unfinished_set[number] = 0;
}

}  // namespace platform
