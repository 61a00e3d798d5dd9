/*
 * Serves DOS file calls and sector access on drives kept in FAT12 or FAT16 images, which
 * environment variables name. A call with a path goes through parse_path and use_drive to the
 * volume's directories; on first use, use_drive locks the image, rolls back a leftover journal,
 * checks the layout and loads the volume. A call with a handle goes through find_handle and relies
 * on the volume staying loaded while the handle is open. Changes gather in the volume until a
 * commit, and a failed commit drops the drive with its handles. The state is global and has no
 * thread lock, so calls must not overlap.
 */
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
#include "platform/drive/fat_layout.h"
#include "platform/drive/fat_volume.h"
#include "platform/drive/image_io.h"
#include "platform/drive/kill_switch.h"
#include "platform/files/failure.h"
#include "platform/process/process.h"

namespace platform {

namespace {

using fat::Entry;
using fat::Name11;

// A drive is closed (fd -1, no volume), locked only (fd set, no volume) or in use (both set).
// lock_drive makes the first step, use_drive the second, and close_drive goes back to the start
// from either.
struct Drive {
    std::string path;  // the image, as the variable named it when it was opened
    int fd = -1;  // open and locked; with no volume yet, only held for the lock order
    bool read_only = false;
    std::unique_ptr<fat::Volume> volume;
    std::string last_message;  // not repeated at every retry
};

// `file` comes from the drive's volume, so it may not outlive it: close_drive empties the handles
// of a drive before it destroys the volume. An open handle therefore implies a loaded volume, and
// volume_of dereferences without asking.
struct Handle {
    bool open = false;
    int drive = 0;
    fat::OpenFile* file = nullptr;
    Access access = Access::Read;
    uint32_t position = 0;
};

// The index is the drive letter counted from A, so 2 is C:.
std::array<Drive, 26> g_drives;
std::array<Handle, kMaxDriveHandles> g_handles;
constexpr int kFirstHandle = 5;
// While this is null, messages go to Console::system(); DriveMessages sets it for a scope.
Console* g_console = nullptr;
volatile sig_atomic_t g_in_call = 0;

// Marks a drive call under way, so that an end of run from a signal handler
// leaves its half-made changes alone.
struct InCall {
    // The flag is no counter: an inner InCall would clear it while the outer call still runs.
    // Functions that create one must not call each other, which is why drive_open and
    // drive_open_append share open_existing instead.
    InCall() { g_in_call = 1; }
    ~InCall() { g_in_call = 0; }
    InCall(InCall const&) = delete;
    InCall& operator=(InCall const&) = delete;
};

std::string variable_name(int drive)
{
    return std::string("DOS_DRIVE_") + static_cast<char>('A' + drive);
}

std::string drive_letter(int drive)
{
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// Writes one line to the error channel unless it equals the drive's last one. The whole text is
// compared, so a different fault, or another path in the variable, is reported again. The memory
// is cleared when the drive opens successfully and at the end of the run, not by close_drive; a
// program that retries a failing drive thus gets one line.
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
    return std::string(cause_text(cause_of_host_error(error)));
}

std::string hex2(uint64_t value)
{
    // The mask keeps the value to two digits, which fit the buffer with room to spare.
    char text[8];
    snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value & 0xFF));
    return text;
}

std::string partition_type_text(uint64_t type)
{
    switch (type) {
    case 0x07: return "Typ 07 (HPFS oder NTFS)";
    case 0x0B:
    case 0x0C: return "Typ " + hex2(type) + " (FAT32)";
    default: return "Typ " + hex2(type);
    }
}

