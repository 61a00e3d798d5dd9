/*
 * Checks the real against exact byte patterns and strings, so an error of one unit in the last
 * place makes a test fail. Many inputs are decimal text read through real, so a fault in
 * parse_real can show up in tests of other functions too. The tables run in loops where
 * SCOPED_TRACE names the failing row. The last test instead sweeps exp and ln over the range and
 * compares them with the host's long double. The tests share only helpers and constants and can
 * run in any order.
 */
#include "continued_fraction/real6.h"

#include <cmath>

#include <gtest/gtest.h>

#include "continued_fraction/run_time.h"

namespace {

using kettenbruch::Real6;
using kettenbruch::RunTimeError;
using Bytes = Real6::Bytes;

// EXPECT_TRUE records a failure but lets the test go on, so value_or supplies 0 where reading an
// empty optional would be undefined. An overflow while parsing still throws to the caller.
Real6 real(std::string_view text)
{
    auto value = kettenbruch::parse_real(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(Real6 {});
}

Real6 from(Bytes const& bytes)
{
    return Real6::from_bytes(bytes);
}

// 2^power for a power within the range: the exponent byte alone.
Real6 power_of_two(int power)
{
    // The exponent byte is the power plus 129: -40 gives 89. A power of -129 would give byte 0,
    // which means the value 0.
    return from({static_cast<std::uint8_t>(power + 129), 0, 0, 0, 0, 0});
}

constexpr Bytes kOne = {0x81, 0, 0, 0, 0, 0};
// All fraction bits are set; byte 5 is 0x7F and not 0xFF because its top bit is the sign.
constexpr Bytes kLargest = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};  // (2 - 2^-39) * 2^126
constexpr Bytes kSmallest = {0x01, 0, 0, 0, 0, 0};  // 2^-128

// Returns the code of the RunTimeError thrown, or 0 when nothing was thrown. Exceptions of other
// types pass through to the test framework.
int error_code(auto&& operation)
{
    try {
        operation();
    } catch (RunTimeError const& error) {
        return error.code;
    }
    return 0;
}

TEST(Real6, Layout)
{
    EXPECT_EQ(Real6::from_integer(1).bytes(), kOne);
    // 10 is 1.25 * 2^3: the exponent byte is 129 + 3 = 0x84, and the fraction 0.25 is the second
    // bit below the sign, 0x20. For -10 the sign bit makes that 0xA0.
    EXPECT_EQ(Real6::from_integer(10).bytes(), (Bytes {0x84, 0, 0, 0, 0, 0x20}));
    EXPECT_EQ(Real6::from_integer(-10).bytes(), (Bytes {0x84, 0, 0, 0, 0, 0xA0}));
    EXPECT_EQ(Real6::from_integer(0).bytes(), (Bytes {}));
    // 2^40 - 1 needs all 40 bits; 2^40 + 1 is a tie and goes to the even 2^40.
    EXPECT_EQ(Real6::from_integer((std::int64_t {1} << 40) - 1).bytes(), (Bytes {0xA8, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(Real6::from_integer((std::int64_t {1} << 40) + 1).bytes(), (Bytes {0xA9, 0, 0, 0, 0, 0}));
    // The magnitude 2^63 does not fit in an int64, so this covers the special negation in
    // from_integer. The exponent byte is 129 + 63 = 0xC0.
    EXPECT_EQ(Real6::from_integer(INT64_MIN).bytes(), (Bytes {0xC0, 0, 0, 0, 0, 0x80}));
    // Bytes survive a round trip; an exponent byte 0 is 0 whatever follows.
    EXPECT_EQ(from(kLargest).bytes(), kLargest);
    // The sign bit and fraction in the input must vanish, since 0 has only one form.
    EXPECT_EQ(from({0, 1, 2, 3, 4, 0x85}).bytes(), (Bytes {}));
    EXPECT_EQ(from(kLargest).to_long_double(), std::ldexp(2.0L - std::ldexp(1.0L, -39), 126));
    EXPECT_EQ(from(kSmallest).to_long_double(), std::ldexp(1.0L, -128));
}

TEST(Real6, ArithmeticRoundsToNearestTiesToEven)
{
    Real6 const one = Real6::from_integer(1);
    Real6 const half_unit = power_of_two(-40);  // half a unit in the last place of 1
    // Result and expected are computed while the table is built, so an operation that throws ends
    // the test before the first row is compared.
    struct Case {
        char const* name;
        Real6 result;
        Real6 expected;
    };
    // The unit in the last place of 1 is 2^-39, but just below 1 reals lie 2^-40 apart. That is
    // why a tie needs 2^-40 when adding to 1 and only 2^-41 when subtracting from it.
    Case const cases[] = {
        {"1 + half unit: tie, stays even", one + half_unit, one},
        {"(1 + unit) + half unit: tie, up to even", (one + power_of_two(-39)) + half_unit, one + power_of_two(-38)},
        {"1 + just over half a unit rounds up", one + (half_unit + power_of_two(-60)), one + power_of_two(-39)},
        {"1 - quarter unit: a tie below a power of two", one - power_of_two(-41), one},
        {"1 - just over a quarter unit", one - (power_of_two(-41) + power_of_two(-60)),
            from({0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"a far smaller addend leaves the sum", Real6::from_integer(3) + power_of_two(-100), Real6::from_integer(3)},
        {"x - x is +0", real("3.14159") - real("3.14159"), Real6 {}},
        {"(1 + 2^-20)^2 = 1 + 2^-19 + 2^-40: tie, even", (one + power_of_two(-20)) * (one + power_of_two(-20)),
            one + power_of_two(-19)},
        {"1/3", one / Real6::from_integer(3), from({0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A})},
        {"-2/3", Real6::from_integer(-2) / Real6::from_integer(3), from({0x80, 0xAB, 0xAA, 0xAA, 0xAA, 0xAA})},
        {"1/10", one / Real6::from_integer(10), real("0.1")},
        {"exact products keep their sign", Real6::from_integer(-6) * Real6::from_integer(7), Real6::from_integer(-42)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing bytes makes a difference in the last bit visible in the failure message.
        EXPECT_EQ(c.result.bytes(), c.expected.bytes());
    }
    // Among negative numbers the larger magnitude must sort lower, and 0 must lie above them.
    EXPECT_LT(Real6::from_integer(-3), Real6::from_integer(-2));
    EXPECT_LT(Real6::from_integer(-1), Real6 {});
    EXPECT_LT(from(kSmallest), one);
    EXPECT_GT(abs(Real6::from_integer(-3)), Real6::from_integer(2));
}

TEST(Real6, RangeLimits)
{
    // The last place of the largest real is worth 2^126 * 2^-39 = 2^87. Adding 2^86 is therefore a
    // tie that rounds up out of the range, while adding 2^85 falls back to the largest.
    Real6 const largest = from(kLargest);
    Real6 const smallest = from(kSmallest);
    Real6 const two = Real6::from_integer(2);
    EXPECT_EQ(error_code([&] { (void)(largest * two); }), kettenbruch::kOverflow);
    EXPECT_EQ(error_code([&] { (void)(largest + largest); }), kettenbruch::kOverflow);
    EXPECT_EQ(error_code([&] { (void)(-largest - largest); }), kettenbruch::kOverflow);
    // Half a unit above the largest rounds to 2^127, beyond the range.
    EXPECT_EQ(error_code([&] { (void)(largest + power_of_two(86)); }), kettenbruch::kOverflow);
    EXPECT_EQ((largest + power_of_two(85)).bytes(), kLargest);
    EXPECT_EQ(error_code([&] { (void)(Real6::from_integer(1) / Real6 {}); }), kettenbruch::kDivisionByZero);
    // The divisor is checked before the dividend, so 0 / 0 is also a division by zero.
    EXPECT_EQ(error_code([&] { (void)(Real6 {} / Real6 {}); }), kettenbruch::kDivisionByZero);
    // Below 2^-128 there is only 0.
    EXPECT_EQ((smallest / two).bytes(), (Bytes {}));
    EXPECT_EQ((smallest * smallest).bytes(), (Bytes {}));
    // A negative result that is too small must become plain 0 without a sign.
    EXPECT_EQ((-smallest / two).bytes(), (Bytes {}));
    // The order matters: doubling first stays in the range, while halving first would give 0 and
    // lose the value.
    EXPECT_EQ((smallest * two / two).bytes(), kSmallest);
    // The powers add up to exactly -128, the last one still representable.
    EXPECT_EQ((power_of_two(-60) * power_of_two(-68)).bytes(), kSmallest);
}

TEST(Real6, TruncatesToThirtyTwoBits)
{
    struct Case {
        char const* text;
        std::optional<std::int32_t> expected;
    };
    // Truncation comes before the range check, so both limits accept a fraction beyond them:
    // -2147483648.75 still fits. The minimum is written as -2147483647 - 1 because 2147483648 is
    // too large for an int literal.
    Case const cases[] = {
        {"0", 0},
        {"0.999", 0},
        {"-0.999", 0},
        {"3.99", 3},
        {"-3.99", -3},
        {"2147483647.75", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648.75", -2147483647 - 1},
        {"-2147483649", std::nullopt},
        {"1e30", std::nullopt},
        {"1e-30", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kettenbruch::trunc_int32(real(c.text)), c.expected);
    }
}

TEST(Real6, ParsesCorrectlyRounded)
{
    struct Case {
        char const* text;
        Bytes expected;
    };
    // Beside different spellings of the same number, the rows cover what rounding decides: exact
    // midpoints, a midpoint tipped by one far digit, and both ends of the range.
    Case const cases[] = {
        {"1", kOne},
        {"+1.0", kOne},
        {"10", {0x84, 0, 0, 0, 0, 0x20}},
        {"1E1", {0x84, 0, 0, 0, 0, 0x20}},
        {"1000e-2", {0x84, 0, 0, 0, 0, 0x20}},
        {"-0.5", {0x80, 0, 0, 0, 0, 0x80}},
        {"-0", {}},
        {"0e99999999999", {}},
        {"000000000000000000000000000000000000000000003", {0x82, 0, 0, 0, 0, 0x40}},
        {"0.1", {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
        {"3.14159", {0x82, 0xDC, 0x80, 0xCF, 0x0F, 0x49}},
        // 1 + 2^-40, the midpoint between 1 and its successor: even, so 1.
        {"1.0000000000009094947017729282379150390625", kOne},
        // A digit further out tips it up.
        {"1.00000000000090949470177292823791503906250000000000000000001", {0x81, 1, 0, 0, 0, 0}},
        // 1 + 3 * 2^-40: a midpoint whose even side is above.
        {"1.0000000000027284841053187847137451171875", {0x81, 2, 0, 0, 0, 0}},
        {"1.70141183460314e38", kLargest},
        {"2.93873587705572e-39", kSmallest},
        // 2^-128 * (1 - 2^-43) rounds up to 2^-128; 2^-128 * (1 - 2^-40) is below it.
        {"2.9387358770553846743e-39", kSmallest},
        {"2.938735877053046e-39", {}},
        {"1e-39", {}},
        {"1e-99999999999", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(real(c.text).bytes(), c.expected);
    }
    // This lies below 2^127 (about 1.70141183460469e38) but above the midpoint between the largest
    // real and 2^127 (about 1.70141183460392e38), so it overflows only through rounding.
    EXPECT_EQ(error_code([] { (void)kettenbruch::parse_real("1.7014118346046e38"); }), kettenbruch::kOverflow);
    EXPECT_EQ(error_code([] { (void)kettenbruch::parse_real("-1.8e38"); }), kettenbruch::kOverflow);
    // The written exponent is capped while it is read, so it must end in an overflow error and not
    // wrap around to some other value.
    EXPECT_EQ(error_code([] { (void)kettenbruch::parse_real("1e99999999999"); }), kettenbruch::kOverflow);

    // Malformed text has to give an empty result without throwing. The list covers missing digits
    // around the point or after E, a second sign or point, blanks, and characters that do not
    // belong to a number.
    for (char const* bad : {"", "-", "3,14", "3.", ".5", "1e", "1e+", "1.5.2", "12a", " 1", "1 ", "$10", "--1", "e5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(kettenbruch::parse_real(bad));
    }
}

TEST(Real6, FormatsFixedPoint)
{
    struct Case {
        char const* text;
        int decimals;
        char const* expected;
    };
    // The rows cover halves going away from zero, a carry that adds a digit (99999.999999), the
    // limits of 11 decimals and 11 significant digits, and results longer than the field. 1e20 is
    // not exactly representable in 40 bits, but 11 digits are too few to show the difference.
    Case const cases[] = {
        {"3.14159", 4, "   3.1416"},
        {"3.14159", 0, "        3"},
        {"3", 4, "   3.0000"},
        {"-0.5", 4, "  -0.5000"},
        {"0", 4, "   0.0000"},
        {"0", 0, "        0"},
        {"0.5", 0, "        1"},  // halves go away from zero
        {"-2.5", 0, "       -3"},
        {"0.125", 2, "     0.13"},
        {"-0.4", 0, "       -0"},
        {"3.14159", 11, "3.14159000000"},
        {"3.14159", 20, "3.14159000000"},  // at most 11 decimals
        {"0.1", 11, "0.10000000000"},
        {"0.000001", 11, "0.00000100000"},
        {"99999.999999", 4, "100000.0000"},
        // 11 significant digits, the rest written as 0.
        {"123456789012", 2, "123456789010.00"},
        {"1234567890.1234", 4, "1234567890.1000"},
        {"1e20", 1, "100000000000000000000.0"},
        {"-1.70141183460314e38", 0, "-170141183460000000000000000000000000000"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The field is 9 wide for every row; shorter results are padded on the left and longer
        // ones must come out uncut.
        EXPECT_EQ(kettenbruch::format_fixed(real(c.text), c.decimals, 9), c.expected);
    }
}

TEST(Real6, FormatsExponent)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    // 9.996 checks the carry from 9.99 to the next power of ten, and the last two rows show the
    // exponents at the ends of the range. 1.125 is exact in binary, so it is a real tie.
    Case const cases[] = {
        {"3.14159", " 3.14E+00"},
        {"-3.14159", "-3.14E+00"},
        {"0", " 0.00E+00"},
        {"1.125", " 1.13E+00"},  // an exact half goes up
        {"9.996", " 1.00E+01"},
        {"10", " 1.00E+01"},
        {"0.000123456", " 1.23E-04"},
        {"1e-10", " 1.00E-10"},
        {"1.70141183460314e38", " 1.70E+38"},
        {"2.93873587705572e-39", " 2.94E-39"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kettenbruch::format_exponent(real(c.text)), c.expected);
    }
}

// Expected bytes: the exact function value rounded to 40 bits, worked out in
// 400-bit arithmetic.
TEST(Real6, ExpAndLnAreCorrectlyRounded)
{
    struct Case {
        char const* x;
        Bytes expected;
    };
    // ln 2 and ln 0.5 must differ in the sign bit alone (0x31 and 0xB1), and ln 1 must be exactly
    // 0. 1.0000001 tests an argument next to 1, where the result is tiny and m - 1 keeps few
    // significant bits.
    Case const logarithms[] = {
        {"10", {0x82, 0xAB, 0xDD, 0x8D, 0x5D, 0x13}},
        {"2", {0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31}},
        {"0.5", {0x80, 0xD2, 0xF7, 0x17, 0x72, 0xB1}},
        {"1", {}},
        {"3.14159", {0x81, 0x56, 0x31, 0x7B, 0x86, 0x12}},
        {"1e-30", {0x87, 0xD0, 0xFF, 0xB4, 0x27, 0x8A}},
        {"1.7e38", {0x87, 0xCC, 0xF8, 0xC6, 0x0E, 0x30}},
        {"1.0000001", {0x69, 0xDA, 0x4B, 0xFF, 0xBF, 0x56}},
    };
    for (auto const& c : logarithms) {
        SCOPED_TRACE(std::string("ln ") + c.x);
        EXPECT_EQ(kettenbruch::ln(real(c.x)).bytes(), c.expected);
    }
    // 1e-20 is too small to move the result away from 1. -88.7 still gives a real with exponent
    // byte 1, -88.8 falls below 2^-128 and becomes 0, and -1e38 is caught by the early check in
    // exp.
    Case const exponentials[] = {
        {"0", kOne},
        {"1", {0x82, 0xA3, 0x58, 0x54, 0xF8, 0x2D}},
        {"-1", {0x7F, 0x67, 0xB1, 0xB1, 0x5A, 0x3C}},
        {"0.001", {0x81, 0xBF, 0xCD, 0xC8, 0x20, 0x00}},
        {"1e-20", kOne},
        {"-9.21034037198", {0x73, 0xDE, 0x58, 0x17, 0xB7, 0x51}},
        {"20", {0x9D, 0x47, 0x5B, 0x44, 0x58, 0x67}},
        {"88", {0xFF, 0xE0, 0xE3, 0xB6, 0x82, 0x78}},
        {"-88", {0x02, 0xE1, 0x95, 0x88, 0xDB, 0x03}},
        {"-88.7", {0x01, 0x02, 0xF6, 0x00, 0xF5, 0x02}},
        {"-88.8", {}},
        {"-1e38", {}},
    };
    for (auto const& c : exponentials) {
        SCOPED_TRACE(std::string("exp ") + c.x);
        EXPECT_EQ(kettenbruch::exp(real(c.x)).bytes(), c.expected);
    }
    // 88.03 is under the early limit of 89, so its overflow is found only by the final rounding;
    // 1e38 is stopped by the early check.
    EXPECT_EQ(error_code([] { (void)kettenbruch::exp(real("88.03")); }), kettenbruch::kOverflow);
    EXPECT_EQ(error_code([] { (void)kettenbruch::exp(real("1e38")); }), kettenbruch::kOverflow);
    EXPECT_EQ(error_code([] { (void)kettenbruch::ln(Real6 {}); }), kettenbruch::kInvalidOperation);
    EXPECT_EQ(error_code([] { (void)kettenbruch::ln(real("-1")); }), kettenbruch::kInvalidOperation);
}

// Over the whole range the results lie within half a unit of the long
// double values (good to about 2^-63, hence the small margin).
TEST(Real6, ExpAndLnAgreeWithLongDouble)
{
    auto within_half_a_unit = [](Real6 result, long double reference) {
        // The spacing of 40-bit reals at the size of the reference. The reference must not be 0,
        // which has no binary exponent.
        long double const unit = std::ldexp(1.0L, std::ilogb(reference) - 39);
        return std::fabs(result.to_long_double() - reference) <= unit * (0.5L + 0x1p-20L);
    };
    for (int i = 0; i <= 4000; ++i) {
        // 4001 evenly spaced arguments, about 0.044 apart, from just above the point where results
        // become 0 to just below overflow. The reference is computed from x after its rounding to
        // 40 bits, so that rounding does not count as an error of exp.
        Real6 const x = Real6::from_long_double(-88.7L + i * (88.7L + 88.0L) / 4000);
        long double const reference = std::exp(x.to_long_double());
        EXPECT_TRUE(within_half_a_unit(kettenbruch::exp(x), reference)) << "exp " << x.to_long_double();
    }
    // Visits every power of two of the type with 16 points in each.
    for (int power = -128; power <= 126; ++power) {
        for (int step = 0; step < 16; ++step) {
            // The small offset grows with the power, so the low bits vary from one power to the
            // next. At power 0 it is 2^-23, which keeps x off exactly 1, where the logarithm and
            // with it the reference would be 0.
            Real6 const x = Real6::from_long_double(std::ldexp(1.0L + step / 16.0L + 0x1p-30L * (power + 128), power));
            long double const reference = std::log(x.to_long_double());
            EXPECT_TRUE(within_half_a_unit(kettenbruch::ln(x), reference)) << "ln " << x.to_long_double();
        }
    }
}

}  // namespace
