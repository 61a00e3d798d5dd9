#pragma once

// The band passes: as many bands as memory holds are drawn and printed at a
// time, the plot file read again for each group; the screen shows the whole
// drawing beside a status panel meanwhile.

#include "plot_printer/command_log.h"
#include "plot_printer/reader.h"
#include "plot_printer/state.h"

#include <string>
#include <vector>

namespace striko {

struct LineWork;  // pens.h
struct ScannedBlock;  // scan.h

// Plot units to screen pixels, truncated toward zero.
int gxabs(Drawing const& drawing, int x);
int gyabs(Drawing const& drawing, int y);
int gyrel(Drawing const& drawing, int dy);

// Takes up to 180 band buffers of 6 * xmax1 bytes (line2 is set); returns how
// many were had. The pass gives them back when it goes away.
int take_band_buffers(Drawing const& drawing, Pass& pass);
void release_band_buffers(Pass& pass);

struct PanelLine {
    int y;
    std::string text;
};

// The status panel of pass `lineno` (from 0) of `passes`, with N bands.
std::vector<PanelLine> panel_lines(
    Drawing const& drawing, Pass const& pass, Device const& device, int lineno, int passes, int bands);

enum class PassesEnd {
    Printed,
    ReadFailed,  // the plot file could not be read or rewound
    WriteFailed,  // the output file took not all of the stream
};

// How many of the blocks that `scanned` knows the first pass of a drawing
// passes by, in passes of `bands_per_pass` bands.
size_t passed_by_first(Drawing const& drawing, int bands_per_pass, std::vector<ScannedBlock> const& scanned);

// Prints every band of the drawing, maxlineno at a time (maxlineno must
// already be set to at least 1 and at most the number of bands). Each pass
// replays the log that the size scan kept and reads the file only after it;
// its bands are stepped by up to `threads` threads, each owning whole bands
// (1: all in this thread), as many lines for each as `work` foresees (when
// given). The first pass passes by the blocks that `scanned` (when given)
// knows to lie beside it. The screen is back in text mode when this returns.
PassesEnd run_passes(Drawing const& drawing, Pass& pass, Pen& pen, Device& device, CommandLog const& log,
    PlotStream& stream, int threads, LineWork const* work = nullptr, std::vector<ScannedBlock> const* scanned = nullptr);

}  // namespace striko