// Cases that return at once place the partition number in the sentence themselves or word it
// differently; those that break get it as a prefix at the end. A partition of 0 means the file
// system is not in a partition. For example, SectorSize with value 1024 in partition 1 reads
// "Partition 1: Sektorgröße 1024 statt 512 Bytes".
std::string layout_text(fat::LayoutCheck const& check)
{
    using fat::LayoutFault;
    std::string const value = std::to_string(check.value);
    std::string const number = "Partition " + std::to_string(check.partition);
    std::string text;
    switch (check.fault) {
    case LayoutFault::None: return "";
    case LayoutFault::ShorterThanASector: return "kürzer als ein Sektor";
    case LayoutFault::NoFatPartition:
        return "keine FAT12- oder FAT16-Partition (" + number + ": " + partition_type_text(check.value) + ")";
    case LayoutFault::PartitionEmpty: return number + " beginnt bei Sektor 0 oder ist leer";
    case LayoutFault::PartitionBeyondFile:
        return number + " reicht über das Ende der Datei hinaus (bis Byte " + value + ", die Datei hat "
            + std::to_string(check.other) + ")";
    case LayoutFault::PartitionUnreadable: return number + ": Bootsektor nicht lesbar";
    case LayoutFault::Truncated:
        return "abgeschnitten: das Laufwerk braucht " + value + " Bytes, "
            + (check.partition ? "die Partition hat " : "die Datei hat ") + std::to_string(check.other);
    case LayoutFault::NoSignature: text = "Bootsektor ohne Kennung 55AA"; break;
    case LayoutFault::SectorSize: text = "Sektorgröße " + value + " statt 512 Bytes"; break;
    case LayoutFault::ClusterSize: text = "ungültige Clustergröße (" + value + " Sektoren)"; break;
    case LayoutFault::Fat32: text = "FAT32-Dateisystem, nur FAT12 und FAT16 werden unterstützt"; break;
    case LayoutFault::NoReservedSectors: text = "keine reservierten Sektoren vor der FAT"; break;
    case LayoutFault::FatCount: text = value + " FAT-Kopien (erwartet 1 oder 2)"; break;
    case LayoutFault::NoFatSectors: text = "FAT mit 0 Sektoren"; break;
    case LayoutFault::RootEntries: text = "Stammverzeichnis mit " + value + " Einträgen"; break;
    case LayoutFault::MediaByte: text = "ungültiges Media-Byte " + hex2(check.value); break;
    case LayoutFault::DataBeyondEnd:
        text = "der Datenbereich beginnt hinter dem Ende des Laufwerks (" + value + " Sektoren)";
        break;
    case LayoutFault::Fat32Clusters:
        text = "FAT32-Dateisystem (" + value + " Cluster), nur FAT12 und FAT16 werden unterstützt";
        break;
    case LayoutFault::NoCluster: text = "kein Cluster im Datenbereich"; break;
    case LayoutFault::FatTooSmall: text = "FAT zu klein für " + value + " Cluster"; break;
    }
    return check.partition ? number + ": " + text : text;
}

std::string journal_text(fat::JournalCheck const& check, std::string const& path)
{
    using fat::JournalFault;
    std::string const journal = "Journal " + path;
    switch (check.fault) {
    case JournalFault::None: return "";
    case JournalFault::NotAFile: {
        // The comparison is with the bare type constants, so check.mode must hold the file type
        // bits without the permission bits.
        char const* what = check.mode == S_IFLNK ? "ein symbolischer Link"
            : check.mode == S_IFIFO              ? "eine FIFO"
            : check.mode == S_IFDIR              ? "ein Verzeichnis"
                                                 : "keine gewöhnliche Datei";
        return journal + " ist " + what + ", kein Journal dieses Programms; bitte entfernen";
    }
    case JournalFault::Unreadable: return journal + " nicht lesbar: " + host_error_text(check.host_error);
    case JournalFault::ImageReadOnly:
        return journal + " muss zurückgespielt werden, aber das Abbild ist schreibgeschützt";
    case JournalFault::BeyondImage: return journal + " passt nicht zum Abbild (Sektor hinter dem Ende)";
    case JournalFault::ChangedSince:
        return journal + " passt nicht zum Abbild, das seither verändert wurde; es wird nicht zurückgespielt";
    case JournalFault::RollBackFailed:
        return "Zurückspielen des Journals " + path + " gescheitert: " + host_error_text(check.host_error);
    }
    return "";
}

