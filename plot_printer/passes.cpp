#include "plot_printer/passes.h"

#include "platform/display/graphics.h"
#include "platform/display/screen.h"
#include "platform/process/memory.h"
#include "plot_printer/output.h"
#include "plot_printer/parsed_blocks.h"
#include "plot_printer/pens.h"
#include "plot_printer/raster.h"
#include "plot_printer/scan.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

namespace striko {

namespace {

int to_pixels(double value)
{
    if (!(value > -1e9))
        return -1000000000;
    if (value < 1e9)
        return static_cast<int>(value);
    return 1000000000;
}

std::string format(char const* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// The commands of a pass: those the log kept, then the rest of the file.
struct PassCommands {
    CommandLog const& log;
    PlotStream& stream;
    LogCursor cursor = {};
    bool in_log = true;

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        if (in_log) {
            if (char const* txt = next_logged(log, cursor, cmd, xval, yval))
                return txt;
            in_log = false;
            if (log.complete || !plot_seek(stream, log.resume_offset)) {
                stream.read_error = !log.complete;
                cmd = 'Z';
                return nullptr;
            }
        }
        return getcmd(stream, cmd, xval, yval);
    }
};

// The rows a line from row y0 to row y1 (of a pass) can set dots in: those
// between its ends, or every row when it wraps around 16 bits on the way
// (prlineto steps the difference of the ends in 16 bits).
Rows line_rows(int16_t y0, int16_t y1)
{
    int32_t const end = y0 + static_cast<int16_t>(y1 - y0);
    int32_t const low = y0 < end ? y0 : end;
    int32_t const high = y0 < end ? end : y0;
    if (low < -32768 || high > 32767)
        return {-32768, 32767};
    return {low, high};
}

// What a block does that a pass must see, in its order, as 16-bit words: a
// line that crosses the pass (from and to, or only to when it goes on from
// where the one before ended), a style, and the first line from the pen
// before the block. Bounded, so that a block of texts (four lines a
// character) takes no more memory than one of lines: a block with more is
// read command by command.
class BlockEvents {
public:
    enum Tag : int16_t { kLine, kOnward, kStyle, kFirstLine };
    static constexpr size_t kMostWords = 48 * 1024;

    // Written in place: the threads parsing blocks add words for nearly
    // every command.
    BlockEvents()
        : m_words(new int16_t[kMostWords])
    {
    }

    void clear()
    {
        m_size = 0;
        m_full = false;
        m_has_end = false;
        m_rows = {32767, -32768};
    }
    bool full() const { return m_full; }
    std::span<int16_t const> words() const { return {m_words.get(), m_size}; }
    // The rows the lines so far can reach (none: first > last).
    Rows rows() const { return m_rows; }

    void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
    {
        if (!room(5))
            return;
        int16_t* to = m_words.get() + m_size;
        if (!m_has_end || x0 != m_end_x || y0 != m_end_y) {
            to[0] = kLine;
            to[1] = x0;
            to[2] = y0;
            to += 3;
        } else {
            *to++ = kOnward;
        }
        to[0] = x1;
        to[1] = y1;
        m_size = static_cast<size_t>(to + 2 - m_words.get());
        m_has_end = true;
        m_end_x = x1;
        m_end_y = y1;
        Rows const rows = line_rows(y0, y1);
        m_rows.first = rows.first < m_rows.first ? rows.first : m_rows.first;
        m_rows.last = rows.last > m_rows.last ? rows.last : m_rows.last;
    }
    void style(int16_t n)
    {
        if (!room(2))
            return;
        m_words[m_size] = kStyle;
        m_words[m_size + 1] = n;
        m_size += 2;
    }
    // The first line, after the `styles` styles before it.
    void first_line(unsigned styles, int16_t x1, int16_t y1)
    {
        if (!room(3))
            return;
        int16_t* const at = m_words.get() + 2 * styles;
        std::memmove(at + 3, at, (m_size - 2 * styles) * sizeof *at);
        at[0] = kFirstLine;
        at[1] = x1;
        at[2] = y1;
        m_size += 3;
    }

    // Walks `count` words of events: each line as from (x0, y0) to (x1, y1),
    // one that goes on (or the first line) from where the last ended, at
    // first (x, y); each style as its number.
    template<class OnLine, class OnStyle>
    static void walk(int16_t const* words, size_t count, int16_t x, int16_t y, OnLine on_line, OnStyle on_style)
    {
        for (size_t i = 0; i < count;) {
            int16_t x0 = x, y0 = y;
            switch (words[i]) {
            case kLine:
                x0 = words[i + 1];
                y0 = words[i + 2];
                x = words[i + 3];
                y = words[i + 4];
                i += 5;
                break;
            case kOnward:
            case kFirstLine:
                x = words[i + 1];
                y = words[i + 2];
                i += 3;
                break;
            default:  // kStyle
                on_style(words[i + 1]);
                i += 2;
                continue;
            }
            on_line(x0, y0, x, y);
        }
    }

private:
    // Whether `words` more fit; once one does not, none is kept.
    bool room(size_t words)
    {
        m_full = m_full || m_size + words > kMostWords;
        return !m_full;
    }

