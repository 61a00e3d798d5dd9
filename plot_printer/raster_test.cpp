/*
 * Checks the line rasterizer by drawing into real band buffers and reading the dots back as a set
 * of (column, row) pairs. Small cases spell out the expected dots by hand: rounding, the excluded
 * end point and clipping to the rows of a pass. A randomized case then replays one list of moves
 * and lines through the plain reference stepper and through prlineto, and expects equal dots and
 * style counters. The remaining cases check the arithmetic underneath, the 16.16 slope and the
 * mapping of plot units to dots.
 */
#include "plot_printer/raster.h"
#include "plot_printer/raster_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace striko {
namespace {

TEST(Raster, Ymask)
{
    Pass pass;
    inity(pass);
    for (int r = 0; r < 48; ++r) {
        SCOPED_TRACE(r);
        // Even and odd rows lie in separate halves of a buffer, so two neighbouring rows share a
        // bit and the pattern repeats every 16 rows: rows 16 and 17 both give 0x80, one byte
        // further on.
        EXPECT_EQ(pass.ymask[r], 0x80 >> ((r % 16) / 2));
    }
}

TEST(Raster, LinesSetTheFloorOfTheMinorCoordinate)
{
    struct Case {
        int x0, y0, x1, y1;
        Dots expected;
    };
    // The first case has the slope 3 * 65536 / 10 = 19660, so column 3 is at 58980, still row 0,
    // and column 4 at 78640, row 1. Going up, the floor drops a row at once: column 1 is at 9.7,
    // row 9. The end point never appears in the expected dots.
    Case const cases[] = {
        {0, 0, 10, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}}},
        {0, 10, 10, 7, {{0, 10}, {1, 9}, {2, 9}, {3, 9}, {4, 8}, {5, 8}, {6, 8}, {7, 7}, {8, 7}, {9, 7}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}}, {3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}}},
        {5, 5, 5, 5, {{5, 5}}},  // a zero-length line is one step
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        Bands bands(20, 0, 0);
        bands.moveto(c.x0, c.y0);
        EXPECT_EQ(bands.lineto(c.x1, c.y1), 0);
        EXPECT_EQ(bands.dots(), c.expected);
        EXPECT_EQ(bands.pen.cursor_x, c.x1);
        EXPECT_EQ(bands.pen.cursor_y, c.y1);
    }
}

TEST(Raster, ClippingToThePass)
{
    Bands bands(10, 1, 2);  // rows 48..143
    // Only the first point is inside; the others are one past the last row, the first row, the
    // last column and column 0.
    for (auto [x, y] : {std::pair {3, 143}, {3, 144}, {3, 47}, {10, 50}, {-1, 50}})
        pset(bands.drawing, bands.pass, x, y);
    EXPECT_EQ(bands.dots(), (Dots {{3, 143}}));

    // Both ends below the pass: skipped, the pen moves, the style does not.
    bands.pen.color = 1;
    bands.moveto(0, 150);
    EXPECT_EQ(bands.lineto(9, 200), -1);
    EXPECT_EQ(bands.pen.colcount, 0);
    EXPECT_EQ(bands.pen.cursor_y, 200);

    // From above the pass to below it: stepped in full, stored in the pass.
    bands.pen.color = 0;
    bands.moveto(5, 0);
    EXPECT_EQ(bands.lineto(5, 200), 0);
    Dots column;
    for (int y = 48; y <= 143; ++y)
        column.insert({5, y});
    // The dot left by the first check is still in the same buffers.
    column.insert({3, 143});
    EXPECT_EQ(bands.dots(), column);
}