// Names the damaged path and the fault in one sentence for sound_volume. For a cross-linked
// cluster the second owner may be unknown, and the text then speaks of another file without naming
// it.
std::string damage_text(fat::Damage const& damage, int drive)
{
    using fat::DamageKind;
    std::string const cluster = std::to_string(damage.cluster);
    std::string what;
    switch (damage.kind) {
    case DamageKind::None: return "";
    case DamageKind::StartOutOfRange: what = "Startcluster " + cluster + " liegt außerhalb des Laufwerks"; break;
    case DamageKind::SizeWithoutCluster:
        what = std::to_string(damage.value) + " Bytes, aber kein Startcluster";
        break;
    case DamageKind::DirectoryWithoutCluster: what = "Verzeichnis ohne Startcluster"; break;
    case DamageKind::ChainLeaves:
        what = "die Clusterkette verlässt hinter Cluster " + cluster + " das Laufwerk (FAT-Eintrag "
            + std::to_string(damage.value) + ")";
        break;
    case DamageKind::ChainReachesFree:
        what = "Cluster " + cluster + " der Clusterkette ist als frei markiert";
        break;
    case DamageKind::ChainLoops: what = "die Clusterkette läuft bei Cluster " + cluster + " im Kreis"; break;
    case DamageKind::CrossLinked:
        what = "Cluster " + cluster + " gehört auch zu "
            + (damage.other.empty() ? "einer anderen Datei" : drive_letter(drive) + damage.other);
        break;
    case DamageKind::SizeNotChain:
        what = std::to_string(damage.value) + " Bytes passen nicht zur Clusterkette aus "
            + std::to_string(damage.clusters) + " Clustern";
        break;
    }
    return "Dateisystem beschädigt, es wird nicht verändert: " + drive_letter(drive) + damage.path + ": " + what
        + " (mit fsck.fat prüfen)";
}

// Fits the callback signature of add_cleanup. Nothing is committed here: a signal may arrive while
// the volume's structures are half changed.
void sync_on_signal(void*)
{
    drive_sync_images();
}

// The end of the run, in the process service's stages: a normal exit writes
// what is held and lets go of the images; a signal may only sync.
void register_end_of_run()
{
    // The initializer of a function-local static runs once, so the hooks are registered once
    // however often lock_drive opens an image.
    static bool const registered = [] {
        add_cleanup({CleanupStage::Files, OnSuspend::Skip, sync_on_signal, nullptr, nullptr});
        add_exit_work(drive_end_of_run);
        return true;
    }();
    (void)registered;
}

// Drops the drive without writing anything, so a caller that wants to keep the changes commits
// first. The order matters: handles point into the volume, and the volume works on the descriptor,
// so they go in that sequence. last_message stays, which keeps report quiet when the next attempt
// fails the same way.
void close_drive(Drive& drive)
{
    for (auto& handle : g_handles)
        if (handle.open && &g_drives[handle.drive] == &drive)
            handle = {};
    if (drive.volume)
        drive.volume->let_go();
    drive.volume.reset();
    if (drive.fd >= 0)
        close(drive.fd);  // gives up the lock
    drive.fd = -1;
    drive.path.clear();
}

// After a failed commit the changes in memory are lost: what reached the
// image is rolled back from the journal, and the drive is opened afresh on
// its next use.
uint16_t drop_drive(int number, uint16_t error)
{
    // Reporting comes before close_drive because the message needs drive.path, which close_drive
    // clears. Errors other than the three tested here drop the drive without a message. The error
    // is handed back so that callers can return it directly.
    Drive& drive = g_drives[number];
    if (error == kDosWriteFault || error == kDosReadFault)
        report(drive, number, drive.path,
            "Ein- oder Ausgabefehler, die Änderungen seit dem letzten Schließen sind verworfen");
    else if (error == kDosDiskFull)
        report(drive, number, drive.path,
            "kein Platz mehr auf dem Datenträger des Abbilds, die Änderungen seit dem letzten Schließen sind "
            "verworfen");
    close_drive(drive);
    return error;
}

