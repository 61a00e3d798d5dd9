// STRIKO's screen as the user sees it: the pictures of its passes, the
// terminal before and after a run, and the graphics failures.

#include "platform/console/console.h"
#include "platform/display/graphics.h"
#include "plot_printer/striko.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using suite_testing::read_file;
using suite_testing::TempDir;
using suite_testing::write_file;

namespace {

std::string const kEnterGraphics = "\x1B[?1049h";
std::string const kEnterCleared = kEnterGraphics + "\x1B[?25l\x1B[2J\x1B[H";
std::string const kLeaveGraphics = "\x1B[?25h\x1B[?1049l";
std::string const kScanning = "Moment, ich scanne die Plotdatei auf die Bildgröße...\n";

struct Picture {
    bool ok = false;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<png_byte> grey;  // one byte a pixel, 0 dark, 255 lit
};

Picture read_png(std::string const& path)
{
    Picture picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return picture;
    image.format = PNG_FORMAT_GRAY;
    picture.width = image.width;
    picture.height = image.height;
    picture.grey.resize(PNG_IMAGE_SIZE(image));
    picture.ok = png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr) != 0;
    return picture;
}

// Braille characters (U+2800 to U+28FF, in UTF-8 E2 A0..A3 xx) in the text.
int braille_count(std::string const& text)
{
    int count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        unsigned char second = static_cast<unsigned char>(text[i + 1]);
        count += text[i] == '\xE2' && second >= 0xA0 && second <= 0xA3 ? 1 : 0;
    }
    return count;
}

// A frame 500 x 1000 dots with a diagonal and a text of three cells: 21
// bands, which memory for 11 band buffers (6 x 501 bytes each) prints in two
// passes.
std::string const kTwoPassPlot = "H\r\nD500,0\r\nD500,1000\r\nD0,1000\r\nD0,0\r\nD500,1000\r\n"
                                 "M100,800\r\nT60,A\\phi\\B\r\nZ\r\n";

// The screenshots of both passes against pictures made once with this test's
// plot and looked at by eye: the drawing stretched into the left half, the
// separator at x 320, the panel from x 329 with its texts.
TEST(Preview, ScreenshotsOfEachPassShowTheDrawingAndThePanel)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kTwoPassPlot);
    auto result = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-iin.plt", "-oout.prn"},
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_MEMORY", "33066"}, {"DOS_SCREENSHOT", "pass-%d.png"}},
        .cwd = dir.path()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    for (int pass : {1, 2}) {
        SCOPED_TRACE(pass);
        Picture shot = read_png(dir.file("pass-" + std::to_string(pass) + ".png"));
        Picture golden = read_png(std::string(TESTDATA) + "/two-pass-" + std::to_string(pass) + ".png");
        ASSERT_TRUE(shot.ok);
        ASSERT_TRUE(golden.ok);
        EXPECT_EQ(shot.width, 640u);
        EXPECT_EQ(shot.height, 480u);
        EXPECT_TRUE(shot.grey == golden.grey) << "differs from plot_printer/testdata/two-pass-" << pass << ".png";
        // The separator from top to bottom at x = 639 / 2 + 1, nothing right
        // of it before the panel's first glyph column.
        for (unsigned y = 0; y < 480; ++y)
            EXPECT_EQ(shot.grey[y * 640 + 320], 255) << y;
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 321; x < 329; ++x)
                EXPECT_EQ(shot.grey[y * 640 + x], 0) << x << "," << y;
    }
    EXPECT_FALSE(suite_testing::file_exists(dir.file("pass-3.png")));
}

TEST(Preview, AScreenshotThatCannotBeSavedOnlyWarns)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kTwoPassPlot);
    std::string const shot = dir.file("missing/pass-%d.png");
    auto result = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-i" + dir.file("in.plt"), "-o" + dir.file("out.prn")},
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_SCREENSHOT", shot}}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kScanning + "ok - x=[0,500], y=[0,1000]\n");
    EXPECT_EQ(result.err,
        "Warnung: Bildschirmfoto \"" + dir.file("missing/pass-1.png")
            + "\" nicht gespeichert: Pfad nicht gefunden\n");
    EXPECT_FALSE(read_file(dir.file("out.prn")).empty());
}

