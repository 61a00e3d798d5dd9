#pragma once

// Names that DOS and the plot language take in either case: file names and
// the names of escaped glyphs. Only the ASCII letters have two cases here.

#include <cstddef>
#include <string_view>

namespace lettro {

inline bool same_ignoring_case(std::string_view a, std::string_view b)
{
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

}  // namespace lettro
