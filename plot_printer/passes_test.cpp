#include "plot_printer/passes.h"

#include "platform/files/dos_file.h"
#include "plot_printer/pens.h"
#include "plot_printer/parsed_blocks.h"
#include "plot_printer/raster.h"
#include "plot_printer/scan.h"
#include "testing/plot_file.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace striko {
namespace {

TEST(Passes, ScreenMapping)
{
    // 640 x 480 screen, a drawing of 1000 x 500 dots at factor 1.
    Drawing d;
    d.gxmax = 639;
    d.gymax = 479;
    d.xmax1 = 1000;
    d.ymax1 = 500;
    EXPECT_EQ(gxabs(d, 999), 319);
    EXPECT_EQ(gyabs(d, 499), 477);
    EXPECT_EQ(gyrel(d, 10), -9);
    EXPECT_EQ(gyrel(d, -10), 9);
}

TEST(Passes, StatusPanel)
{
    Drawing drawing;
    drawing.xmax1 = 1418;
    drawing.ymax1 = 709;
    Device device;
    device.in_device = "plan.plt";
    device.out_device = "LPT1";
    device.printer = 1;
    device.port = 0;
    Pass pass;
    pass.maxlineno = 15;
    pass.firstline = 0;
    pass.lastline = 14;
    auto lines = panel_lines(drawing, pass, device, 0, 1, 15);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "plan.plt -> LPT1");
    EXPECT_EQ(lines[1].text, "Druckeransteuerung mit Int$17, Port 0");
    EXPECT_EQ(lines[2].text, "Hoehe 5.00 cm; Breite 10.00 cm");
    EXPECT_EQ(lines[3].text, "jeweils 15 Zeilen (gesamt: 15)");
    EXPECT_EQ(lines[4].text, "1. Durchlauf von 1");
    EXPECT_EQ(lines[5].text, "-> Zeilen 1-15");

    // A file output has no port line; the others keep their places.
    device.printer = 0;
    pass.maxlineno = 10;
    pass.firstline = 10;
    pass.lastline = 18;
    lines = panel_lines(drawing, pass, device, 1, 2, 19);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].y, 50);
    EXPECT_EQ(lines[2].text, "jeweils 10 Zeilen (gesamt: 19)");
    EXPECT_EQ(lines[3].text, "2. Durchlauf von 2");
    EXPECT_EQ(lines[4].text, "-> Zeilen 11-19");
    EXPECT_EQ(lines[4].y, 110);
}

// Prints a drawing of 300 x `rows` dots (7 bands for 300) in passes of the
// given number of bands, stepped by up to `threads` threads, the commands
// that the size scan reads kept in a log of the given size, and what the scan
// found of the blocks at hand for the first pass (unless not `noted`).
std::string print_passes(std::string const& plot, size_t log_limit, int bands_per_pass = 2, int threads = 1,
    int rows = 300, bool noted = true)
{
    std::FILE* file = suite_testing::temporary_file_of(plot);
    std::vector<unsigned char> buffer(100);
    PlotStream stream {file, buffer.data(), buffer.size()};
    CommandLog log(log_limit);
    ScanPen scan_pen;
    std::vector<ScannedBlock> scanned;
    EXPECT_EQ(scan_plot_file(stream, log, scan_pen, threads, {}, &scanned), Reading::Done);

    Drawing drawing;
    drawing.xmax1 = 300;
    drawing.ymax1 = static_cast<uint16_t>(rows);
    drawing.ymaxpu = static_cast<int16_t>(rows - 1);
    drawing.gxmax = 639;
    drawing.gymax = 479;
    Pass pass;
    inity(pass);
    EXPECT_GE(take_band_buffers(drawing, pass), bands_per_pass);
    pass.maxlineno = bands_per_pass;
    Pen pen;
    suite_testing::TempDir dir;
    {
        Device device;
        EXPECT_EQ(platform::dos_create(dir.file("out.prn"), device.phandle), 0);
        EXPECT_EQ(run_passes(drawing, pass, pen, device, log, stream, threads, nullptr, noted ? &scanned : nullptr),
            PassesEnd::Printed);
    }
    std::fclose(file);
    return suite_testing::read_file(dir.file("out.prn"));
}

