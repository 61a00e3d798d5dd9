// Any byte stream decodes to a page within the viewer's limits, or to an
// error at a place inside the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "print_viewer/print_stream.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const stream(reinterpret_cast<char const*>(data), size);
    auto const decoded = print_viewer::decode_print_stream(stream);
    if (decoded.error) {
        if (decoded.error->offset >= size)
            std::abort();
        return 0;
    }
    auto const& page = decoded.page;
    if (page.width > print_viewer::kMaxPageWidth || page.height > print_viewer::kMaxPageHeight
        || page.rows.size() > page.height)
        std::abort();
    for (auto const& row : page.rows) {
        if (row.size() * 8 > page.width + 7)
            std::abort();
    }
    return 0;
}
