#include "platform/drive/dos_drive.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/console/console.h"
#include "platform/drive/fat_volume.h"
#include "platform/process/process.h"

namespace platform {

namespace {

using fat::Entry;
using fat::Name11;

struct Drive {
    std::string path;  // the image, as the variable named it when it was opened
    int fd = -1;
    bool read_only = false;
    std::unique_ptr<fat::Volume> volume;
    std::string last_message;  // not repeated at every retry
};

struct Handle {
    bool open = false;
    int drive = 0;
    fat::OpenFile* file = nullptr;
    Access access = Access::Read;
    uint32_t position = 0;
};

std::array<Drive, 26> g_drives;
std::array<Handle, kMaxDriveHandles> g_handles;
constexpr int kFirstHandle = 5;
Console* g_console = nullptr;
volatile sig_atomic_t g_in_call = 0;

// Marks a drive call under way, so that an end of run from a signal handler
// leaves its half-made changes alone.
struct InCall {
    InCall() { g_in_call = 1; }
    ~InCall() { g_in_call = 0; }
    InCall(InCall const&) = delete;
    InCall& operator=(InCall const&) = delete;
};

std::string variable_name(int drive)
{
    return std::string("DOS_DRIVE_") + static_cast<char>('A' + drive);
}

void report(Drive& drive, int number, std::string const& path, std::string const& fault)
{
    std::string text = variable_name(number) + "=" + path + ": " + fault;
    if (text == drive.last_message)
        return;
    drive.last_message = text;
    (g_console ? *g_console : Console::system()).write(text + "\n", Channel::Err);
}

std::string host_error_text(int error)
{
    switch (error) {
    case ENOENT: return "Datei nicht gefunden";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case EISDIR: return "ist ein Verzeichnis";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    default: return strerror(error);
    }
}

void sync_on_signal(void*)
{
    drive_sync_images();
}

// The end of the run, hooked into the process's exit in this one place. A
// normal exit writes what is held and lets go of the images; the process
// service's clean-up, which also runs on a signal, may only sync (its atexit
// hook was made first, so ours runs before it at a normal exit).
void register_end_of_run()
{
    static bool const registered = [] {
        add_cleanup({CleanupStage::Files, OnSuspend::Skip, sync_on_signal, nullptr, nullptr});
        atexit(drive_end_of_run);
        return true;
    }();
    (void)registered;
}

void close_drive(Drive& drive)
{
    for (auto& handle : g_handles)
        if (handle.open && &g_drives[handle.drive] == &drive)
            handle = {};
    drive.volume.reset();
    if (drive.fd >= 0)
        close(drive.fd);  // gives up the lock
    drive.fd = -1;
    drive.path.clear();
}

// After a failed commit the image holds a journal to be rolled back and the
// changes in memory are lost: the drive is opened afresh on its next use.
uint16_t drop_drive(int number, uint16_t error)
{
    Drive& drive = g_drives[number];
    if (error == kDosWriteFault || error == kDosReadFault)
        report(drive, number, drive.path,
            "Ein- oder Ausgabefehler, die Änderungen seit dem letzten Schließen sind verworfen");
    close_drive(drive);
    return error;
}

// The open drive whose image is the file of `image` (by device and inode), or -1.
int drive_on_same_image(struct stat const& image)
{
    for (size_t other = 0; other < g_drives.size(); ++other) {
        struct stat held { };
        if (g_drives[other].fd >= 0 && fstat(g_drives[other].fd, &held) == 0 && held.st_dev == image.st_dev
            && held.st_ino == image.st_ino)
            return static_cast<int>(other);
    }
    return -1;
}

// Opens, checks and locks the image of a drive if that has not happened yet;
// with `for_writing`, an image open only for reading is tried again for
// writing. 0 or the DOS error.
uint16_t use_drive(int number, bool for_writing)
{
    if (number < 0 || number >= 26)
        return kDosInvalidDrive;
    Drive& drive = g_drives[number];
    if (drive.volume) {
        if (!for_writing || !drive.read_only)
            return 0;
        int fd = open(drive.path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            report(drive, number, drive.path, "darf nur gelesen werden (schreibgeschützt)");
            return kDosWriteProtected;
        }
        flock(drive.fd, LOCK_UN);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            flock(drive.fd, LOCK_EX | LOCK_NB);
            return kDosWriteProtected;
        }
        close(drive.fd);
        drive.fd = fd;
        drive.read_only = false;
        drive.volume->set_writable(fd);
        return 0;
    }
    std::string const variable = variable_name(number);
    char const* value = getenv(variable.c_str());
    if (!value || !*value)
        return kDosInvalidDrive;
    std::string const path = value;
    fat::arm_kill_switch(getenv("DOS_TEST_KILL_AFTER_WRITES"));
    bool read_only = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        read_only = true;
    }
    if (fd < 0) {
        report(drive, number, path, "lässt sich nicht öffnen (" + host_error_text(errno) + ")");
        return kDosDriveNotReady;
    }
    struct stat status { };
    if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
        report(drive, number, path, "ist weder eine Datei noch ein Blockgerät");
        close(fd);
        return kDosInvalidDrive;
    }
    // Two drives on one image would each keep their own FAT and journal and
    // spoil it; the lock cannot tell this from another program holding it.
    if (int const other = drive_on_same_image(status); other >= 0) {
        report(drive, number, path,
            "ist schon Laufwerk " + std::string(1, static_cast<char>('A' + other)) + ": (" + variable_name(other)
                + ")");
        close(fd);
        return kDosSharingViolation;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        report(drive, number, path, "wird schon von einem anderen Programm benutzt (gesperrt)");
        close(fd);
        return kDosSharingViolation;
    }
    std::string const journal = path + "-journal";
    std::string fault = fat::roll_back_journal(fd, journal, read_only);
    if (!fault.empty()) {
        report(drive, number, path, fault);
        close(fd);
        return kDosDriveNotReady;
    }
    off_t size = lseek(fd, 0, SEEK_END);
    fat::Geometry geometry;
    fault = fat::find_volume(fd, size < 0 ? 0 : static_cast<uint64_t>(size), geometry);
    if (!fault.empty()) {
        report(drive, number, path, "ist kein FAT12- oder FAT16-Laufwerk: " + fault);
        close(fd);
        return kDosInvalidDrive;
    }
    auto volume = std::make_unique<fat::Volume>(fd, read_only, journal, geometry);
    if (uint16_t error = volume->load()) {
        report(drive, number, path, "FAT nicht lesbar");
        close(fd);
        return error;
    }
    drive.path = path;
    drive.fd = fd;
    drive.read_only = read_only;
    drive.volume = std::move(volume);
    drive.last_message.clear();
    register_end_of_run();
    if (for_writing && read_only) {
        report(drive, number, path, "darf nur gelesen werden (schreibgeschützt)");
        return kDosWriteProtected;
    }
    return 0;
}