// Text frames of a drawing 1 cm wide and 1/360 inch high reach millions of
// screen pixels below the screen: only their part on the screen is drawn,
// and the pen that goes there and back three times stays exact.
TEST(Preview, TextFramesFarBeyondTheScreen)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "H\r\nD1,1\r\n>\r\nT-32767,A\r\n<\r\nT-32767,A\r\n<\r\nT-32767,A\r\nZ\r\n");
    auto result = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-iin.plt", "-oout.prn", "-b1"},
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_SCREENSHOT", "screen.png"}},
        .cwd = dir.path(),
        .timeout_seconds = 10});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    Picture shot = read_png(dir.file("screen.png"));
    ASSERT_TRUE(shot.ok);
    // The frames' sides run down the whole left half from their top.
    int lit_in_last_row = 0;
    for (unsigned x = 0; x < 320; ++x)
        lit_in_last_row += shot.grey[479 * 640 + x] != 0 ? 1 : 0;
    EXPECT_GT(lit_in_last_row, 0);
}

int count_of(std::string const& text, std::string const& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A frame 500 x 1100 dots with a diagonal: 23 bands, which memory for 2 band
// buffers prints in 12 passes.
std::string const kTwelvePassPlot = "H\r\nD500,0\r\nD500,1100\r\nD0,1100\r\nD0,0\r\nD500,1100\r\nZ\r\n";

// On a terminal the passes of a run are one picture in the alternate screen,
// entered once and left once, after the messages; its first paint is the
// drawing with the panel as characters, never an empty frame. The normal
// screen comes back with the cursor after the run.
TEST(Preview, AManyPassRunIsOnePictureWithThePanelAsText)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kTwelvePassPlot);
    struct Case {
        char const* name;
        std::optional<std::string> display;
        std::string image;  // how the first paint begins
    } const cases[] = {
        {"braille", std::nullopt, "\x1B[1;1H\xE2"},
        {"sixel", "sixel", "\x1B[H\x1BP"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = suite_testing::run_program({.executable = STRIKO_EXE,
            .args = {"-iin.plt", "-oout.prn"},
            .env = {{"DOS_DISPLAY", c.display}, {"TERM", "xterm"}, {"DOS_MEMORY", "6012"}},
            .cwd = dir.path(),
            .stdin_kind = suite_testing::Stdin::Terminal});
        EXPECT_EQ(run.status, 0);
        std::string const& out = run.out;
        EXPECT_EQ(count_of(out, kEnterGraphics), 1) << out.substr(0, 300);
        EXPECT_EQ(count_of(out, kLeaveGraphics), 1);
        size_t first = out.find(kEnterGraphics);
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(out.rfind("y=[0,1100]", first), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - kLeaveGraphics.size()), kLeaveGraphics);
        ASSERT_EQ(out.compare(first, kEnterCleared.size(), kEnterCleared), 0);
        std::string paint = out.substr(first + kEnterCleared.size());
        EXPECT_EQ(paint.substr(0, c.image.size()), c.image);
        for (char const* line : {"in.plt -> out.prn", "Hoehe 7.77 cm; Breite 3.53 cm", "jeweils 2 Zeilen (gesamt: 23)",
                 "1. Durchlauf von 12", "-> Zeilen 1-2"})
            EXPECT_NE(paint.find(line), std::string::npos) << line;
        if (!c.display) {
            EXPECT_GT(braille_count(paint.substr(0, paint.find("in.plt"))), 20);
        }
    }
}

// With the printer stream on standard output, the picture goes to the
// terminal on standard error.
TEST(Preview, WithTheStreamOnStandardOutputThePictureIsOnStandardError)
{
    TempDir dir;
    write_file(dir.file("in.plt"), kTwoPassPlot);
    auto run = suite_testing::run_program({.executable = "/bin/sh",
        .args = {"-c", std::string("'") + STRIKO_EXE + "' -iin.plt -o- | cat > out.prn"},
        .env = {{"DOS_DISPLAY", std::nullopt}, {"TERM", "xterm"}},
        .cwd = dir.path(),
        .stdin_kind = suite_testing::Stdin::Terminal});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_of(run.out, kEnterGraphics), 1) << run.out.substr(0, 300);
    EXPECT_GT(braille_count(run.out), 20);
    EXPECT_NE(run.out.find("in.plt -> -"), std::string::npos);
    auto to_file = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-iin.plt", "-ofile.prn"},
        .env = {{"DOS_DISPLAY", "none"}},
        .cwd = dir.path()});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(read_file(dir.file("out.prn")), read_file(dir.file("file.prn")));
}

