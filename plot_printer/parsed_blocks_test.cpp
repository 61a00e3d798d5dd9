/*
 * Checks that a plot file read in blocks gives the same commands as getcmd reading it straight
 * through. One helper reads a temporary file with getcmd as the reference, the other reads the
 * same bytes through ParsedBlocks, and both turn commands into text so that the lists can be
 * compared. Block size, number of parsing threads and starting offset vary, and none may change
 * the list.
 */
#include "plot_printer/parsed_blocks.h"

#include "testing/plot_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace striko {
namespace {

// A command as the passes take it: the values it uses, and the text of a "T".
std::string shown(char cmd, int16_t xval, int16_t yval, char const* txt)
{
    std::string text(1, cmd);
    if (std::strchr("MDmdCT", cmd) != nullptr)
        text += " " + std::to_string(xval);
    if (std::strchr("MDmd", cmd) != nullptr)
        text += "," + std::to_string(yval);
    if (cmd == 'T')
        text += std::string(" '") + txt + "'";
    return text;
}

// The commands getcmd reads from `offset` on, up to the end marker, without
// those that have no effect.
std::vector<std::string> read_by_getcmd(std::string const& bytes, long offset)
{
    std::FILE* file = suite_testing::temporary_file_of(bytes);
    std::fseek(file, offset, SEEK_SET);
    std::vector<unsigned char> buffer(4096);
    PlotStream stream {file, buffer.data(), buffer.size()};
    std::vector<std::string> commands;
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = getcmd(stream, cmd, xval, yval);
        if (cmd == 'Z')
            break;
        // Only this reference list is filtered; the block reader's is compared as it comes, so it
        // must leave out such commands itself.
        if (std::strchr("HMDmdCT><", cmd) != nullptr)
            commands.push_back(shown(cmd, xval, yval, txt));
    }
    std::fclose(file);
    return commands;
}

std::vector<std::string> read_in_blocks(std::string const& bytes, uint64_t offset, int parsers, size_t block_bytes)
{
    std::FILE* file = suite_testing::temporary_file_of(bytes);
    std::vector<unsigned char> buffer(64);
    PlotStream stream {file, buffer.data(), buffer.size()};
    std::vector<std::string> commands;
    {
        // The inner scope destroys the blocks before fclose: parsing threads may still be reading
        // ahead in the file, and the destructor joins them.
        ParsedBlocks blocks(stream, offset, parsers, block_bytes);
        char cmd = 0;
        int16_t xval = 0, yval = 0;
        for (;;) {
            char const* txt = blocks.next(cmd, xval, yval);
            if (cmd == 'Z') {
                EXPECT_EQ(txt, nullptr);
                break;
            }
            commands.push_back(shown(cmd, xval, yval, txt));
        }
    }
    EXPECT_FALSE(stream.read_error);
    std::fclose(file);
    return commands;
}

TEST(ParsedBlocks, TheCommandsGetcmdReadsWhereverTheBlocksEnd)
{
    // Longer than the 256 bytes a block keeps of a line. With 1-byte blocks the first such line
    // spans 305 bytes up to its CR, more than the 258 of room, so it is read in pieces and cut.
    std::string const long_text(300, 'a');
    struct Case {
        char const* name;
        std::string bytes;
    };
    Case const cases[] = {
        {"CR LF lines", "H\r\nM10,20\r\nD-5,+7\r\nd1,2\r\nm3,4\r\nC129\r\n>\r\n<\r\nT30,A \\phi\\B\r\nZ\r\n"},
        {"lone CRs, LFs, tabs and Ctrl-Z", "\r\r\nM1,2\n\n\tD3,4\x1a\x1a" "D5,6\r"},
        {"lines the passes ignore", "x1,2\r\n M 3,4\r\nh\r\nD7,8\r\n"},
        {"no line end after the last line", "M1,1\r\nD2,2"},
        {"lines after the end marker", "D1,1\r\nZ\r\nD2,2\r\n"},
        {"a line longer than the reader keeps", "T20," + long_text + "\r\nD9,9\r\nT5," + long_text + "b\r\nD8,8\r\n"},
        {"a long line at the end", "D1,2\r\nT20," + long_text},
        {"only control characters", "\r\n\r\n\x1a"},
        {"empty", ""},
    };
    for (Case const& c : cases) {
        // Tiny blocks leave many stretches without a line start: in "M1,1\r\nD2,2" with 1-byte
        // blocks, blocks 1 to 4 are empty and block 6 holds "D2,2".
        for (size_t block_bytes : {size_t {1}, size_t {2}, size_t {5}, size_t {64}, size_t {4096}}) {
            for (int parsers : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << block_bytes << ", " << parsers);
                EXPECT_EQ(read_in_blocks(c.bytes, 0, parsers, block_bytes), read_by_getcmd(c.bytes, 0));
            }
        }
    }
}

TEST(ParsedBlocks, ReadsFromTheOffsetOn)
{
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += "D" + std::to_string(i) + "," + std::to_string(-i) + "\r\n";
    long const offset = static_cast<long>(bytes.find("D1000,"));
    std::vector<std::string> const expected = read_by_getcmd(bytes, offset);
    // Stops here if the reference is wrong, since two equally short lists would compare equal.
    ASSERT_EQ(expected.size(), 1000u);
    // The 1000 lines of 13 bytes make 130 stretches of 100, so the ring (3 blocks without threads,
    // 9 with four) is reused many times.
    for (int parsers : {0, 4})
        EXPECT_EQ(read_in_blocks(bytes, static_cast<uint64_t>(offset), parsers, 100), expected);
}

}  // namespace
}  // namespace striko