bool is_name_char(unsigned char c)
{
    if (c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// One path component in directory-entry form; false when it is no 8.3 name.
bool to_name11(std::string_view component, Name11& name)
{
    name.fill(' ');
    if (component == "." || component == "..") {
        for (size_t i = 0; i < component.size(); ++i)
            name[i] = '.';
        return true;
    }
    size_t dot = component.find('.');
    std::string_view base = component.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view {} : component.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return false;
    auto put = [&name](std::string_view part, size_t at) {
        for (size_t i = 0; i < part.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(part[i]);
            if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
            if (!is_name_char(c))
                return false;
            name[at + i] = static_cast<char>(c);
        }
        return true;
    };
    return put(base, 0) && put(ext, 8);
}

// "X:\A\B.C" or "X:B.C": the drive number and the names on the way.
uint16_t parse_path(std::string_view path, int& drive, std::vector<Name11>& names)
{
    names.clear();
    if (path.size() < 2 || path[1] != ':')
        return kDosPathNotFound;
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return kDosInvalidDrive;
    drive = letter - 'A';
    std::string_view rest = path.substr(2);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/'))
        rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t end = rest.find_first_of("\\/");
        Name11 name;
        if (!to_name11(rest.substr(0, end), name))
            return kDosPathNotFound;
        names.push_back(name);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
        if (rest.empty())
            return kDosPathNotFound;  // a trailing backslash names no file
    }
    return 0;
}

// What a call that names a file needs: the drive (opened), the directory the
// name lies in and the name itself.
struct Place {
    int drive = 0;
    fat::Volume* volume = nullptr;
    uint32_t dir = 0;
    Name11 name {};
};

uint16_t locate(std::string_view path, bool for_writing, Place& place)
{
    std::vector<Name11> names;
    if (uint16_t error = parse_path(path, place.drive, names))
        return error;
    if (uint16_t error = use_drive(place.drive, for_writing))
        return error;
    if (names.empty())
        return kDosPathNotFound;
    place.volume = g_drives[place.drive].volume.get();
    place.name = names.back();
    if (uint16_t error = place.volume->resolve_dir(names, names.size() - 1, place.dir))
        return error;
    return 0;
}

// `locate`, then the directory entry the path names.
uint16_t locate_entry(std::string_view path, bool for_writing, Place& place, Entry& entry)
{
    if (uint16_t error = locate(path, for_writing, place))
        return error;
    return place.volume->find(place.dir, place.name, entry);
}

void put_name(Entry& entry, Name11 const& name)
{
    memcpy(entry.raw.data(), name.data(), 11);
    if (entry.raw[0] == 0xE5)
        entry.raw[0] = 0x05;  // E5h marks a deleted entry
}

void new_entry(Entry& entry, Name11 const& name, uint8_t attributes)
{
    entry.raw = {};
    put_name(entry, name);
    entry.raw[11] = attributes;
    uint16_t time_word = 0;
    uint16_t date_word = 0;
    fat::dos_now(time_word, date_word);
    entry.raw[22] = static_cast<uint8_t>(time_word);
    entry.raw[23] = static_cast<uint8_t>(time_word >> 8);
    entry.raw[24] = static_cast<uint8_t>(date_word);
    entry.raw[25] = static_cast<uint8_t>(date_word >> 8);
}

int free_handle_slot()
{
    for (int i = 0; i < kMaxDriveHandles; ++i)
        if (!g_handles[i].open)
            return i;
    return -1;
}

Handle* find_handle(DriveHandle handle)
{
    int i = handle - kFirstHandle;
    if (i < 0 || i >= kMaxDriveHandles || !g_handles[i].open)
        return nullptr;
    return &g_handles[i];
}

// The handle of a read, write or truncation of `count` bytes, which a handle
// open only for `refused` may not do.
uint16_t transfer_handle(DriveHandle handle, size_t count, Access refused, Handle*& opened)
{
    opened = find_handle(handle);
    if (!opened)
        return kDosInvalidHandle;
    if (count > kMaxTransfer)
        return kDosInvalidFunction;
    return opened->access == refused ? kDosAccessDenied : 0;
}

fat::Volume& volume_of(Handle const& handle)
{
    return *g_drives[handle.drive].volume;
}

// Ends a call that changed the drive: commits, or on failure drops the drive.
uint16_t finish(int drive, uint16_t error)
{
    if (error)
        return drop_drive(drive, error);
    if (uint16_t commit_error = g_drives[drive].volume->commit())
        return drop_drive(drive, commit_error);
    return 0;
}

// A directory without room for an entry: what it did to make room (a cleared
// cluster added to a subdirectory) is sound and kept.
uint16_t no_entry(int drive, uint16_t error)
{
    if (error != kDosAccessDenied)
        return drop_drive(drive, error);
    uint16_t commit_error = finish(drive, 0);
    return commit_error ? commit_error : error;
}

uint16_t open_handle(Place const& place, Entry const& entry, Access access, DriveHandle& handle)
{
    int slot = free_handle_slot();
    if (slot < 0)
        return kDosTooManyOpenFiles;
    g_handles[slot] = {true, place.drive, place.volume->open_file(entry), access, 0};
    handle = slot + kFirstHandle;
    return 0;
}

// Function 3Dh, for drive_open and drive_open_append.
uint16_t open_existing(std::string_view path, Access access, DriveHandle& handle)
{
    handle = -1;
    if (access != Access::Read && access != Access::Write && access != Access::ReadWrite)
        return kDosInvalidAccessCode;
    Place place;
    Entry entry;
    if (uint16_t error = locate_entry(path, access != Access::Read, place, entry))
        return error;
    if (entry.is_directory() || (access != Access::Read && (entry.attributes() & kAttrReadOnly)))
        return kDosAccessDenied;
    return open_handle(place, entry, access, handle);
}

}  // namespace