// The bytes the terminal at `master` shows within `seconds`, until `enough`
// says they are.
std::string read_terminal(int master, double seconds, std::function<bool(std::string const&)> const& enough)
{
    std::string shown;
    auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!enough(shown) && std::chrono::steady_clock::now() < end) {
        pollfd input {master, POLLIN, 0};
        if (::poll(&input, 1, 50) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        shown.append(buffer, static_cast<size_t>(got));
    }
    return shown;
}

// `STRIKO -o- | reader` where the reader is slow: standard output is the
// pipe, the picture on the terminal of standard error, and while STRIKO waits
// for the pipe a resized terminal is drawn again at its new size.
TEST(Preview, AResizeOnStandardErrorRedrawsWhileThePipeWaits)
{
    TempDir dir;
    write_file(dir.file("cross.plt"), "H\r\nD2700,1500\r\nM0,1500\r\nD2700,0\r\nZ\r\n");
    winsize size {};
    size.ws_col = 80;
    size.ws_row = 24;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    int stream[2];
    ASSERT_EQ(::pipe(stream), 0);
    std::string const input = "-i" + dir.file("cross.plt");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The terminal is the child's own, as a shell's is to the job it starts.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(stream[1], 1);
        ::dup2(slave, 2);
        ::unsetenv("DOS_DISPLAY");
        ::setenv("TERM", "xterm", 1);
        ::execl(STRIKO_EXE, STRIKO_EXE, input.c_str(), "-o-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    ::close(stream[1]);
    std::string before = read_terminal(master, 20, [](std::string const& shown) {
        return shown.find(kEnterGraphics) != std::string::npos && braille_count(shown) > 60;
    });
    EXPECT_GT(braille_count(before), 60) << before;
    // Nothing on the pipe is read: STRIKO waits. The window grows to 120 x 40.
    size.ws_col = 120;
    size.ws_row = 40;
    ::ioctl(master, TIOCSWINSZ, &size);
    std::string after = read_terminal(master, 20, [](std::string const& shown) {
        return shown.find("\x1B[2J") != std::string::npos && shown.find("\x1B[40;") != std::string::npos;
    });
    EXPECT_NE(after.find("\x1B[2J"), std::string::npos) << after;
    EXPECT_NE(after.find("\x1B[40;"), std::string::npos) << "the bottom row of the new size";
    ::kill(child, SIGTERM);
    read_terminal(master, 2, [](std::string const&) { return false; });
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(stream[0]);
    ::close(master);
}

// While the bands of a pass wait for a printer port or an output that takes
// nothing, the terminal shows the pass's whole picture: a cross over the
// drawing, the separator and the panel, not just what the first paint had.
// Ctrl-C there brings the normal screen back with the cursor.
TEST(Preview, TheWholePictureIsUpWhileTheOutputWaits)
{
    TempDir dir;
    write_file(dir.file("cross.plt"), "H\r\nD2700,1500\r\nM0,1500\r\nD2700,0\r\nZ\r\n");
    ASSERT_EQ(::mkfifo(dir.file("out").c_str(), 0600), 0);
    struct Case {
        char const* name;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
    } const cases[] = {
        // One thread: a sleeping main thread is then one that waits for the
        // output, not for the threads that read the plot file.
        {"printer port", {"-i" + dir.file("cross.plt")},
            {{"DOS_DISPLAY", "terminal"}, {"DOS_LPT1", dir.file("out")}, {"DOS_THREADS", "1"}}},
        {"output file", {"-i" + dir.file("cross.plt"), "-o" + dir.file("out")},
            {{"DOS_DISPLAY", "terminal"}, {"DOS_THREADS", "1"}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int reader = ::open(dir.file("out").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        auto waited = suite_testing::run_program({.executable = STRIKO_EXE,
            .args = c.args,
            .env = c.env,
            .stdin_kind = suite_testing::Stdin::Terminal,
            .timeout_seconds = 20,
            .signal_number = SIGINT,
            .signal_when = [](int pid, std::string const& so_far) {
                return so_far.find(kEnterGraphics) != std::string::npos && suite_testing::process_is_waiting(pid);
            }});
        ::close(reader);
        EXPECT_FALSE(waited.timed_out);
        EXPECT_EQ(waited.status, 128 + SIGINT);
        // 24 rows of the separator, two diagonals across them, the panel.
        EXPECT_GE(braille_count(waited.out), 3 * 20) << waited.out;
        ASSERT_GE(waited.out.size(), kLeaveGraphics.size());
        EXPECT_EQ(waited.out.substr(waited.out.size() - kLeaveGraphics.size()), kLeaveGraphics)
            << waited.out.substr(waited.out.size() > 200 ? waited.out.size() - 200 : 0);
    }
}

// The mapping, the separator and the panel follow the adapter that the
// library detects: a drawing 1000 x 500 dots at factor 1 from its lower left
// to its upper right corner, then up by 10 from the lower left.
TEST(Preview, TheMappingFollowsEachAdapter)
{
    TempDir dir;
    write_file(dir.file("in.plt"), "H\r\nD999,499\r\nM0,0\r\nd0,10\r\nZ\r\n");
    struct Case {
        char const* adapter;
        unsigned width, height;
        unsigned right_x;  // plot x 999
        unsigned bottom_y;  // turned y 499
        int up;  // plot dy 10
        unsigned separator, panel;
    } const cases[] = {
        {"vga", 640, 480, 319, 477, -9, 320, 329},
        {"cga", 640, 200, 319, 197, -3, 320, 329},
        {"ega", 640, 350, 319, 347, -6, 320, 329},
        {"hercules", 720, 348, 359, 345, -6, 360, 369},
        {"att", 640, 400, 319, 397, -7, 320, 329},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.adapter);
        std::string const shot = dir.file(std::string(c.adapter) + ".png");
        auto result = suite_testing::run_program({.executable = STRIKO_EXE,
            .args = {"-iin.plt", "-oout.prn"},
            .env = {{"DOS_DISPLAY", "none"}, {"DOS_ADAPTER", c.adapter}, {"DOS_SCREENSHOT", shot}},
            .cwd = dir.path()});
        ASSERT_EQ(result.status, 0) << result.err;
        Picture picture = read_png(shot);
        ASSERT_TRUE(picture.ok);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        auto lit = [&](unsigned x, unsigned y) { return picture.grey[y * c.width + x] != 0; };
        EXPECT_TRUE(lit(c.right_x, 0));
        EXPECT_FALSE(lit(c.right_x - 1, 0));  // a steep line: one pixel in its end row
        EXPECT_TRUE(lit(0, c.bottom_y));
        EXPECT_FALSE(lit(0, c.bottom_y + 1));
        unsigned const top = static_cast<unsigned>(static_cast<int>(c.bottom_y) + c.up);
        EXPECT_TRUE(lit(0, top));
        EXPECT_FALSE(lit(0, top - 1));
        for (unsigned y = 0; y < c.height; ++y)
            EXPECT_TRUE(lit(c.separator, y)) << y;
        // The first line's first glyph, the 'i' of "in.plt", in the eight
        // columns from the panel's left end, nothing before them.
        bool glyph = false, before = false;
        for (unsigned y = 10; y < 18; ++y) {
            for (unsigned x = c.separator + 1; x < c.panel + 8; ++x)
                (x < c.panel ? before : glyph) |= lit(x, y);
        }
        EXPECT_TRUE(glyph);
        EXPECT_FALSE(before);
    }

    // An adapter that is none of them ends the run before the output is opened.
    auto unknown = suite_testing::run_program({.executable = STRIKO_EXE,
        .args = {"-iin.plt", "-oout2.prn"},
        .env = {{"DOS_DISPLAY", "none"}, {"DOS_ADAPTER", "mda"}},
        .cwd = dir.path()});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out + unknown.err,
        "Fehler: DOS_ADAPTER=mda: kein bekannter Grafikadapter (cga, ega, vga, hercules oder att) !\n\a");
    EXPECT_FALSE(suite_testing::file_exists(dir.file("out2.prn")));
}

// The graphics failures come before the output is opened.
TEST(Preview, GraphicsThatCannotStartEndsTheRunFirst)
{
    TempDir dir;
    std::string const plot = dir.file("in.plt");
    write_file(plot, kTwoPassPlot);
    std::string const input = "-i" + plot;
    std::string const output = "-o" + dir.file("out.prn");
    char const* args[] = {input.c_str(), output.c_str()};

    // A driver image damaged in memory is refused at registration.
    platform::GraphicsDriverImage const intact = platform::herc_driver_image;
    platform::herc_driver_image.bytes[7] ^= 0x01;
    platform::Console console("");
    int status = striko::run(args, console);
    platform::herc_driver_image = intact;
    EXPECT_EQ(status, striko::kStatusError);
    EXPECT_EQ(console.output(platform::Channel::Err), "keine Graphik-Hardware bestimmbar !\n\a");
    EXPECT_FALSE(suite_testing::file_exists(dir.file("out.prn")));
}

}  // namespace
