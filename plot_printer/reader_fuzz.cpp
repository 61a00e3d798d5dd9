// The plot reader gives the same commands, numbers and texts whatever the
// size of its read buffer, so a line split across two reads is read as one.
// Every line it stores fits its 210 characters.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the small buffer's size.
    std::size_t const small = 1 + data[0] % 16;
    if (read_all(data + 1, size - 1, small) != read_all(data + 1, size - 1, 65536))
        std::abort();
    return 0;
}