    std::unique_ptr<int16_t[]> m_words;
    size_t m_size = 0;
    bool m_full = false;
    bool m_has_end = false;  // where the last line ended: where a pass's pen stands after the words so far
    int16_t m_end_x = 0, m_end_y = 0;
    Rows m_rows = {32767, -32768};
};

// A line of the pass as a stepping thread gets it: the pen before it, with
// its style and counter, and the end point.
struct Segment {
    int16_t x0, y0, x1, y1;
    int16_t color, colcount;
};

// The style counter after a line from (x0, y0) to (x1, y1) that crosses the
// pass: a step for every dot of the longer axis (a line of length 0 is one
// step); solid lines count none. As prlineto counts.
int16_t counted(int16_t color, int16_t colcount, int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    if ((color & 127) == 0)
        return colcount;
    int const dx = std::abs(static_cast<int16_t>(x1 - x0));
    int const dy = std::abs(static_cast<int16_t>(y1 - y0));
    int const steps = dx > dy ? dx : dy;
    return static_cast<int16_t>(colcount + (steps == 0 ? 1 : steps));
}

// The lines of a pass handed from the thread that follows the pen to the
// threads that step them, as 16-bit words in chunks in a ring of a few:
// single lines with their pen, and the events of whole blocks as the thread
// that parsed them wrote them, copied at once, so that the following thread
// does nothing for each of their lines. Every stepping thread takes every
// chunk; a chunk is filled again once all of them are done.
class LineRelay {
public:
    enum Tag : int16_t { kSegment, kRun };
    static constexpr size_t kSegmentWords = 7;  // tag, x0, y0, x1, y1, color, colcount
    static constexpr size_t kRunHeader = 6;  // tag, color, colcount, words that follow, first and last row reached

private:
    static constexpr int kChunks = 4;
    static constexpr size_t kChunkWords = 96 * 1024;
    static_assert(BlockEvents::kMostWords + kRunHeader <= kChunkWords && BlockEvents::kMostWords <= 65535);

    struct Chunk {
        int16_t words[kChunkWords];
        size_t count = 0;
        bool last = false;
        int readers_left = 0;  // 0: free to fill
    };

public:
    explicit LineRelay(int readers)
        : m_readers(readers)
        , m_chunks(new Chunk[kChunks])
    {
        m_filling = &m_chunks[0];
    }

    // The following thread.
    void put(Segment const& line)
    {
        int16_t* to = room(kSegmentWords);
        to[0] = kSegment;
        to[1] = line.x0;
        to[2] = line.y0;
        to[3] = line.x1;
        to[4] = line.y1;
        to[5] = line.color;
        to[6] = line.colcount;
    }
    // Events of a block (lines, onward lines and styles; the first a line
    // or a style) for a pen of this style and counter, their lines reaching
    // no row outside `rows`: a stepping thread whose rows they miss passes
    // them by.
    void put_run(int16_t color, int16_t colcount, int16_t const* events, size_t count, Rows rows)
    {
        int16_t* to = room(kRunHeader + count);
        to[0] = kRun;
        to[1] = color;
        to[2] = colcount;
        to[3] = static_cast<int16_t>(static_cast<uint16_t>(count));
        to[4] = static_cast<int16_t>(rows.first);
        to[5] = static_cast<int16_t>(rows.last);
        std::memcpy(to + kRunHeader, events, count * sizeof *events);
    }
    void finish() { publish(true); }

    // A stepping thread: the next entry (its tag first), nullptr after the
    // last one.
    class Reader {
    public:
        explicit Reader(LineRelay& relay)
            : m_relay(relay)
        {
        }
        int16_t const* next()
        {
            for (;;) {
                if (m_chunk != nullptr) {
                    if (m_at < m_chunk->count) {
                        int16_t const* entry = m_chunk->words + m_at;
                        m_at += entry[0] == kSegment ? kSegmentWords : kRunHeader + static_cast<uint16_t>(entry[3]);
                        return entry;
                    }
                    bool last = m_chunk->last;
                    m_relay.done_with(*m_chunk);
                    m_chunk = nullptr;
                    if (last)
                        return nullptr;
                }
                m_chunk = &m_relay.wait_for(m_taken++);
                m_at = 0;
            }
        }