// The drive other than `number` whose image is the file of `image` (by
// device and inode), or -1.
int drive_on_same_image(struct stat const& image, int number)
{
    for (size_t other = 0; other < g_drives.size(); ++other) {
        struct stat held { };
        if (static_cast<int>(other) != number && g_drives[other].fd >= 0 && fstat(g_drives[other].fd, &held) == 0
            && held.st_dev == image.st_dev && held.st_ino == image.st_ino)
            return static_cast<int>(other);
    }
    return -1;
}

enum class Say { All, OnlyLocked };

// Opens and locks the image named by the drive's variable, if that has not
// happened yet. 0; 15 without a variable or for a file that is no image,
// 21 when it cannot be opened, 32 when it is locked or another drive's.
// With Say::OnlyLocked only a lock held by another program is reported
// and is 32; any other fault is 21.
uint16_t lock_drive(int number, Say say = Say::All)
{
    // An open descriptor counts as done, even if the variable has changed since; the new value is
    // read only after the drive has been closed.
    Drive& drive = g_drives[number];
    if (drive.fd >= 0)
        return 0;
    std::string const variable = variable_name(number);
    char const* value = getenv(variable.c_str());
    if (!value || !*value)
        return kDosInvalidDrive;
    std::string const path = value;
    bool read_only = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Only a refusal of write access leads to a second try for reading. Other errors, such as a
    // missing file, go straight to the message below.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        read_only = true;
    }
    if (fd < 0) {
        if (say == Say::All)
            report(drive, number, path, "lässt sich nicht öffnen (" + host_error_text(errno) + ")");
        return kDosDriveNotReady;
    }
    struct stat status { };
    // Block devices are let in beside regular files, so a real disk or a loop device can serve as
    // a drive.
    if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
        if (say == Say::All)
            report(drive, number, path, "ist weder eine Datei noch ein Blockgerät");
        close(fd);
        return kDosInvalidDrive;
    }
    // Two drives on one image would each keep their own FAT and journal and
    // spoil it; the lock cannot tell this from another program holding it.
    if (int const other = drive_on_same_image(status, number); other >= 0) {
        if (say == Say::All)
            report(drive, number, path, "ist schon Laufwerk " + drive_letter(other) + " (" + variable_name(other) + ")");
        close(fd);
        return say == Say::All ? kDosSharingViolation : kDosDriveNotReady;
    }
    // LOCK_NB makes a held lock an immediate error instead of a wait. This message ignores `say`,
    // since a foreign lock is the one fault that stops calls on other drives too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        report(drive, number, path, "wird schon von einem anderen Programm benutzt (gesperrt)");
        close(fd);
        return kDosSharingViolation;
    }
    // The drive is filled in only after the last check, so the early returns above leave it closed
    // and need to close nothing but the local descriptor.
    drive.path = path;
    drive.fd = fd;
    drive.read_only = read_only;
    register_end_of_run();
    return 0;
}

// Locks every drive below `number` that has an image, so that two runs
// never hold one drive each of a pair. 0, or 32 when one is locked by
// another program.
uint16_t lock_drives_below(int number)
{
    for (int below = 0; below < number; ++below) {
        char const* value = getenv(variable_name(below).c_str());
        if (!value || !*value || g_drives[below].fd >= 0)
            continue;
        // An image that is not there, or is none, is the business of a call
        // on that drive; only another program's lock stops this one.
        uint16_t error = lock_drive(below, Say::OnlyLocked);
        if (error == kDosSharingViolation)
            return error;
    }
    return 0;
}

