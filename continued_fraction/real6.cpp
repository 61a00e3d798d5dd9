/*
 * Carries out the 40-bit real's arithmetic, functions, parsing and printing in integers. The
 * arithmetic operators build a 128-bit magnitude with a power of two and hand it to
 * Real6Parts::round, which normalises, rounds to even, turns values that are too small into 0 and
 * throws on overflow. exp and ln reach round through 120-bit fixed point, parse_real through a
 * quotient of two big integers. Printing runs the other way: the real becomes an exact fraction,
 * which is divided to give decimal digits. No state is kept between calls.
 */
#include "continued_fraction/real6.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "continued_fraction/run_time.h"

namespace kettenbruch {

namespace {

// The 128-bit integer is a compiler extension, and __extension__ keeps pedantic builds from
// complaining. It holds the 80-bit product of two significands without loss.
__extension__ typedef unsigned __int128 U128;

// Counts the leading 1. So 1.0 is significand 2^39 with exponent 129, and 2^39 * 2^(129 - 168) =
// 1.
constexpr int kSignificandBits = 40;
constexpr int kExponentBias = 129;
// value = significand * 2^(exponent - kScale) for a 40-bit significand.
constexpr int kScale = kExponentBias + kSignificandBits - 1;
// The leading 1 at bit 39. It is present in m_significand but not in the byte form, where the sign
// takes its place.
constexpr std::uint64_t kHiddenBit = std::uint64_t {1} << (kSignificandBits - 1);

constexpr std::string_view kOverflowReason = "Zahlenbereich überschritten";

// std::bit_width is only sure to accept the standard unsigned types, so the value is measured by
// halves. 0 has width 0.
int bit_width(U128 value)
{
    auto const high = static_cast<std::uint64_t>(value >> 64);
    return static_cast<int>(high ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(value)));
}

// An unsigned integer of any size, just enough for exact decimal conversion.
class BigUint {
public:
    explicit BigUint(std::uint64_t value)
    {
        // Both halves are stored and trim drops the zero ones, so the number 0 ends up with no
        // limbs at all.
        m_limbs.push_back(static_cast<std::uint32_t>(value));
        m_limbs.push_back(static_cast<std::uint32_t>(value >> 32));
        trim();
    }

    bool is_zero() const { return m_limbs.empty(); }

