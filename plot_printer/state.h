#pragma once

// What a run of STRIKO holds, in the groups the parts of the program share:
// the drawing, the band pass, the printer pen and the output device. The run
// owns one of each and hands them by reference to the parts that need them.

#include "platform/files/dos_file.h"
#include "platform/files/replacement.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace striko {

inline constexpr int kBandRows = 48;
inline constexpr int kMaxBands = 180;

// The size of the drawing on paper and on the screen.
struct Drawing {
    float size_factor = 1.0f;  // dots per plot unit
    uint16_t xmax1 = 0;  // width in dots
    uint16_t ymax1 = 0;  // height in dots
    int16_t xmin = 0, ymin = 0;  // lower left corner of the extent, plot units
    int16_t ymaxpu = 0;  // height of the extent - 1, plot units
    int gxmax = 0, gymax = 0;  // largest screen x and y
    int graphmode = 0;  // the screen's graphics mode, switched on for every pass
};

// The band buffers and the rows of the pass being drawn.
//
// A band is 48 dot rows. Its buffer holds two half-bands of line2 = 3 * xmax1
// bytes each: the even rows, then the odd rows. In a half-band column x is
// bytes 3x, 3x + 1, 3x + 2, top pins first; row r of the band is pin r / 2,
// bit 0x80 >> (pin % 8) of byte 3x + pin / 8. This is the printer's own
// layout, so a half-band is sent as it is.
struct Pass {
    Pass();  // the row tables, for the largest pass
    ~Pass();  // gives back the band buffers taken
    Pass(Pass const&) = delete;
    Pass& operator=(Pass const&) = delete;

    uint8_t* prline[kMaxBands] = {};  // band b of the pass is prline[b - firstline]
    int taken_buffers = 0;  // prline[0 .. taken_buffers - 1] came from take_band_buffers
    uint8_t ymask[kBandRows] = {};
    int line2 = 0;
    int maxlineno = 0;  // band buffers used per pass
    int firstline = 0, lastline = 0;  // bands of the pass
    int firsty = 0, lasty = -1;  // rows of the pass

    // For every row of the pass, counted from firsty: the byte of column 0
    // that holds it, and its bit. The stepper sets dot (x, y) with one lookup:
    // row_byte_table[y - firsty][3 * x] |= row_bit_table[y - firsty].
    std::vector<uint8_t*> row_byte_table;
    std::vector<uint8_t> row_bit_table;
};

// The printer pen, in dots, and its line style.
struct Pen {
    int16_t cursor_x = 0, cursor_y = 0;
    int16_t color = 0;  // line style of the last "C"
    int16_t colcount = 0;  // steps of the line style
};

// Where the printer stream goes.
struct Device {
    Device() = default;
    ~Device();
    Device(Device const&) = delete;
    Device& operator=(Device const&) = delete;

    int printer = 0;  // 1: the BIOS printer service on `port`; 0: the file phandle
    int port = 0;
    bool port_open = false;  // the port is initialised and not yet flushed
    platform::DosHandle phandle = -1;  // standard output's is not closed here
    // A file output takes its name only when the stream is complete.
    platform::Replacement file;
    // A file written in place keeps its contents until the first byte of the
    // stream: it is cut only then.
    bool cut_before_writing = false;
    std::string in_device;  // the plot file and the output as named on the command line,
    std::string out_device;  // shown in the status panel
};

}  // namespace striko
