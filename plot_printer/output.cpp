#include "plot_printer/output.h"

#include "platform/files/dos_file.h"
#include "platform/files/replacement.h"
#include "platform/printer/printer.h"

namespace striko {

namespace {

// FS Z nL nH: 24-pin graphics at 360 dots per inch, nL + 256 nH columns of
// three bytes follow.
constexpr uint8_t kGraphicsCommand[2] = {0x1C, 0x5A};
// CR, FS 3 1 (line spacing 1/360 inch), CR, LF.
constexpr uint8_t smallskip[6] = {0x0D, 0x1C, 0x33, 0x01, 0x0D, 0x0A};
// CR, FS 3 47 (line spacing 47/360 inch), CR, LF.
constexpr uint8_t bigskip[6] = {0x0D, 0x1C, 0x33, 0x2F, 0x0D, 0x0A};

bool send_half_band(Drawing const& drawing, Device& device, uint8_t const* half)
{
    // Trailing empty columns are not sent; leading ones are.
    int n = drawing.xmax1;
    while (n > 0 && half[3 * n - 3] == 0 && half[3 * n - 2] == 0 && half[3 * n - 1] == 0)
        --n;
    if (n == 0)
        return true;
    uint8_t const graph[4]
        = {kGraphicsCommand[0], kGraphicsCommand[1], static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)};
    return dev_out(device, graph, sizeof graph) && dev_out(device, half, static_cast<size_t>(3 * n));
}

}  // namespace

// A run that ends before its stream is complete leaves the earlier file and
// the port file as they were.
Device::~Device()
{
    if (file.handle >= 0)
        platform::discard_replacement(file);
    if (port_open)
        platform::printer_abandon(port);
}

uint16_t open_output_file(Device& device)
{
    uint16_t const error = platform::create_replacement(device.out_device, device.file);
    device.phandle = device.file.handle;
    device.cut_before_writing = device.file.temporary.empty();
    return error;
}

bool close_output_file(Device& device)
{
    device.phandle = -1;
    return platform::complete_replacement(device.file) == 0;
}

bool dev_out(Device& device, uint8_t const* data, size_t len)
{
    if (device.printer == 1) {
        for (size_t i = 0; i < len; ++i)
            platform::printer_print(device.port, data[i]);
        return true;
    }
    if (device.cut_before_writing) {
        device.cut_before_writing = false;
        if (platform::dos_cut(device.phandle) != 0)
            return false;
    }
    // A full disk stores fewer bytes than asked: as much a failure as an error.
    size_t written = 0;
    return platform::dos_write(device.phandle, {data, len}, written) == 0
        && written == len;
}

bool printall(Drawing const& drawing, Pass const& pass, Device& device)
{
    for (int i = 0; i <= pass.lastline - pass.firstline; ++i) {
        uint8_t const* band = pass.prline[i];
        if (!send_half_band(drawing, device, band) || !dev_out(device, smallskip, sizeof smallskip)
            || !send_half_band(drawing, device, band + pass.line2) || !dev_out(device, bigskip, sizeof bigskip))
            return false;
    }
    return true;
}

bool send_closing(Device& device, bool new_page)
{
    if (new_page) {
        constexpr uint8_t form_feed_reset[3] = {0x0C, 0x1B, 0x40};
        return dev_out(device, form_feed_reset, sizeof form_feed_reset);
    }
    constexpr uint8_t line_spacing_default[2] = {0x1B, 0x32};
    return dev_out(device, line_spacing_default, sizeof line_spacing_default);
}

}  // namespace striko
