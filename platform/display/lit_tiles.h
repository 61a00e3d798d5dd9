#pragma once

// Which 8 x 8 tiles of the framebuffer's page are lit through by lines and
// plots, so that a line that could only light pixels lit already is left
// out. A drawing of many lines soon lights the small screen through and
// through; stepping its lines again would then be all the preview costs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class LitTiles {
public:
    static constexpr int kTile = 8;

    // However few tiles are left to look at, a look waits for this many
    // pixels stepped since the last, as the page must be still for it.
    explicit LitTiles(int64_t least_steps_between_looks = int64_t {1} << 16)
        : m_least_steps(least_steps_between_looks)
    {
    }

    // A dark page of `width` x `height` pixels.
    void reset(int width, int height);

    // Whether a line with these ends (within kLineReach of the page) would
    // light nothing new: no pixel of the page in the box its ends span lies
    // in a tile not found lit through. Otherwise the line is counted towards
    // the next look (refresh). When few lines are found so, as in a drawing
    // that leaves much of the screen dark, the tiles are asked again only
    // once a look has found more of them lit through: false until then for
    // every line on the page.
    bool lights_nothing_new(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        // Every pixel of a line lies in the box its ends span.
        int64_t const left = std::max<int64_t>(std::min(x0, x1), 0);
        int64_t const right = std::min<int64_t>(std::max(x0, x1), m_width - 1);
        int64_t const top = std::max<int64_t>(std::min(y0, y1), 0);
        int64_t const bottom = std::min<int64_t>(std::max(y0, y1), m_height - 1);
        if (left > right || top > bottom)
            return true;  // off the page
        if (m_asking && m_lit_count > 0 && in_lit_tiles(left, top, right, bottom))
            return true;
        m_stepped += std::max(right - left, bottom - top) + 1;
        return false;
    }

    // Whether the pixels stepped since the last look are worth another: the
    // looks cost a small part of the stepping.
    bool look_due() const { return m_stepped >= m_next_look; }

    // Looks again at the tiles not found lit through, if a look is due.
    // `pixels` is the page, one byte a pixel, lit through where kDrawnPixel
    // is set.
    void refresh(uint8_t const* pixels);

    // The pixel at (x, y), on the page, was darkened.
    void darkened(int x, int y);

private:
    bool in_lit_tiles(int64_t left, int64_t top, int64_t right, int64_t bottom);
    bool lit_through(uint8_t const* pixels, int tile) const;
    void plan_next_look();
    void sum_up();
    void find_lit_box();

    int64_t m_least_steps;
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
    // The largest box of tiles lit through, in pixels, ends included (empty
    // when left > right), counted with the sums: most lines of a drawing
    // that lights the screen through lie in it, and it is asked without a
    // read that could miss the caches.
    struct Box {
        int64_t left = 0, top = 0, right = -1, bottom = -1;
    };
    Box m_lit_box;
    bool m_sums_stale = false;
    int64_t m_stepped = 0;  // pixels stepped, at most, since the last look
    int64_t m_next_look = 0;  // m_stepped when the next look is due
    bool m_asking = true;
    int m_asked = 0;  // boxes counted in this round of asking
    int m_found = 0;  // of them, those in tiles lit through
};

}  // namespace platform
