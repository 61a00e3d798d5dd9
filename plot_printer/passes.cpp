#include "plot_printer/passes.h"

#include "platform/display/graphics.h"
#include "platform/display/screen.h"
#include "platform/process/memory.h"
#include "plot_printer/output.h"
#include "plot_printer/raster.h"

#include <cmath>
#include <cstring>

namespace striko {

namespace {

int to_pixels(double value)
{
    if (!(value > -1e9))
        return -1000000000;
    if (value < 1e9)
        return static_cast<int>(value);
    return 1000000000;
}

int16_t trunc16(long double value)
{
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

std::string format(char const* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Whether the pass draws on the screen too: a picture that nobody sees or
// keeps is not drawn, and its pen is not kept either.
enum class Screen { Drawn, Unseen };

// The text frames of a "T" command: a rectangle 0.63 n wide and n high for
// each cell that is not a blank, and an advance of 0.7 n for every cell.
template<Screen kScreen> void draw_text(Drawing const& drawing, Pass& pass, Pen& pen, int16_t n, char const* txt)
{
    long double height = n;
    int16_t w = trunc16(0.63 * height);
    int16_t v = trunc16(-0.63 * height);
    int16_t a = trunc16(0.7 * height);
    for (char const* c = txt; *c != '\0'; ++c) {
        if (*c != ' ') {
            if (*c == '\\') {
                char const* closing = std::strchr(c + 1, '\\');
                c = closing != nullptr ? closing : c + std::strlen(c) - 1;
            } else {
                c += text_character_length(c) - 1;
            }
            if constexpr (kScreen == Screen::Drawn) {
                platform::linerel(gxabs(drawing, w), 0);
                platform::linerel(0, gyrel(drawing, n));
                platform::linerel(gxabs(drawing, v), 0);
                platform::linerel(0, gyrel(drawing, -n));
            }
            prlinerel(drawing, pass, pen, prxabs(drawing, w), 0);
            prlinerel(drawing, pass, pen, 0, pryrel(drawing, n));
            prlinerel(drawing, pass, pen, prxabs(drawing, v), 0);
            prlinerel(drawing, pass, pen, 0, pryrel(drawing, -n));
        }
        if constexpr (kScreen == Screen::Drawn)
            platform::moverel(gxabs(drawing, a), 0);
        prmoverel(pen, prxabs(drawing, a), 0);
    }
}

// The commands of a pass: those the log kept, then the rest of the file.
// The first pass keeps what it reads in the log for the others.
struct Commands {
    CommandLog& log;
    PlotStream& stream;
    bool recording;
    LogCursor cursor;
    bool in_log = true;
};

char const* next_command(Commands& commands, char& cmd, int16_t& xval, int16_t& yval)
{
    CommandLog& log = commands.log;
    if (commands.in_log) {
        if (char const* txt = next_logged(log, commands.cursor, cmd, xval, yval))
            return txt;
        commands.in_log = false;
        if (log.complete) {
            cmd = 'Z';
            return nullptr;
        }
        if (!plot_seek(commands.stream, log.resume_offset)) {
            commands.stream.read_error = true;
            cmd = 'Z';
            return nullptr;
        }
    }
    char const* txt = getcmd(commands.stream, cmd, xval, yval);
    if (commands.recording) {
        if (cmd == 'Z')
            log.complete = !log.full && !commands.stream.read_error;
        else if (!log.full)  // a full log keeps nothing more; no call for it
            log_command(log, cmd, xval, yval, txt, plot_tell(commands.stream));
    }
    return txt;
}

template<Screen kScreen> void replay(Drawing const& drawing, Pass& pass, Pen& pen, Commands& commands)
{
    constexpr bool kDrawn = kScreen == Screen::Drawn;
    // Both pens start where they stand, and so does the one saved slot.
    int16_t cursor_x_store = pen.cursor_x, cursor_y_store = pen.cursor_y;
    int oldx = 0, oldy = 0;
    if constexpr (kDrawn) {
        oldx = platform::getx();
        oldy = platform::gety();
    }
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = next_command(commands, cmd, xval, yval);
        if (cmd == 'Z')
            break;
        if (cmd == 'M' || cmd == 'D') {
            xval = static_cast<int16_t>(xval - drawing.xmin);
            yval = static_cast<int16_t>(yval - drawing.ymin);
        }
        int16_t yvalc = static_cast<int16_t>(drawing.ymaxpu - yval);
        switch (cmd) {
        case 'H':
            xval = static_cast<int16_t>(-drawing.xmin);
            yvalc = static_cast<int16_t>(drawing.ymaxpu + drawing.ymin);
            [[fallthrough]];
        case 'M':
            prmoveto(pen, prxabs(drawing, xval), pryabs(drawing, yvalc));
            if constexpr (kDrawn)
                platform::moveto(gxabs(drawing, xval), gyabs(drawing, yvalc));
            break;
        case 'D':
            prlineto(drawing, pass, pen, prxabs(drawing, xval), pryabs(drawing, yvalc));
            if constexpr (kDrawn)
                platform::lineto(gxabs(drawing, xval), gyabs(drawing, yvalc));
            break;
        case 'm':
            prmoverel(pen, prxabs(drawing, xval), pryrel(drawing, yval));
            if constexpr (kDrawn)
                platform::moverel(gxabs(drawing, xval), gyrel(drawing, yval));
            break;
        case 'd':
            prlinerel(drawing, pass, pen, prxabs(drawing, xval), pryrel(drawing, yval));
            if constexpr (kDrawn)
                platform::linerel(gxabs(drawing, xval), gyrel(drawing, yval));
            break;
        case 'C':
            pen.color = xval;
            pen.colcount = 0;
            break;
        case 'T': draw_text<kScreen>(drawing, pass, pen, xval, txt); break;
        case '>':
            cursor_x_store = pen.cursor_x;
            cursor_y_store = pen.cursor_y;
            if constexpr (kDrawn) {
                oldx = platform::getx();
                oldy = platform::gety();
            }
            break;
        case '<':
            prmoveto(pen, cursor_x_store, cursor_y_store);
            if constexpr (kDrawn)
                platform::moveto(oldx, oldy);
            break;
        default: break;
        }
    }
}

}  // namespace

// The products below (a screen size of at most 11 bits, the float factor and
// a 16-bit value) are exact in a double, and the quotient, if not a whole
// number, lies farther from one than a double's rounding reaches; so double
// arithmetic truncates to the same pixel as the extended format.
int gxabs(Drawing const& drawing, int x)
{
    return to_pixels(static_cast<double>(drawing.g_xmax) * 0.5 * drawing.size_factor * x / drawing.xmax1);
}

int gyabs(Drawing const& drawing, int y)
{
    return to_pixels(static_cast<double>(drawing.size_factor) * 1.0 * y * (drawing.g_ymax - 1) / drawing.ymax1);
}

int gyrel(Drawing const& drawing, int dy)
{
    return to_pixels(static_cast<double>(drawing.size_factor) * (-1.0) * dy * (drawing.g_ymax - 1) / drawing.ymax1);
}

int take_band_buffers(Drawing const& drawing, Pass& pass)
{
    release_band_buffers(pass);
    pass.line2 = 3 * drawing.xmax1;
    while (pass.taken_buffers < kMaxBands) {
        void* buffer = platform::dos_allocate(static_cast<size_t>(2 * pass.line2));
        if (buffer == nullptr)
            break;
        pass.prline[pass.taken_buffers++] = static_cast<uint8_t*>(buffer);
    }
    return pass.taken_buffers;
}

void release_band_buffers(Pass& pass)
{
    for (int i = 0; i < pass.taken_buffers; ++i) {
        platform::dos_free(pass.prline[i]);
        pass.prline[i] = nullptr;
    }
    pass.taken_buffers = 0;
}

Pass::~Pass()
{
    release_band_buffers(*this);
}

std::vector<PanelLine> panel_lines(
    Drawing const& drawing, Pass const& pass, Device const& device, int lineno, int passes, int bands)
{
    std::vector<PanelLine> lines;
    lines.push_back({10, device.in_device + " -> " + device.out_device});
    if (device.printer == 1)
        lines.push_back({30, format("Druckeransteuerung mit Int$17, Port %d", device.port)});
    double height_cm = static_cast<double>(static_cast<long double>(drawing.ymax1) / 360 * 2.54);
    double width_cm = static_cast<double>(static_cast<long double>(drawing.xmax1) / 360 * 2.54);
    lines.push_back({50, format("Hoehe %4.2f cm; Breite %4.2f cm", height_cm, width_cm)});
    lines.push_back({70, format("jeweils %d Zeilen (gesamt: %d)", pass.maxlineno, bands)});
    lines.push_back({90, format("%d. Durchlauf von %d", lineno + 1, passes)});
    lines.push_back({110, format("-> Zeilen %d-%d", pass.firstline + 1, pass.lastline + 1)});
    return lines;
}

PassesEnd run_passes(Drawing const& drawing, Pass& pass, Pen& pen, Device& device, CommandLog& log, PlotStream& stream)
{
    int bands = (drawing.ymax1 + kBandRows - 1) / kBandRows;
    int passes = (bands + pass.maxlineno - 1) / pass.maxlineno;
    int first = 0;
    int last = pass.maxlineno - 1;
    // Every pass starts the printer pen at the top left, as the screen pen
    // starts after the mode switch, so that a drawing prints the same in one
    // pass or many.
    for (int lineno = 0; lineno < passes; ++lineno) {
        set_pass(pass, first, last);
        prmoveto(pen, 0, 0);
        Commands commands {log, stream, lineno == 0, {}};

        platform::setgraphmode(drawing.graphmode);
        platform::settextstyle(platform::kDefaultFont, platform::kHorizontal, 1);
        for (PanelLine const& line : panel_lines(drawing, pass, device, lineno, passes, bands))
            platform::outtextxy(drawing.g_xmax / 2 + 10, line.y, line.text.c_str());
        platform::moveto(drawing.g_xmax / 2 + 1, 0);
        platform::lineto(drawing.g_xmax / 2 + 1, drawing.g_ymax);

        pen.color = 0;
        pen.colcount = 0;
        for (int i = 0; i < pass.maxlineno; ++i)
            std::memset(pass.prline[i], 0, static_cast<size_t>(2 * pass.line2));

        // Asked once graphics mode is on: the display is chosen with it.
        if (platform::screen_watched())
            replay<Screen::Drawn>(drawing, pass, pen, commands);
        else
            replay<Screen::Unseen>(drawing, pass, pen, commands);
        if (stream.read_error) {
            platform::restorecrtmode();
            return PassesEnd::ReadFailed;
        }
        // The pass's picture is whole: shown before its bands go out, since
        // an output device or pipe may keep the program waiting.
        platform::screen_show_now();
        if (!printall(drawing, pass, device)) {
            platform::restorecrtmode();
            return PassesEnd::WriteFailed;
        }

        first += pass.maxlineno;
        last += pass.maxlineno;
        if (last > bands - 1)
            last = bands - 1;
        platform::restorecrtmode();
    }
    return PassesEnd::Printed;
}

}  // namespace striko
