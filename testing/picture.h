#pragma once

// A small framebuffer picture for the tests of the encoders that show it:
// pixels lit one by one, one byte each as the framebuffer keeps them.

#include "platform/display/picture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace suite_testing {

struct Picture {
    int width, height;
    std::vector<uint8_t> pixels;

    Picture(int w, int h)
        : width(w)
        , height(h)
        , pixels(static_cast<size_t>(w * h), 0)
    {
    }
    Picture& set(int x, int y, bool on = true)
    {
        pixels[static_cast<size_t>(y * width + x)] = on ? 1 : 0;
        return *this;
    }
    platform::PixelView view() const { return {width, height, pixels.data()}; }
};

}  // namespace suite_testing