    private:
        LineRelay& m_relay;
        uint64_t m_taken = 0;
        Chunk* m_chunk = nullptr;
        size_t m_at = 0;
    };

private:
    int16_t* room(size_t words)
    {
        if (m_filling->count + words > kChunkWords)
            publish(false);
        int16_t* at = m_filling->words + m_filling->count;
        m_filling->count += words;
        return at;
    }

    void publish(bool last)
    {
        m_filling->last = last;
        Chunk* next = &m_chunks[(m_published + 1) % kChunks];
        {
            std::lock_guard lock(m_mutex);
            m_filling->readers_left = m_readers;
            ++m_published;
            m_changed.notify_all();
        }
        if (last)
            return;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return next->readers_left == 0; });
        next->count = 0;
        m_filling = next;
    }

    Chunk& wait_for(uint64_t number)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_published > number; });
        return m_chunks[number % kChunks];
    }

    void done_with(Chunk& chunk)
    {
        std::lock_guard lock(m_mutex);
        if (--chunk.readers_left == 0)
            m_changed.notify_all();
    }

    int const m_readers;
    std::unique_ptr<Chunk[]> m_chunks;
    Chunk* m_filling = nullptr;
    uint64_t m_published = 0;  // changed by the following thread alone, under the mutex
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The least and the most row of the ends of the lines a pen drew: a pass
// that has neither end of a line skips it (see beside_pass).
struct RowsReached {
    int16_t low = 32767, high = -32768;

    void add(int16_t y0, int16_t y1)
    {
        int16_t const least = y1 < y0 ? y1 : y0;
        int16_t const most = y1 < y0 ? y0 : y1;
        low = least < low ? least : low;
        high = most > high ? most : high;
    }
};

// The lines of a paper pen stepped at once, as SteppedLines does, keeping
// the rows their ends reach for the summary of a block.
struct ReachingLines {
    Drawing const& drawing;
    Pass& pass;
    RowsReached reached = {};

    void line_to(Pen& pen, int16_t x, int16_t y)
    {
        reached.add(pen.cursor_y, y);
        prlineto(drawing, pass, whole_pass(pass), pen, x, y);
    }
};

// The lines of the paper pen handed on to the stepping threads: the pen
// goes as prlineto moves it, and only lines that cross the pass go on. The
// rows of their ends are kept.
struct HandedLines {
    Pass const& pass;
    LineRelay& relay;
    RowsReached reached = {};

    void line_to(Pen& pen, int16_t x, int16_t y)
    {
        reached.add(pen.cursor_y, y);
        if (beside_pass(pass, pen.cursor_y, y)) {
            prmoveto(pen, x, y);
            return;
        }
        relay.put({pen.cursor_x, pen.cursor_y, x, y, pen.color, pen.colcount});
        pen.colcount = counted(pen.color, pen.colcount, pen.cursor_x, pen.cursor_y, x, y);
        prmoveto(pen, x, y);
    }
};

// What a block of the plot file did to the paper pen in the first pass,
// for the later ones: the rows its lines reach, and the pen after it. Or,
// before, what the scan found it does.
struct BlockSummary {
    bool known = false;
    int16_t low = 0, high = 0;  // the least and the most row of a line's end; low > high: no line
    int16_t cursor_x = 0, cursor_y = 0;
    bool saved = true;  // the position saved after it is store_x, store_y (else the one before it)
    int16_t store_x = 0, store_y = 0;
    int16_t color = 0;
    bool styled = false;  // has a "C" command: the style counter is 0 after it
    bool ends = false;  // the commands end in it

    // Whether rows first..last hold no end of its lines, so that a pass of
    // those rows would skip each of them (see beside_pass).
    bool beside(int first, int last) const { return low > high || high < first || low > last; }
};

// At most this many blocks are summed up (8 GB of plot file at 128 KB a
// block); the blocks after them are read in every pass.
constexpr size_t kMostSummaries = kMostScannedBlocks;

// The blocks the scan knows in the dots of the passes, for the first pass
// to pass by those that lie wholly above or below it. At the natural size a
// plot point's dot is the point moved and turned upside down (turn), steps
// included, and the rows of a block's positions take in its lines' ends.
// Any other size rounds each step: then nothing is known.
std::vector<BlockSummary> scanned_summaries(Drawing const& drawing, std::vector<ScannedBlock> const& scanned)
{
    std::vector<BlockSummary> summaries;
    if (drawing.size_factor != 1.0f)
        return summaries;
    for (ScannedBlock const& block : scanned) {
        BlockSummary& summary = summaries.emplace_back();
        if (!block.known)
            continue;
        Turned const low = turn(drawing, 0, block.ymax), high = turn(drawing, 0, block.ymin);
        Turned const after = turn(drawing, block.cursor_x, block.cursor_y);
        Turned const store = turn(drawing, block.store_x, block.store_y);
        summary = {true, low.yc, high.yc, after.x, after.yc, block.saved, store.x, store.yc, block.color, block.styled,
            block.ends};
    }
    return summaries;
}

