/*
 * Compares what getcmd yields for known plot bytes with the commands expected. Apart from the
 * rewind test, which drives its stream directly, the tests pass their bytes to read_all, which
 * puts them in a temporary file and collects commands up to the first 'Z'. Expected values come
 * from tables written by hand or, for random lines, from plain_command, a second and simpler
 * parser. A change to the line rules therefore has to be made in getcmd, the tables and
 * plain_command alike.
 */
#include "plot_printer/reader.h"

#include "testing/plot_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace striko {
namespace {

// The text is a copy because getcmd returns a pointer into stream.cmdstr, which the next call
// overwrites.
struct Command {
    char cmd;
    int16_t x, y;
    std::string text;  // "<null>" for the end of the file
    bool operator==(Command const&) const = default;
};

// gtest finds this by argument-dependent lookup and prints both commands when a comparison fails.
std::ostream& operator<<(std::ostream& os, Command const& c)
{
    return os << "'" << c.cmd << "' " << c.x << "," << c.y << " \"" << c.text << "\"";
}

// Every command getcmd gives for the bytes, up to and including the first
// end of file. A small buffer makes lines cross refills.
std::vector<Command> read_all(std::string const& bytes, size_t capacity = 7)
{
    std::FILE* file = suite_testing::temporary_file_of(bytes);
    std::vector<unsigned char> buffer(capacity);
    PlotStream stream {file, buffer.data(), capacity};
    std::vector<Command> commands;
    for (;;) {
        // These start values show whether getcmd wrote to them: at the end of the file it sets
        // only cmd, so the last entry keeps 99,99.
        char cmd = '?';
        int16_t x = 99, y = 99;
        char const* text = getcmd(stream, cmd, x, y);
        commands.push_back({cmd, x, y, text ? text : "<null>"});
        // A terminated "Z" line returns a text and needs the second test; without it, reading
        // would go on into the lines after the end marker.
        if (!text || cmd == 'Z')
            break;
    }
    std::fclose(file);
    return commands;
}

TEST(Reader, NumbersAndSeparators)
{
    struct Case {
        std::string line;
        Command expected;
    };
    // In "M1-2,3" x stops at 1, but the whole run "1-2" of digits and signs is passed over, so the
    // comma is the separator and y is 3.
    Case const cases[] = {
        {"M-5,+7", {'M', -5, 7, "+7"}}, {"M 10,20", {'M', 10, 10, "10,20"}},  // the blank is the separator
        {"M1-2,3", {'M', 1, 3, "3"}}, {"M10,,20", {'M', 10, 0, ",20"}}, {"M10;20", {'M', 10, 20, "20"}},
        {"M10 20", {'M', 10, 20, "20"}}, {"T30,123", {'T', 30, 123, "123"}}, {"T30, ab", {'T', 30, 0, " ab"}},
        {"T30", {'T', 30, 0, ""}}, {"C5", {'C', 5, 0, ""}}, {"M40000,1", {'M', -25536, 1, "1"}},
        {"M65536,-32768", {'M', 0, -32768, "-32768"}},
        {"M4294967297,0", {'M', 1, 0, "0"}},  // 32-bit accumulation wraps
        {"M99999999999,x", {'M', -6145, 0, "x"}},  // 99999999999 mod 65536 = 59391
        {"Mx,y", {'M', 0, 0, ",y"}}, {"m", {'m', 0, 0, ""}},
        {"T10,\x84\x94\x81", {'T', 10, 0, "\x84\x94\x81"}},  // umlauts are ordinary characters
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        auto commands = read_all(c.line + "\r\nZ\r\n");
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0], c.expected);
    }
}

TEST(Reader, Lines)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::vector<Command> expected;
    };
    Command const end {'Z', 99, 99, "<null>"};
    Case const cases[] = {
        {"control characters between lines", "\r\n\r\n\t\x1A\x01M1,2\n\rD3,4\r\n",
            {{'M', 1, 2, "2"}, {'D', 3, 4, "4"}, end}},
        {"a TAB ends a line, a blank begins one", "M1,2\tD3,4\r\n 5\r\n",
            {{'M', 1, 2, "2"}, {'D', 3, 4, "4"}, {' ', 5, 0, ""}, end}},
        {"unterminated last line is the end", "M1,1\r\nD100,100", {{'M', 1, 1, "1"}, end}},
        {"Z without line end", "M1,1\r\nZ", {{'M', 1, 1, "1"}, end}},
        {"empty file", "", {end}},
        {"Z ends the reading", "Z\r\nM1,1\r\n", {{'Z', 0, 0, ""}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.bytes), c.expected);
    }
}

