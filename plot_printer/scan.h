#pragma once

// The size scan's reading of the plot file: every command once, from the
// start, to the pen of the scan, kept in the command log as far as it holds
// them for the passes.

#include "plot_printer/command_log.h"
#include "plot_printer/pens.h"
#include "plot_printer/reader.h"

#include <cstddef>
#include <functional>

namespace striko {

// How many bytes of commands the log should keep at most, given the extent
// the scan has seen so far: what the band buffers of a pass will leave of the
// memory kept. Asked now and then; no answer stops the log early.
using LogBudget = std::function<size_t(ScanPen const& pen)>;

// Reads the plot file from its start to the end marker into `pen` and the
// log, parsed by up to `threads` threads. After a TextError, stream.cmdstr
// holds the command line at fault.
Reading scan_plot_file(PlotStream& stream, CommandLog& log, ScanPen& pen, int threads, LogBudget budget = {});

}  // namespace striko