uint16_t drive_create(std::string_view path, uint8_t attributes, DriveHandle& handle)
{
    InCall in_call;
    handle = -1;
    if (attributes & (kAttrVolume | kAttrDirectory))
        return kDosAccessDenied;
    Place place;
    if (uint16_t error = locate(path, true, place))
        return error;
    if (free_handle_slot() < 0)
        return kDosTooManyOpenFiles;
    Entry entry;
    uint16_t error = place.volume->find(place.dir, place.name, entry);
    if (error == 0) {
        if (entry.is_directory() || (entry.attributes() & kAttrReadOnly))
            return kDosAccessDenied;
        entry.raw[11] = attributes;
        if ((error = place.volume->write_entry(entry)))
            return drop_drive(place.drive, error);
        open_handle(place, entry, Access::ReadWrite, handle);
        Handle& opened = *find_handle(handle);
        error = place.volume->set_size(*opened.file, 0);
        opened.file->written = true;
    } else if (error == kDosFileNotFound) {
        if ((error = place.volume->free_entry(place.dir, entry)))
            return no_entry(place.drive, error);
        new_entry(entry, place.name, attributes);
        if ((error = place.volume->write_entry(entry)))
            return drop_drive(place.drive, error);
        open_handle(place, entry, Access::ReadWrite, handle);
    } else {
        return error;
    }
    error = finish(place.drive, error);
    if (error)
        handle = -1;
    return error;
}

