#pragma once

// The 6-byte real, kettenbruch's only real type, in software: the terms of an
// expansion depend on how this type rounds, so its arithmetic is done in
// integers, not in the host's floating point.
//
// Layout (byte 0 first): byte 0 is the exponent with bias 129, 0 meaning the
// value 0; bytes 1 to 5 are the significand, least significant byte first,
// and the top bit of byte 5 is the sign. Below the sign lie the 39 fraction
// bits under an implicit leading 1:
//   value = (-1)^sign * 1.fraction * 2^(exponent - 129)
// so 1.0 is 81 00 00 00 00 00 and 10.0 is 84 00 00 00 00 20. The range is
// 2^-128 (about 2.9e-39) to (2 - 2^-39) * 2^126 (about 1.7e38); there are no
// infinities, no NaN and no negative zero.
//
// Every operation rounds its exact result once to 40 significant bits, to
// nearest with ties to even. A result beyond the range throws RunTimeError
// kOverflow; one below 2^-128 after rounding becomes 0.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kettenbruch {

class Real6 {
public:
    using Bytes = std::array<std::uint8_t, 6>;

    // 0.
    constexpr Real6() = default;

    static Real6 from_bytes(Bytes const& bytes);
    Bytes bytes() const;

    // Exact for |value| < 2^40, rounded above.
    static Real6 from_integer(std::int64_t value);
    // Rounded once; an infinity or a NaN throws kOverflow.
    static Real6 from_long_double(long double value);
    // Exact: long double holds every 6-byte real.
    long double to_long_double() const;

    bool is_zero() const { return m_exponent == 0; }
    bool is_negative() const { return m_negative; }

    friend Real6 operator+(Real6 a, Real6 b);
    friend Real6 operator-(Real6 a, Real6 b);
    friend Real6 operator*(Real6 a, Real6 b);
    // Throws RunTimeError kDivisionByZero when b is 0.
    friend Real6 operator/(Real6 a, Real6 b);
    friend Real6 operator-(Real6 a);
    friend Real6 abs(Real6 a);

    friend bool operator==(Real6 a, Real6 b) = default;
    friend std::strong_ordering operator<=>(Real6 a, Real6 b);

private:
    // Biased exponent, 0 for the value 0.
    std::uint8_t m_exponent = 0;
    bool m_negative = false;
    // The 40-bit significand with its leading 1 (2^39 <= m_significand < 2^40),
    // 0 for the value 0.
    std::uint64_t m_significand = 0;

    friend struct Real6Parts;
};

// The value truncated toward zero, or nothing when that does not fit in a
// signed 32-bit integer.
std::optional<std::int32_t> trunc_int32(Real6 x);

// e^x and the natural logarithm, correctly rounded: computed in 120-bit
// fixed point and rounded once. e^x beyond the range throws kOverflow; ln of
// a value not above 0 throws kInvalidOperation.
Real6 exp(Real6 x);
Real6 ln(Real6 x);

// Reads a whole decimal number: an optional sign, digits, optionally a point
// followed by digits, optionally E or e with an optional sign and digits.
// Nothing else may stand in the text (no blanks, no decimal comma). Returns
// nothing for a malformed text. The value is correctly rounded; one beyond
// the range throws kOverflow, one too small becomes 0.
// Example: parse_real("-1.5e3") is -1500; parse_real("3,14") is nothing.
std::optional<Real6> parse_real(std::string_view text);

// `x` in fixed-point notation with `decimals` (0 to 11) digits after the
// point and no point for 0, right-aligned in a field of at least `width`.
// The value is rounded (half away from zero) to at most 11 significant
// digits; digits beyond those are written as 0.
// Example: format_fixed(3.14159, 4, 9) is "   3.1416".
std::string format_fixed(Real6 x, int decimals, int width);

// `x` in exponent notation, exactly 9 characters: a blank or '-', one digit,
// a point, two digits, 'E', the exponent's sign and two digits.
// Example: format_exponent(3.14159) is " 3.14E+00".
std::string format_exponent(Real6 x);

}  // namespace kettenbruch