// The lines of a paper pen reading a block alone: the rows their ends
// reach, and those that cross the pass.
struct CrossingLines {
    Pass const& pass;
    BlockEvents& events;
    RowsReached reached = {};

    void line_to(Pen& pen, int16_t x, int16_t y)
    {
        reached.add(pen.cursor_y, y);
        if (!beside_pass(pass, pen.cursor_y, y))
            events.line(pen.cursor_x, pen.cursor_y, x, y);
        prmoveto(pen, x, y);
    }
};

// The paper pen of a block read alone, its styles kept among the events.
struct BlockPaperPen : PaperPen<CrossingLines> {
    using PaperPen::PaperPen;

    void style(int16_t n)
    {
        PaperPen::style(n);
        lines.events.style(n);
    }
};

// What a block does in a pass, worked out by the thread that parsed it, when
// no command in it reads the pen from before it (see BlockPen): the rows its
// lines reach, what the pass must see of it, and the pen after it. The
// thread following the pen then hands its crossing lines on and sets the pen
// without reading the block's commands; the first pass passes by a block
// that lies wholly above or below it.
class PaperWork : public BlockWork {
public:
    PaperWork(Drawing const& drawing, Pass const& pass)
        : m_drawing(drawing)
        , m_pass(pass)
    {
    }

    bool digest(BlockLines& commands) override
    {
        events.clear();
        pen = Pen {};
        BlockPaperPen paper(m_drawing, {m_pass, events}, pen);
        BlockPen<BlockPaperPen> reading {paper};
        commands.stop = &reading.start.stopped;
        whole = interpret(commands, reading) == Reading::Done && !reading.start.stopped;
        start = reading.start;
        reached = paper.lines.reached;
        store_x = paper.store_x;
        store_y = paper.store_y;
        if (start.first_line) {
            Turned const to = turn(m_drawing, start.first_x, start.first_y);
            first_row = pryabs(m_drawing, to.yc);
            events.first_line(start.styles_first, prxabs(m_drawing, to.x), first_row);
        }
        whole = whole && !events.full();
        if (whole)
            sum_up_run();
        return whole;
    }

    // The events that the following thread reads itself: the styles before
    // the first line and the first line, which it draws from its pen. The
    // rest go on to the stepping threads as they are.
    size_t prefix_words() const { return start.first_line ? 2 * start.styles_first + 3 : 0; }

    bool whole = false;
    BlockStart start;
    RowsReached reached;  // besides the first line's, when it draws from the pen before the block
    int16_t first_row = 0;  // where that line ends
    BlockEvents events;
    Pen pen;  // where the block leaves the pen
    int16_t store_x = 0, store_y = 0;  // the position saved, when start.saved
    // What the events after the prefix do to the style of a pen: how many
    // styles they set, the last, and the steps of the lines after it, which
    // the counter counts when that style (or with none the pen's) is dashed.
    unsigned run_styles = 0;
    int16_t run_color = 0;
    uint16_t run_steps = 0;

private:
    void sum_up_run()
    {
        std::span<int16_t const> const words = events.words();
        run_styles = 0;
        run_color = 0;
        // Counted as for a dashed style from 0: the steps modulo 16 bits, as
        // the counter adds them. A run starts with a line or a style.
        int16_t steps = 0;
        size_t const prefix = prefix_words();
        BlockEvents::walk(
            words.data() + prefix, words.size() - prefix, 0, 0,
            [&](int16_t x0, int16_t y0, int16_t x1, int16_t y1) { steps = counted(1, steps, x0, y0, x1, y1); },
            [&](int16_t n) {
                ++run_styles;
                run_color = n;
                steps = 0;
            });
        run_steps = static_cast<uint16_t>(steps);
    }

    Drawing const& m_drawing;
    Pass const& m_pass;
};

