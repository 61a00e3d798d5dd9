#include "plot_printer/passes.h"

#include "plot_printer/output.h"
#include "plot_printer/raster.h"

#include <gtest/gtest.h>

namespace striko {
namespace {

TEST(Passes, ScreenMapping)
{
    // 640 x 480 screen, a drawing of 1000 x 500 dots at factor 1.
    g_xmax = 639;
    g_ymax = 479;
    xmax1 = 1000;
    ymax1 = 500;
    size_factor = 1.0f;
    EXPECT_EQ(gxabs(999), 319);
    EXPECT_EQ(gyabs(499), 477);
    EXPECT_EQ(gyrel(10), -9);
    EXPECT_EQ(gyrel(-10), 9);
}

TEST(Passes, StatusPanel)
{
    PassSetup setup {nullptr, nullptr, "plan.plt", "LPT1", 0, 0, 0, 0};
    xmax1 = 1418;
    ymax1 = 709;
    printer = 1;
    port = 0;
    maxlineno = 15;
    firstline = 0;
    lastline = 14;
    auto lines = panel_lines(setup, 0, 1, 15);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "plan.plt -> LPT1");
    EXPECT_EQ(lines[1].text, "Druckeransteuerung mit Int$17, Port 0");
    EXPECT_EQ(lines[2].text, "Hoehe 5.00 cm; Breite 10.00 cm");
    EXPECT_EQ(lines[3].text, "jeweils 15 Zeilen (gesamt: 15)");
    EXPECT_EQ(lines[4].text, "1. Durchlauf von 1");
    EXPECT_EQ(lines[5].text, "-> Zeilen 1-15");

    // A file output has no port line; the others keep their places.
    printer = 0;
    maxlineno = 10;
    firstline = 10;
    lastline = 18;
    lines = panel_lines(setup, 1, 2, 19);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].y, 50);
    EXPECT_EQ(lines[2].text, "jeweils 10 Zeilen (gesamt: 19)");
    EXPECT_EQ(lines[3].text, "2. Durchlauf von 2");
    EXPECT_EQ(lines[4].text, "-> Zeilen 11-19");
    EXPECT_EQ(lines[4].y, 110);
}

}  // namespace
}  // namespace striko
