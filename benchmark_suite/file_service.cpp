#include "benchmark_suite/file_service.h"

#include <algorithm>
#include <vector>

#include "benchmark_suite/services.h"

namespace benchmark {

namespace {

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

struct BufferedFile {
    File file;
    std::span<char> buffer;
};

std::vector<BufferedFile> g_buffers;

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
    return static_cast<unsigned char>(buffer[0]) | static_cast<size_t>(static_cast<unsigned char>(buffer[1])) << 8;
}

void SetFillCount(std::span<char> buffer, size_t count)
{
    buffer[0] = static_cast<char>(count & 0xFF);
    buffer[1] = static_cast<char>(count >> 8);
}

[[noreturn]] void Fail(std::string_view operation, std::string_view reason, std::string_view name = {})
{
    WriteString(operation);
    WriteString(kSeparator);
    WriteString(reason);
    if (!name.empty()) {
        WriteString(" (");
        WriteString(name);
        WriteString(")");
    }
    Halt(kFileErrorStatus);
}

void WriteOut(File file, std::string_view bytes)
{
    size_t written = 0;
    if (uint16_t error
        = platform::dos_write(file, {reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()}, written))
        Fail("Write", FileErrorReason(error));
    if (written < bytes.size())
        Fail("Write", kDiskFull);
}

void Flush(BufferedFile& entry)
{
    size_t const count = FillCount(entry.buffer);
    SetFillCount(entry.buffer, 0);
    WriteOut(entry.file, std::string_view(entry.buffer.data() + kBufferHead, count));
}

std::string UpToNul(std::string_view text)
{
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

std::string FileErrorReason(uint16_t error)
{
    for (auto const& reason : kReasons) {
        if (reason.error == error)
            return std::string(reason.text);
    }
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
        Fail("Create", FileErrorReason(error), path);
    // A handle number comes back after a close; no buffer of an earlier file
    // (gone with a failed run) may stay attached to it.
    std::erase_if(g_buffers, [file](BufferedFile const& entry) { return entry.file == file; });
    return file;
}

void FileAssignBuffer(File file, std::span<char> buffer)
{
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
    while (!text.empty()) {
        size_t fill = FillCount(entry->buffer);
        size_t const part = std::min(capacity - fill, text.size());
        std::copy_n(text.data(), part, entry->buffer.data() + kBufferHead + fill);
        fill += part;
        SetFillCount(entry->buffer, fill);
        text.remove_prefix(part);
        if (fill == capacity)
            Flush(*entry);
    }
}

void FileClose(File file)
{
    if (BufferedFile* entry = BufferOf(file)) {
        BufferedFile detached = *entry;
        std::erase_if(g_buffers, [file](BufferedFile const& e) { return e.file == file; });
        Flush(detached);
    }
    if (uint16_t error = platform::dos_close(file))
        Fail("Close", FileErrorReason(error));
}

void FileErase(std::string_view name)
{
    std::string const path = UpToNul(name);
    uint16_t const error = platform::dos_delete(path);
    if (error != 0 && error != platform::kDosFileNotFound)
        Fail("Erase", FileErrorReason(error), path);
}

}  // namespace benchmark
