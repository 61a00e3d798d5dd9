#pragma once

// The size scan's reading of the plot file: every command once, from the
// start, to the pen of the scan, kept in the command log as far as it holds
// them for the passes.

#include "plot_printer/command_log.h"
#include "plot_printer/pens.h"
#include "plot_printer/reader.h"

namespace striko {

// Reads the plot file from its start to the end marker into `pen` and the
// log, parsed by up to `threads` threads. After a TextError, stream.cmdstr
// holds the command line at fault.
Reading scan_plot_file(PlotStream& stream, CommandLog& log, ScanPen& pen, int threads);

}  // namespace striko
