#pragma once

// The band passes: as many bands as memory holds are drawn and printed at a
// time, the plot file read again for each group; the screen shows the whole
// drawing beside a status panel meanwhile.

#include "plot_printer/reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace striko {

extern int maxlineno;  // band buffers used per pass
extern int g_xmax, g_ymax;  // largest screen x and y

// Plot units to screen pixels, truncated toward zero.
int gxabs(int x);
int gyabs(int y);
int gyrel(int dy);

// Takes up to 180 band buffers of 6 * xmax1 bytes (line2 is set); returns how
// many were had.
int take_band_buffers();
void release_band_buffers();

struct PassSetup {
    PlotStream* stream;
    std::FILE* phandle;
    std::string in_device;
    std::string out_device;
    int graphmode;
    int16_t xmin, ymin, ymaxpu;  // extent in plot units
};

struct PanelLine {
    int y;
    std::string text;
};

// The status panel of pass `lineno` (from 0) of `passes`, with N bands.
std::vector<PanelLine> panel_lines(PassSetup const& setup, int lineno, int passes, int bands);

// Prints every band of the drawing, maxlineno at a time (maxlineno must
// already be set to at least 1 and at most the number of bands).
void run_passes(PassSetup const& setup);

}  // namespace striko
