#include "plot_printer/scan.h"

#include "plot_printer/parsed_blocks.h"

namespace striko {

namespace {

// The commands as getcmd reads them, each kept with the offset after its
// line. Keeping them costs time too: the log stops where the bands of the
// drawing seen so far will not leave it room.
struct ScanCommands {
    PlotStream& stream;
    CommandLog& log;
    ScanPen const& pen;
    LogBudget const& budget;
    size_t next_check = 0;  // the log's size at which the budget is asked again

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        char const* txt = getcmd(stream, cmd, xval, yval);
        if (cmd == 'Z') {
            log.complete = !log.full && !stream.read_error;
        } else if (!log.full) {  // a full log keeps nothing more; no call for it
            log_command(log, cmd, xval, yval, txt, plot_tell(stream));
            if (budget && log.size >= next_check) {
                if (log.size >= budget(pen))
                    log.full = true;
                next_check = log.size + kBudgetDistance;
            }
        }
        return txt;
    }

    static constexpr size_t kBudgetDistance = 64 * 1024;
};

// The commands parsed in blocks by threads. The log keeps whole blocks: a
// block that does not fit is taken back, and the passes read the file again
// from its start.
struct BlockScanCommands {
    PlotStream& stream;
    CommandLog& log;
    ParsedBlocks blocks;
    ParsedBlocks::View view = {};
    LogCursor cursor = {};
    bool in_block = false;
    size_t size_before = 0;  // the log's, when the block began
    int16_t last_x_before = 0, last_y_before = 0;

    BlockScanCommands(PlotStream& the_stream, CommandLog& the_log, int parsers)
        : stream(the_stream)
        , log(the_log)
        , blocks(the_stream, 0, parsers)
    {
    }

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        for (;;) {
            if (in_block) {
                if (char const* txt = next_logged(view.bytes, view.size, cursor, cmd, xval, yval)) {
                    if (!log.full && !log_entry(log, cmd, xval, yval, txt))
                        take_back_block();
                    return txt;
                }
                in_block = false;
                if (!log.full)
                    log.resume_offset = view.end_offset;
            }
            if (!blocks.next_block(view)) {
                cmd = 'Z';
                log.complete = !log.full && !stream.read_error;
                return nullptr;
            }
            in_block = true;
            cursor.pos = 0;
            cursor.last_x = cursor.last_y = 0;
            if (!log.full) {
                log.marks.push_back({log.size, log.resume_offset});
                size_before = log.size;
                last_x_before = log.last_x;
                last_y_before = log.last_y;
            }
        }
    }

    void take_back_block()
    {
        log.size = size_before;
        log.last_x = last_x_before;
        log.last_y = last_y_before;
        log.full = true;
    }
};

}  // namespace

Reading scan_plot_file(PlotStream& stream, CommandLog& log, ScanPen& pen, int threads, LogBudget budget)
{
    if (threads > 1) {
        Reading reading;
        {
            BlockScanCommands commands(stream, log, threads);
            reading = interpret(commands, pen);
        }
        if (reading == Reading::Done)
            return reading;
        // The message quotes the whole command line, which only getcmd keeps.
        clear_log(log);
        log.resume_offset = 0;
        bool const lines_kept = pen.lines_kept;
        pen = ScanPen {};
        pen.lines_kept = lines_kept;
        if (!plot_rewind(stream))
            return reading;
    }
    ScanCommands commands {stream, log, pen, budget};
    return interpret(commands, pen);
}

}  // namespace striko
