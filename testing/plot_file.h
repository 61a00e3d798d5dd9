#pragma once

// Plot files for the tests: a temporary file holding given bytes, and the
// numbers a test makes a drawing up from. Test code only.

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace suite_testing {

// A temporary file holding the given bytes, read from its start; the caller
// closes it.
inline std::FILE* temporary_file_of(std::string_view bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// The same numbers in every run from the same seed: each call gives one
// from 0 to range - 1.
class PlotNumbers {
public:
    explicit PlotNumbers(std::uint32_t seed)
        : m_state(seed)
    {
    }
    int operator()(int range)
    {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<int>((m_state >> 8) % static_cast<std::uint32_t>(range));
    }

private:
    std::uint32_t m_state;
};

}  // namespace suite_testing
