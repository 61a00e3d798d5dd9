#include "plot_printer/command_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace striko {
namespace {

struct Command {
    char cmd;
    int16_t xval, yval;
    std::string text;
    bool operator==(Command const&) const = default;
};

void keep(CommandLog& log, std::vector<Command> const& commands)
{
    for (Command const& c : commands)
        ASSERT_TRUE(log_entry(log, c.cmd, c.xval, c.yval, c.text.c_str()));
}

std::vector<Command> replay(CommandLog const& log)
{
    std::vector<Command> commands;
    LogCursor cursor;
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    while (char const* txt = next_logged(log, cursor, cmd, xval, yval)) {
        bool const pair = cmd == 'M' || cmd == 'D' || cmd == 'm' || cmd == 'd';
        commands.push_back({cmd, cmd == 'H' || cmd == '>' || cmd == '<' ? int16_t {0} : xval,
            pair ? yval : int16_t {0}, txt});
    }
    return commands;
}

TEST(CommandLog, EntriesLoggedApartReadOnAsOne)
{
    // Each block of entries is logged from a base of its own; appended to
    // another log, its short steps still count from that base, whatever
    // absolute position came before (here one a byte's step away).
    std::vector<Command> const first = {{'M', 100, 100, ""}, {'D', 120, 90, ""}, {'C', 3, 0, ""}};
    std::vector<Command> const second = {{'D', 5, -7, ""}, {'d', -3, 4, ""}, {'T', 12, 0, "ab"}, {'M', 40, 2, ""},
        {'>', 0, 0, ""}};
    std::vector<Command> const third = {{'H', 0, 0, ""}, {'M', -20, 30, ""}};
    CommandLog whole(4096);
    keep(whole, first);
    for (auto const* block : {&second, &third}) {
        CommandLog apart(1024);
        keep(apart, *block);
        ASSERT_TRUE(log_entries(whole, apart.bytes, apart.size, apart.last_x, apart.last_y));
    }
    keep(whole, {{'D', 41, 3, ""}});  // a step from the last block's base
    std::vector<Command> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), third.begin(), third.end());
    all.push_back({'D', 41, 3, ""});
    EXPECT_EQ(replay(whole), all);

    // Entries that do not fit whole, with room for the largest entry after
    // them, are not kept at all.
    CommandLog small(230);
    keep(small, first);
    CommandLog apart(1024);
    keep(apart, second);
    size_t const before = small.size;
    EXPECT_FALSE(log_entries(small, apart.bytes, apart.size, apart.last_x, apart.last_y));
    EXPECT_EQ(small.size, before);
}

}  // namespace
}  // namespace striko