// The commands of a pass read in blocks: those the log kept, then the rest
// of the file parsed in blocks by `parsers` threads (0: by this one). In the
// first pass each block is summed up; a later pass whose screen nobody
// watches skips the blocks whose lines all lie above or below it (prlineto
// would skip each of them), setting the pen as it stood after them. Paper: a
// PaperPen whose lines keep the rows they reach and their pass.
template<class Paper> struct ParsedCommands {
    CommandLog const& log;
    PlotStream& stream;
    int parsers;
    std::vector<BlockSummary>& summaries;
    // Summed: the first pass, which sums the blocks up and passes by those
    // the scan knows to lie beside it; Skipped: a later one; Read: one that
    // reads every block (for a watched screen).
    enum class Blocks { Summed, Skipped, Read } blocks_use;
    Paper* paper = nullptr;
    LogCursor cursor = {};
    bool in_log = true;
    ParsedBlocks::MakeWork make_work = {};  // PaperWork, unless the screen is watched
    std::optional<ParsedBlocks> blocks = {};
    ParsedBlocks::View view = {};
    BlockCommands in_view;  // of a block read command by command
    bool in_block = false;
    unsigned styles_before = 0;  // of the paper pen, when the block began

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        if (in_log) {
            if (char const* txt = next_logged(log, cursor, cmd, xval, yval))
                return txt;
            in_log = false;
            if (log.complete) {
                cmd = 'Z';
                return nullptr;
            }
            // Blocks to be skipped are not read.
            blocks.emplace(stream, log.resume_offset, parsers, ParsedBlocks::kBlockBytes,
                [this](uint64_t number) { return !skips(number); }, make_work);
            blocks->keep_whole_logged(false);  // a whole block is taken whole
            if (parsers == 0)
                blocks->lines_only();  // read here at once, not parsed into the log's form first
        }
        for (;;) {
            if (in_block) {
                if (char const* txt = in_view.next(cmd, xval, yval))
                    return txt;
                bool const end_marker = in_view.end_marker();
                block_done(end_marker);
                if (end_marker) {
                    cmd = 'Z';
                    return nullptr;
                }
            }
            if (!blocks || !blocks->next_block(view)) {
                cmd = 'Z';
                return nullptr;
            }
            if (skips(view.number)) {
                skip(summaries[view.number]);
                if (summaries[view.number].ends) {
                    cmd = 'Z';
                    return nullptr;
                }
            } else if (view.work != nullptr && static_cast<PaperWork const&>(*view.work).whole) {
                take_whole(static_cast<PaperWork const&>(*view.work));
            } else {
                in_block = true;
                in_view.begin(view);
                paper->lines.reached = {};
                styles_before = paper->styles;
            }
        }
    }

    void block_done(bool end_marker)
    {
        in_block = false;
        sum_up(paper->lines.reached, styles_before, end_marker);
    }

    // In the first pass, what the block just read did.
    void sum_up(RowsReached const& reached, unsigned styles_before_block, bool end_marker = false)
    {
        if (blocks_use != Blocks::Summed || view.number >= kMostSummaries)
            return;
        if (view.number >= summaries.size())
            summaries.resize(view.number + 1);
        Pen const& pen = paper->pen;
        summaries[view.number] = {true, reached.low, reached.high, pen.cursor_x, pen.cursor_y, true, paper->store_x,
            paper->store_y, pen.color, paper->styles != styles_before_block, view.ends || end_marker};
    }

    // A block whole by its PaperWork: its events, then the pen as it leaves
    // it, and in the first pass its summary.
    void take_whole(PaperWork const& work)
    {
        Pen& pen = paper->pen;
        RowsReached reached = work.reached;
        if (work.start.first_line)
            reached.add(pen.cursor_y, work.first_row);
        unsigned const styles = paper->styles;
        std::span<int16_t const> const words = work.events.words();
        size_t const prefix = work.prefix_words();
        if constexpr (requires { paper->lines.relay; }) {
            replay(words.data(), prefix);
            if (prefix < words.size()) {
                paper->lines.relay.put_run(
                    pen.color, pen.colcount, words.data() + prefix, words.size() - prefix, work.events.rows());
                paper->styles += work.run_styles;
                if (work.run_styles > 0) {
                    pen.color = work.run_color;
                    pen.colcount = 0;
                }
                if ((pen.color & 127) != 0)
                    pen.colcount = static_cast<int16_t>(pen.colcount + work.run_steps);
            }
        } else {
            replay(words.data(), words.size());
        }
        if (work.start.placed)  // a block of styles alone leaves the pen where it was
            prmoveto(pen, work.pen.cursor_x, work.pen.cursor_y);
        if (work.start.saved) {
            paper->store_x = work.store_x;
            paper->store_y = work.store_y;
        }
        sum_up(reached, styles);
    }

    // Events of a block through the paper pen, as its commands would go:
    // every line leaves the pen at its end.
    void replay(int16_t const* words, size_t count)
    {
        Pen& pen = paper->pen;
        BlockEvents::walk(
            words, count, pen.cursor_x, pen.cursor_y,
            [&](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
                prmoveto(pen, x0, y0);
                paper->lines.line_to(pen, x1, y1);
            },
            [&](int16_t n) { paper->style(n); });
    }

    bool skips(uint64_t number) const
    {
        if (blocks_use == Blocks::Read || number >= summaries.size() || !summaries[number].known)
            return false;
        Pass const& pass = paper->lines.pass;
        return summaries[number].beside(pass.firsty, pass.lasty);
    }

    void skip(BlockSummary const& block)
    {
        Pen& pen = paper->pen;
        prmoveto(pen, block.cursor_x, block.cursor_y);
        if (block.saved) {
            paper->store_x = block.store_x;
            paper->store_y = block.store_y;
        }
        if (block.styled) {
            pen.color = block.color;
            pen.colcount = 0;
        }
    }
};