uint16_t drive_open(std::string_view path, Access access, DriveHandle& handle)
{
    InCall in_call;
    return open_existing(path, access, handle);
}

uint16_t drive_open_append(std::string_view path, DriveHandle& handle)
{
    InCall in_call;
    if (uint16_t error = open_existing(path, Access::Write, handle))
        return error;
    Handle& opened = *find_handle(handle);
    fat::Volume& volume = volume_of(opened);
    fat::OpenFile& file = *opened.file;
    uint32_t start = file.size > 128 ? file.size - 128 : 0;
    uint8_t tail[128];
    size_t count = 0;
    uint16_t error = volume.read(file, start, tail, file.size - start, count);
    void const* mark = error ? nullptr : memchr(tail, 0x1A, count);
    if (!error && mark)
        error = volume.set_size(file, start + static_cast<uint32_t>(static_cast<uint8_t const*>(mark) - tail));
    opened.position = file.size;
    int drive = opened.drive;
    error = finish(drive, error);
    if (error)
        handle = -1;
    return error;
}

uint16_t drive_read(DriveHandle handle, std::span<uint8_t> buffer, size_t& count)
{
    InCall in_call;
    count = 0;
    Handle* opened = nullptr;
    if (uint16_t error = transfer_handle(handle, buffer.size(), Access::Write, opened))
        return error;
    uint16_t error = volume_of(*opened).read(*opened->file, opened->position, buffer.data(), buffer.size(), count);
    opened->position += static_cast<uint32_t>(count);
    return error;
}

uint16_t drive_write(DriveHandle handle, std::span<uint8_t const> bytes, size_t& count)
{
    InCall in_call;
    count = 0;
    Handle* opened = nullptr;
    if (uint16_t error = transfer_handle(handle, bytes.size(), Access::Read, opened))
        return error;
    int drive = opened->drive;
    if (uint16_t error = use_drive(drive, true))
        return error;
    fat::Volume& volume = volume_of(*opened);
    uint16_t error = volume.write(*opened->file, opened->position, bytes.data(), bytes.size(), count);
    opened->position += static_cast<uint32_t>(count);
    if (!error)
        error = volume.commit_if_large();
    return error ? drop_drive(drive, error) : 0;
}

uint16_t drive_seek(DriveHandle handle, int64_t offset, SeekOrigin origin, uint32_t& position)
{
    InCall in_call;
    position = 0;
    Handle* opened = find_handle(handle);
    if (!opened)
        return kDosInvalidHandle;
    int64_t base = origin == SeekOrigin::Start ? 0
        : origin == SeekOrigin::Current        ? opened->position
                                               : opened->file->size;
    int64_t target = base + offset;
    if (target < 0 || target > 0xFFFFFFFF) {
        position = opened->position;
        return kDosSeekError;
    }
    opened->position = static_cast<uint32_t>(target);
    position = opened->position;
    return 0;
}