// An image open only for reading, opened again for writing: 0 or 19.
uint16_t make_writable(int number)
{
    Drive& drive = g_drives[number];
    int fd = open(drive.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report(drive, number, drive.path, "darf nur gelesen werden (schreibgeschützt)");
        return kDosWriteProtected;
    }
    // A flock lock belongs to one opening of the file, so the lock on the old descriptor would
    // block the new one even within this process. It has to be released first, and is asked for
    // again if the new one cannot be locked.
    flock(drive.fd, LOCK_UN);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        flock(drive.fd, LOCK_EX | LOCK_NB);
        return kDosWriteProtected;
    }
    close(drive.fd);
    drive.fd = fd;
    drive.read_only = false;
    // The volume uses the descriptor too and must learn of the new one, as the old one is closed
    // by now.
    drive.volume->set_writable(fd);
    return 0;
}

// Whether a call may use the file system of an open drive: not when it was
// found damaged (31, said once).
uint16_t sound_volume(int number)
{
    Drive& drive = g_drives[number];
    fat::Damage const& damage = drive.volume->damage();
    if (!damage.found())
        return 0;
    report(drive, number, drive.path, damage_text(damage, number));
    return kDosGeneralFailure;
}

// Sectors skips the check for a damaged file system, so that absolute_disk_read still works on
// one; Files makes it.
enum class Use { Sectors, Files };

// Opens, checks and locks the image of a drive if that has not happened yet;
// with `for_writing`, an image open only for reading is tried again for
// writing. 0 or the DOS error.
uint16_t use_drive(int number, bool for_writing, Use use = Use::Files)
{
    if (number < 0 || number >= 26)
        return kDosInvalidDrive;
    Drive& drive = g_drives[number];
    if (drive.volume) {
        if (for_writing && drive.read_only)
            if (uint16_t error = make_writable(number))
                return error;
        return use == Use::Files ? sound_volume(number) : 0;
    }
    fat::arm_kill_switch(getenv("DOS_TEST_KILL_AFTER_WRITES"));
    if (uint16_t error = lock_drives_below(number))
        return error;
    if (uint16_t error = lock_drive(number))
        return error;
    // A copy, because the message and the journal name need the path independently of drive.path,
    // which close_drive clears.
    std::string const path = drive.path;
    auto fail = [&](std::string const& fault, uint16_t error) {
        report(drive, number, path, fault);
        close_drive(drive);
        return error;
    };
    std::string const journal = path + "-journal";
    // A journal is rolled back before the image is looked at: a commit cut
    // short may have left any sector half-changed, the boot sector too.
    if (fat::JournalCheck const check = fat::SectorJournal(journal).recover(drive.fd, drive.read_only); !check.ok())
        return fail(journal_text(check, journal), kDosDriveNotReady);
    // Seeking to the end also gives the size of a block device, for which fstat reports 0. A
    // failed seek counts as size 0.
    off_t size = lseek(drive.fd, 0, SEEK_END);
    fat::Geometry geometry;
    int const fd = drive.fd;
    fat::LayoutCheck const layout = fat::find_volume(
        [fd](uint64_t offset, uint8_t* sector) { return fat::read_at(fd, sector, fat::kSector, offset); },
        size < 0 ? 0 : static_cast<uint64_t>(size), geometry);
    if (!layout.ok())
        return fail("ist kein FAT12- oder FAT16-Laufwerk: " + layout_text(layout), kDosInvalidDrive);
    auto volume = std::make_unique<fat::Volume>(drive.fd, drive.read_only, journal, geometry);
    if (uint16_t error = volume->load())
        return fail("FAT nicht lesbar", error);
    // The drive takes the volume over only once it has loaded. From here on it stays, even if the
    // write asked for is refused below: reading works, and a later write goes through
    // make_writable, which tries to open the image again.
    drive.volume = std::move(volume);
    drive.last_message.clear();
    if (for_writing && drive.read_only) {
        report(drive, number, path, "darf nur gelesen werden (schreibgeschützt)");
        return kDosWriteProtected;
    }
    return use == Use::Files ? sound_volume(number) : 0;
}