// Whether a line from row y0 to row y1 (of a pass) can set a dot in `own`.
bool may_reach(Rows own, int16_t y0, int16_t y1)
{
    Rows const rows = line_rows(y0, y1);
    return rows.last >= own.first && rows.first <= own.last;
}

// The lines of a run of a block's events (see LineRelay) that may set a
// dot in `own`, each from the style and counter the pen has there.
void step_run(Drawing const& drawing, Pass& pass, Rows own, int16_t const* entry)
{
    int16_t color = entry[1], colcount = entry[2];
    BlockEvents::walk(
        entry + LineRelay::kRunHeader, static_cast<uint16_t>(entry[3]), 0, 0,
        [&](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
            if (may_reach(own, y0, y1)) {
                Pen from {x0, y0, color, colcount};
                prlineto(drawing, pass, own, from, x1, y1);
            }
            colcount = counted(color, colcount, x0, y0, x1, y1);
        },
        [&](int16_t n) {
            color = n;
            colcount = 0;
        });
}

// One thread reads, steps the whole pass and draws the screen. Unwatched,
// and with passes to come, the file is parsed in blocks, so that later
// passes skip those that lie wholly outside them.
void draw_in_one_thread(Drawing const& drawing, Pass& pass, Pen& pen, CommandLog const& log, PlotStream& stream,
    std::vector<BlockSummary>& summaries, bool first_pass, bool last_pass)
{
    // Asked once graphics mode is on: the display is chosen with it.
    bool const watched = platform::screen_watched();
    if (watched || (first_pass && last_pass)) {
        PassCommands commands {log, stream};
        PaperPen<SteppedLines> paper(drawing, {drawing, pass, whole_pass(pass)}, pen);
        if (watched) {
            ScreenPen screen(drawing);
            BothPens<PaperPen<SteppedLines>, ScreenPen> both {paper, screen};
            interpret(commands, both);
        } else {
            interpret(commands, paper);
        }
        return;
    }
    using Paper = PaperPen<ReachingLines>;
    using Blocks = ParsedCommands<Paper>::Blocks;
    ParsedCommands<Paper> commands {log, stream, 0, summaries, first_pass ? Blocks::Summed : Blocks::Skipped};
    Paper paper(drawing, {drawing, pass}, pen);
    commands.paper = &paper;
    interpret(commands, paper);
}

// The first band of each of `threads` runs of whole bands of the pass, at
// least one band each: runs with as many dots to step as `work` foresees, or
// as many bands. Lines crowd in some parts of a drawing (random lines in its
// middle), so even runs of bands would keep some threads waiting for others.
std::vector<int> share_bands(Drawing const& drawing, Pass const& pass, int threads, LineWork const* work)
{
    int const bands = pass.lastline - pass.firstline + 1;
    std::vector<int> firsts(static_cast<size_t>(threads));
    std::vector<double> before(static_cast<size_t>(bands) + 1, 0.0);  // the work of the bands before each
    for (int b = 0; b < bands; ++b) {
        double band_work = 1.0;
        if (work != nullptr) {
            // The plot y of the band's middle row, the mapping of the passes
            // turned round.
            double const row = kBandRows * (pass.firstline + b) + kBandRows / 2;
            double const y = drawing.ymin + drawing.ymaxpu - row / static_cast<double>(drawing.size_factor);
            int const stretch = y < -32768.0 ? 0 : y > 32767.0 ? LineWork::kStretches - 1 : LineWork::stretch(static_cast<int>(y));
            band_work += work->work[static_cast<size_t>(stretch)];
        }
        before[static_cast<size_t>(b) + 1] = before[static_cast<size_t>(b)] + band_work;
    }
    int band = 0;
    for (int i = 0; i < threads; ++i) {
        double const share = before[static_cast<size_t>(bands)] * i / threads;
        while (band < bands && before[static_cast<size_t>(band) + 1] <= share)
            ++band;
        int const lowest = i == 0 ? 0 : firsts[static_cast<size_t>(i) - 1] - pass.firstline + 1;
        int const highest = bands - (threads - i);  // room for one band each after it
        band = band < lowest ? lowest : band > highest ? highest : band;
        firsts[static_cast<size_t>(i)] = pass.firstline + band;
    }
    return firsts;
}

