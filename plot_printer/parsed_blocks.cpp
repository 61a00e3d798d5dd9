#include "plot_printer/parsed_blocks.h"

#include <cstring>
#include <system_error>
#include <utility>

namespace striko {

namespace {

// The start of a line kept over into the next block: more than the reader
// stores of a line, so that dropping the rest of a longer one changes
// nothing it reads.
constexpr size_t kCarryMost = 256;
static_assert(kCarryMost > kLineMax);
// A log entry takes at most 2.5 times the bytes of its line ("M" and its
// line end: 2 bytes, an entry of 5), and the log wants room for the largest
// entry after the last.
size_t parsed_bytes(size_t block_bytes)
{
    return 3 * (block_bytes + kCarryMost) + 4 + kLineMax;
}

size_t last_control(unsigned char const* bytes, size_t size)
{
    for (size_t i = size; i > 0; --i) {
        if (bytes[i - 1] < 32)
            return i - 1;
    }
    return size;
}

}  // namespace

struct ParsedBlocks::Block {
    enum class State { Free, ToParse, Parsing, Parsed };

    explicit Block(size_t block_bytes)
        : raw(new unsigned char[block_bytes + kCarryMost])
        , parsed(parsed_bytes(block_bytes))
    {
    }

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
};

ParsedBlocks::ParsedBlocks(
    PlotStream& stream, uint64_t offset, int parsers, size_t block_bytes, Wanted wanted, MakeWork const& make_work)
    : m_stream(stream)
    , m_block_bytes(block_bytes)
    , m_wanted(std::move(wanted))
    , m_position(offset)
{
    if (!plot_seek(stream, offset)) {
        stream.read_error = true;
        m_ended = true;
        return;
    }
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

void ParsedBlocks::read_block(Block& block)
{
    unsigned char* raw = block.raw.get();
    size_t const carried = m_carry.size();
    uint64_t const carried_offset = m_carry_offset;
    if (carried > 0)
        std::memcpy(raw, m_carry.data(), carried);
    m_carry.clear();
    uint64_t const read_at = m_position;
    size_t got = std::fread(raw + carried, 1, m_block_bytes, m_stream.file);
    m_position += got;
    block.last = got < m_block_bytes;
    block.read_failed = block.last && std::ferror(m_stream.file) != 0;
    size_t dropped = 0;
    if (m_dropping) {
        while (dropped < got && raw[carried + dropped] >= 32)
            ++dropped;
        m_dropping = dropped == got;
        std::memmove(raw + carried, raw + carried + dropped, got - dropped);
        got -= dropped;
    }
    size_t const size = carried + got;
    block.size = size;
    block.end_offset = m_position;
    if (block.last)
        return;
    // The block ends after its last control character; the line begun
    // after it goes on in the next block.
    size_t control = last_control(raw, size);
    size_t line_start = control == size ? 0 : control + 1;
    size_t rest = size - line_start;
    block.size = line_start;
    block.end_offset = line_start < carried ? carried_offset + line_start : read_at + dropped + (line_start - carried);
    m_carry_offset = block.end_offset;
    if (rest > kCarryMost) {
        rest = kCarryMost;
        m_dropping = true;
    }
    m_carry.assign(raw + line_start, raw + line_start + rest);
}

void ParsedBlocks::parse(Block& block)
{
    PlotStream lines;
    lines.buffer = block.raw.get();
    lines.capacity = block.size;
    lines.len = block.size;
    CommandLog& parsed = block.parsed;
    clear_log(parsed);
    block.has_end_marker = false;
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = getcmd(lines, cmd, xval, yval);
        if (txt == nullptr)
            break;
        if (cmd == 'Z') {
            block.has_end_marker = true;
            break;
        }
        log_entry(parsed, cmd, xval, yval, txt);  // always room: see parsed_bytes
    }
    block.digested = block.work != nullptr;
    if (block.digested)
        block.work->digest(parsed.bytes, parsed.size);
}

void ParsedBlocks::parse_blocks()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Block* next = nullptr;
        m_to_parse.wait(lock, [&] {
            if (m_stop)
                return true;
            for (uint64_t n = m_taken; n < m_read; ++n) {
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
        parse(*next);
        lock.lock();
        next->state = Block::State::Parsed;
        m_parsed.notify_one();  // only the reading thread waits for it
    }
}

void ParsedBlocks::read_ahead()
{
    while (!m_file_ended && m_read < m_taken + m_blocks.size()) {
        Block& block = *m_blocks[m_read % m_blocks.size()];
        read_block(block);
        m_file_ended = block.last;
        bool const wanted = !m_wanted || m_wanted(m_read);
        if (!wanted) {
            clear_log(block.parsed);
            block.has_end_marker = false;
            block.digested = false;
        }
        std::lock_guard lock(m_mutex);
        if (!wanted)
            block.state = Block::State::Parsed;
        else
            block.state = m_parsers.empty() ? Block::State::Parsing : Block::State::ToParse;
        ++m_read;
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
    read_ahead();
    Block& block = *m_blocks[m_taken % m_blocks.size()];
    if (m_parsers.empty()) {
        if (block.state == Block::State::Parsing)
            parse(block);
    } else {
        std::unique_lock lock(m_mutex);
        m_parsed.wait(lock, [&] { return block.state == Block::State::Parsed; });
    }
    m_current = &block;
    view = {block.parsed.bytes, block.parsed.size, m_taken, block.end_offset, block.has_end_marker || block.last,
        block.digested ? block.work.get() : nullptr};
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