// Lower case is not accepted here because to_name11 converts it first. Bytes from 0x80 up pass
// unchanged.
bool is_name_char(unsigned char c)
{
    if (c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of the string, so a zero byte has to be excluded
    // separately.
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

// The last name is not looked up, so this also serves calls that create it; the names before it
// must be directories. The drive is opened before an empty name list is refused, so "X:\" on a
// drive without an image reports the invalid drive, not the path.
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
    fat::put_name(entry.raw.data(), name);
}

// Only the raw bytes are replaced: the slot that free_entry put into `entry` survives, and
// write_entry needs it. Zeroing first leaves start cluster and size at 0, as an empty file
// requires.
void new_entry(Entry& entry, Name11 const& name, uint8_t attributes)
{
    entry.raw = {};
    put_name(entry, name);
    entry.raw[fat::kEntryAttributes] = attributes;
    uint16_t time_word = 0;
    uint16_t date_word = 0;
    fat::dos_now(time_word, date_word);
    entry.set_time_and_date(time_word, date_word);
}

int free_handle_slot()
{
    for (int i = 0; i < kMaxDriveHandles; ++i)
        if (!g_handles[i].open)
            return i;
    return -1;
}

// Handles are slot numbers shifted by kFirstHandle: 7 is slot 2. Smaller numbers, including the -1
// of a failed open, give a negative slot and so null.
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
    // kDosAccessDenied is the answer for a full directory and leaves the drive usable; other
    // errors drop it. The caller gets the access error back unless the commit itself fails.
    if (error != kDosAccessDenied)
        return drop_drive(drive, error);
    uint16_t commit_error = finish(drive, 0);
    return commit_error ? commit_error : error;
}

// Does not test the entry's attributes, so a file just created as read-only can still be written
// through the handle of its creation. Callers that need the test make it before.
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
    // An Access can hold a value outside its enumerators if it was converted from a number, so the
    // three valid ones are tested.
    if (access != Access::Read && access != Access::Write && access != Access::ReadWrite)
        return kDosInvalidAccessCode;
    Place place;
    Entry entry;
    // Asking for write access here makes a write-protected image fail at the open, not at the
    // first write. Directories are refused for reading too.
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
    // Tested before anything is changed: afterwards open_handle cannot run out of slots, so its
    // result needs no check below.
    if (free_handle_slot() < 0)
        return kDosTooManyOpenFiles;
    Entry entry;
    uint16_t error = place.volume->find(place.dir, place.name, entry);
    if (error == 0) {
        if (entry.is_directory() || (entry.attributes() & kAttrReadOnly))
            return kDosAccessDenied;
        entry.raw[fat::kEntryAttributes] = attributes;
        if ((error = place.volume->write_entry(entry)))
            return drop_drive(place.drive, error);
        open_handle(place, entry, Access::ReadWrite, handle);
        // An existing file keeps its directory entry and gets the new attributes; then its size is
        // set to 0 through the open file.
        Handle& opened = *find_handle(handle);
        error = place.volume->set_size(*opened.file, 0);
        // Marks the file so that drive_close commits, even if the program writes nothing through
        // this handle.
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
    // The creation is committed at once. If that fails, the drive has been dropped with the new
    // handle, so the caller must not be given its number.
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

// Looks for an end mark, byte 1Ah, in the last 128 bytes and cuts the file there, so that appended
// text follows the text before the mark. With 300 bytes the search starts at 172, and a mark at
// tail[10] leaves 182 bytes. A shorter file is searched from its start. The first mark in the
// range counts; one further forward goes unnoticed.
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
    // Reads through the volume directly, since the handle is open for writing only and drive_read
    // would refuse it.
    uint16_t error = volume.read(file, start, tail, file.size - start, count);
    void const* mark = error ? nullptr : memchr(tail, 0x1A, count);
    if (!error && mark)
        error = volume.set_size(file, start + static_cast<uint32_t>(static_cast<uint8_t const*>(mark) - tail));
    // Taken after the cut, so the position is the new end of the file.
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
    // The position moves by what was really read, so a short read at the end of the file leaves it
    // at the end.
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
    // The volume is loaded already, so this call checks for damage and write access; it does not
    // reopen the drive, and `opened` stays valid.
    if (uint16_t error = use_drive(drive, true))
        return error;
    fat::Volume& volume = volume_of(*opened);
    uint16_t error = volume.write(*opened->file, opened->position, bytes.data(), bytes.size(), count);
    opened->position += static_cast<uint32_t>(count);
    if (!error)
        error = volume.commit_if_large();
    return error ? drop_drive(drive, error) : 0;
}

