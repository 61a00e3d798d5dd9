#pragma once

// Rows of noise for a picture (platform::MonoImage::row, packed bits): noise
// does not compress, so its file is as large as its bitmap, which is what a
// test of a full disk needs. Test code only.

#include <cstdint>
#include <vector>

namespace suite_testing {

class NoiseRows {
public:
    explicit NoiseRows(std::uint32_t width)
        : m_row((width + 7) / 8)
    {
    }
    std::uint8_t const* operator()(std::uint32_t)
    {
        for (auto& byte : m_row) {
            m_state = m_state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(m_state >> 24);
        }
        return m_row.data();
    }

private:
    std::vector<std::uint8_t> m_row;
    std::uint32_t m_state = 12345;
};

}  // namespace suite_testing