TEST(Raster, FastStepperMatchesThePlainOne)
{
    std::mt19937 random(1234);
    int16_t const styles[] = {0, 0, 1, 3, 128, 129, 133, 250, -5, -255};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        int width = 1 + static_cast<int>(random() % 150);
        int first = static_cast<int>(random() % 4);
        int last = first + static_cast<int>(random() % 3);
        struct Op {
            int16_t x, y, style;
        };
        // The list is made before either stepper runs, so that both replay identical input.
        std::vector<Op> ops;
        for (int i = 0; i < 40; ++i) {
            auto coordinate = [&](int span) {
                if (random() % 20 == 0)  // now and then near the 16-bit edge, where coordinates wrap
                    return static_cast<int16_t>(random() % 2 ? 32767 - random() % 50 : -32768 + random() % 50);
                // From a quarter of the span below zero up to three quarters above it: for 300,
                // -75 to 224.
                return static_cast<int16_t>(static_cast<int>(random() % static_cast<unsigned>(span)) - span / 4);
            };
            // Or on the last column or row of the pass or the drawing, or just past it.
            auto edge = [&](int last_in) { return static_cast<int16_t>(last_in + static_cast<int>(random() % 4) - 1); };
            int16_t style = styles[random() % std::size(styles)];
            if (!ops.empty() && random() % 2 == 0) {
                // A short step in any direction, as in lettering.
                auto step = [&](int16_t from) { return static_cast<int16_t>(from + static_cast<int>(random() % 41) - 20); };
                ops.push_back({step(ops.back().x), step(ops.back().y), style});
            } else if (random() % 4 == 0) {
                // Columns width - 2 to width + 1, or -3 to 0, so both sides of each border are
                // hit.
                int16_t const x = random() % 2 ? edge(width - 1) : edge(0) - 2;
                int16_t const y = random() % 2 ? edge(48 * (last + 1) - 1) : static_cast<int16_t>(edge(48 * first) - 2);
                ops.push_back({x, y, style});
            } else {
                ops.push_back({coordinate(width * 2), coordinate(300), style});
            }
        }
        // Starting counters near the wrap of the 16-bit style counter too.
        int16_t start_count = static_cast<int16_t>(round % 3 == 0 ? 32760 : 0);
        Dots results[2];
        int16_t counts[2];
        for (int fast = 0; fast < 2; ++fast) {
            Bands bands(width, first, last);
            bands.pen.colcount = start_count;
            for (size_t i = 0; i < ops.size(); ++i) {
                // The first entry is a move, which sets the style before any line; the up to six
                // lines that follow are chained, each starting where the last one ended.
                if (i % 7 == 0) {
                    bands.pen.color = ops[i].style;
                    bands.moveto(ops[i].x, ops[i].y);
                } else if (fast) {
                    bands.lineto(ops[i].x, ops[i].y);
                } else {
                    reference_lineto(bands, ops[i].x, ops[i].y);
                }
            }
            results[fast] = bands.dots();
            counts[fast] = bands.pen.colcount;
        }
        EXPECT_EQ(results[1], results[0]);
        // A counter that went wrong on the last line would leave no trace in the dots.
        EXPECT_EQ(counts[1], counts[0]);
    }
}

TEST(Raster, SlopeWithoutDivisionIsTheQuotient)
{
    for (uint32_t n = 1; n <= 1024; ++n) {
        // minor equal to n is included: the slope is then exactly 65536, one whole dot a step.
        for (uint32_t minor = 0; minor <= n; ++minor) {
            ASSERT_EQ(step_size(minor, n), minor * 65536u / n) << minor << "/" << n;
        }
    }
    EXPECT_EQ(step_size(32767, 32768), 65534u);
}

TEST(Raster, MappingTruncatesTowardZero)
{
    Drawing drawing;
    drawing.size_factor = 1.4173229f;
    EXPECT_EQ(prxabs(drawing, 999), 1415);
    // The product is about -1415.9; a floor would give -1416.
    EXPECT_EQ(prxabs(drawing, -999), -1415);
    EXPECT_EQ(pryrel(drawing, 10), -14);
    drawing.size_factor = 1000.0f;
    EXPECT_EQ(prxabs(drawing, 999), 32767);  // kept within 16 bits
    drawing.size_factor = 1.0f;  // the natural size takes a shorter way to the same values
    EXPECT_EQ(prxabs(drawing, -999), -999);
    EXPECT_EQ(prxabs(drawing, 40000), 32767);
    EXPECT_EQ(pryabs(drawing, -40000), -32768);
    EXPECT_EQ(pryrel(drawing, 10), -10);
    // Negating -32768 gives 32768, which wraps back to -32768 in 16 bits.
    EXPECT_EQ(pryrel(drawing, -32768), -32768);
}

}  // namespace
}  // namespace striko
