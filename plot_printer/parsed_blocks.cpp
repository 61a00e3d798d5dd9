#include "plot_printer/parsed_blocks.h"

#include "platform/files/file_at.h"

#include <cstring>
#include <system_error>
#include <utility>

namespace striko {

namespace {

// The most bytes of a line that a block keeps: more than the reader stores
// of a line, so that dropping the rest of a longer one changes nothing it
// reads. A block's lines begin in its stretch; the last may end up to this
// far beyond it.
constexpr size_t kLineKept = 256;
static_assert(kLineKept > kLineMax);

size_t raw_bytes(size_t block_bytes)
{
    return block_bytes + kLineKept + 1;
}

// A log entry takes at most 2.5 times the bytes of its line ("M" and its
// line end: 2 bytes, an entry of 5), and the log wants room for the largest
// entry after the last.
size_t parsed_bytes(size_t block_bytes)
{
    return 3 * raw_bytes(block_bytes) + 4 + kLineMax;
}

}  // namespace

BlockLines::BlockLines(unsigned char* bytes, size_t size)
{
    m_lines.buffer = bytes;
    m_lines.capacity = size;
    m_lines.len = size;
}

struct ParsedBlocks::Block {
    enum class State { Free, ToParse, Parsing, Parsed };

    explicit Block(size_t block_bytes)
        : raw(new unsigned char[raw_bytes(block_bytes)])
        , parsed(parsed_bytes(block_bytes))
    {
    }

    uint64_t number = 0;
    std::unique_ptr<unsigned char[]> raw;
    size_t size = 0;  // whole lines, and at the end of the file what it ends with
    bool last = false;  // the file ends in this block
    bool read_failed = false;  // ... because a read failed
    uint64_t end_offset = 0;
    CommandLog parsed;
    bool has_end_marker = false;  // a "Z" line ends the commands here
    State state = State::Free;
    std::unique_ptr<BlockWork> work;  // digests the parsed commands, when given
    bool digested = false;  // work has this block's commands
    bool logged = true;  // parsed holds them
};

ParsedBlocks::ParsedBlocks(
    PlotStream& stream, uint64_t offset, int parsers, size_t block_bytes, Wanted wanted, MakeWork const& make_work)
    : m_stream(stream)
    , m_start(offset)
    , m_block_bytes(block_bytes)
    , m_wanted(std::move(wanted))
{
    stream.read_error = false;  // as for a reading from `offset` on by getcmd
    int const count = parsers < 1 ? 1 : parsers;
    for (int i = 0; i < 2 * count + 1; ++i) {
        m_blocks.push_back(std::make_unique<Block>(block_bytes));
        if (make_work)
            m_blocks.back()->work = make_work();
    }
    for (int i = 0; i < parsers; ++i) {
        try {
            m_parsers.emplace_back([this] { parse_blocks(); });
        } catch (std::system_error const&) {
            break;
        }
    }
}

ParsedBlocks::~ParsedBlocks()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_to_parse.notify_all();
    }
    for (std::thread& parser : m_parsers)
        parser.join();
}

// Where the first line that begins in a stretch begins: just after the first
// line end at or after the stretch's first byte (looked at from the byte
// before it). at_end: the file ends before that.
uint64_t ParsedBlocks::line_start(uint64_t stretch, bool& at_end, bool& failed) const
{
    at_end = false;
    if (stretch == 0)
        return m_start;
    uint64_t at = m_start + stretch * m_block_bytes - 1;
    unsigned char window[512];
    for (;;) {
        long long const got = platform::read_at(m_stream.file, at, window, sizeof window);
        if (got <= 0) {
            failed = failed || got < 0;
            at_end = true;
            return at;
        }
        for (long long i = 0; i < got; ++i) {
            if (window[i] < 32)
                return at + static_cast<uint64_t>(i) + 1;
        }
        at += static_cast<uint64_t>(got);
    }
}

// The lines that begin in the block's stretch. A line longer than a block
// keeps is cut, so that a block holds at most its stretch and the kept bytes
// of one line.
void ParsedBlocks::read(Block& block) const
{
    bool failed = false, begins_after_end = false, ends_at_end = false;
    uint64_t const begin = line_start(block.number, begins_after_end, failed);
    uint64_t end = begins_after_end ? begin : line_start(block.number + 1, ends_at_end, failed);
    unsigned char* const raw = block.raw.get();
    size_t const room = raw_bytes(m_block_bytes);
    size_t kept = 0;
    uint64_t at = begin;
    if (!begins_after_end && !ends_at_end && end - begin <= room) {
        long long const got = platform::read_at(m_stream.file, begin, raw, static_cast<size_t>(end - begin));
        failed = failed || got < 0;
        kept = got > 0 ? static_cast<size_t>(got) : 0;
        at = begin + kept;
        ends_at_end = at < end;
    } else if (!begins_after_end) {
        // Up to the next block's first line, or to the end of the file: in
        // pieces, keeping the first bytes of each line.
        unsigned char piece[4096];
        size_t line = 0;  // bytes of the current line so far
        while (ends_at_end || at < end) {
            uint64_t const left = ends_at_end ? sizeof piece : end - at;
            long long const got = platform::read_at(m_stream.file, at, piece, left < sizeof piece ? left : sizeof piece);
            if (got <= 0) {
                failed = failed || got < 0;
                ends_at_end = true;
                break;
            }
            for (long long i = 0; i < got; ++i) {
                unsigned char const c = piece[i];
                line = c < 32 ? 0 : line + 1;
                if (line <= kLineKept && kept < room)
                    raw[kept++] = c;
            }
            at += static_cast<uint64_t>(got);
        }
    }
    block.size = kept;
    block.end_offset = at;
    block.read_failed = failed;
    block.last = failed || begins_after_end || ends_at_end;
}

