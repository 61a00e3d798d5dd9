#pragma once

// A temporary file holding the given bytes, read from its start: a plot file
// for the reader's tests. Test code only; the caller closes it.

#include <cstdio>
#include <string_view>

namespace suite_testing {

inline std::FILE* temporary_file_of(std::string_view bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

}  // namespace suite_testing