    // *this = *this * factor + addend. A 32-bit product plus a 32-bit carry stays below 2^64, so
    // no step overflows. With no limbs (the value 0) the loop is skipped and the addend becomes
    // the first limb.
    void multiply_add(std::uint32_t factor, std::uint32_t addend)
    {
        std::uint64_t carry = addend;
        for (auto& limb : m_limbs) {
            std::uint64_t product = std::uint64_t {limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry)
            m_limbs.push_back(static_cast<std::uint32_t>(carry));
        // Only a factor of 0 can leave zero limbs at the top.
        trim();
    }

    // Works in steps of 10^9, the largest power of ten that fits in one limb, then finishes with
    // single tens. A count of 0 changes nothing.
    void multiply_by_power_of_ten(int count)
    {
        for (; count >= 9; count -= 9)
            multiply_add(1'000'000'000, 0);
        for (; count > 0; --count)
            multiply_add(10, 0);
    }

    void shift_left(int bits)
    {
        // Zero has to stay without limbs; inserting low zero limbs would make is_zero answer
        // false.
        if (is_zero() || bits == 0)
            return;
        // Whole limbs go in at the low end and the remaining bits are shifted after that: 40 bits
        // are one limb and 8 bits.
        m_limbs.insert(m_limbs.begin(), static_cast<size_t>(bits / 32), 0);
        int const rest = bits % 32;
        // A rest of 0 must skip the loop, since shifting a 32-bit limb right by 32 is undefined.
        if (rest) {
            std::uint32_t carry = 0;
            for (auto& limb : m_limbs) {
                std::uint32_t next = limb >> (32 - rest);
                limb = (limb << rest) | carry;
                carry = next;
            }
            if (carry)
                m_limbs.push_back(carry);
        }
    }

    int bit_length() const
    {
        if (is_zero())
            return 0;
        return static_cast<int>(32 * (m_limbs.size() - 1)) + std::bit_width(m_limbs.back());
    }

    // More limbs means a larger number only because the top limb is never 0. With equal sizes the
    // highest differing limb decides, so the scan starts at the back.
    friend std::strong_ordering operator<=>(BigUint const& a, BigUint const& b)
    {
        if (a.m_limbs.size() != b.m_limbs.size())
            return a.m_limbs.size() <=> b.m_limbs.size();
        for (size_t i = a.m_limbs.size(); i-- > 0;) {
            if (a.m_limbs[i] != b.m_limbs[i])
                return a.m_limbs[i] <=> b.m_limbs[i];
        }
        return std::strong_ordering::equal;
    }

    // *this -= other; other must not be larger.
    void subtract(BigUint const& other)
    {
        std::int64_t borrow = 0;
        for (size_t i = 0; i < m_limbs.size(); ++i) {
            std::int64_t difference
                = std::int64_t {m_limbs[i]} - borrow - (i < other.m_limbs.size() ? other.m_limbs[i] : 0);
            // A negative difference gets 2^32 added back and borrows 1 from the next limb. For
            // 2^32 - 1 the low limb gives 0 - 1, stored as 0xFFFFFFFF, and the high limb 1 - 1 = 0
            // is trimmed.
            borrow = difference < 0;
            m_limbs[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
        }
        trim();
    }

    // Divides by `divisor`, leaves the remainder in *this and returns the
    // quotient, which must be below 2^64.
    std::uint64_t divide(BigUint const& divisor)
    {
        // Binary long division: the divisor is tried at falling shifts and subtracted wherever it
        // fits. For 13 / 3 the bit lengths 4 and 2 give shift 2; 12 fits and sets quotient bit 2,
        // then 6 and 3 do not fit in the remaining 1, so the result is 4 with remainder 1.
        std::uint64_t quotient = 0;
        int const shift = std::max(0, bit_length() - divisor.bit_length());
        // The cap of 63 keeps the quotient bit inside 64 bits.
        for (int bit = std::min(shift, 63); bit >= 0; --bit) {
            BigUint shifted = divisor;
            shifted.shift_left(bit);
            if (*this >= shifted) {
                subtract(shifted);
                quotient |= std::uint64_t {1} << bit;
            }
        }
        return quotient;
    }

private:
    // Restores the rule that the top limb is not 0, on which is_zero, bit_length and the
    // comparison by size depend.
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<std::uint32_t> m_limbs;  // least significant first
};

}  // namespace

// The friend of Real6 through which the functions that are not its friends read the fields and
// build values.
struct Real6Parts {
    static Real6 make(std::uint8_t exponent, bool negative, std::uint64_t significand)
    {
        // Exponent 0 clears sign and significand too, so zero has a single form. The defaulted
        // operator== compares the fields one by one and would otherwise tell zeros apart.
        Real6 result;
        result.m_exponent = exponent;
        result.m_negative = exponent != 0 && negative;
        result.m_significand = exponent != 0 ? significand : 0;
        return result;
    }

    // The real nearest to (magnitude + a part of one unit, when sticky) *
    // 2^power, ties to even. With sticky set, magnitude must have at least
    // 42 bits, so that the lost part lies below the rounding bit.
    static Real6 round(bool negative, int power, U128 magnitude, bool sticky)
    {
        // Zero has no leading 1 to move to bit 39, so it cannot be normalised below.
        if (magnitude == 0)
            return Real6 {};
        int const width = bit_width(magnitude);
        std::uint64_t significand;
        if (width > kSignificandBits) {
            // The dropped low bits are compared with half a unit. For 2^40 + 1, drop is 1 and rest
            // equals half; the kept 2^39 is even and stays. For 2^40 + 3 the kept 2^39 + 1 is odd
            // and goes up to 2^39 + 2.
            int const drop = width - kSignificandBits;
            U128 const half = U128 {1} << (drop - 1);
            U128 const rest = magnitude & ((half << 1) - 1);
            significand = static_cast<std::uint64_t>(magnitude >> drop);
            power += drop;
            // A sticky part lifts an apparent tie above half. When rest is below half it changes
            // nothing.
            if (rest > half || (rest == half && (sticky || (significand & 1)))) {
                // Forty 1 bits rounded up give 2^40, one bit too many; halving it and raising the
                // power keeps the value.
                if (++significand == kHiddenBit << 1) {
                    significand >>= 1;
                    ++power;
                }
            }
        } else {
            significand = static_cast<std::uint64_t>(magnitude) << (kSignificandBits - width);
            power -= kSignificandBits - width;
        }
        int const exponent = power + kScale;
        // The range is tested after rounding, so a value just under 2^-128 can still round up to
        // the smallest real.
        if (exponent < 1)
            return Real6 {};
        if (exponent > 255)
            throw RunTimeError {kOverflow, kOverflowReason};
        return make(static_cast<std::uint8_t>(exponent), negative, significand);
    }

    // The power for which |x| = significand * 2^power: -39 for 1.0. For the value 0 it is -168 and
    // has no meaning of its own.
    static int power(Real6 x) { return x.m_exponent - kScale; }
    static std::uint64_t significand(Real6 x) { return x.m_significand; }
};

Real6 Real6::from_bytes(Bytes const& bytes)
{
    std::uint64_t significand = 0;
    // Byte 5 goes in first and so ends up on top, with the sign at bit 39.
    for (int i = 5; i >= 1; --i)
        significand = (significand << 8) | bytes[i];
    // The sign has to be read before the leading 1 is put over the same bit. An exponent byte of 0
    // makes the result 0 in make, whatever the other bytes hold.
    bool const negative = significand & (std::uint64_t {1} << 39);
    return Real6Parts::make(bytes[0], negative, significand | kHiddenBit);
}

Real6::Bytes Real6::bytes() const
{
    Bytes bytes {};
    if (is_zero())
        return bytes;
    bytes[0] = m_exponent;
    // Masks off the leading 1 and puts the sign in its place, the reverse of from_bytes.
    std::uint64_t const fraction = (m_significand & (kHiddenBit - 1)) | (std::uint64_t {m_negative} << 39);
    for (int i = 1; i <= 5; ++i)
        bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
    return bytes;
}

Real6 Real6::from_integer(std::int64_t value)
{
    bool const negative = value < 0;
    // Negating the smallest int64 directly would overflow. Adding 1 first gives 2^63 - 1 after
    // negation, and the missing 1 is added back in 128 bits.
    U128 const magnitude = negative ? U128(-(value + 1)) + 1 : U128(value);
    return Real6Parts::round(negative, 0, magnitude, false);
}

Real6 Real6::from_long_double(long double value)
{
    if (!std::isfinite(value))
        throw RunTimeError {kOverflow, kOverflowReason};
    if (value == 0)
        return Real6 {};
    int power;
    // frexp gives a fraction from 1/2 up to but not including 1, so scaling by 2^64 yields an
    // integer with bit 63 set that still fits in 64 bits.
    long double const fraction = std::frexp(std::fabs(value), &power);
    auto const mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    return Real6Parts::round(value < 0, power - 64, mantissa, false);
}

long double Real6::to_long_double() const
{
    if (is_zero())
        return 0;
    long double const magnitude = std::ldexp(static_cast<long double>(m_significand), Real6Parts::power(*this));
    return m_negative ? -magnitude : magnitude;
}

Real6 operator+(Real6 a, Real6 b)
{
    if (a.is_zero())
        return b;
    if (b.is_zero())
        return a;
    // Puts the larger exponent first so the shift below is never negative. The signs travel with
    // the values, so swapping does not change the sum.
    if (a.m_exponent < b.m_exponent)
        std::swap(a, b);
    int const distance = a.m_exponent - b.m_exponent;
    // b is then below a quarter unit of a's last place (or of the place
    // below, when a is a power of two), so a is the rounded sum.
    if (distance > 2 * kSignificandBits)
        return a;
    // Brings both to b's power. The shift is at most 80, so big stays below 2^120 and the sum fits
    // in 128 bits without loss.
    U128 const big = U128 {a.m_significand} << distance;
    U128 const small = b.m_significand;
    int const power = Real6Parts::power(b);
    if (a.m_negative == b.m_negative)
        return Real6Parts::round(a.m_negative, power, big + small, false);
    if (big == small)
        return Real6 {};
    if (big > small)
        return Real6Parts::round(a.m_negative, power, big - small, false);
    // Reached only with equal exponents: any shift of 1 or more makes big at least 2^40, above
    // every significand. The result takes b's sign because b is larger.
    return Real6Parts::round(b.m_negative, power, small - big, false);
}

// The negative of 0 stays plain 0, because make drops the sign when the exponent is 0.
Real6 operator-(Real6 a)
{
    return Real6Parts::make(a.m_exponent, !a.m_negative, a.m_significand);
}

Real6 operator-(Real6 a, Real6 b)
{
    return a + -b;
}

Real6 abs(Real6 a)
{
    return Real6Parts::make(a.m_exponent, false, a.m_significand);
}

Real6 operator*(Real6 a, Real6 b)
{
    if (a.is_zero() || b.is_zero())
        return Real6 {};
    // The product of two 40-bit significands is below 2^80 and exact, so round does the only
    // rounding.
    return Real6Parts::round(a.m_negative != b.m_negative, Real6Parts::power(a) + Real6Parts::power(b),
        U128 {a.m_significand} * b.m_significand, false);
}

Real6 operator/(Real6 a, Real6 b)
{
    if (b.is_zero())
        throw RunTimeError {kDivisionByZero, "Division durch Null"};
    if (a.is_zero())
        return Real6 {};
    // 2^87 * 2^39 / 2^40 leaves at least 86 quotient bits.
    constexpr int kShift = 87;
    // 40 + 87 bits make a dividend below 2^127, which fits in the 128-bit type.
    U128 const dividend = U128 {a.m_significand} << kShift;
    U128 const quotient = dividend / b.m_significand;
    // A remainder means that the true quotient lies a little above the integer one, which round
    // must know to tell a tie from more than half.
    bool const sticky = dividend % b.m_significand != 0;
    return Real6Parts::round(
        a.m_negative != b.m_negative, Real6Parts::power(a) - Real6Parts::power(b) - kShift, quotient, sticky);
}

std::strong_ordering operator<=>(Real6 a, Real6 b)
{
    auto key = [](Real6 x) {
        // Places the exponent above the 40 significand bits, so comparing one integer orders by
        // magnitude. Negating it for negative values puts larger magnitudes lower, and 0 gets key
        // 0 between the two signs.
        auto const magnitude
            = static_cast<std::int64_t>((std::uint64_t {x.m_exponent} << kSignificandBits) | x.m_significand);
        return x.m_negative ? -magnitude : magnitude;
    };
    return key(a) <=> key(b);
}

std::optional<std::int32_t> trunc_int32(Real6 x)
{
    int const power = Real6Parts::power(x);
    // The significand is below 2^40, so at power -40 or less |x| is below 1 and truncates to 0.
    // This also keeps the shift below under 40 places.
    if (x.is_zero() || power <= -kSignificandBits)
        return 0;
    // From 2^32 on nothing fits, so only right shifts remain.
    if (power > 32 - kSignificandBits)
        return std::nullopt;
    // The shift drops the fraction bits. 3.99 has power -38, and its significand shifted right by
    // 38 is 3.
    auto const magnitude = static_cast<std::int64_t>(Real6Parts::significand(x) >> -power);
    std::int64_t const value = x.is_negative() ? -magnitude : magnitude;
    // Tested with the sign applied, because -2^31 fits and +2^31 does not.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

namespace {

// exp and ln work in signed fixed point with 120 fraction bits: enough for
// every argument and result (below 2^7 in magnitude), and so far beyond the
// 40 bits kept that the one rounding at the end is right unless the exact
// value lies within about 2^-70 of half a unit, which these transcendental
// values do not come near in practice.
__extension__ typedef __int128 S128;
// Beside the sign bit this leaves 7 integer bits in an S128.
constexpr int kFixedBits = 120;
constexpr U128 kFixedOne = U128 {1} << kFixedBits;
// ln 2 * 2^120, rounded.
constexpr U128 kFixedLn2 = (U128 {0xb17217f7d1cf79} << 64) | 0xabc9e3b39803f2f7;

// a * b / 2^120 for factors below 2^121, truncated.
U128 fixed_multiply(U128 a, U128 b)
{
    // Schoolbook multiplication by 64-bit halves gives the 256-bit product as high and low;
    // shifting that right by 120 leaves high << 8 joined to the top 8 bits of low.
    auto const a_low = static_cast<std::uint64_t>(a), a_high = static_cast<std::uint64_t>(a >> 64);
    auto const b_low = static_cast<std::uint64_t>(b), b_high = static_cast<std::uint64_t>(b >> 64);
    U128 const low_low = U128 {a_low} * b_low;
    U128 const low_high = U128 {a_low} * b_high;
    U128 const high_low = U128 {a_high} * b_low;
    // Three 64-bit pieces can add up to more than 64 bits; what spills over is carried into high.
    U128 const middle = (low_low >> 64) + static_cast<std::uint64_t>(low_high) + static_cast<std::uint64_t>(high_low);
    U128 const high = U128 {a_high} * b_high + (low_high >> 64) + (high_low >> 64) + (middle >> 64);
    U128 const low = (middle << 64) | static_cast<std::uint64_t>(low_low);
    return (high << (128 - kFixedBits)) | (low >> kFixedBits);
}

// numerator / denominator * 2^120 for numerator < denominator < 2^126, truncated.
U128 fixed_divide(U128 numerator, U128 denominator)
{
    // Makes one quotient bit per turn. The numerator is below the denominator at the start of each
    // turn, so the doubled value holds it at most once and stays below 2^127. For 1/3 the
    // numerators 2, 4, 2, 4 give the bits 0, 1, 0, 1.
    U128 quotient = 0;
    for (int bit = 0; bit < kFixedBits; ++bit) {
        numerator <<= 1;
        quotient <<= 1;
        if (numerator >= denominator) {
            numerator -= denominator;
            quotient |= 1;
        }
    }
    return quotient;
}

// x * 2^120, truncated toward zero; |x| must be below 2^7.
S128 to_fixed(Real6 x)
{
    // For 1.0 the power is -39 and the shift 81, which gives 2^39 * 2^81 = 2^120.
    int const shift = Real6Parts::power(x) + kFixedBits;
    U128 const significand = Real6Parts::significand(x);
    U128 const magnitude = shift >= 0 ? significand << shift : shift > -64 ? significand >> -shift : 0;
    return x.is_negative() ? -S128(magnitude) : S128(magnitude);
}

}  // namespace

// Sums the Taylor series of the reduced argument and lets round apply the power of two. The two
// range checks come first because to_fixed needs |x| below 2^7. They are coarse: 88.5 passes and
// overflows in round.
Real6 exp(Real6 x)
{
    // e^89 is beyond the range, e^-90 below the smallest real.
    if (x > Real6::from_integer(89))
        throw RunTimeError {kOverflow, kOverflowReason};
    if (x < Real6::from_integer(-90))
        return Real6 {};
    // x = n ln 2 + r with 0 <= r < ln 2, so e^x = e^r * 2^n.
    S128 const fixed = to_fixed(x);
    // Division truncates toward zero, so a negative x leaves r at or below 0 and needs one step
    // down. For x = -1, n = -1 and r = -0.307 become n = -2 and r = 0.386; e^0.386 / 4 is 0.368.
    S128 n = fixed / S128(kFixedLn2);
    S128 r = fixed - n * S128(kFixedLn2);
    if (r < 0) {
        --n;
        r += S128(kFixedLn2);
    }
    U128 sum = kFixedOne;
    U128 term = kFixedOne;
    // Each term is the previous one times r / k. As r is below 1 the terms shrink until they
    // truncate to 0, which ends the loop. With r = 0 that happens in the first turn and the sum
    // stays 1.
    for (unsigned k = 1; term != 0; ++k) {
        term = fixed_multiply(term, U128(r)) / k;
        sum += term;
    }
    return Real6Parts::round(false, static_cast<int>(n) - kFixedBits, sum, false);
}

Real6 ln(Real6 x)
{
    if (x.is_zero() || x.is_negative())
        throw RunTimeError {kInvalidOperation, "Logarithmus einer Zahl nicht über 0"};
    // x = m * 2^e with 1/sqrt 2 <= m < sqrt 2; ln m = 2 atanh((m - 1) / (m + 1)).
    std::uint64_t const significand = Real6Parts::significand(x);
    // Splits x so that m lies from 1 up to but not including 2, its leading 1 at bit 120. For x =
    // 3, e is 1 and m is 1.5; being above sqrt 2 it becomes 0.75 with e = 2, and 2 ln 2 + ln 0.75
    // = 1.0986.
    int e = Real6Parts::power(x) + kSignificandBits - 1;
    U128 m = U128 {significand} << (kFixedBits - (kSignificandBits - 1));
    // sqrt 2 * 2^39 is 0xB504F333F9.9...
    if (significand > 0xB504F333F9) {
        m >>= 1;
        ++e;
    }
    // m is unsigned, so the difference is taken the positive way round and the sign is put back in
    // ln_m.
    bool const below_one = m < kFixedOne;
    U128 const s = fixed_divide(below_one ? kFixedOne - m : m - kFixedOne, m + kFixedOne);
    U128 const s_squared = fixed_multiply(s, s);
    U128 atanh = s;
    U128 power = s;
    // Adds s^3/3, s^5/5 and so on. s is at most about 0.172, so each turn gains some 5 bits. For x
    // = 1, s is 0, the loop is skipped and the result is 0.
    for (unsigned k = 3; power != 0; k += 2) {
        power = fixed_multiply(power, s_squared);
        atanh += power / k;
    }
    S128 const ln_m = below_one ? -S128(2 * atanh) : S128(2 * atanh);
    S128 const result = e * S128(kFixedLn2) + ln_m;
    return Real6Parts::round(result < 0, -kFixedBits, result < 0 ? U128(-result) : U128(result), false);
}

namespace {

// More significant digits than any halfway point between two reals has
// (about 130), so that cutting the input there, with a sticky digit in place
// of the rest, rounds the same.
constexpr size_t kKeptDigits = 200;

bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

}  // namespace

// Gathers the significant digits and a decimal exponent, turns them into a quotient of two exact
// integers, and rounds that once with the remainder as sticky part. Malformed text is rejected
// before any range check.
std::optional<Real6> parse_real(std::string_view text)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::string digits;  // significant digits, leading zeros dropped
    int exponent = 0;  // value = digits * 10^exponent
    bool sticky = false;
    // Reads a run of digits and tells whether there was at least one. Each fraction digit lowers
    // the exponent, even a dropped leading zero: "0.05" gives digits 5 and exponent -2. Whole
    // digits past the limit raise it instead, to keep the place value.
    auto take_digits = [&](bool fraction) {
        size_t const start = pos;
        for (; pos < text.size() && is_digit(text[pos]); ++pos) {
            if (digits.empty() && text[pos] == '0') {
                exponent -= fraction;
            } else if (digits.size() < kKeptDigits) {
                digits += text[pos];
                exponent -= fraction;
            } else {
                sticky |= text[pos] != '0';
                exponent += !fraction;
            }
        }
        return pos > start;
    };
    // Digits are required on both sides of a point, so ".5" fails here and "3." fails below.
    if (!take_digits(false))
        return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!take_digits(true))
            return std::nullopt;
    }
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        bool exponent_negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            exponent_negative = text[pos++] == '-';
        if (pos == text.size() || !is_digit(text[pos]))
            return std::nullopt;
        int written = 0;
        // The cap keeps a long exponent from overflowing int.
        for (; pos < text.size() && is_digit(text[pos]); ++pos)
            written = std::min(written * 10 + (text[pos] - '0'), 1'000'000);
        exponent += exponent_negative ? -written : written;
    }
    if (pos != text.size())
        return std::nullopt;
    // Runs before the range checks, so "0e99999999999" is 0 and not an overflow, and "-0" loses
    // its sign.
    if (digits.empty())
        return Real6 {};