// The sum is formed in 64 bits, so it can fall below 0 or exceed 32 bits without wrapping. From
// position 100, an offset of -150 gives -50: the call fails, the position stays 100 and is
// returned as such. A target behind the end of the file is accepted and does not change the file.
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

// The handle's position becomes the size of the file. The count of 0 passes the transfer limit, so
// only the handle and its access are tested.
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
    // Taken from the open file, not from the directory entry, as in drive_file_layout.
    size = opened->file->size;
    return 0;
}

uint16_t drive_close(DriveHandle handle)
{
    InCall in_call;
    Handle* opened = find_handle(handle);
    if (!opened)
        return kDosInvalidHandle;
    // The slot is freed first, from a copy, so the handle is gone whether or not the commit
    // succeeds. The file object must last until release_file, as its flags decide about the
    // commit.
    Handle closing = *opened;
    *opened = {};
    fat::Volume& volume = volume_of(closing);
    // A file that was only read costs no commit. When one is due it covers the volume, not this
    // file alone, and its failure costs the other open files of the drive as well.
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
    // An open file is refused because its handle would go on using clusters that are free for
    // others.
    if (entry.is_directory() || (entry.attributes() & kAttrReadOnly) || place.volume->find_open(entry))
        return kDosAccessDenied;
    // The chain and the entry are changed in memory and committed together; if either step fails,
    // the drive is dropped and neither change is kept.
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
    // The source has been found by now, so a missing source is reported before a missing target
    // directory.
    uint32_t to_dir = 0;
    if (uint16_t error = volume.resolve_dir(to_names, to_names.size() - 1, to_dir))
        return error;
    Entry existing;
    uint16_t error = volume.find(to_dir, to_names.back(), existing);
    // Any existing target refuses the call, the source itself included: renaming A.TXT to a.txt
    // finds the same entry, as names are compared in upper case.
    if (error == 0)
        return kDosAccessDenied;
    if (error != kDosFileNotFound)
        return error;
    bool const moves = to_dir != place.dir;
    // A directory may change its name but not its parent, because its ".." entry holds the
    // parent's start cluster. An open file may be renamed in place but not moved to another slot.
    if (moves && (entry.is_directory() || volume.find_open(entry)))
        return kDosAccessDenied;
    Entry renamed = entry;
    if (moves) {
        // The new slot is found before the old entry is deleted, so a full target directory leaves
        // the source as it was.
        if ((error = volume.free_entry(to_dir, renamed)))
            return no_entry(place.drive, error);
        renamed.raw = entry.raw;  // free_entry gave the slot only
    }
    // Within one directory `renamed` still has the slot of `entry`. The deletion below must
    // therefore come before the write, or it would remove the new name.
    put_name(renamed, to_names.back());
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
    // The directory bit cannot be passed in and is carried over from the entry: setting 01h on a
    // directory with 10h stores 11h. Without that, the directory would turn into a file.
    entry.raw[fat::kEntryAttributes] = static_cast<uint8_t>((entry.attributes() & kAttrDirectory) | attributes);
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
    // The entry's time and date are handed on to the new cluster, so both carry the same stamp.
    // The start cluster goes into the entry before it is written.
    new_entry(entry, place.name, kAttrDirectory);
    uint32_t cluster = 0;
    if ((error = place.volume->new_directory_cluster(place.dir, entry.time(), entry.date(), cluster))) {
        // A subdirectory that grew for the entry stays grown: that is no harm.
        finish(place.drive, 0);
        return kDosAccessDenied;
    }
    entry.set_first_cluster(cluster);
    return finish(place.drive, place.volume->write_entry(entry));
}

