#include "plot_printer/scan.h"

#include "plot_printer/parsed_blocks.h"

#include <memory>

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

// The scan's pen reading a block alone, noting also its styles and texts.
struct BlockScanPen : ScanPen {
    bool texts = false;
    bool styled = false;
    int16_t color = 0;

    void style(int16_t n)
    {
        styled = true;
        color = n;
    }
    void begin_text(int16_t n)
    {
        texts = true;
        ScanPen::begin_text(n);
    }
};

// What a block does to the scan's pen, worked out by the thread that parsed
// it. It is whole when no command reads the pen from before the block: one
// sets the pen to a plot point before any reads the pen, and a position is
// saved in the block before it is taken back. Then the reader takes the
// block at once: the extent its positions reach, the pen after it, and the
// work of its lines.
class ScanWork : public BlockWork {
public:
    explicit ScanWork(bool lines_kept)
        : m_lines_kept(lines_kept)
    {
    }

    bool digest(BlockLines& commands) override
    {
        pen = BlockScanPen {};
        pen.first = false;
        pen.xmin = pen.ymin = 32767;
        pen.xmax = pen.ymax = -32768;
        pen.lines_kept = m_lines_kept;
        BlockPen<BlockScanPen> reading {pen};
        commands.stop = &reading.start.stopped;
        // An unclosed name is the reader's to report.
        whole = interpret(commands, reading) == Reading::Done && !reading.start.stopped;
        start = reading.start;
        pen.lines.flush();
        return whole;
    }

    bool whole = false;
    BlockScanPen pen;  // the extent of the block alone (xmin > xmax: none) and the pen after it
    BlockStart start;

private:
    bool const m_lines_kept;
};

// Takes a whole block into the pen, as if its commands had come one by one.
void take_whole(ScanPen& pen, ScanWork const& work)
{
    if (work.start.first_line && pen.lines_kept)
        pen.lines.add(pen.cursor_x, pen.cursor_y, work.start.first_x, work.start.first_y);
    ScanPen const& block = work.pen;
    pen.xmin = block.xmin < pen.xmin ? block.xmin : pen.xmin;
    pen.ymin = block.ymin < pen.ymin ? block.ymin : pen.ymin;
    pen.xmax = block.xmax > pen.xmax ? block.xmax : pen.xmax;
    pen.ymax = block.ymax > pen.ymax ? block.ymax : pen.ymax;
    if (work.start.placed) {  // a block of styles alone leaves the pen where it was
        pen.cursor_x = block.cursor_x;
        pen.cursor_y = block.cursor_y;
    }
    if (work.start.saved) {
        pen.store_x = block.store_x;
        pen.store_y = block.store_y;
    }
    if (pen.lines_kept) {
        for (size_t i = 0; i < pen.lines.work.size(); ++i)
            pen.lines.work[i] += block.lines.work[i];
    }
}

// The commands parsed in blocks by threads. The log keeps whole blocks: a
// block that does not fit is taken back, and the passes read the file again
// from its start. A block that is whole goes into the pen at once, unless
// the pen has no position yet, and into the log as its parsing thread
// logged it; what it does is noted for the first pass.
//
// Or, without threads (`parsers` 0), in this thread: every block is read
// command by command into the log, as far as `budget` lets it, and only
// the blocks after that are parsed alone, to be taken whole and noted.
// A log spares a drawing of one pass a second parse of what it holds; the
// blocks noted let the first of many passes pass by those beside it.
struct BlockScanCommands {
    PlotStream& stream;
    CommandLog& log;
    ScanPen& pen;
    std::vector<ScannedBlock>* noted;
    LogBudget const& budget;
    bool const in_this_thread;
    ParsedBlocks blocks;
    ParsedBlocks::View view = {};
    BlockCommands in_view;  // of a block read command by command
    bool in_block = false;
    size_t size_before = 0;  // the log's, when the block began
    size_t block_logged = 0;  // the bytes the last block read command by command took in the log
    int16_t last_x_before = 0, last_y_before = 0;

