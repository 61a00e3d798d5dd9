#include "continued_fraction/expand.h"

#include <vector>

#include <gtest/gtest.h>

#include "continued_fraction/run_time.h"

namespace {

using kettenbruch::Real6;

Real6 real(char const* text)
{
    return kettenbruch::parse_real(text).value();
}

struct Case {
    char const* name;
    char const* zahl;
    char const* eps;
    std::vector<std::int32_t> terms;
    std::int32_t zaehler;
    std::int32_t nenner;
};

TEST(Expand, EndsWhereTheComparisonsSay)
{
    Case const cases[] = {
        // 2 + 0.5: a fractional part equal to eps goes on to the next term.
        {"fractional part equal to eps", "2.5", "0.5", {2, 2}, 5, 2},
        // 0.625 = [0; 1, 1, 1, 2]; the first pass gives [0; 1, 1] = 1/2,
        // exactly eps away, which is close enough.
        {"distance equal to eps", "0.625", "0.125", {0, 1, 1}, 1, 2},
        // Passes of 3 to 6 terms: 1/2, 2/3 and 3/5 are too far. The rounded
        // reciprocals make the last term 2 into 1, 1 (its remainder comes
        // out as 1.99999999999272), which gives 5/8 all the same.
        {"one more term a pass", "0.625", "0.01", {0, 1, 1, 1, 1, 1}, 5, 8},
        // eps 0: an exact fractional part 0 still ends the expansion.
        {"eps 0, short expansion", "0.5", "0", {0, 2}, 1, 2},
        {"eps 0, integer", "-7", "0", {-7}, -7, 1},
        {"smallest integer part", "-2147483648.25", "1", {-2147483647 - 1}, -2147483647 - 1, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const expansion = kettenbruch::expand_within(real(c.zahl), real(c.eps));
        EXPECT_EQ(std::vector<std::int32_t>(expansion.an.begin(), expansion.an.begin() + expansion.anzahl), c.terms);
        EXPECT_EQ(expansion.zaehler, c.zaehler);
        EXPECT_EQ(expansion.nenner, c.nenner);
    }
}

TEST(Expand, IntegerPartBeyondThirtyTwoBitsIsAnError)
{
    try {
        kettenbruch::expand_within(real("2147483648"), real("1"));
        FAIL() << "no error";
    } catch (kettenbruch::RunTimeError const& error) {
        EXPECT_EQ(error.code, kettenbruch::kOutOfRange);
    }
}

}  // namespace