    // An extra 1 one place further out stands for the dropped digits and keeps the value just
    // above the cut, so a cut at a tie still rounds up.
    if (sticky) {
        digits += '1';
        --exponent;
    }
    // 10^(magnitude - 1) <= value < 10^magnitude
    int const magnitude = static_cast<int>(digits.size()) + exponent;
    // These limits also bound the powers of ten computed below. "12.5" has 3 digits and exponent
    // -1, hence magnitude 2.
    if (magnitude > 39)
        throw RunTimeError {kOverflow, kOverflowReason};
    if (magnitude < -45)
        return Real6 {};

    BigUint numerator(0);
    for (char digit : digits)
        numerator.multiply_add(10, static_cast<std::uint32_t>(digit - '0'));
    BigUint denominator(1);
    if (exponent >= 0)
        numerator.multiply_by_power_of_ten(exponent);
    else
        denominator.multiply_by_power_of_ten(-exponent);
    // Scale so that the quotient has 42 or 43 bits: 40 kept, the rounding
    // bit, and more, with the remainder as the sticky part.
    int const shift = 42 - (numerator.bit_length() - denominator.bit_length());
    if (shift >= 0)
        numerator.shift_left(shift);
    else
        denominator.shift_left(-shift);
    std::uint64_t const quotient = numerator.divide(denominator);
    return Real6Parts::round(negative, -shift, quotient, !numerator.is_zero());
}

