/*
 * Runs the graphics calls against displays chosen through DOS_DISPLAY and checks results, pen and
 * pixels. The graphics state outlives a single test, so the tests that enter graphics finish with
 * closegraph. The failing cases need real files in a temporary directory, because the result
 * depends on whether the driver file exists.
 */
#include "platform/graphics.h"

#include "platform/screen.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

TEST(Graphics, DetectsTheBuiltInMode)
{
    EXPECT_GT(registerfarbgidriver(kEgaVgaDriver), 0);
    suite_testing::ScopedEnv display("DOS_DISPLAY", "none");
    // The mode starts at -1 so that the later comparison with getgraphmode shows initgraph has
    // written it.
    int driver = kDetect, mode = -1;
    initgraph(&driver, &mode, "c:\\gx\\");
    EXPECT_EQ(graphresult(), kGraphicsOk);
    EXPECT_EQ(driver, kVgaDriver);
    EXPECT_EQ(getgraphmode(), mode);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    EXPECT_TRUE(screen_in_graphics());
    restorecrtmode();
    EXPECT_FALSE(screen_in_graphics());

    // Leaving graphics kept the state initialised, so the refusal is for the mode and not for a
    // missing initgraph.
    setgraphmode(mode + 1);
    EXPECT_EQ(graphresult(), kGraphicsInvalidMode);
    closegraph();
}

TEST(Graphics, PenDrawsLinesWithBothEnds)
{
    suite_testing::ScopedEnv display("DOS_DISPLAY", "none");
    int driver = kDetect, mode = 0;
    initgraph(&driver, &mode, "");
    moveto(5, 5);
    linerel(3, 0);  // (5,5) .. (8,5)
    lineto(8, 7);  // (8,5) .. (8,7)
    moverel(-8, 0);
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 7);
    lineto(-5, 7);  // off the screen except (0,7)
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            lit += screen_pixel(x, y) ? 1 : 0;
    // The first line lights 4 pixels; the second shares (8,5) with it and adds (8,6) and (8,7);
    // the third adds (0,7).
    EXPECT_EQ(lit, 4 + 2 + 1);
    EXPECT_TRUE(screen_pixel(5, 5) && screen_pixel(8, 5) && screen_pixel(8, 7) && screen_pixel(0, 7));

    setgraphmode(mode);  // clears, pen home
    EXPECT_FALSE(screen_pixel(5, 5));
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    closegraph();
}

TEST(Graphics, DriverThatIsNotBuiltInFails)
{
    suite_testing::TempDir dir;
    // Only this name exists as a regular file, which separates the driver that cannot be loaded
    // from the one not found.
    suite_testing::write_file(dir.file("SUPERVGA.DRV"), "x");
    struct Case {
        char const* display;
        std::string path;
        int result;
        std::string message;
    };
    // One path lacks a trailing separator and the other ends in a backslash; both must come out
    // with a single slash before the name.
    Case const cases[] = {
        {"SUPERVGA.DRV", dir.path(), kGraphicsInvalidDriver,
            "Grafiktreiber kann nicht geladen werden (" + dir.path() + "/SUPERVGA.DRV)"},
        {"PLASMA", dir.path() + "\\", kGraphicsDriverNotFound,
            "Grafiktreiber nicht gefunden (" + dir.path() + "/PLASMA)"},
    };
    suite_testing::ScopedEnv display("DOS_DISPLAY", std::nullopt);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.display);
        display.set(c.display);
        int driver = kDetect, mode = 0;
        initgraph(&driver, &mode, c.path.c_str());
        // Kept in a variable because the next graphresult call already returns kGraphicsOk, while
        // the message still needs the code.
        int result = graphresult();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(graphresult(), kGraphicsOk);
        EXPECT_EQ(grapherrormsg(result), c.message);
    }
}

}  // namespace
}  // namespace platform
