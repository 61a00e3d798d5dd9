#pragma once

// What the workload generators share: a random source that gives the same
// numbers on every machine, numbers and points appended to the plot file and
// the PostScript text, and whole files written at once.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace workload {

// splitmix64: small, fast, and the same everywhere (std::uniform_int_distribution is not).
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
        return z ^ (z >> 31);
    }
    // 0 to limit - 1; limit is positive.
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }
};

inline void append_number(std::string& out, int value)
{
    char digits[16];
    auto const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A plot command line with its point, for example "D12,34\r\n".
inline void append_plot_line(std::string& plot, char command, int x, int y)
{
    plot += command;
    append_number(plot, x);
    plot += ',';
    append_number(plot, y);
    plot += "\r\n";
}

// A point as PostScript takes it, for example "12 34".
inline void append_postscript_point(std::string& postscript, int x, int y)
{
    append_number(postscript, x);
    postscript += ' ';
    append_number(postscript, y);
}

// False when the file cannot be made or not all of it was written.
inline bool write_all(char const* path, std::string const& text)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace workload
