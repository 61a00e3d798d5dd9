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

// The commands of a block in the form of the log, up to its end or until
// `stop` is set.
struct LoggedCommands {
    uint8_t const* bytes;
    size_t size;
    bool const& stop;
    LogCursor cursor = {};

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        char const* txt = stop ? nullptr : next_logged(bytes, size, cursor, cmd, xval, yval);
        if (txt == nullptr)
            cmd = 'Z';
        return txt;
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

    void digest(uint8_t const* bytes, size_t size) override
    {
        pen = ScanPen {};
        pen.first = false;
        pen.xmin = pen.ymin = 32767;
        pen.xmax = pen.ymax = -32768;
        pen.lines_kept = m_lines_kept;
        placed = saved = first_line = false;
        whole = true;
        LoggedCommands commands {bytes, size, m_stopped};
        m_stopped = false;
        Own own {*this};
        if (interpret(commands, own) != Reading::Done)
            whole = false;  // an unclosed name: the reader reports it
        whole = whole && !m_stopped;
    }

    bool whole = false;
    ScanPen pen;  // the extent of the block alone (xmin > xmax: none) and the pen after it
    bool placed = false;  // the pen was set to a plot point
    bool saved = false;  // a position was saved
    // The first command draws from the pen before the block to (first_x, first_y).
    bool first_line = false;
    int16_t first_x = 0, first_y = 0;

private:
    // The scan's pen, stopping the reading at the first command that needs
    // the pen from before the block.
    struct Own {
        static constexpr UnclosedName kUnclosedName = ScanPen::kUnclosedName;
        ScanWork& work;

        // Before the pen is set, a command that reads it stops the reading.
        bool needs_pen()
        {
            if (!work.placed)
                work.m_stopped = true;
            return !work.placed;
        }
        void move_to(int16_t x, int16_t y)
        {
            work.placed = true;
            work.pen.move_to(x, y);
        }
        void draw_to(int16_t x, int16_t y)
        {
            if (work.placed) {
                work.pen.draw_to(x, y);
                return;
            }
            work.placed = true;
            work.first_line = true;
            work.first_x = x;
            work.first_y = y;
            work.pen.move_to(x, y);
        }
        void move_by(int16_t dx, int16_t dy)
        {
            if (!needs_pen())
                work.pen.move_by(dx, dy);
        }
        void draw_by(int16_t dx, int16_t dy)
        {
            if (!needs_pen())
                work.pen.draw_by(dx, dy);
        }
        void style(int16_t) {}
        void push()
        {
            if (!needs_pen()) {
                work.saved = true;
                work.pen.push();
            }
        }
        void pop()
        {
            if (!work.saved)
                work.m_stopped = true;
            else
                work.pen.pop();
        }
        void begin_text(int16_t n)
        {
            if (!needs_pen())
                work.pen.begin_text(n);
        }
        void cell(Cell cell)
        {
            if (!work.m_stopped)
                work.pen.cell(cell);
        }
        void end_text()
        {
            if (!work.m_stopped)
                work.pen.end_text();
        }
    };

    bool const m_lines_kept;
    bool m_stopped = false;
};

// Takes a whole block into the pen, as if its commands had come one by one.
void take_whole(ScanPen& pen, ScanWork const& work)
{
    if (work.first_line && pen.lines_kept)
        pen.lines.add(pen.cursor_x, pen.cursor_y, work.first_x, work.first_y);
    ScanPen const& block = work.pen;
    pen.xmin = block.xmin < pen.xmin ? block.xmin : pen.xmin;
    pen.ymin = block.ymin < pen.ymin ? block.ymin : pen.ymin;
    pen.xmax = block.xmax > pen.xmax ? block.xmax : pen.xmax;
    pen.ymax = block.ymax > pen.ymax ? block.ymax : pen.ymax;
    pen.cursor_x = block.cursor_x;
    pen.cursor_y = block.cursor_y;
    if (work.saved) {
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
// from its start. Once the log is full, a block that is whole goes into the
// pen at once, unless the pen has no position yet.
struct BlockScanCommands {
    PlotStream& stream;
    CommandLog& log;
    ScanPen& pen;
    ParsedBlocks blocks;
    ParsedBlocks::View view = {};
    LogCursor cursor = {};
    bool in_block = false;
    size_t size_before = 0;  // the log's, when the block began
    int16_t last_x_before = 0, last_y_before = 0;

    BlockScanCommands(PlotStream& the_stream, CommandLog& the_log, ScanPen& the_pen, int parsers)
        : stream(the_stream)
        , log(the_log)
        , pen(the_pen)
        , blocks(the_stream, 0, parsers, ParsedBlocks::kBlockBytes, {},
              [lines_kept = the_pen.lines_kept] { return std::make_unique<ScanWork>(lines_kept); })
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
            if (log.full && !pen.first && view.work != nullptr) {
                ScanWork const& work = static_cast<ScanWork const&>(*view.work);
                if (work.whole) {
                    take_whole(pen, work);
                    continue;
                }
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
            BlockScanCommands commands(stream, log, pen, threads);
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
