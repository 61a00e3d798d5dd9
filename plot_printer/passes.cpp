#include "plot_printer/passes.h"

#include "platform/graphics.h"
#include "platform/memory.h"
#include "plot_printer/output.h"
#include "plot_printer/program.h"
#include "plot_printer/raster.h"

#include <cmath>
#include <cstring>

namespace striko {

int maxlineno = 0;
int g_xmax = 0, g_ymax = 0;

namespace {

int taken_buffers = 0;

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

// The text frames of a "T" command: a rectangle 0.63 n wide and n high for
// each cell that is not a blank, and an advance of 0.7 n for every cell.
void draw_text(int16_t n, char const* txt)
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
            }
            platform::linerel(gxabs(w), 0);
            platform::linerel(0, gyrel(n));
            platform::linerel(gxabs(v), 0);
            platform::linerel(0, gyrel(-n));
            prlinerel(prxabs(w), 0);
            prlinerel(0, pryrel(n));
            prlinerel(prxabs(v), 0);
            prlinerel(0, pryrel(-n));
        }
        platform::moverel(gxabs(a), 0);
        prmoverel(prxabs(a), 0);
    }
}

void replay(PassSetup const& setup)
{
    // Both pens start where they stand, and so does the one saved slot.
    int16_t cursor_x_store = cursor_x, cursor_y_store = cursor_y;
    int oldx = platform::getx(), oldy = platform::gety();
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = getcmd(*setup.stream, cmd, xval, yval);
        if (cmd == 'Z')
            break;
        if (cmd == 'M' || cmd == 'D') {
            xval = static_cast<int16_t>(xval - setup.xmin);
            yval = static_cast<int16_t>(yval - setup.ymin);
        }
        int16_t yvalc = static_cast<int16_t>(setup.ymaxpu - yval);
        switch (cmd) {
        case 'H':
            xval = static_cast<int16_t>(-setup.xmin);
            yvalc = static_cast<int16_t>(setup.ymaxpu + setup.ymin);
            [[fallthrough]];
        case 'M':
            prmoveto(prxabs(xval), pryabs(yvalc));
            platform::moveto(gxabs(xval), gyabs(yvalc));
            break;
        case 'D':
            prlineto(prxabs(xval), pryabs(yvalc));
            platform::lineto(gxabs(xval), gyabs(yvalc));
            break;
        case 'm':
            prmoverel(prxabs(xval), pryrel(yval));
            platform::moverel(gxabs(xval), gyrel(yval));
            break;
        case 'd':
            prlinerel(prxabs(xval), pryrel(yval));
            platform::linerel(gxabs(xval), gyrel(yval));
            break;
        case 'C':
            color = xval;
            colcount = 0;
            break;
        case 'T': draw_text(xval, txt); break;
        case '>':
            cursor_x_store = cursor_x;
            cursor_y_store = cursor_y;
            oldx = platform::getx();
            oldy = platform::gety();
            break;
        case '<':
            prmoveto(cursor_x_store, cursor_y_store);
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
int gxabs(int x)
{
    return to_pixels(static_cast<double>(g_xmax) * 0.5 * size_factor * x / xmax1);
}

int gyabs(int y)
{
    return to_pixels(static_cast<double>(size_factor) * 1.0 * y * (g_ymax - 1) / ymax1);
}

int gyrel(int dy)
{
    return to_pixels(static_cast<double>(size_factor) * (-1.0) * dy * (g_ymax - 1) / ymax1);
}

int take_band_buffers()
{
    line2 = 3 * xmax1;
    taken_buffers = 0;
    while (taken_buffers < kMaxBands) {
        void* buffer = platform::dos_allocate(static_cast<size_t>(2 * line2));
        if (buffer == nullptr)
            break;
        prline[taken_buffers++] = static_cast<uint8_t*>(buffer);
    }
    return taken_buffers;
}

void release_band_buffers()
{
    for (int i = 0; i < taken_buffers; ++i) {
        platform::dos_free(prline[i]);
        prline[i] = nullptr;
    }
    taken_buffers = 0;
}

std::vector<PanelLine> panel_lines(PassSetup const& setup, int lineno, int passes, int bands)
{
    std::vector<PanelLine> lines;
    lines.push_back({10, setup.in_device + " -> " + setup.out_device});
    if (printer == 1)
        lines.push_back({30, format("Druckeransteuerung mit Int$17, Port %d", port)});
    double height_cm = static_cast<double>(static_cast<long double>(ymax1) / 360 * 2.54);
    double width_cm = static_cast<double>(static_cast<long double>(xmax1) / 360 * 2.54);
    lines.push_back({50, format("Hoehe %4.2f cm; Breite %4.2f cm", height_cm, width_cm)});
    lines.push_back({70, format("jeweils %d Zeilen (gesamt: %d)", maxlineno, bands)});
    lines.push_back({90, format("%d. Durchlauf von %d", lineno + 1, passes)});
    lines.push_back({110, format("-> Zeilen %d-%d", firstline + 1, lastline + 1)});
    return lines;
}

void run_passes(PassSetup const& setup)
{
    int bands = (ymax1 + kBandRows - 1) / kBandRows;
    int passes = (bands + maxlineno - 1) / maxlineno;
    int first = 0;
    int last = maxlineno - 1;
    // Every pass starts the printer pen at the top left, as the screen pen
    // starts after the mode switch, so that a drawing prints the same in one
    // pass or many.
    for (int lineno = 0; lineno < passes; ++lineno) {
        set_pass(first, last);
        prmoveto(0, 0);
        if (!plot_rewind(*setup.stream))
            setup.stream->read_error = true;

        platform::setgraphmode(setup.graphmode);
        platform::settextstyle(platform::kDefaultFont, platform::kHorizontal, 1);
        for (PanelLine const& line : panel_lines(setup, lineno, passes, bands))
            platform::outtextxy(g_xmax / 2 + 10, line.y, line.text.c_str());
        platform::moveto(g_xmax / 2 + 1, 0);
        platform::lineto(g_xmax / 2 + 1, g_ymax);

        color = 0;
        colcount = 0;
        for (int i = 0; i < maxlineno; ++i)
            std::memset(prline[i], 0, static_cast<size_t>(2 * line2));

        replay(setup);
        if (setup.stream->read_error) {
            platform::restorecrtmode();
            return;
        }
        printall(setup.phandle);

        first += maxlineno;
        last += maxlineno;
        if (last > bands - 1)
            last = bands - 1;
        platform::restorecrtmode();
    }
}

}  // namespace striko
