#include "plot_printer/scan.h"

#include "testing/plot_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace striko {
namespace {

ScanPen scan(std::string const& plot, size_t log_limit, int threads)
{
    std::FILE* file = suite_testing::temporary_file_of(plot);
    std::vector<unsigned char> buffer(4096);
    PlotStream stream {file, buffer.data(), buffer.size()};
    CommandLog log(log_limit);
    ScanPen pen;
    pen.lines_kept = true;
    EXPECT_EQ(scan_plot_file(stream, log, pen, threads), Reading::Done);
    std::fclose(file);
    pen.lines.finish();
    return pen;
}

TEST(Scan, BlocksReadWithThreadsReachWhatTheirCommandsReach)
{
    // Some 700 KB of plot points, steps, saved positions and texts, reaching
    // farther as the file goes on, then plot points only:
    // blocks that set the pen before reading it are taken whole by the
    // threads that parse them, the others command by command, and both must
    // leave the pen, the extent and the work of the lines as reading every
    // command in turn does. The pen has no position for the first commands
    // (taking back the position saved then gives it none either).
    std::string plot = "C1\r\n>\r\n<\r\nM0,0\r\n";
    suite_testing::PlotNumbers next(12);
    auto point = [&next, &plot] {
        int const reach = 1 + static_cast<int>(plot.size() / 25);
        return std::to_string(next(2 * reach) - reach) + "," + std::to_string(next(2 * reach) - reach);
    };
    auto step = [&next] { return std::to_string(next(401) - 200) + "," + std::to_string(next(401) - 200); };
    while (plot.size() < 700'000) {
        int const kind = next(100);
        if (kind < 35)
            plot += "D" + point() + "\r\n";
        else if (kind < 50)
            plot += "M" + point() + "\r\n";
        else if (kind < 70)
            plot += "d" + step() + "\r\n";
        else if (kind < 75)
            plot += "m" + step() + "\r\n";
        else if (kind < 80)
            plot += ">\r\n";
        else if (kind < 85)
            plot += "<\r\n";
        else if (kind < 86)
            plot += "H\r\n";
        else if (kind < 88)
            plot += "C" + std::to_string(next(4)) + "\r\n";
        else
            plot += "T" + std::to_string(next(300) - 20) + ",ab \\phi\\c\r\n";
    }
    // Lines that set the pen in every block, the farthest in the last one.
    for (int i = 0; i < 30'000; ++i) {
        int const far = 29'000 + i / 10;
        plot += "D" + std::to_string(i % 2 ? far : -far) + "," + std::to_string(i % 2 ? -far : far) + "\r\n";
    }
    // More than a block of styles alone, which leaves the pen where it
    // was, then steps from there.
    for (int i = 0; i < 70'000; ++i)
        plot += "C" + std::to_string(i % 3) + "\r\n";
    for (int i = 0; i < 100; ++i)
        plot += "d3,-5\r\nm-2,4\r\n";
    plot += "Z\r\nM32767,32767\r\n";
    ScanPen const one = scan(plot, 0, 1);
    for (size_t limit : {size_t {0}, size_t {200'000}}) {
        for (int threads : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "log " << limit << ", threads " << threads);
            ScanPen const many = scan(plot, limit, threads);
            EXPECT_EQ(many.first, one.first);
            EXPECT_EQ(std::vector<int>({many.xmin, many.ymin, many.xmax, many.ymax}),
                std::vector<int>({one.xmin, one.ymin, one.xmax, one.ymax}));
            EXPECT_EQ(std::vector<int>({many.cursor_x, many.cursor_y, many.store_x, many.store_y}),
                std::vector<int>({one.cursor_x, one.cursor_y, one.store_x, one.store_y}));
            // Float sums taken in another order differ in their last bits,
            // on the scale of the largest.
            float largest = 0;
            for (float work : one.lines.work)
                largest = work > largest ? work : largest;
            ASSERT_GT(largest, 1000.0f);
            for (size_t i = 0; i < one.lines.work.size(); ++i)
                ASSERT_NEAR(many.lines.work[i], one.lines.work[i], 1e-4 * largest) << "stretch " << i;
        }
    }
}

}  // namespace
}  // namespace striko
