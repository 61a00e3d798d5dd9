#pragma once

// Test support: the dots of a page as a set of (x, y), to compare with the
// dots a test expects. Test code only.

#include <cstdint>
#include <set>
#include <utility>

#include "print_viewer/print_stream.h"

namespace print_viewer_testing {

using Dots = std::set<std::pair<std::uint32_t, std::uint32_t>>;  // (x, y)

// Every dot of the page, looked up one by one over the whole sheet.
inline Dots dots_of(print_viewer::Page const& page)
{
    Dots dots;
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = 0; x < page.width; ++x)
            if (page.dot(x, y))
                dots.insert({x, y});
    return dots;
}

}  // namespace print_viewer_testing
