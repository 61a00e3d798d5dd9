#include "platform/display/lit_tiles.h"

#include "platform/display/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Pixels stepped for each tile looked at: a look reads a tile's eight rows
// in eight loads, about what stepping eight pixels costs, so the looks (on
// the caller's thread) cost a thirty-second of the stepping or less.
constexpr int64_t kStepsPerTile = 256;

// A round of asking: when less than one box in kFewFound of its boxes lies
// in lit tiles, asking costs more than the lines it spares (a box is counted
// in four reads that the caches rarely hold beside a drawing's bands).
constexpr int kRound = 4096;
constexpr int kFewFound = 16;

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
    m_asking = true;
    m_asked = m_found = 0;
    plan_next_look();
}

void LitTiles::plan_next_look()
{
    m_next_look = m_dark.empty() ? INT64_MAX
                                 : std::max(m_least_steps, kStepsPerTile * static_cast<int64_t>(m_dark.size()));
}

// The box lies on the page.
bool LitTiles::in_lit_tiles(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    if (++m_asked == kRound) {
        m_asking = m_found >= kRound / kFewFound;
        m_asked = m_found = 0;
    }
    if (m_sums_stale)
        sum_up();
    if (left >= m_lit_box.left && right <= m_lit_box.right && top >= m_lit_box.top && bottom <= m_lit_box.bottom) {
        ++m_found;
        return true;
    }
    size_t const stride = static_cast<size_t>(m_columns) + 1;
    auto const first_column = static_cast<size_t>(left / kTile);
    auto const end_column = static_cast<size_t>(right / kTile) + 1;
    auto const first_row = static_cast<size_t>(top / kTile);
    auto const end_row = static_cast<size_t>(bottom / kTile) + 1;
    int const dark = m_sums[end_row * stride + end_column] - m_sums[first_row * stride + end_column]
        - m_sums[end_row * stride + first_column] + m_sums[first_row * stride + first_column];
    if (dark != 0)
        return false;
    ++m_found;
    return true;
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
    m_asking = true;
    plan_next_look();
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
    plan_next_look();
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
    find_lit_box();
}

// Row by row, the lit tiles above each tile in its column make a histogram;
// the largest rectangle under it, found with a stack of columns whose
// heights rise, is the largest box ending at that row.
void LitTiles::find_lit_box()
{
    m_lit_box = {};
    std::vector<int> heights(static_cast<size_t>(m_columns), 0);
    std::vector<int> rising;
    int64_t largest = 0;
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            int& height = heights[static_cast<size_t>(column)];
            height = m_lit[static_cast<size_t>(row * m_columns + column)] != 0 ? height + 1 : 0;
        }
        rising.clear();
        for (int column = 0; column <= m_columns; ++column) {
            int const height = column < m_columns ? heights[static_cast<size_t>(column)] : 0;
            while (!rising.empty() && heights[static_cast<size_t>(rising.back())] >= height) {
                int const tallest = heights[static_cast<size_t>(rising.back())];
                rising.pop_back();
                int const first = rising.empty() ? 0 : rising.back() + 1;
                int64_t const area = static_cast<int64_t>(tallest) * (column - first);
                if (area > largest) {
                    largest = area;
                    m_lit_box = {int64_t {first} * kTile, int64_t {row - tallest + 1} * kTile,
                        std::min<int64_t>(int64_t {column} * kTile, m_width) - 1,
                        std::min<int64_t>(int64_t {row + 1} * kTile, m_height) - 1};
                }
            }
            rising.push_back(column);
        }
    }
}

}  // namespace platform