TEST(Passes, TheLogReplaysWhatTheFileHolds)
{
    // Every kind of command the log keeps in each of its forms: steps that
    // fit a byte and steps that do not (also across the 16-bit wrap), styles,
    // texts, the saved position, and lines the passes ignore.
    std::string plot = "H\r\nD299,299\r\nD171,171\r\nD299,44\r\nM-32768,0\r\nM32767,10\r\nM0,0\r\n"
                       "D127,-128\r\nD0,0\r\nD128,129\r\nC3\r\nd-40,90\r\nd127,-128\r\nd-129,128\r\n"
                       "x12,34\r\nm-32,31\r\nd31,-32\r\nD10,10\r\nD-22,41\r\nD10,9\r\nd32,-33\r\n>\r\nT25,A "
                       "\\phi\\B\r\nC129\r\nm300,-2\r\n<\r\nd-299,-1\r\nC0\r\n";
    // Relative dashed lines: a command replayed twice or left out moves all
    // that follows.
    plot += "M0,0\r\nC2\r\n";
    for (int i = 0; i < 40; ++i)
        plot += (i % 2 ? "d7,-" : "d5,") + std::to_string(280 - 3 * i) + "\r\n";
    plot += "Z\r\nD0,299\r\n";
    // In passes of 2 bands and in one of 7 (where a dashed line starts
    // depends on the lines that crossed the pass), with the log full after a
    // few commands, after most of them, and holding them all, stepped by one
    // thread or several (none beyond the bands of a pass).
    for (int bands : {2, 7}) {
        std::string const from_file = print_passes(plot, 0, bands);
        EXPECT_GT(from_file.size(), 7 * 12u);
        for (size_t limit : {size_t {300}, size_t {450}, size_t {1} << 20}) {
            for (int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(testing::Message() << "log " << limit << ", bands " << bands << ", threads " << threads);
                EXPECT_EQ(print_passes(plot, limit, bands, threads), from_file);
            }
        }
    }
}

TEST(Passes, LaterPassesSkipWhatLiesAboveAndBelowThemAsTheLinesWould)
{
    // The file is read in blocks of 128 KB in every pass. One long walk of
    // short lines, styled, with moves, texts and saved positions, from the
    // bottom of the drawing to its top and back, a block covering some 60
    // rows: passes of two bands skip most blocks, and the blocks after a
    // skipped one go on from the pen, style, counter and saved position it
    // left. Then more lines after the end marker than a block holds. The
    // walk's steps are written relative (a block needs the pen from before
    // it) or as plot points (the threads that parse a block can tell what
    // it does to the pen, and the first pass passes it by too): the same
    // drawing.
    auto walk = [](bool points) {
        std::string plot = "M150,0\r\n>\r\n";
        suite_testing::PlotNumbers next(7);
        int x = 150, y = 0;
        int saved_x = x, saved_y = y;
        for (int i = 0; i < 200'000; ++i) {
            int const phase = i % 100'000;
            int const target = (phase < 50'000 ? phase : 100'000 - phase) * 290 / 50'000;
            int dx = next(9) - 4;
            if (x + dx < 0 || x + dx > 290)
                dx = -dx;
            int const dy = (target > y) - (target < y);
            int const kind = next(1000);
            if (kind < 900) {
                std::string const letter = kind < 850 ? "d" : "m";
                if (points)
                    plot += (kind < 850 ? "D" : "M") + std::to_string(x + dx) + "," + std::to_string(y + dy) + "\r\n";
                else
                    plot += letter + std::to_string(dx) + "," + std::to_string(dy) + "\r\n";
                x += dx;
                y += dy;
            } else if (kind < 930) {
                plot += ">\r\n";
                saved_x = x;
                saved_y = y;
            } else if (kind < 931) {
                plot += "C" + std::to_string(next(2) * 128 + 1 + next(3)) + "\r\n";
            } else if (kind < 960 && std::abs(saved_y - y) < 5) {
                plot += "<\r\n";
                x = saved_x;
                y = saved_y;
            } else if (x < 280) {
                int const n = 2 + next(4);
                plot += "T" + std::to_string(n) + ",a b\r\n";
                x += 3 * (7 * n / 10);  // three cells of trunc(0.7 n)
            }
        }
        plot += "Z\r\n";
        for (int i = 0; i < 15'000; ++i)
            plot += "D0,0\r\nD299,299\r\n";
        return plot;
    };
    // A log that holds every command reads no block, so every pass takes
    // every line.
    std::string const every_line = print_passes(walk(false), size_t {64} << 20, 2, 1);
    for (bool points : {false, true}) {
        std::string const plot = walk(points);
        ASSERT_GT(plot.size(), 8 * ParsedBlocks::kBlockBytes);
        // With no log, and with one that holds the first blocks (the scan
        // with threads keeps whole blocks, the one without them single
        // commands).
        for (size_t limit : {size_t {0}, size_t {100'000}, size_t {400'000}}) {
            for (int threads : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << "points " << points << ", log " << limit << ", threads " << threads);
                EXPECT_EQ(print_passes(plot, limit, 2, threads), every_line);
            }
        }
    }
}

