// The 6-byte real's operations against the machine's long double: every
// result is the long double result rounded to the type, or its neighbour,
// since rounding twice (to 64 bits, then to 40) can land one step off.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "continued_fraction/real6.h"
#include "continued_fraction/run_time.h"

namespace {

using kettenbruch::Real6;

// Consecutive reals have consecutive keys, across exponents and through 0.
std::int64_t key(Real6 x)
{
    auto const b = x.bytes();
    std::int64_t fraction = b[5] & 0x7F;
    for (int i = 4; i >= 1; --i)
        fraction = (fraction << 8) | b[i];
    std::int64_t const magnitude = std::int64_t {b[0]} << 39 | fraction;
    return (b[5] & 0x80) ? -magnitude : magnitude;
}

// Results whose rounding could meet the ends of the range are not compared.
bool well_inside_range(long double value)
{
    long double const magnitude = std::fabs(value);
    return magnitude == 0 || (magnitude > std::ldexp(1.0L, -126) && magnitude < std::ldexp(1.0L, 125));
}

template<typename Operation> void check(Operation operation, long double expected)
{
    std::optional<Real6> result;
    try {
        result = operation();
    } catch (kettenbruch::RunTimeError const& error) {
        // Only overflow may end an operation on two finite numbers.
        if (error.code != kettenbruch::kOverflow || std::fabs(expected) < std::ldexp(1.0L, 125))
            std::abort();
        return;
    }
    if (!well_inside_range(expected))
        return;
    std::int64_t const distance = key(*result) - key(Real6::from_long_double(expected));
    if (distance < -1 || distance > 1)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 12)
        return 0;
    Real6::Bytes a_bytes;
    Real6::Bytes b_bytes;
    std::memcpy(a_bytes.data(), data, 6);
    std::memcpy(b_bytes.data(), data + 6, 6);
    Real6 const a = Real6::from_bytes(a_bytes);
    Real6 const b = Real6::from_bytes(b_bytes);
    long double const la = a.to_long_double();
    long double const lb = b.to_long_double();

    // Every real survives the trip through long double unchanged.
    if (Real6::from_long_double(la) != a)
        std::abort();
    if ((a < b) != (la < lb) || (a == b) != (la == lb))
        std::abort();

    check([&] { return a + b; }, la + lb);
    check([&] { return a - b; }, la - lb);
    check([&] { return a * b; }, la * lb);
    if (!b.is_zero())
        check([&] { return a / b; }, la / lb);

    auto const truncated = kettenbruch::trunc_int32(a);
    long double const whole = std::trunc(la);
    if (truncated.has_value() != (whole >= -2147483648.0L && whole <= 2147483647.0L))
        std::abort();
    if (truncated && *truncated != whole)
        std::abort();

    // What the dialogue prints of a number reads back as nearly that number.
    for (int decimals = 0; decimals <= 11; ++decimals)
        (void)kettenbruch::format_fixed(a, decimals, 9);
    auto const shown = kettenbruch::format_exponent(a);
    if (shown.size() != 9)
        std::abort();
    auto const read_back = kettenbruch::parse_real(shown.substr(shown[0] == ' ' ? 1 : 0));
    if (!read_back || (!a.is_zero() && std::fabs(read_back->to_long_double() / la - 1) > 0.006L))
        std::abort();
    return 0;
}