    BlockScanCommands(PlotStream& the_stream, CommandLog& the_log, ScanPen& the_pen,
        std::vector<ScannedBlock>* the_noted, int parsers, LogBudget const& the_budget)
        : stream(the_stream)
        , log(the_log)
        , pen(the_pen)
        , noted(the_noted)
        , budget(the_budget)
        , in_this_thread(parsers < 1)
        , blocks(the_stream, 0, parsers, ParsedBlocks::kBlockBytes, {},
              [lines_kept = the_pen.lines_kept] { return std::make_unique<ScanWork>(lines_kept); })
    {
        if (in_this_thread) {
            blocks.lines_only();
            blocks.digest_blocks(false);
        }
    }

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        for (;;) {
            if (in_block) {
                if (char const* txt = in_view.next(cmd, xval, yval)) {
                    if (!log.full && !log_entry(log, cmd, xval, yval, txt))
                        take_back_block();
                    return txt;
                }
                in_block = false;
                if (!log.full) {
                    log.resume_offset = view.end_offset;
                    block_logged = log.size - size_before;
                }
                if (in_view.end_marker())
                    return end(cmd);
            }
            // The log can be cut only between blocks here: it stops before
            // a block like the last would take it past the budget.
            if (in_this_thread && !log.full && budget && log.size + block_logged > budget(pen))
                stop_logging();
            if (!blocks.next_block(view))
                return end(cmd);
            auto const* work = static_cast<ScanWork const*>(view.work);
            if (!pen.first && work != nullptr && work->whole) {
                if (!log.full) {
                    // Kept as the parsing thread logged it, or not at all.
                    log.marks.push_back({log.size, log.resume_offset});
                    if (view.logged && log_entries(log, view.bytes, view.size, view.last_x, view.last_y))
                        log.resume_offset = view.end_offset;
                    else
                        stop_logging();
                }
                note(*work);
                take_whole(pen, *work);
                continue;
            }
            note_unknown();
            in_block = true;
            in_view.begin(view);
            if (!log.full) {
                log.marks.push_back({log.size, log.resume_offset});
                size_before = log.size;
                last_x_before = log.last_x;
                last_y_before = log.last_y;
            }
        }
    }

    // What a block taken whole does, before it goes into the pen.
    void note(ScanWork const& work)
    {
        if (noted == nullptr || view.number >= kMostScannedBlocks || view.number != noted->size())
            return;
        BlockScanPen const& block = work.pen;
        bool const from_before = work.start.first_line;
        bool const known = work.start.placed && !block.texts
            && (!from_before || (!noted->empty() && noted->back().known));
        ScannedBlock noting;
        noting.known = known;
        noting.ymin = block.ymin;
        noting.ymax = block.ymax;
        if (from_before) {
            noting.ymin = pen.cursor_y < noting.ymin ? pen.cursor_y : noting.ymin;
            noting.ymax = pen.cursor_y > noting.ymax ? pen.cursor_y : noting.ymax;
        }
        noting.cursor_x = block.cursor_x;
        noting.cursor_y = block.cursor_y;
        noting.saved = work.start.saved;
        noting.store_x = block.store_x;
        noting.store_y = block.store_y;
        noting.styled = block.styled;
        noting.color = block.color;
        noting.ends = view.ends;
        noted->push_back(noting);
    }
    void note_unknown()
    {
        if (noted != nullptr && view.number < kMostScannedBlocks && view.number == noted->size())
            noted->push_back({});
    }

    void take_back_block()
    {
        log.size = size_before;
        log.last_x = last_x_before;
        log.last_y = last_y_before;
        stop_logging();
    }

    char const* end(char& cmd)
    {
        cmd = 'Z';
        log.complete = !log.full && !stream.read_error;
        return nullptr;
    }

    void stop_logging()
    {
        log.full = true;
        blocks.keep_whole_logged(false);  // only the log wanted the commands of whole blocks
        blocks.digest_blocks(true);
    }
};

}  // namespace

Reading scan_plot_file(
    PlotStream& stream, CommandLog& log, ScanPen& pen, int threads, LogBudget budget, std::vector<ScannedBlock>* blocks)
{
    if (threads > 1 || blocks != nullptr) {
        Reading reading;
        {
            LogBudget const no_budget;  // with threads the log is kept only when it holds every command
            BlockScanCommands commands(stream, log, pen, blocks, threads > 1 ? threads : 0, threads > 1 ? no_budget : budget);
            reading = interpret(commands, pen);
        }
        if (reading == Reading::Done)
            return reading;
        if (blocks != nullptr)
            blocks->clear();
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