TEST(Passes, EveryLineOfABlockTakenWholeIsSteppedOnce)
{
    // Row by row, dashes that no other line covers, a line from a point
    // straight above the end of the one before, and now and then a long
    // styled line, a text and a saved position taken back: in plot points,
    // so that the threads parsing a block find what it does, and every line
    // shows in the dots. Then rows of long texts, more lines in a block than
    // its threads keep for the pass (read command by command). Some 600 KB,
    // each pass of two bands crossing a few blocks.
    std::string plot = "M0,0\r\n";
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x + 1 < 300; x += 3) {
            plot += "M" + std::to_string(x) + "," + std::to_string(y) + "\r\nD" + std::to_string(x + 1) + ","
                + std::to_string(y) + "\r\n";
            if ((x + y) % 97 == 0)
                plot += "C" + std::to_string(1 + (x + y) % 3 + (y % 2) * 128) + "\r\nD" + std::to_string(299 - x) + ","
                    + std::to_string(299 - y) + "\r\nC0\r\n";
            if ((x * 7 + y) % 211 == 0)
                plot += ">\r\nT4,ab\r\n<\r\n";
        }
        plot += "M4,150\r\nD5,150\r\nM5," + std::to_string(y) + "\r\nD8," + std::to_string(y) + "\r\n";
    }
    for (int y = 250; y < 260; ++y) {
        for (int i = 0; i < 60; ++i)
            plot += "M0," + std::to_string(y) + "\r\nT" + std::to_string(2 + i % 5) + "," + std::string(40, 'x') + "\r\n";
    }
    plot += "Z\r\n";
    ASSERT_GT(plot.size(), 4 * ParsedBlocks::kBlockBytes);
    std::string const every_line = print_passes(plot, size_t {64} << 20, 2, 1);
    // Read from the file, and from a log that holds it all: the scan with
    // threads keeps a whole block there as the thread parsing it logged it.
    for (size_t limit : {size_t {0}, size_t {64} << 20}) {
        for (int threads : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "log " << limit << ", threads " << threads);
            EXPECT_EQ(print_passes(plot, limit, 2, threads), every_line);
        }
    }
}

TEST(Passes, ABlockIsPassedByOnlyWhenNoneOfItsLinesCrossesThePass)
{
    // The first block fills exactly 128 KB with lines at the bottom of the
    // drawing; the second begins with a dashed line from where they leave
    // the pen up past the top, and then keeps above the drawing: only that
    // first line, from the pen before its block, crosses the passes.
    std::string plot;
    while (plot.size() < ParsedBlocks::kBlockBytes)
        plot += plot.size() % 16 == 0 ? "D12,10\r\n" : "D99,12\r\n";
    ASSERT_EQ(plot.size(), ParsedBlocks::kBlockBytes);
    plot += "C3\r\nD99,320\r\nC0\r\nM50,310\r\n";
    for (int i = 0; i < 1000; ++i)
        plot += "D60,315\r\nD50,310\r\n";
    // Then more than a block of styles and lines that draw nothing, which
    // leaves the pen where it was, and a dashed walk down from there.
    for (int i = 0; i < 50'000; ++i)
        plot += i % 1000 == 0 ? "C" + std::to_string(1 + i / 1000 % 3) + "\r\n" : "x12,34\r\n";
    for (int i = 0; i < 100; ++i)
        plot += "d-1,-3\r\nd1,0\r\n";
    plot += "Z\r\n";
    std::string const every_line = print_passes(plot, size_t {64} << 20, 2, 1);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        EXPECT_EQ(print_passes(plot, 0, 2, threads), every_line);
    }
}