namespace {

// Not reduced to lowest terms; comparison and division depend only on the ratio.
struct Fraction {
    BigUint numerator;
    BigUint denominator;
};

// |x| / 10^power, exactly.
Fraction scaled_by_power_of_ten(Real6 x, int power)
{
    // Negative powers, decimal or binary, go to the other side of the fraction, so both parts stay
    // whole numbers.
    Fraction fraction {BigUint(Real6Parts::significand(x)), BigUint(1)};
    if (power >= 0)
        fraction.denominator.multiply_by_power_of_ten(power);
    else
        fraction.numerator.multiply_by_power_of_ten(-power);
    int const binary_power = Real6Parts::power(x);
    if (binary_power >= 0)
        fraction.numerator.shift_left(binary_power);
    else
        fraction.denominator.shift_left(-binary_power);
    return fraction;
}

// Compares |x| (not 0) with 10^power.
std::strong_ordering compare_with_power_of_ten(Real6 x, int power)
{
    Fraction const fraction = scaled_by_power_of_ten(x, power);
    return fraction.numerator <=> fraction.denominator;
}

// floor(log10 |x|) for x not 0.
int decimal_exponent(Real6 x)
{
    // The floating-point logarithm may miss by one next to a power of ten; the exact comparisons
    // below move the guess to the right place.
    int guess = static_cast<int>(std::floor(std::log10(std::fabs(x.to_long_double()))));
    while (compare_with_power_of_ten(x, guess) < 0)
        --guess;
    while (compare_with_power_of_ten(x, guess + 1) >= 0)
        ++guess;
    return guess;
}

// |x| / 10^power rounded half away from zero; the result must be below 2^63.
std::uint64_t round_to_power_of_ten(Real6 x, int power)
{
    Fraction fraction = scaled_by_power_of_ten(x, power);
    std::uint64_t quotient = fraction.numerator.divide(fraction.denominator);
    // divide has left the remainder in the numerator. Twice the remainder reaching the denominator
    // means half or more: 2.5 gives 2, then 3.
    fraction.numerator.shift_left(1);
    if (fraction.numerator >= fraction.denominator)
        ++quotient;
    return quotient;
}

constexpr int kSignificantDigits = 11;
constexpr int kMaxDecimals = 11;

}  // namespace