void ParsedBlocks::fill(Block& block) const
{
    read(block);
    parse(block);
}

void ParsedBlocks::parse(Block& block) const
{
    CommandLog& parsed = block.parsed;
    clear_log(parsed);
    block.digested = block.work != nullptr && m_digest;
    block.logged = true;
    if (block.digested) {
        BlockLines commands(block.raw.get(), block.size);
        bool const whole = block.work->digest(commands);
        if (whole && commands.ended() && (!m_keep_whole || m_lines_only)) {
            block.has_end_marker = commands.end_marker();
            block.logged = false;
            return;
        }
    }
    if (m_lines_only) {
        block.logged = false;
        block.has_end_marker = false;
        return;
    }
    BlockLines commands(block.raw.get(), block.size);
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    while (char const* txt = commands.next(cmd, xval, yval))
        log_entry(parsed, cmd, xval, yval, txt);  // always room: see parsed_bytes
    block.has_end_marker = commands.end_marker();
}

void ParsedBlocks::parse_blocks()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Block* next = nullptr;
        m_to_parse.wait(lock, [&] {
            if (m_stop)
                return true;
            for (uint64_t n = m_taken; n < m_handed; ++n) {
                Block& block = *m_blocks[n % m_blocks.size()];
                if (block.state == Block::State::ToParse) {
                    next = &block;
                    return true;
                }
            }
            return false;
        });
        if (m_stop)
            return;
        next->state = Block::State::Parsing;
        lock.unlock();
        fill(*next);
        lock.lock();
        next->state = Block::State::Parsed;
        m_parsed.notify_one();  // only the reading thread waits for it
    }
}

void ParsedBlocks::hand_out()
{
    while (m_handed < m_taken + m_blocks.size()) {
        Block& block = *m_blocks[m_handed % m_blocks.size()];
        block.number = m_handed;
        bool const wanted = !m_wanted || m_wanted(m_handed);
        if (!wanted) {
            // What it holds and whether the commands end in it, the caller
            // knows.
            clear_log(block.parsed);
            block.size = 0;
            block.has_end_marker = false;
            block.digested = false;
            block.logged = true;
            block.read_failed = false;
            block.end_offset = 0;
            block.last = false;
        }
        std::lock_guard lock(m_mutex);
        if (!wanted)
            block.state = Block::State::Parsed;
        else
            block.state = m_parsers.empty() ? Block::State::Parsing : Block::State::ToParse;
        ++m_handed;
        if (block.state == Block::State::ToParse)
            m_to_parse.notify_one();
    }
}

void ParsedBlocks::release_current()
{
    if (m_current == nullptr)
        return;
    Block& done = *m_current;
    m_current = nullptr;
    m_ended = done.has_end_marker || done.last;
    if (!done.has_end_marker && done.read_failed)
        m_stream.read_error = true;
    std::lock_guard lock(m_mutex);
    done.state = Block::State::Free;
    ++m_taken;
}

bool ParsedBlocks::next_block(View& view)
{
    release_current();
    if (m_ended)
        return false;
    hand_out();
    Block& block = *m_blocks[m_taken % m_blocks.size()];
    if (m_parsers.empty()) {
        if (block.state == Block::State::Parsing)
            fill(block);
    } else {
        std::unique_lock lock(m_mutex);
        m_parsed.wait(lock, [&] { return block.state == Block::State::Parsed; });
    }
    m_current = &block;
    view = {block.parsed.bytes, block.parsed.size, block.logged, block.parsed.last_x, block.parsed.last_y,
        block.raw.get(), block.size, m_taken,
        block.end_offset, block.has_end_marker || block.last, block.digested ? block.work.get() : nullptr};
    return true;
}

char const* ParsedBlocks::next(char& cmd, int16_t& xval, int16_t& yval)
{
    for (;;) {
        if (m_current != nullptr) {
            if (char const* txt = next_logged(m_view.bytes, m_view.size, m_cursor, cmd, xval, yval))
                return txt;
        }
        if (!next_block(m_view)) {
            cmd = 'Z';
            return nullptr;
        }
        m_cursor.pos = 0;
        m_cursor.last_x = m_cursor.last_y = 0;
    }
}

}  // namespace striko
