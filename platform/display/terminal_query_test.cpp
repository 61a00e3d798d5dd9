/*
 * Checks both halves of the terminal query: the parser on fixed byte strings, and the whole
 * exchange over a pseudo-terminal. In the second test a thread holds the master side and plays the
 * terminal while ask_terminal works on the slave side. The modes are read before and after the
 * call, so a mode left changed shows up.
 */
#include "platform/display/terminal_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

TEST(TerminalQuery, ReadsTheAnswerAmongOtherBytes)
{
    struct Case {
        char const* name;
        std::string bytes;
        // The order is answered, sixel, cell_width, cell_height, while the reply names the height
        // first: "6;20;10" must come out as width 10 and height 20.
        TerminalAnswer expected;
    } const cases[] = {
        {"sixel and cell size", "\x1B[?62;4;22c\x1B[6;20;10t\x1B[0n", {true, true, 10, 20}},
        {"no sixel", "\x1B[?1;2c\x1B[0n", {true, false, 0, 0}},
        {"attribute 42 is not 4", "\x1B[?64;42c", {true, false, 0, 0}},
        {"keys typed before", "j\x1B[A\x1B[?62;4c", {true, true, 0, 0}},
        {"no attributes", "\x1B[0n", {false, false, 0, 0}},
        {"cut short", "\x1B[?62;4", {false, false, 0, 0}},
        {"cell size of 0", "\x1B[6;0;10t", {false, false, 0, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalAnswer answer = parse_terminal_answer(c.bytes);
        EXPECT_EQ(answer.answered, c.expected.answered);
        EXPECT_EQ(answer.sixel, c.expected.sixel);
        EXPECT_EQ(answer.cell_width, c.expected.cell_width);
        EXPECT_EQ(answer.cell_height, c.expected.cell_height);
    }
}

// A terminal played on the other side of a pseudo-terminal: it reads the
// questions and answers them, or keeps silent. The modes of the terminal
// are as before afterwards.
TEST(TerminalQuery, AsksAFakeTerminalAndGoesOnWithinTheTimeout)
{
    struct Case {
        char const* name;
        std::string reply;  // empty: never answers
        bool answered, sixel;
    } const cases[] = {
        {"with sixel", "\x1B[?62;4;9c\x1B[6;16;8t\x1B[0n", true, true},
        {"without sixel", "\x1B[?62;9c\x1B[0n", true, false},
        {"silent", "", false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1, slave = -1;
        // The slave is not the controlling terminal of the test process, so tcgetpgrp fails on it
        // and the background check lets the query go on.
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios before {};
        tcgetattr(slave, &before);
        std::string asked;
        std::thread terminal([&] {
            pollfd input {master, POLLIN, 0};
            if (poll(&input, 1, 2000) <= 0)
                return;
            char buffer[64];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                asked.assign(buffer, static_cast<size_t>(got));
            if (!c.reply.empty())
                (void)!write(master, c.reply.data(), c.reply.size());
        });
        auto start = std::chrono::steady_clock::now();
        TerminalAnswer answer = ask_terminal(slave, 300);
        auto took = std::chrono::steady_clock::now() - start;
        // The thread writes `asked`, so it has to be joined before `asked` is compared.
        terminal.join();
        EXPECT_EQ(answer.answered, c.answered);
        EXPECT_EQ(answer.sixel, c.sixel);
        EXPECT_EQ(asked, "\x1B[c\x1B[16t\x1B[5n");
        // The limit of 250 ms lies below the timeout of 300 ms: a reply with the status report in
        // it must end the wait early. The silent case has to sit out the timeout and gets room up
        // to 1000 ms.
        EXPECT_LT(took, std::chrono::milliseconds(c.reply.empty() ? 1000 : 250));
        termios after {};
        tcgetattr(slave, &after);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        close(master);
        close(slave);
    }
}

}  // namespace
}  // namespace platform