std::string format_fixed(Real6 x, int decimals, int width)
{
    auto const point = static_cast<size_t>(std::clamp(decimals, 0, kMaxDecimals));
    // The digits of |x| * 10^point, at least one before the point.
    std::string digits;
    if (!x.is_zero()) {
        // The last digit rounded is at 10^place; below 1 the 11 significant
        // digits always reach beyond the 11th decimal.
        int place = -static_cast<int>(point);
        if (compare_with_power_of_ten(x, 0) >= 0)
            place = std::max(place, decimal_exponent(x) + 1 - kSignificantDigits);
        digits = std::to_string(round_to_power_of_ten(x, place));
        digits.append(static_cast<size_t>(place) + point, '0');
    }
    // Pads so that one digit stands before the point: 0.05 with 4 decimals has digits 500, which
    // become 00500 and print as 0.0500. For x = 0 the digits are empty and this supplies all the
    // zeros.
    if (digits.size() <= point)
        digits.insert(0, point + 1 - digits.size(), '0');
    // The sign comes from x and not from the rounded digits, so -0.4 without decimals prints as
    // -0.
    std::string text = x.is_negative() ? "-" : "";
    text.append(digits, 0, digits.size() - point);
    if (point > 0) {
        text += '.';
        text.append(digits, digits.size() - point);
    }
    auto const field = static_cast<size_t>(std::max(width, 0));
    // Text longer than the field is left whole.
    if (text.size() < field)
        text.insert(text.begin(), field - text.size(), ' ');
    return text;
}

std::string format_exponent(Real6 x)
{
    std::uint64_t digits = 0;
    int exponent = 0;
    if (!x.is_zero()) {
        exponent = decimal_exponent(x);
        digits = round_to_power_of_ten(x, exponent - 2);
        // Rounding can carry into a fourth digit: 9.996 gives 1000, which becomes 100 with the
        // exponent raised, printed as 1.00E+01.
        if (digits == 1000) {
            digits = 100;
            ++exponent;
        }
    }
    std::string text;
    text += x.is_negative() ? '-' : ' ';
    text += static_cast<char>('0' + digits / 100);
    text += '.';
    text += static_cast<char>('0' + digits / 10 % 10);
    text += static_cast<char>('0' + digits % 10);
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    // Two digits are enough, as decimal exponents of a real run from -39 to 38.
    text += static_cast<char>('0' + std::abs(exponent) / 10);
    text += static_cast<char>('0' + std::abs(exponent) % 10);
    return text;
}

}  // namespace kettenbruch
