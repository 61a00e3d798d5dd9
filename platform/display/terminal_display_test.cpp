#include "platform/display/terminal_display.h"

#include "platform/process/process.h"

#include "testing/picture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::string const kEnter = "\x1B[?1049h\x1B[?25l\x1B[2J\x1B[H";
std::string const kLeave = "\x1B[?25h\x1B[?1049l";

// A pseudo-terminal of a given size; the test reads what the display sent.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal(int columns, int rows)
    {
        winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        termios raw {};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal()
    {
        close(master);
        close(slave);
    }
    void resize(int columns, int rows)
    {
        winsize size {};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &size);
    }
    std::string sent()
    {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                return bytes;
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
};

using Page = suite_testing::Picture;
using Texts = std::vector<ScreenText>;

// paint_if_due as a program calls it, once for every change, after the
// paint interval has passed.
void paint_when_due(TerminalDisplay& display, Page const& page, Texts const& texts)
{
    usleep(60'000);
    for (int i = 0; i < 32; ++i)
        display.paint_if_due(page.view(), texts);
}

TEST(TerminalDisplay, PaintsOnlyWhatChangedAndKeepsThePictureUpInTextMode)
{
    // 8 x 3 cells show the 16 x 12 page dot for pixel.
    Terminal terminal(8, 3);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    display.enter();
    page.set(0, 0);
    page.set(15, 11);
    display.changed(0, 11);
    // Just entered: the first paint waits until the program has drawn for a while.
    display.paint_if_due(page.view(), {});
    EXPECT_EQ(terminal.sent(), "");
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), kEnter + "\x1B[1;1H⠁\x1B[3;8H⢀");

    page.set(2, 0);
    page.set(3, 0);
    display.changed(0, 0);
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), "\x1B[1;2H⠉");
    // Just painted: a change waits for its time, unless the program is about
    // to wait.
    page.set(2, 5);
    display.changed(5, 5);
    display.paint_if_due(page.view(), {});
    EXPECT_EQ(terminal.sent(), "");
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), "\x1B[2;2H⠂");
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), "");

    // Text mode keeps the picture up; the normal screen comes back when
    // asked, once.
    display.leave();
    EXPECT_EQ(terminal.sent(), "");
    display.leave_screen();
    EXPECT_EQ(terminal.sent(), kLeave);
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
}

TEST(TerminalDisplay, ResizeRepaintsTheWholePictureAtTheNewSize)
{
    Terminal terminal(8, 3);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    ASSERT_GE(watch_resize(), 0);
    Page page(16, 12);
    display.enter();
    page.set(0, 0);
    display.changed(0, 0);
    display.paint_now(page.view(), {});
    terminal.sent();
    // Twice the size: each pixel is 2 x 2 dots.
    terminal.resize(20, 6);
    std::raise(SIGWINCH);
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), "\x1B[2J\x1B[1;1H⠛");

    // A signal on the way out or a suspension restores the terminal once;
    // the next paint brings the picture back whole.
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), kLeave);
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
    display.paint_now(page.view(), {});
    EXPECT_EQ(terminal.sent(), kEnter + "\x1B[1;1H⠛");
    display.leave_screen();
    EXPECT_EQ(terminal.sent(), kLeave);
}

TEST(TerminalDisplay, ASwitchWithNothingShownLeavesTheTerminalAlone)
{
    Terminal terminal(80, 24);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    display.enter();
    paint_when_due(display, page, {});
    display.leave();
    display.leave_screen();
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
}

// Texts are characters in the cells under them, their pixels left out of
// the braille; the next graphics mode keeps the picture shown until its own
// is complete, and changes only the texts meanwhile.
TEST(TerminalDisplay, TextsAreCharactersAndTheNextPictureIsSteady)
{
    // 20 x 3 cells: the 16 x 12 page takes the left 8 x 3, dot for pixel.
    Terminal terminal(20, 3);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    page.set(0, 0);
    page.pixels[8] = kTextPixel;  // (8, 0), under the first text
    Texts texts = {
        {8, 0, 2, 2, "Hi\x1B!"},  // a control character shows as '?'
        {10, 1, 2, 2, "xyz"},  // its row is taken: one row down
        {14, 8, 2, 2, "0123456789abcdefghij"},  // cut at the window's edge
    };
    display.enter();
    display.changed(0, 11);
    display.paint_now(page.view(), texts);
    EXPECT_EQ(terminal.sent(), kEnter + "\x1B[1;1H⠁   Hi?!\x1B[2;6Hxyz\x1B[3;8H0123456789abc");
    display.leave();

    Page next(16, 12);
    next.set(2, 4);
    texts[0].text = "Ho";
    display.enter();
    display.changed(4, 4);
    paint_when_due(display, next, texts);
    EXPECT_EQ(terminal.sent(), "\x1B[1;6Ho  ");
    display.paint_now(next.view(), texts);
    EXPECT_EQ(terminal.sent(), "\x1B[1;1H \x1B[2;2H⠁");
    display.leave_screen();
    EXPECT_EQ(terminal.sent(), kLeave);
}

// The sixel image fills the window at 4:3 (its last row left free), from the
// cell size the window reports or, failing that, the one the terminal told;
// the texts go over it as characters; an unchanged picture is not sent again.
TEST(TerminalDisplay, SixelIsScaledToTheWindowWithTextsOverIt)
{
    struct Case {
        char const* name;
        int pixels_wide, pixels_high;  // as the window size reports them
        int cell_width, cell_height;  // as the terminal told them
        std::string raster;  // the image's size in its raster attributes
    } const cases[] = {
        {"window in pixels", 800, 480, 0, 0, ";613;459"},
        {"cell size told", 0, 0, 8, 16, ";490;367"},
        {"neither: cells of 10 x 20", 0, 0, 0, 0, ";613;459"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(80, 24);
        winsize size {};
        size.ws_col = 80;
        size.ws_row = 24;
        size.ws_xpixel = static_cast<unsigned short>(c.pixels_wide);
        size.ws_ypixel = static_cast<unsigned short>(c.pixels_high);
        ioctl(terminal.master, TIOCSWINSZ, &size);
        TerminalDisplay display(terminal.slave, TerminalPicture::Sixel, c.cell_width, c.cell_height);
        Page page(64, 48);
        page.set(1, 1);
        Texts const texts = {{32, 6, 8, 8, "Text"}};
        display.enter();
        display.changed(0, 47);
        display.paint_now(page.view(), texts);
        std::string sent = terminal.sent();
        ASSERT_EQ(sent.substr(0, kEnter.size() + 5), kEnter + "\x1B[H\x1BP");
        size_t end = sent.find("\x1B\\");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(sent.substr(0, end).find(c.raster), std::string::npos) << sent.substr(0, 40);
        // Half way across, in the fifth of the image's 23 rows.
        EXPECT_EQ(sent.substr(end + 2), "\x1B[5;32HText");
        display.changed(0, 0);
        display.paint_now(page.view(), texts);
        EXPECT_EQ(terminal.sent(), "");
        display.leave_screen();
        EXPECT_EQ(terminal.sent(), kLeave);
    }
}

}  // namespace
}  // namespace platform
