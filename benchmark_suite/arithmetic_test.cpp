/*
 * Checks the real-number output, the arithmetic kernels and the checked elementary functions by
 * comparing the text they produce. The tests run in the program's round-toward-zero mode, because
 * the expected digits depend on it. Console text is read back from a Console bound afresh for each
 * case, while calls that may end the program go through run_calls, which hands back both output
 * channels and a status. Each test walks a table, and SCOPED_TRACE names the row that fails.
 */
#include "benchmark_suite/arithmetic.h"

#include <cfenv>
#include <cmath>
#include <gtest/gtest.h>

#include "benchmark_suite/console_calls_test.h"
#include "benchmark_suite/services.h"

namespace {

using platform::Console;

// The program's rounding rule for the test, and round-to-nearest again after.
class RoundingTowardZero : public testing::Test {
protected:
    // The rounding mode is state of the thread, not of the fixture: without TearDown it would
    // carry over into whatever test runs next.
    void SetUp() override { benchmark::SetRoundingMode(); }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

using RealToText = RoundingTowardZero;
using Kernels = RoundingTowardZero;
using MathErrors = RoundingTowardZero;

// For 0.05 with 4 digits, log10 gives about -1.3, cut to -1, and scaling by 10^4 yields 500, one
// digit short; the exponent then drops to -2 and 10^5 yields 5000.
TEST_F(RealToText, TruncatesToScientificForm)
{
    struct Case {
        double value;
        uint16_t digits;
        char const* text;
    };
    Case const cases[] = {
        {0.0, 4, " 0.000E+0"},
        {1.0, 4, " 1.000E+0"},
        {1000.0, 4, " 1.000E+3"},
        {10.0, 4, " 1.000E+1"},
        // Exact values that need a negative power of ten keep their digits.
        {10000.0, 4, " 1.000E+4"},
        {1e7, 4, " 1.000E+7"},
        {12340000.0, 4, " 1.234E+7"},
        {1000.0, 1, " 1.E+3"},
        {1e22, 17, " 1.0000000000000000E+22"},
        {88999.99999996, 4, " 8.899E+4"},
        {-551.2435, 4, "-5.512E+2"},
        // Just below a power of ten: the digits are cut, never rounded up.
        {999.99999999, 4, " 9.999E+2"},
        {99999.999999999, 4, " 9.999E+4"},
        {0.0099999999, 4, " 9.999E-3"},
        {-9.99999, 4, "-9.999E+0"},
        // Below one the first estimate is cut toward zero and corrected.
        {0.05, 4, " 5.000E-2"},
        {0.001, 4, " 1.000E-3"},
        {1e-5, 4, " 1.000E-5"},
        {std::ldexp(1.0, 1000), 4, " 1.071E+301"},
        {4.9406564584124654e-324, 4, " 4.940E-324"},
        // The digit count is taken as 1 to 17.
        {3.14159, 0, " 3.E+0"},
        {3.14159, 1, " 3.E+0"},
        {0.1, 17, " 1.0000000000000000E-1"},
        {0.1, 40, " 1.0000000000000000E-1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.digits << " digits");
        EXPECT_EQ(benchmark::RealToText(c.value, c.digits), c.text);
    }
}

TEST_F(RealToText, WriteLongRealPadsTheText)
{
    struct Case {
        double value;
        // A positive width puts blanks in front, a negative one behind, and a width smaller than
        // the text cuts nothing.
        int16_t width;
        char const* written;
    };
    Case const cases[] = {
        {0.0, 10, "  0.000E+0"},
        {-551.2435, 10, " -5.512E+2"},
        {1.0, -12, " 1.000E+0   "},
        {88999.99999996, 5, " 8.899E+4"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        Console console("");
        benchmark::BindConsole(console);
        benchmark::WriteLongReal(c.value, 4, c.width);
        EXPECT_EQ(console.output(), c.written);
    }
}

// INTMATH adds (9 - 3) / 3 = 2 ten thousand times, and 20000 still fits 16 bits. REALMATH adds
// about 8.9 as often; cutting toward zero leaves the sum just below 89000, so four digits show
// 8.899.
TEST_F(Kernels, PrintTheirResults)
{
    struct Case {
        char const* name;
        void (*kernel)();
        char const* output;
    };
    Case const cases[] = {
        {"INTMATH", benchmark::IntMath, "Start\r\nFinish :20000\r\n"},
        {"REALMATH", benchmark::RealMath, "Start\r\nFinish :  8.899E+4\r\n"},
        {"TRIGLOG", benchmark::TrigLog, "Start\r\nFinish : -5.512E+2\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Console console("");
        benchmark::BindConsole(console);
        c.kernel();
        EXPECT_EQ(console.output(), c.output);
    }
}

TEST_F(MathErrors, BadArgumentsEndTheProgram)
{
    // 2^53 and 2^53 - 1 are neighbouring doubles, so these rows test both sides of the >=
    // comparison.
    double const limit = std::ldexp(1.0, 53);
    struct Case {
        char const* name;
        double (*function)(double);
        double argument;
        char const* message;  // empty: no error
    };
    Case const cases[] = {
        {"log of zero", benchmark::Ln, 0.0, "Math Error : log"},
        {"log of a negative value", benchmark::Ln, -1.0, "Math Error : log"},
        {"log of the smallest value", benchmark::Ln, 4.9406564584124654e-324, ""},
        {"cos of 2^53", benchmark::Cos, limit, "Math Error : cos"},
        {"cos of -2^53", benchmark::Cos, -limit, "Math Error : cos"},
        {"cos just below 2^53", benchmark::Cos, limit - 1.0, ""},
        {"sin of 2^53", benchmark::Sin, limit, "Math Error : sin"},
        {"sin of -2^60", benchmark::Sin, -std::ldexp(1.0, 60), "Math Error : sin"},
        {"arc tangent of anything", benchmark::ArcTan, 1e308, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = benchmark_testing::run_calls([&] { c.function(c.argument); });
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
        // -1 stands for a call that returned without ending the program; 1 is kMathErrorStatus.
        EXPECT_EQ(result.status, *c.message ? 1 : -1);
    }
}

}  // namespace