// The bands of the pass in up to `threads` groups of whole bands, each
// stepped by a thread of its own; this thread reads the commands, follows
// the pen and draws the screen, and hands every line that crosses the pass
// to all of them with the pen and style counter it starts with. Each thread
// sets only the dots in its own rows. Returns false when not even one
// thread could be started.
bool draw_in_threads(Drawing const& drawing, Pass& pass, Pen& pen, CommandLog const& log, PlotStream& stream,
    int threads, std::vector<BlockSummary>& summaries, bool first_pass, LineWork const* work)
{
    // The threads wait for their rows and the relay until all that could be
    // started are.
    std::atomic<bool> go {false};
    std::vector<Rows> rows(static_cast<size_t>(threads), Rows {0, -1});
    std::optional<LineRelay> relay;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        try {
            workers.emplace_back([&, i] {
                go.wait(false);
                Rows const own = rows[static_cast<size_t>(i)];
                if (own.first > own.last)
                    return;
                LineRelay::Reader reader(*relay);
                while (int16_t const* entry = reader.next()) {
                    if (entry[0] == LineRelay::kRun) {
                        if (entry[4] <= own.last && entry[5] >= own.first)
                            step_run(drawing, pass, own, entry);
                    } else if (may_reach(own, entry[2], entry[4])) {
                        Pen from {entry[1], entry[2], entry[5], entry[6]};
                        prlineto(drawing, pass, own, from, entry[3], entry[4]);
                    }
                }
            });
        } catch (std::system_error const&) {
            break;
        }
    }
    int const started = static_cast<int>(workers.size());
    if (started > 0) {
        std::vector<int> const firsts = share_bands(drawing, pass, started, work);
        for (int i = 0; i < started; ++i) {
            int const last = i + 1 < started ? firsts[static_cast<size_t>(i) + 1] - 1 : pass.lastline;
            rows[static_cast<size_t>(i)] = {kBandRows * firsts[static_cast<size_t>(i)], kBandRows * (last + 1) - 1};
        }
        relay.emplace(started);
    }
    go = true;
    go.notify_all();
    if (started > 0) {
        bool const watched = platform::screen_watched();
        using Paper = PaperPen<HandedLines>;
        using Blocks = ParsedCommands<Paper>::Blocks;
        ParsedCommands<Paper> commands {log, stream, threads, summaries,
            watched ? Blocks::Read : first_pass ? Blocks::Summed : Blocks::Skipped};
        // The screen needs every command.
        if (!watched)
            commands.make_work = [&drawing, &pass] { return std::make_unique<PaperWork>(drawing, pass); };
        Paper paper(drawing, {pass, *relay}, pen);
        commands.paper = &paper;
        if (watched) {
            ScreenPen screen(drawing);
            BothPens<PaperPen<HandedLines>, ScreenPen> both {paper, screen};
            interpret(commands, both);
        } else {
            interpret(commands, paper);
        }
        relay->finish();
    }
    for (std::thread& worker : workers)
        worker.join();
    return started > 0;
}

}  // namespace

// The products below (a screen size of at most 11 bits, the float factor and
// a 16-bit value) are exact in a double, and the quotient, if not a whole
// number, lies farther from one than a double's rounding reaches; so double
// arithmetic truncates to the same pixel as the extended format.
int gxabs(Drawing const& drawing, int x)
{
    return to_pixels(static_cast<double>(drawing.gxmax) * 0.5 * drawing.size_factor * x / drawing.xmax1);
}

int gyabs(Drawing const& drawing, int y)
{
    return to_pixels(static_cast<double>(drawing.size_factor) * 1.0 * y * (drawing.gymax - 1) / drawing.ymax1);
}

int gyrel(Drawing const& drawing, int dy)
{
    return to_pixels(static_cast<double>(drawing.size_factor) * (-1.0) * dy * (drawing.gymax - 1) / drawing.ymax1);
}

int take_band_buffers(Drawing const& drawing, Pass& pass)
{
    release_band_buffers(pass);
    pass.line2 = 3 * drawing.xmax1;
    while (pass.taken_buffers < kMaxBands) {
        void* buffer = platform::dos_allocate(static_cast<size_t>(2 * pass.line2));
        if (buffer == nullptr)
            break;
        pass.prline[pass.taken_buffers++] = static_cast<uint8_t*>(buffer);
    }
    return pass.taken_buffers;
}

