#include "plot_printer/output.h"

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "plot_printer/program.h"
#include "plot_printer/raster.h"

#include <string>

namespace striko {

int printer = 0;
int port = 0;

namespace {

// FS Z nL nH: 24-pin graphics at 360 dots per inch, nL + 256 nH columns of
// three bytes follow.
uint8_t graph[4] = {0x1C, 0x5A, 0, 0};
// CR, FS 3 1 (line spacing 1/360 inch), CR, LF.
constexpr uint8_t smallskip[6] = {0x0D, 0x1C, 0x33, 0x01, 0x0D, 0x0A};
// CR, FS 3 47 (line spacing 47/360 inch), CR, LF.
constexpr uint8_t bigskip[6] = {0x0D, 0x1C, 0x33, 0x2F, 0x0D, 0x0A};

void send_half_band(std::FILE* fd, uint8_t const* half)
{
    // Trailing empty columns are not sent; leading ones are.
    int n = xmax1;
    while (n > 0 && half[3 * n - 3] == 0 && half[3 * n - 2] == 0 && half[3 * n - 1] == 0)
        --n;
    if (n == 0)
        return;
    graph[2] = static_cast<uint8_t>(n & 0xFF);
    graph[3] = static_cast<uint8_t>(n >> 8);
    dev_out(fd, graph, sizeof graph);
    dev_out(fd, half, static_cast<size_t>(3 * n));
}

}  // namespace

void dev_out(std::FILE* fd, uint8_t const* data, size_t len)
{
    if (printer == 1) {
        for (size_t i = 0; i < len; ++i)
            platform::printer_print(port, data[i]);
        return;
    }
    if (std::fwrite(data, 1, len, fd) != len) {
        platform::restorecrtmode();
        console->write(fill(kWriteError, {"\a"}));
        end_run(1);
    }
}

void printall(std::FILE* fd)
{
    for (int i = 0; i <= lastline - firstline; ++i) {
        uint8_t const* band = prline[i];
        send_half_band(fd, band);
        dev_out(fd, smallskip, sizeof smallskip);
        send_half_band(fd, band + line2);
        dev_out(fd, bigskip, sizeof bigskip);
    }
}

void send_closing(std::FILE* fd, bool new_page)
{
    if (new_page) {
        constexpr uint8_t form_feed_reset[3] = {0x0C, 0x1B, 0x40};
        dev_out(fd, form_feed_reset, sizeof form_feed_reset);
    } else {
        constexpr uint8_t line_spacing_default[2] = {0x1B, 0x32};
        dev_out(fd, line_spacing_default, sizeof line_spacing_default);
    }
}

}  // namespace striko
