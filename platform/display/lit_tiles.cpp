#include "platform/display/lit_tiles.h"

#include "platform/display/picture.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Pixels stepped for each tile looked at: a look reads a tile's eight rows
// in eight loads, about what stepping eight pixels costs, so the looks cost
// an eighth of the stepping or less. However few tiles are left, a look
// waits for a few hundred lines' worth, since the page must be still for it.
constexpr int64_t kStepsPerTile = 64;
constexpr int64_t kLeastSteps = 1 << 16;

}  // namespace

void LitTiles::reset(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_columns = (m_width + kTile - 1) / kTile;
    m_rows = (m_height + kTile - 1) / kTile;
    int const tiles = m_columns * m_rows;
    m_lit.assign(static_cast<size_t>(tiles), 0);
    m_dark.resize(static_cast<size_t>(tiles));
    for (int tile = 0; tile < tiles; ++tile)
        m_dark[static_cast<size_t>(tile)] = tile;
    m_lit_count = 0;
    m_sums_stale = true;
    m_stepped = 0;
}

bool LitTiles::lights_nothing_new(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // Every pixel of a line lies in the box its ends span.
    int64_t const left = std::max<int64_t>(std::min(x0, x1), 0);
    int64_t const right = std::min<int64_t>(std::max(x0, x1), m_width - 1);
    int64_t const top = std::max<int64_t>(std::min(y0, y1), 0);
    int64_t const bottom = std::min<int64_t>(std::max(y0, y1), m_height - 1);
    if (left > right || top > bottom)
        return true;  // off the page
    if (m_lit_count > 0) {
        if (m_sums_stale)
            sum_up();
        size_t const stride = static_cast<size_t>(m_columns) + 1;
        auto const first_column = static_cast<size_t>(left / kTile);
        auto const end_column = static_cast<size_t>(right / kTile) + 1;
        auto const first_row = static_cast<size_t>(top / kTile);
        auto const end_row = static_cast<size_t>(bottom / kTile) + 1;
        int const dark = m_sums[end_row * stride + end_column] - m_sums[first_row * stride + end_column]
            - m_sums[end_row * stride + first_column] + m_sums[first_row * stride + first_column];
        if (dark == 0)
            return true;
    }
    m_stepped += std::max(right - left, bottom - top) + 1;
    return false;
}

bool LitTiles::look_due() const
{
    return !m_dark.empty() && m_stepped >= std::max(kLeastSteps, kStepsPerTile * static_cast<int64_t>(m_dark.size()));
}

void LitTiles::refresh(uint8_t const* pixels)
{
    if (!look_due())
        return;
    m_stepped = 0;
    size_t kept = 0;
    for (int const tile : m_dark) {
        if (lit_through(pixels, tile))
            m_lit[static_cast<size_t>(tile)] = 1;
        else
            m_dark[kept++] = tile;
    }
    if (kept == m_dark.size())
        return;
    m_lit_count += m_dark.size() - kept;
    m_dark.resize(kept);
    m_sums_stale = true;
}

void LitTiles::darkened(int x, int y)
{
    int const tile = y / kTile * m_columns + x / kTile;
    uint8_t& lit = m_lit[static_cast<size_t>(tile)];
    if (lit == 0)
        return;
    lit = 0;
    --m_lit_count;
    m_dark.push_back(tile);
    m_sums_stale = true;
}

bool LitTiles::lit_through(uint8_t const* pixels, int tile) const
{
    int const left = tile % m_columns * kTile;
    int const top = tile / m_columns * kTile;
    int const right = std::min(left + kTile, m_width);
    int const bottom = std::min(top + kTile, m_height);
    auto row_at = [&](int y) { return pixels + static_cast<size_t>(y) * static_cast<size_t>(m_width); };
    if (right - left == kTile) {
        // A row of the tile in one load, the rows ANDed: a byte's bit stays
        // set only where it is set in every row.
        constexpr uint64_t kDrawnBytes = 0x0101'0101'0101'0101 * uint64_t {kDrawnPixel};
        uint64_t all = ~uint64_t {0};
        for (int y = top; y < bottom; ++y) {
            uint64_t row = 0;
            std::memcpy(&row, row_at(y) + left, sizeof row);
            all &= row;
        }
        return (all & kDrawnBytes) == kDrawnBytes;
    }
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if ((row_at(y)[x] & kDrawnPixel) == 0)
                return false;
        }
    }
    return true;
}

void LitTiles::sum_up()
{
    size_t const stride = static_cast<size_t>(m_columns) + 1;
    m_sums.assign(stride * (static_cast<size_t>(m_rows) + 1), 0);
    for (size_t row = 0; row < static_cast<size_t>(m_rows); ++row) {
        int dark_in_row = 0;
        for (size_t column = 0; column < static_cast<size_t>(m_columns); ++column) {
            dark_in_row += m_lit[row * static_cast<size_t>(m_columns) + column] == 0 ? 1 : 0;
            m_sums[(row + 1) * stride + column + 1] = m_sums[row * stride + column + 1] + dark_in_row;
        }
    }
    m_sums_stale = false;
}

}  // namespace platform
