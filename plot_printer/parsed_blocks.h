#pragma once

// The plot file read in blocks of whole lines that several threads read and
// parse at once into the form of the command log; the commands come back in
// the file's order, as getcmd would read them. Block n holds the lines that
// begin in the n-th stretch of block_bytes from the first offset, so that
// every reader from that offset finds the same blocks, and a block that is
// not wanted is not read at all.

#include "plot_printer/command_log.h"
#include "plot_printer/reader.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace striko {

// A block's lines as a source of commands, read by getcmd as from the
// file: cmd 'Z' and nullptr from a "Z" line or the end of the lines on, or
// once *stop is set.
class BlockLines {
public:
    BlockLines(unsigned char* bytes, size_t size);

    // Inline: the threads parsing blocks call it for every command.
    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        if (!m_ended && (stop == nullptr || !*stop)) {
            char const* txt = getcmd(m_lines, cmd, xval, yval);
            if (txt != nullptr && cmd != 'Z')
                return txt;
            m_ended = true;
            m_end_marker = txt != nullptr;
        }
        cmd = 'Z';
        return nullptr;
    }

    bool const* stop = nullptr;
    bool ended() const { return m_ended; }  // the commands were read to their end
    bool end_marker() const { return m_end_marker; }  // ... which was a "Z" line

private:
    PlotStream m_lines;
    bool m_ended = false;
    bool m_end_marker = false;
};

// Work that the thread parsing a block does on its commands, kept with the
// block for the reader: what the block does to a pen, worked out while the
// reader follows the pen through the blocks before it.
class BlockWork {
public:
    virtual ~BlockWork() = default;
    // Reads the block's commands; true when the block is whole: the reader
    // then takes it from the work alone, and the commands need not be kept
    // in the form of the log (which costs about as much as reading them).
    virtual bool digest(BlockLines& commands) = 0;
};

class ParsedBlocks {
public:
    static constexpr size_t kBlockBytes = 128 * 1024;

    // Which blocks to parse, by number; the others come empty (the caller
    // knows what they hold).
    using Wanted = std::function<bool(uint64_t number)>;
    // A BlockWork for each block in the ring, made once.
    using MakeWork = std::function<std::unique_ptr<BlockWork>()>;

    // Reads `stream`'s file from `offset` on, in blocks of about
    // `block_bytes`, parsed by up to `parsers` threads (by this one when
    // `parsers` is 0 or none can be started), each parsed block handed to
    // its BlockWork when `make_work` is given.
    ParsedBlocks(PlotStream& stream, uint64_t offset, int parsers, size_t block_bytes = kBlockBytes,
        Wanted wanted = {}, MakeWork const& make_work = {});
    ~ParsedBlocks();
    ParsedBlocks(ParsedBlocks const&) = delete;
    ParsedBlocks& operator=(ParsedBlocks const&) = delete;

    // The next command, as getcmd gives it; cmd 'Z' and nullptr at the "Z"
    // line or the end of the file. A failed read sets stream.read_error once
    // the commands before it have been taken.
    char const* next(char& cmd, int16_t& xval, int16_t& yval);

    // Or a block at a time: the commands of the next block in the form of
    // the log (read them with next_logged from a fresh cursor), valid until
    // the next call; false after the last block. A block whose work found it
    // whole is not kept in that form unless keep_whole_logged says so: read
    // its lines instead, when need be.
    struct View {
        uint8_t const* bytes;
        size_t size;
        bool logged;  // bytes and size hold the commands
        int16_t last_x, last_y;  // the base of their short forms after the last (see CommandLog)
        unsigned char* lines;  // the block's lines, lines_size bytes
        size_t lines_size;
        uint64_t number;  // from 0, the same for the same file and offset
        uint64_t end_offset;  // the file offset after the block's lines (0 for a block not wanted)
        bool ends;  // the commands end in this block (its "Z" line or the end of the file; never
                    // for a block not wanted: the caller knows)
        BlockWork* work;  // digested the block's commands; nullptr without make_work or when not wanted
    };
    bool next_block(View& view);

    // Whether the blocks parsed from now on keep their commands in the form
    // of the log even when their work finds them whole (at first they do).
    void keep_whole_logged(bool keep) { m_keep_whole = keep; }
    // Whether the blocks parsed from now on go to their work (at first
    // they do, when there is work): a reader that takes every block command
    // by command for a while has no use for it.
    void digest_blocks(bool digest) { m_digest = digest; }
    // Before the first next_block: blocks that their work does not find
    // whole, or that have none, are read but not parsed, for a reader that
    // would parse them in this thread anyway; it reads their lines itself.
    // Their `ends` is then only the end of the file: a "Z" line shows in
    // their lines.
    void lines_only() { m_lines_only = true; }

private:
    struct Block;

    void release_current();
    void hand_out();  // the next blocks to the parsing threads
    uint64_t line_start(uint64_t stretch, bool& at_end, bool& failed) const;
    void read(Block& block) const;
    void fill(Block& block) const;  // read, parse and digest
    void parse_blocks();  // a parsing thread
    void parse(Block& block) const;

    PlotStream& m_stream;
    uint64_t const m_start;  // the file offset of block 0
    size_t const m_block_bytes;
    Wanted m_wanted;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<std::thread> m_parsers;
    std::mutex m_mutex;
    std::condition_variable m_to_parse;  // a block is there to parse, or the end
    std::condition_variable m_parsed;
    bool m_stop = false;
    std::atomic<bool> m_keep_whole {true};
    std::atomic<bool> m_digest {true};
    bool m_lines_only = false;
    // The reading side, this thread's alone.
    uint64_t m_handed = 0;  // blocks handed out
    uint64_t m_taken = 0;  // blocks whose commands were taken
    bool m_ended = false;  // every command has been taken
    Block* m_current = nullptr;
    View m_view = {};
    LogCursor m_cursor = {};
};

// The commands of a block that next_block gave, one by one: from their log
// form, or from the block's lines where it was not parsed into it. Valid
// until the next next_block.
class BlockCommands {
public:
    void begin(ParsedBlocks::View const& view)
    {
        m_bytes = view.bytes;
        m_size = view.size;
        m_logged = view.logged;
        m_cursor.pos = 0;
        m_cursor.last_x = m_cursor.last_y = 0;
        if (!m_logged)
            m_lines.emplace(view.lines, view.lines_size);
    }
    // As getcmd gives them; nullptr after the last.
    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        return m_logged ? next_logged(m_bytes, m_size, m_cursor, cmd, xval, yval) : m_lines->next(cmd, xval, yval);
    }
    // After the last: whether a "Z" line ended them (a parsed block tells
    // by its `ends`).
    bool end_marker() const { return !m_logged && m_lines->end_marker(); }

private:
    uint8_t const* m_bytes = nullptr;
    size_t m_size = 0;
    bool m_logged = true;
    LogCursor m_cursor = {};
    std::optional<BlockLines> m_lines;
};

}  // namespace striko