uint16_t drive_truncate(DriveHandle handle)
{
    InCall in_call;
    Handle* opened = nullptr;
    if (uint16_t error = transfer_handle(handle, 0, Access::Read, opened))
        return error;
    int drive = opened->drive;
    if (uint16_t error = use_drive(drive, true))
        return error;
    uint16_t error = volume_of(*opened).set_size(*opened->file, opened->position);
    if (!error)
        error = volume_of(*opened).commit_if_large();
    return error ? drop_drive(drive, error) : 0;
}

uint16_t drive_file_size(DriveHandle handle, uint32_t& size)
{
    size = 0;
    Handle* opened = find_handle(handle);
    if (!opened)
        return kDosInvalidHandle;
    size = opened->file->size;
    return 0;
}

uint16_t drive_close(DriveHandle handle)
{
    InCall in_call;
    Handle* opened = find_handle(handle);
    if (!opened)
        return kDosInvalidHandle;
    Handle closing = *opened;
    *opened = {};
    fat::Volume& volume = volume_of(closing);
    uint16_t error = 0;
    if (closing.file->entry_dirty || closing.file->written)
        error = volume.commit();
    volume.release_file(closing.file);
    return error ? drop_drive(closing.drive, error) : 0;
}

uint16_t drive_delete(std::string_view path)
{
    InCall in_call;
    Place place;
    Entry entry;
    if (uint16_t error = locate_entry(path, true, place, entry))
        return error;
    if (entry.is_directory() || (entry.attributes() & kAttrReadOnly) || place.volume->find_open(entry))
        return kDosAccessDenied;
    uint16_t error = place.volume->free_chain(entry.first_cluster());
    if (!error)
        error = place.volume->delete_entry(entry, place.dir);
    return finish(place.drive, error);
}

uint16_t drive_rename(std::string_view from, std::string_view to)
{
    InCall in_call;
    int to_drive = 0;
    std::vector<Name11> to_names;
    Place place;
    if (uint16_t error = locate(from, true, place))
        return error;
    if (uint16_t error = parse_path(to, to_drive, to_names))
        return error;
    if (to_drive != place.drive)
        return kDosNotSameDevice;
    if (to_names.empty())
        return kDosPathNotFound;
    fat::Volume& volume = *place.volume;
    Entry entry;
    if (uint16_t error = volume.find(place.dir, place.name, entry))
        return error;
    uint32_t to_dir = 0;
    if (uint16_t error = volume.resolve_dir(to_names, to_names.size() - 1, to_dir))
        return error;
    Entry existing;
    uint16_t error = volume.find(to_dir, to_names.back(), existing);
    if (error == 0)
        return kDosAccessDenied;
    if (error != kDosFileNotFound)
        return error;
    bool const moves = to_dir != place.dir;
    if (moves && (entry.is_directory() || volume.find_open(entry)))
        return kDosAccessDenied;
    Entry renamed = entry;
    put_name(renamed, to_names.back());
    if (moves) {
        if ((error = volume.free_entry(to_dir, renamed)))
            return no_entry(place.drive, error);
        renamed.raw = entry.raw;
        put_name(renamed, to_names.back());
    }
    // The old entry goes with its long name, which no longer fits it.
    error = volume.delete_entry(entry, place.dir);
    if (!error)
        error = volume.write_entry(renamed);
    return finish(place.drive, error);
}

uint16_t drive_get_attributes(std::string_view path, uint8_t& attributes)
{
    InCall in_call;
    attributes = 0;
    Place place;
    Entry entry;
    if (uint16_t error = locate_entry(path, false, place, entry))
        return error;
    attributes = entry.attributes();
    return 0;
}

uint16_t drive_set_attributes(std::string_view path, uint8_t attributes)
{
    InCall in_call;
    if (attributes & (kAttrVolume | kAttrDirectory))
        return kDosAccessDenied;
    Place place;
    Entry entry;
    if (uint16_t error = locate_entry(path, true, place, entry))
        return error;
    entry.raw[11] = static_cast<uint8_t>((entry.raw[11] & kAttrDirectory) | attributes);
    return finish(place.drive, place.volume->write_entry(entry));
}

