#include "platform/display/terminal_display.h"

#include "testing/picture.h"

#include <gtest/gtest.h>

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

TEST(TerminalDisplay, PaintsOnlyWhatChangedAndLeavesTheTerminalAsItWas)
{
    // 8 x 3 cells show the 16 x 12 page dot for pixel.
    Terminal terminal(8, 3);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    page.set(0, 0);
    page.set(15, 11);
    display.enter(page.view());
    EXPECT_EQ(terminal.sent(), "");
    display.paint_if_due(page.view());
    EXPECT_EQ(terminal.sent(), kEnter + "\x1B[1;1H⠁\x1B[3;8H⢀");

    page.set(2, 0);
    page.set(3, 0);
    display.changed(0, 0);
    display.paint_now(page.view());
    EXPECT_EQ(terminal.sent(), "\x1B[1;2H⠉");
    // Just painted: a change waits for its time, unless the program is about
    // to wait.
    page.set(2, 5);
    display.changed(5, 5);
    display.paint_if_due(page.view());
    EXPECT_EQ(terminal.sent(), "");
    display.paint_now(page.view());
    EXPECT_EQ(terminal.sent(), "\x1B[2;2H⠂");
    display.paint_now(page.view());
    EXPECT_EQ(terminal.sent(), "");

    display.leave();
    EXPECT_EQ(terminal.sent(), kLeave);
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
}

TEST(TerminalDisplay, ResizeRepaintsTheWholePictureAtTheNewSize)
{
    Terminal terminal(8, 3);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    page.set(0, 0);
    display.enter(page.view());
    display.paint_now(page.view());
    terminal.sent();
    // Twice the size: each pixel is 2 x 2 dots; 20 columns leave 2 empty on
    // either side.
    terminal.resize(20, 6);
    TerminalDisplay::note_resize();
    display.paint_now(page.view());
    EXPECT_EQ(terminal.sent(), "\x1B[2J\x1B[1;3H⠛");

    // A signal on the way out restores the terminal once; after a
    // suspension the picture comes back whole.
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), kLeave);
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
    TerminalDisplay::resume_terminal_now();
    display.paint_now(page.view());
    EXPECT_EQ(terminal.sent(), kEnter + "\x1B[2J\x1B[1;3H⠛");
    display.leave();
    EXPECT_EQ(terminal.sent(), kLeave);
}

TEST(TerminalDisplay, ASwitchWithNothingShownLeavesTheTerminalAlone)
{
    Terminal terminal(80, 24);
    TerminalDisplay display(terminal.slave, TerminalPicture::Braille);
    Page page(16, 12);
    display.enter(page.view());
    display.leave();
    TerminalDisplay::restore_terminal_now();
    EXPECT_EQ(terminal.sent(), "");
}

TEST(TerminalDisplay, SixelShowsTheWholePageAtTheTopLeft)
{
    Terminal terminal(80, 24);
    TerminalDisplay display(terminal.slave, TerminalPicture::Sixel);
    Page page(12, 6);
    page.set(1, 1);
    display.enter(page.view());
    display.paint_now(page.view());
    std::string sent = terminal.sent();
    ASSERT_EQ(sent.substr(0, kEnter.size() + 5), kEnter + "\x1B[H\x1BP");
    EXPECT_EQ(sent.substr(sent.size() - 2), "\x1B\\");
    display.leave();
    EXPECT_EQ(terminal.sent(), kLeave);
}

}  // namespace
}  // namespace platform