void release_band_buffers(Pass& pass)
{
    for (int i = 0; i < pass.taken_buffers; ++i) {
        platform::dos_free(pass.prline[i]);
        pass.prline[i] = nullptr;
    }
    pass.taken_buffers = 0;
}

Pass::~Pass()
{
    release_band_buffers(*this);
}

std::vector<PanelLine> panel_lines(
    Drawing const& drawing, Pass const& pass, Device const& device, int lineno, int passes, int bands)
{
    std::vector<PanelLine> lines;
    lines.push_back({10, device.in_device + " -> " + device.out_device});
    if (device.printer == 1)
        lines.push_back({30, format("Druckeransteuerung mit Int$17, Port %d", device.port)});
    double height_cm = static_cast<double>(static_cast<long double>(drawing.ymax1) / 360 * 2.54);
    double width_cm = static_cast<double>(static_cast<long double>(drawing.xmax1) / 360 * 2.54);
    lines.push_back({50, format("Hoehe %4.2f cm; Breite %4.2f cm", height_cm, width_cm)});
    lines.push_back({70, format("jeweils %d Zeilen (gesamt: %d)", pass.maxlineno, bands)});
    lines.push_back({90, format("%d. Durchlauf von %d", lineno + 1, passes)});
    lines.push_back({110, format("-> Zeilen %d-%d", pass.firstline + 1, pass.lastline + 1)});
    return lines;
}

size_t passed_by_first(Drawing const& drawing, int bands_per_pass, std::vector<ScannedBlock> const& scanned)
{
    size_t count = 0;
    for (BlockSummary const& block : scanned_summaries(drawing, scanned)) {
        if (block.known && block.beside(0, kBandRows * bands_per_pass - 1))
            ++count;
    }
    return count;
}

PassesEnd run_passes(Drawing const& drawing, Pass& pass, Pen& pen, Device& device, CommandLog const& log,
    PlotStream& stream, int threads, LineWork const* work, std::vector<ScannedBlock> const* scanned)
{
    int bands = (drawing.ymax1 + kBandRows - 1) / kBandRows;
    int passes = (bands + pass.maxlineno - 1) / pass.maxlineno;
    int first = 0;
    int last = pass.maxlineno - 1;
    // The scan's blocks are the passes' when these read the file from its
    // start too.
    std::vector<BlockSummary> summaries;
    if (scanned != nullptr && log.size == 0 && log.resume_offset == 0 && !log.complete)
        summaries = scanned_summaries(drawing, *scanned);
    // Every pass starts the printer pen at the top left, as the screen pen
    // starts after the mode switch, so that a drawing prints the same in one
    // pass or many.
    for (int lineno = 0; lineno < passes; ++lineno) {
        set_pass(pass, first, last);
        prmoveto(pen, 0, 0);

        platform::setgraphmode(drawing.graphmode);
        platform::settextstyle(platform::kDefaultFont, platform::kHorizontal, 1);
        for (PanelLine const& line : panel_lines(drawing, pass, device, lineno, passes, bands))
            platform::outtextxy(drawing.gxmax / 2 + 10, line.y, line.text.c_str());
        platform::moveto(drawing.gxmax / 2 + 1, 0);
        platform::lineto(drawing.gxmax / 2 + 1, drawing.gymax);

        pen.color = 0;
        pen.colcount = 0;
        for (int i = 0; i < pass.maxlineno; ++i)
            std::memset(pass.prline[i], 0, static_cast<size_t>(2 * pass.line2));

        int const stepping = threads < last - first + 1 ? threads : last - first + 1;
        if (stepping < 2
            || !draw_in_threads(drawing, pass, pen, log, stream, stepping, summaries, lineno == 0, work))
            draw_in_one_thread(drawing, pass, pen, log, stream, summaries, lineno == 0, lineno == passes - 1);
        if (stream.read_error) {
            platform::restorecrtmode();
            return PassesEnd::ReadFailed;
        }
        // The pass's picture is whole: shown before its bands go out, since
        // an output device or pipe may keep the program waiting.
        platform::screen_show_now();
        if (!printall(drawing, pass, device)) {
            platform::restorecrtmode();
            return PassesEnd::WriteFailed;
        }

        first += pass.maxlineno;
        last += pass.maxlineno;
        if (last > bands - 1)
            last = bands - 1;
        platform::restorecrtmode();
    }
    return PassesEnd::Printed;
}

}  // namespace striko