TEST(Reader, LongLinesAreCutAt210Characters)
{
    std::string long_text(300, 'x');
    auto commands = read_all("T10," + long_text + "\r\nM1,2\r\n", 64);
    ASSERT_EQ(commands.size(), 3u);
    // "T10," takes 4 of the 210 characters, which leaves 206 for the text.
    EXPECT_EQ(commands[0].text, std::string(206, 'x'));
    // The 94 characters beyond the cut must be skipped, not read as a command of their own.
    EXPECT_EQ(commands[1], (Command {'M', 1, 2, "2"}));
}

// The line rules in their plainest form, one character at a time: the
// reference for the reader's wide steps.
Command plain_command(std::string const& line)
{
    // Takes its pointer by value, so the caller's position does not move past the blanks or digits
    // read here.
    auto number = [](char const* p) {
        while (*p == ' ')
            ++p;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        uint32_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10u + static_cast<uint32_t>(*p - '0');
        // Unsigned arithmetic wraps without undefined behaviour, and the cast keeps the low 16
        // bits: 40000 becomes -25536.
        return static_cast<int16_t>(negative ? 0u - value : value);
    };
    std::string cut = line.substr(0, kLineMax);
    // The line must hold at least its command letter.
    char const* p = cut.c_str() + 1;
    int16_t x = number(p);
    // Blanks are not in this set, so in "M 10,20" the blank ends the run at once and both numbers
    // are read from "10".
    while (*p != '\0' && std::string_view("+-0123456789").find(*p) != std::string_view::npos)
        ++p;
    if (*p == '\0')
        return {cut[0], x, 0, ""};
    return {cut[0], x, number(p + 1), p + 1};
}

TEST(Reader, WideStepsMatchThePlainRules)
{
    // Lines of every length around the reader's short-line limit and past
    // the cut, numbers of up to a dozen digits, signs, blanks and umlauts.
    std::mt19937 random(1990);
    // The first four pieces are the command letters that begin a line. None contains 'Z' or a
    // control character, so each line stays exactly one command.
    std::string const pieces[] = {"M", "D", "d", "T", "+", "-", ",", " ", ";", "\x84", "0", "7", "12", "999",
        "4096", "32767", "65536", "123456789", "999999999999"};
    std::string bytes;
    std::vector<Command> expected;
    for (int i = 0; i < 3000; ++i) {
        std::string line = pieces[random() % 4];
        size_t length = random() % 4 == 0 ? random() % 260 : random() % 40;
        while (line.size() < length)
            line += pieces[random() % std::size(pieces)];
        // The last piece may overshoot the length drawn; a length of 0 keeps the letter, since an
        // empty line would yield no command.
        if (line.size() > length && length > 0)
            line.resize(length);
        bytes += line + (random() % 2 ? "\r\n" : "\n");
        expected.push_back(plain_command(line));
    }
    bytes += "Z\r\n";
    expected.push_back({'Z', 0, 0, ""});
    // One expected list serves every capacity, as the places where the buffer is refilled must not
    // show in the result.
    for (size_t capacity : {size_t {7}, size_t {61}, size_t {4096}}) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(read_all(bytes, capacity), expected);
    }
}

TEST(Reader, RewindReadsTheFileAgain)
{
    std::FILE* file = suite_testing::temporary_file_of("M1,2\r\nZ\r\n");
    // Smaller than the first line, so the second pass starts with other bytes in the buffer than
    // the file's first.
    unsigned char buffer[4];
    PlotStream stream {file, buffer, sizeof buffer};
    char cmd;
    int16_t x, y;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(plot_rewind(stream));
        getcmd(stream, cmd, x, y);
        EXPECT_EQ(cmd, 'M');
        EXPECT_EQ(y, 2);
        getcmd(stream, cmd, x, y);
        EXPECT_EQ(cmd, 'Z');
    }
    std::fclose(file);
}

}  // namespace
}  // namespace striko
