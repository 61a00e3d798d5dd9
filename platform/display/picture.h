#pragma once

// A 1-bit picture as the framebuffer holds it, handed to the encoders that
// show or save it.

#include <cstddef>
#include <cstdint>

namespace platform {

struct PixelView {
    int width = 0;
    int height = 0;
    uint8_t const* pixels = nullptr;  // width * height bytes, row by row from the top; non-zero is lit

    bool lit(int x, int y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
    }
    uint8_t const* row(int y) const { return pixels + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

}  // namespace platform
