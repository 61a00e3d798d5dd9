#pragma once

// A 1-bit picture as the framebuffer holds it, handed to the encoders that
// show or save it, and the texts written on it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A pixel's byte: 0 dark; lit by a line or a plot, by a character of text, or
// both. Whoever shows text as characters leaves out the pixels lit by text
// alone; a saved picture shows every lit pixel.
inline constexpr uint8_t kDrawnPixel = 1;
inline constexpr uint8_t kTextPixel = 2;
inline constexpr uint8_t kAnyPixel = kDrawnPixel | kTextPixel;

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

// The pixels [first, end) along an axis of `pixels` that element `element`
// of `elements` stands for when the picture is scaled to `elements` along it:
// at least one. Scaled down, an element is lit when any pixel of its block
// is, so that a line one pixel wide never vanishes.
struct PixelBlock {
    int first;
    int end;
};

inline PixelBlock block_of(int element, int elements, int pixels)
{
    int first = static_cast<int>(static_cast<int64_t>(element) * pixels / elements);
    int end = static_cast<int>(static_cast<int64_t>(element + 1) * pixels / elements);
    return {first, end > first ? end : first + 1};
}

// A text written on the picture: its top left corner in pixels, the size of
// one character cell in pixels, the characters (ASCII from the font; other
// bytes as they came).
struct ScreenText {
    int x = 0;
    int y = 0;
    int cell_width = 8;
    int cell_height = 8;
    std::string text;
};

}  // namespace platform
