/*
 * Checks the parser against a table of texts, then the thread count with DOS_THREADS valid and
 * invalid.
 */
#include "platform/process/processors.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Processors, ThreadCounts)
{
    struct Case {
        char const* text;
        int expected;
    };
    // 1024 and 1025 lie on either side of the limit; the row of nines would overflow an int if
    // read to its end.
    Case const cases[] = {
        {"1", 1},
        {"8", 8},
        {"1024", 1024},
        {"1025", 0},
        {"0", 0},
        {"", 0},
        {"-2", 0},
        {"4x", 0},
        {" 4", 0},
        {"99999999999", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_thread_count(c.text), c.expected);
    }
}

TEST(Processors, TheVariableSetsTheCountElseTheProcessorsAtMostTheLimit)
{
    {
        suite_testing::ScopedEnv set("DOS_THREADS", "3");
        EXPECT_EQ(usable_threads(8), 3);
        EXPECT_EQ(usable_threads(2), 3);  // the variable is the user's choice, also beyond the default
    }
    suite_testing::ScopedEnv invalid("DOS_THREADS", "many");
    EXPECT_EQ(usable_threads(1), 1);
    // A limit this high leaves the processor count uncut, so raising it to all + 1 must change
    // nothing.
    int const all = usable_threads(1 << 20);
    EXPECT_GE(all, 1);
    EXPECT_EQ(usable_threads(all + 1), all);
}

}  // namespace
}  // namespace platform
