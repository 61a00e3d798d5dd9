#pragma once

// Text as the bytes a DOS write takes. Test code only.

#include <cstdint>
#include <span>
#include <string_view>

namespace suite_testing {

inline std::span<uint8_t const> bytes_of(std::string_view text)
{
    return {reinterpret_cast<uint8_t const*>(text.data()), text.size()};
}

}  // namespace suite_testing
