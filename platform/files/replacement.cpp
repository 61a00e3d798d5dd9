#include "platform/files/replacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "<directory>/<base>.<pid>[-<count>].tmp", the base shortened where the name
// would be longer than a directory entry may be.
std::string temporary_name(std::string const& name, int count)
{
    std::size_t const slash = name.rfind('/');
    std::string const directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Appended piece by piece: GCC 12 warns wrongly of an overlap on "." + a
    // temporary string.
    std::string suffix = ".";
    suffix += std::to_string(::getpid());
    if (count > 0) {
        suffix += '-';
        suffix += std::to_string(count);
    }
    suffix += ".tmp";
    if (base.size() + suffix.size() > NAME_MAX)
        base.resize(NAME_MAX - suffix.size());
    return directory + base + suffix;
}

int create_temporary(std::string const& name, std::string& temporary)
{
    constexpr int kAttempts = 100;
    for (int count = 0; count < kAttempts; ++count) {
        temporary = temporary_name(name, count);
        int fd;
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void forget(Replacement& file)
{
    forget_unfinished_file(file.watch);
    file.watch = -1;
    file.temporary.clear();
}

}  // namespace

uint16_t create_replacement(std::string const& name, Replacement& file)
{
    file = {};
    std::string const target = link_target(name);
    FileKind const kind = file_kind(target);
    // Missing only when nothing has the name: a link that cannot be followed
    // (a loop) is not replaced by a file.
    struct stat status { };
    bool const nothing_there = kind == FileKind::Missing && ::lstat(target.c_str(), &status) != 0 && errno == ENOENT;
    if (kind == FileKind::Regular || nothing_there) {
        // Only a file that may be written may be replaced: the same errors
        // as writing it in place.
        if (kind == FileKind::Regular) {
            DosHandle probe = -1;
            if (uint16_t const error = dos_open_for_writing(target, probe))
                return error;
            dos_close(probe);
        }
        int const fd = create_temporary(target, file.temporary);
        if (fd >= 0) {
            file.handle = fd;
            file.name = target;
            file.watch = watch_unfinished_file(file.temporary);
            return 0;
        }
        file.temporary.clear();
    }
    file.name = name;
    return dos_open_for_writing(name, file.handle);
}

uint16_t complete_replacement(Replacement& file)
{
    if (file.handle < 0)
        return kDosInvalidHandle;
    uint16_t error = 0;
    if (!file.temporary.empty() && ::fsync(file.handle) != 0)
        error = dos_error_for(errno);
    if (uint16_t const closed = dos_close(file.handle); error == 0)
        error = closed;
    file.handle = -1;
    if (file.temporary.empty())
        return error;
    if (error == 0)
        error = rename_file(file.temporary, file.name);
    if (error != 0)
        ::unlink(file.temporary.c_str());
    forget(file);
    return error;
}

void discard_replacement(Replacement& file)
{
    if (file.handle >= 0)
        dos_close(file.handle);
    file.handle = -1;
    if (file.temporary.empty())
        return;
    ::unlink(file.temporary.c_str());
    forget(file);
}

}  // namespace platform