TEST(Passes, TheFirstPassPassesByTheBlocksTheScanKnowsBesideIt)
{
    // Stretches of at least a block, in plot points, each filled with
    // short lines at the top of the drawing (in the first pass, rows 0 to
    // 95) or at its bottom (beside it); the scan knows what the bottom
    // ones do, and the first pass passes them by, leaving the pen
    // as they would:
    // - a position saved on top, taken back after a bottom stretch that
    //   saves none (the pen goes on from the saved one);
    // - a style set at the bottom, the lines after it on top dashed;
    // - a bottom stretch whose first line comes from the top;
    // - a bottom stretch ending in a text, whose advance the passes count
    //   in dots of their own, then a step from where it leaves the pen.
    std::string plot;
    auto fill = [&plot](bool top, std::string const& last = "") {
        size_t const end = (plot.size() / ParsedBlocks::kBlockBytes + 2) * ParsedBlocks::kBlockBytes;
        for (int i = 0; plot.size() + last.size() + 30 < end; ++i) {
            std::string const y = std::to_string(top ? 290 - i % 40 : 10 + i % 40);
            plot += "M" + std::to_string(i % 250) + "," + y + "\r\nD" + std::to_string(i % 250 + 3) + "," + y + "\r\n";
        }
        // Up to the next block, so that the next line begins it.
        std::string pad = "x";
        while (plot.size() + last.size() + pad.size() + 2 < end)
            pad += "0";
        plot += last + pad + "\r\n";
    };
    fill(true);
    plot += "M50,250\r\n>\r\n";
    fill(false);
    plot += "C3\r\n";
    fill(false);
    plot += "<\r\nd120,0\r\nd0,-40\r\nd-60,40\r\n";
    fill(true);
    plot += "M30,280\r\n";
    fill(true);
    plot += "D100,12\r\n";
    fill(false);
    fill(false, "M10,10\r\nT5,abc\r\n");
    plot += "d0,250\r\nZ\r\n";
    std::string const every_line = print_passes(plot, size_t {64} << 20, 2, 1);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        EXPECT_EQ(print_passes(plot, 0, 2, threads), every_line);
    }
}

TEST(Passes, ALineThatWrapsAroundSixteenBitsReachesTheRowsItWrapsInto)
{
    // In a drawing of 32767 rows, plot y -10 turns into row 32776, which
    // wraps to -32760: the line from there to y 2000 (row 30766) steps 2010
    // rows up from -32760, through the wrap, and sets dots in rows 30767 to
    // 32766, below both its ends; so does one the other way. Their ends lie
    // on both sides of the first row of every pass, which steps them. Whole
    // blocks of such lines among moves, each block in columns of its own,
    // stepped by threads that own bands of their own: the last of eight in
    // the last pass begins below both ends, and must find that the lines
    // reach its rows. (The scan's notes are left out: they hold plot points
    // of the drawing's extent, which -10 is not.)
    std::string plot;
    for (int i = 0; plot.size() < 3 * ParsedBlocks::kBlockBytes; ++i) {
        std::string const x = std::to_string(i / 160);
        plot += i % 200 == 0 ? "M" + x + ",-10\r\nD" + x + ",2000\r\nM" + x + ",1990\r\nD" + x + ",-20\r\n"
                             : "M" + x + ",100\r\n";
    }
    plot += "Z\r\n";
    std::string const one_thread = print_passes(plot, 0, 180, 1, 32767, false);
    EXPECT_NE(one_thread, print_passes("Z\r\n", 0, 180, 1, 32767, false));
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        EXPECT_EQ(print_passes(plot, 0, 180, threads, 32767, false), one_thread);
    }
}

}  // namespace
}  // namespace striko
