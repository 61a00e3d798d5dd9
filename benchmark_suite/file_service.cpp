/*
 * Wraps DOS file calls so that a caller never sees an error code: a failure is written to standard
 * error and ends the program by an exception. Text goes through the array assigned to a handle, or
 * straight to the file if there is none. Two tables keyed by handle carry the state between calls,
 * one for buffers and one for names. Creating a file clears old entries for its handle, so a
 * buffer is assigned after the create, and closing removes both entries.
 */
#include "benchmark_suite/file_service.h"

#include <algorithm>
#include <vector>

#include "benchmark_suite/services.h"
#include "platform/files/failure.h"

namespace benchmark {

namespace {

constexpr std::string_view kProgram = "benchmark";
constexpr std::string_view kSeparator = " : ";
constexpr std::string_view kDiskFull = "disk full";
constexpr std::string_view kDosErrorNumber = "MSDOS error # ";

struct Reason {
    uint16_t error;
    std::string_view text;
};

constexpr Reason kReasons[] = {
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid handle"},
    {15, "invalid drive"},
    {16, "current directory"},
    {17, "different device"},
};

// Bookkeeping at the head of an assigned buffer: the fill count, 16 bits,
// little-endian.
constexpr size_t kBufferHead = 2;

// The span borrows the caller's array. The fill count lives in that array, so a copy of the entry
// still sees the current count.
struct BufferedFile {
    File file;
    std::span<char> buffer;
};

std::vector<BufferedFile> g_buffers;

// The pointer leads into g_buffers and is valid only until an entry is added or erased.
BufferedFile* BufferOf(File file)
{
    for (auto& entry : g_buffers) {
        if (entry.file == file)
            return &entry;
    }
    return nullptr;
}

size_t FillCount(std::span<char> buffer)
{
    // The casts keep bytes from 80h up from turning negative where char is signed: 511 is stored
    // as FFh, 01h and read back as 255 + 256.
    return static_cast<unsigned char>(buffer[0]) | static_cast<size_t>(static_cast<unsigned char>(buffer[1])) << 8;
}

void SetFillCount(std::span<char> buffer, size_t count)
{
    buffer[0] = static_cast<char>(count & 0xFF);
    buffer[1] = static_cast<char>(count >> 8);
}

// The names the open files were created by, for the line with the cause.
std::vector<std::pair<File, std::string>> g_names;

std::string NameOf(File file)
{
    for (auto const& [open, name] : g_names) {
        if (open == file)
            return name;
    }
    // A handle without an entry, such as one already closed, gives an empty name.
    return {};
}

// The message on standard error, then the line with the host's cause about
// `file` (the name the call carries, or the one the file was created by).
[[noreturn]] void Fail(std::string_view operation, std::string_view reason, std::string_view name, std::string_view file)
{
    std::string message = std::string(operation) + std::string(kSeparator) + std::string(reason);
    if (!name.empty())
        message += " (" + std::string(name) + ")";
    platform::Console& console = BoundConsole();
    console.write(message, platform::Channel::Err);
    console.write("\n" + platform::failure_line(kProgram, file, platform::last_failure()), platform::Channel::Err);
    Halt(kFileErrorStatus);
}

// For calls that carry a handle: the message itself gets no name in parentheses, and the recorded
// name appears only in the line with the cause.
[[noreturn]] void Fail(std::string_view operation, std::string_view reason, File file)
{
    Fail(operation, reason, {}, NameOf(file));
}

void WriteOut(File file, std::string_view bytes)
{
    size_t written = 0;
    if (uint16_t error
        = platform::dos_write(file, {reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()}, written))
        Fail("Write", FileErrorReason(error), file);
    // A full disk is not an error number here but a short count: 21 bytes asked for and 20 written
    // ends with this message.
    if (written < bytes.size())
        Fail("Write", kDiskFull, file);
}

void Flush(BufferedFile& entry)
{
    size_t const count = FillCount(entry.buffer);
    // Cleared before the write because WriteOut may throw. The text stays in the array, and the
    // saved count still tells how much of it to write.
    SetFillCount(entry.buffer, 0);
    WriteOut(entry.file, std::string_view(entry.buffer.data() + kBufferHead, count));
}

std::string UpToNul(std::string_view text)
{
    // Without a NUL, find returns npos and substr takes the whole text.
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

std::string FileErrorReason(uint16_t error)
{
    for (auto const& reason : kReasons) {
        if (reason.error == error)
            return std::string(reason.text);
    }
    // Numbers outside the table, below 100, are shown with two digits: 1 becomes 01 and 29 stays
    // 29.
    std::string text(kDosErrorNumber);
    text += static_cast<char>('0' + error / 10);
    text += static_cast<char>('0' + error % 10);
    return text;
}

File FileCreate(std::string_view name)
{
    std::string const path = UpToNul(name);
    File file = -1;
    if (uint16_t error = platform::dos_create(path, file))
        Fail("Create", FileErrorReason(error), path, path);
    // A handle number comes back after a close; no buffer or name of an
    // earlier file (gone with a failed run) may stay attached to it.
    std::erase_if(g_buffers, [file](BufferedFile const& entry) { return entry.file == file; });
    std::erase_if(g_names, [file](auto const& entry) { return entry.first == file; });
    // Recorded only after a successful create, so that later failures on the bare handle can name
    // the file.
    g_names.emplace_back(file, path);
    return file;
}

void FileAssignBuffer(File file, std::span<char> buffer)
{
    // Such an array has no room for text. With a capacity of zero the loop in FileWriteString
    // would never get past its first byte.
    if (buffer.size() <= kBufferHead)
        return;
    // The fill count has 16 bits; a larger array is used only that far.
    buffer = buffer.first(std::min(buffer.size(), kBufferHead + 0xFFFF));
    SetFillCount(buffer, 0);
    if (auto* entry = BufferOf(file))
        entry->buffer = buffer;
    else
        g_buffers.push_back({file, buffer});
}

void FileWriteString(File file, std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    BufferedFile* entry = BufferOf(file);
    if (entry == nullptr) {
        WriteOut(file, text);
        return;
    }
    size_t const capacity = entry->buffer.size() - kBufferHead;
    // Text may be split across writes. With 513 bytes the capacity is 511: 25 texts of 20 fill
    // 500, the next adds 11 and triggers a flush, and its last 9 start the buffer anew.
    while (!text.empty()) {
        size_t fill = FillCount(entry->buffer);
        size_t const part = std::min(capacity - fill, text.size());
        std::copy_n(text.data(), part, entry->buffer.data() + kBufferHead + fill);
        fill += part;
        SetFillCount(entry->buffer, fill);
        text.remove_prefix(part);
        // Flushing as soon as the buffer is full leaves at least one free byte for the next pass,
        // so each pass makes progress.
        if (fill == capacity)
            Flush(*entry);
    }
}

void FileClose(File file)
{
    if (BufferedFile* entry = BufferOf(file)) {
        // Copied because the erase invalidates entry. Detaching first also means that a failed
        // flush leaves no reference to the caller's array behind.
        BufferedFile detached = *entry;
        std::erase_if(g_buffers, [file](BufferedFile const& e) { return e.file == file; });
        Flush(detached);
    }
    uint16_t const error = platform::dos_close(file);
    if (error != 0)
        Fail("Close", FileErrorReason(error), file);
    // The name goes last, since Fail above still looks it up when the close does not succeed.
    std::erase_if(g_names, [file](auto const& entry) { return entry.first == file; });
}

void FileErase(std::string_view name)
{
    std::string const path = UpToNul(name);
    uint16_t const error = platform::dos_delete(path);
    if (error != 0 && error != platform::kDosFileNotFound)
        Fail("Erase", FileErrorReason(error), path, path);
}

}  // namespace benchmark