uint16_t drive_make_directory(std::string_view path)
{
    InCall in_call;
    Place place;
    if (uint16_t error = locate(path, true, place))
        return error;
    Entry entry;
    uint16_t error = place.volume->find(place.dir, place.name, entry);
    if (error == 0)
        return kDosAccessDenied;
    if (error != kDosFileNotFound)
        return error;
    if ((error = place.volume->free_entry(place.dir, entry)))
        return no_entry(place.drive, error);
    new_entry(entry, place.name, kAttrDirectory);
    uint32_t cluster = 0;
    uint16_t time_word = static_cast<uint16_t>(entry.raw[22] | entry.raw[23] << 8);
    uint16_t date_word = static_cast<uint16_t>(entry.raw[24] | entry.raw[25] << 8);
    if ((error = place.volume->new_directory_cluster(place.dir, time_word, date_word, cluster))) {
        // A subdirectory that grew for the entry stays grown: that is no harm.
        finish(place.drive, 0);
        return kDosAccessDenied;
    }
    entry.raw[26] = static_cast<uint8_t>(cluster);
    entry.raw[27] = static_cast<uint8_t>(cluster >> 8);
    return finish(place.drive, place.volume->write_entry(entry));
}

uint16_t drive_space(uint8_t drive, DriveSpace& space)
{
    InCall in_call;
    space = {};
    if (uint16_t error = use_drive(drive, false))
        return error;
    fat::Volume const& volume = *g_drives[drive].volume;
    space.sectors_per_cluster = volume.geometry().sectors_per_cluster;
    space.bytes_per_sector = 512;
    space.total_clusters = volume.geometry().cluster_count;
    space.free_clusters = volume.free_clusters();
    return 0;
}

uint16_t drive_file_layout(std::string_view path, FileLayout& layout)
{
    InCall in_call;
    layout = {};
    Place place;
    Entry entry;
    if (uint16_t error = locate_entry(path, false, place, entry))
        return error;
    if (entry.is_directory())
        return kDosAccessDenied;
    layout.first_cluster = entry.first_cluster();
    layout.size = entry.size();
    if (fat::OpenFile const* file = place.volume->find_open(entry)) {
        layout.first_cluster = file->first_cluster;
        layout.size = file->size;
    }
    return place.volume->chain_layout(layout.first_cluster, layout.clusters, layout.fragments);
}

uint16_t absolute_disk_read(uint8_t drive, uint32_t sector, std::span<uint8_t, kSectorSize> buffer)
{
    InCall in_call;
    if (uint16_t error = use_drive(drive, false))
        return error;
    return g_drives[drive].volume->read_sector(sector, buffer.data());
}

uint16_t absolute_disk_write(uint8_t drive, uint32_t sector, std::span<uint8_t const, kSectorSize> buffer)
{
    InCall in_call;
    if (uint16_t error = use_drive(drive, true))
        return error;
    if (sector != 0)
        return kDosWriteFault;
    Drive& d = g_drives[drive];
    fat::Geometry const& now = d.volume->geometry();
    fat::Geometry given;
    std::string fault = fat::check_boot_sector(buffer.data(), given);
    if (fault.empty()
        && (given.sectors_per_cluster != now.sectors_per_cluster || given.reserved_sectors != now.reserved_sectors
            || given.fat_count != now.fat_count || given.fat_sectors != now.fat_sectors
            || given.root_entries != now.root_entries || given.total_sectors != now.total_sectors))
        fault = "anderer Aufbau als das Dateisystem";
    if (!fault.empty()) {
        report(d, drive, d.path, "Bootsektor nicht geschrieben: " + fault);
        return kDosWriteFault;
    }
    if (uint16_t error = d.volume->write_boot_sector(buffer.data()))
        return drop_drive(drive, error);
    return 0;
}

void set_drive_console(Console& console)
{
    g_console = &console;
}

void drive_end_of_run()
{
    if (g_in_call) {
        drive_sync_images();
        return;
    }
    for (auto& drive : g_drives) {
        if (!drive.volume)
            continue;
        bool const committed = drive.volume->commit() == 0;
        drive.volume->sync_files();
        if (committed)
            drive.volume->remove_journal();
        close_drive(drive);
    }
    for (auto& drive : g_drives)
        drive.last_message.clear();
}

void drive_sync_images()
{
    for (auto const& drive : g_drives)
        if (drive.volume)
            drive.volume->sync_files();
}

}  // namespace platform
