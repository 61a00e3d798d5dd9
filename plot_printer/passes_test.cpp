#include "plot_printer/passes.h"

#include <gtest/gtest.h>

namespace striko {
namespace {

TEST(Passes, ScreenMapping)
{
    // 640 x 480 screen, a drawing of 1000 x 500 dots at factor 1.
    Drawing d;
    d.g_xmax = 639;
    d.g_ymax = 479;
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

}  // namespace
}  // namespace striko