uint16_t drive_space(uint8_t drive, DriveSpace& space)
{
    InCall in_call;
    space = {};
    // use_drive tests the drive number before the array is indexed; a damaged file system is
    // refused here as well.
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
    // While a file is open, its start cluster and size are kept in the OpenFile, and the directory
    // entry may lag behind until a commit, so the open file's values take precedence.
    if (fat::OpenFile const* file = place.volume->find_open(entry)) {
        layout.first_cluster = file->first_cluster;
        layout.size = file->size;
    }
    return place.volume->chain_layout(layout.first_cluster, layout.clusters, layout.fragments);
}

uint16_t absolute_disk_read(uint8_t drive, uint32_t sector, std::span<uint8_t, kSectorSize> buffer)
{
    InCall in_call;
    if (uint16_t error = use_drive(drive, false, Use::Sectors))
        return error;
    return g_drives[drive].volume->read_sector(sector, buffer.data());
}

// Accepts sector 0 alone, and only a boot sector that describes the layout already in use: the
// loaded volume works from its geometry, and other values would no longer match the FAT and
// directories on the image. Harmless differences that leave the layout alone go through.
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
    std::string fault = layout_text(fat::parse_boot_sector(buffer.data(), given));
    if (fault.empty() && !given.same_layout(now))
        fault = "anderer Aufbau als das Dateisystem";
    if (!fault.empty()) {
        report(d, drive, d.path, "Bootsektor nicht geschrieben: " + fault);
        return kDosWriteFault;
    }
    if (uint16_t error = d.volume->write_boot_sector(buffer.data()))
        return drop_drive(drive, error);
    return 0;
}

// Redirects drive messages for the lifetime of the object. The previous console is remembered, so
// objects can be nested if they are destroyed in reverse order; the console must outlive the
// object.
DriveMessages::DriveMessages(Console& console)
    : m_before(g_console)
{
    g_console = &console;
}

DriveMessages::~DriveMessages()
{
    g_console = m_before;
}

void drive_end_of_run()
{
    // The run ended in the middle of a drive call, so the volume may be half changed. Committing
    // would make that permanent; what was committed before is synced and the rest is left.
    if (g_in_call) {
        drive_sync_images();
        return;
    }
    for (size_t number = 0; number < g_drives.size(); ++number) {
        Drive& drive = g_drives[number];
        if (drive.volume) {
            uint16_t const error = drive.volume->commit();
            // Follows the commit so that the sectors just written are synced too. It runs even
            // after a failed commit.
            drive.volume->sync_files();
            if (error) {
                // drop_drive reports the loss and closes the drive itself, so close_drive below is
                // skipped.
                drop_drive(static_cast<int>(number), error);
                continue;
            }
        }
        close_drive(drive);
    }
    // Comes after the loop, since drop_drive may have set a message in it. A further run in the
    // same process then reports its faults anew.
    for (auto& drive : g_drives)
        drive.last_message.clear();
}

// Touches only drives with a loaded volume and leaves handles and pending changes as they are. As
// it is also reached from a signal, it must do nothing that is unsafe there, such as allocating
// memory or writing messages.
void drive_sync_images()
{
    for (auto const& drive : g_drives)
        if (drive.volume)
            drive.volume->sync_files();
}

}  // namespace platform
