// The plot reader gives the same commands, numbers and texts whatever the
// size of its read buffer, so a line split across two reads is read as one.
// Every line it stores fits its 210 characters. Read in blocks parsed by
// threads, the file gives the same commands that have an effect, up to the
// end marker.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "plot_printer/parsed_blocks.h"
#include "plot_printer/reader.h"

namespace {

struct Command {
    char cmd;
    std::int16_t xval, yval;
    std::string line;
    std::string text;
    bool operator==(Command const&) const = default;
};

std::vector<Command> read_all(std::uint8_t const* data, std::size_t size, std::size_t capacity)
{
    std::vector<Command> commands;
    // fmemopen cannot open an empty buffer for reading.
    std::uint8_t const none = 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(size ? data : &none), size ? size : 1, "rb");
    std::vector<unsigned char> buffer(capacity);
    striko::PlotStream stream;
    stream.file = file;
    stream.buffer = buffer.data();
    stream.capacity = capacity;
    for (;;) {
        Command c {};
        char const* text = striko::getcmd(stream, c.cmd, c.xval, c.yval);
        if (std::strlen(stream.cmdstr) > striko::kLineMax)
            std::abort();
        if (text == nullptr) {
            if (c.cmd != 'Z')
                std::abort();
            break;
        }
        c.line = stream.cmdstr;
        c.text = text;
        commands.push_back(c);
        if (c.cmd == 'Z')
            break;
    }
    std::fclose(file);
    return commands;
}

// The commands that have an effect on a pass, up to the end marker, as the
// passes take them (the values each uses).
std::vector<Command> effective(std::vector<Command> const& commands)
{
    std::vector<Command> kept;
    for (Command const& c : commands) {
        if (c.cmd == 'Z')
            break;
        if (std::strchr("HMDmdCT><", c.cmd) == nullptr)
            continue;
        Command k {c.cmd, 0, 0, "", ""};
        if (std::strchr("MDmdCT", c.cmd) != nullptr)
            k.xval = c.xval;
        if (std::strchr("MDmd", c.cmd) != nullptr)
            k.yval = c.yval;
        if (c.cmd == 'T')
            k.text = c.text;
        kept.push_back(k);
    }
    return kept;
}

// The blocks are read at offsets by several threads, which takes a file
// with a descriptor: one in memory.
std::FILE* file_of(std::uint8_t const* data, std::size_t size)
{
    int const fd = memfd_create("plot", 0);
    if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)))
        std::abort();
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        std::abort();
    return file;
}

std::vector<Command> read_in_blocks(std::uint8_t const* data, std::size_t size, std::size_t block_bytes)
{
    std::FILE* file = file_of(data, size);
    std::vector<unsigned char> buffer(64);
    striko::PlotStream stream;
    stream.file = file;
    stream.buffer = buffer.data();
    stream.capacity = buffer.size();
    std::vector<Command> commands;
    {
        striko::ParsedBlocks blocks(stream, 0, 2, block_bytes);
        for (;;) {
            Command c {};
            char const* text = blocks.next(c.cmd, c.xval, c.yval);
            if (c.cmd == 'Z')
                break;
            c.text = text;
            commands.push_back(c);
        }
    }
    std::fclose(file);
    return effective(commands);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the small buffer's size.
    std::size_t const small = 1 + data[0] % 16;
    std::vector<Command> const whole = read_all(data + 1, size - 1, 65536);
    if (read_all(data + 1, size - 1, small) != whole)
        std::abort();
    if (size - 1 > 0 && read_in_blocks(data + 1, size - 1, small) != effective(whole))
        std::abort();
    return 0;
}
