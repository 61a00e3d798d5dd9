#pragma once

// The size scan's reading of the plot file: every command once, from the
// start, to the pen of the scan, kept in the command log as far as it holds
// them for the passes.

#include "plot_printer/command_log.h"
#include "plot_printer/pens.h"
#include "plot_printer/reader.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace striko {

// How many bytes of commands the log should keep at most, given the extent
// the scan has seen so far: what the band buffers of a pass will leave of the
// memory kept. Asked now and then; no answer stops the log early.
using LogBudget = std::function<size_t(ScanPen const& pen)>;

// What a block of the file (ParsedBlocks from its start) does to the pen, in
// plot units, as the scan found it parsing the block alone, so that the
// first pass may pass the block by too. Known only for a block whose commands set the
// pen before they read it and hold no text (the passes advance texts in
// dots of their own), and, when its first line starts from the pen before
// it, after a known block.
struct ScannedBlock {
    bool known = false;
    int16_t ymin = 0, ymax = 0;  // of every position in the block, and of the pen before a first line from it
    int16_t cursor_x = 0, cursor_y = 0;  // the pen after it
    bool saved = false;  // a position was saved in it
    int16_t store_x = 0, store_y = 0;
    bool styled = false;  // a "C" in it, the last setting `color`
    int16_t color = 0;
    bool ends = false;  // the commands end in it
};

// At most this many blocks are noted (8 GB of plot file at 128 KB a block).
inline constexpr size_t kMostScannedBlocks = size_t {1} << 16;

// Reads the plot file from its start to the end marker into `pen` and the
// log, parsed by up to `threads` threads, noting in `blocks` (when given)
// what each block does that was parsed alone. After a TextError,
// stream.cmdstr holds the command line at fault.
Reading scan_plot_file(PlotStream& stream, CommandLog& log, ScanPen& pen, int threads, LogBudget budget = {},
    std::vector<ScannedBlock>* blocks = nullptr);

}  // namespace striko
