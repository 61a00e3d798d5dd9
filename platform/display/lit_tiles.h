#pragma once

// Which 8 x 8 tiles of the framebuffer's page are lit through by lines and
// plots, so that a line that could only light pixels lit already is left
// out. A drawing of many lines soon lights the small screen through and
// through; stepping its lines again would then be all the preview costs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class LitTiles {
public:
    static constexpr int kTile = 8;

    // A dark page of `width` x `height` pixels.
    void reset(int width, int height);

    // Whether a line with these ends (within kLineReach of the page) would
    // light nothing new: no pixel of the page in the box its ends span lies
    // in a tile not found lit through. Otherwise the line is counted towards
    // the next look (refresh).
    bool lights_nothing_new(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

    // Whether the pixels stepped since the last look are worth another: the
    // looks cost a small part of the stepping.
    bool look_due() const;

    // Looks again at the tiles not found lit through, if a look is due.
    // `pixels` is the page, one byte a pixel, lit through where kDrawnPixel
    // is set.
    void refresh(uint8_t const* pixels);

    // The pixel at (x, y), on the page, was darkened.
    void darkened(int x, int y);

private:
    bool lit_through(uint8_t const* pixels, int tile) const;
    void sum_up();

    int m_width = 0;
    int m_height = 0;
    int m_columns = 0;  // tiles a row
    int m_rows = 0;
    std::vector<uint8_t> m_lit;  // a tile's flag: lit through
    std::vector<int> m_dark;  // the tiles not found lit through
    size_t m_lit_count = 0;
    // The dark tiles above and left of each tile corner, (m_rows + 1) x
    // (m_columns + 1), so that a box is counted in four reads; stale after
    // a change until the next count.
    std::vector<int> m_sums;
    bool m_sums_stale = false;
    int64_t m_stepped = 0;  // pixels stepped, at most, since the last look
};

}  // namespace platform
