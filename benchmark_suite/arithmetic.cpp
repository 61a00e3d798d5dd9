#include "benchmark_suite/arithmetic.h"

#include <cfenv>
#include <cmath>
#include <string>
#include <string_view>

#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/services.h"

namespace benchmark {

namespace {

constexpr std::string_view kMathError = "Math Error : ";

// Beyond 2^53 a double holds no fraction of a turn any more.
constexpr long double kLargestAngle = 9007199254740992.0L;

// The message reports a failure: standard error.
[[noreturn]] void MathError(std::string_view function)
{
    BoundConsole().write(std::string(kMathError) + std::string(function), platform::Channel::Err);
    Halt(kMathErrorStatus);
}

// 10^n for n >= 0 by repeated squaring, in the current rounding mode; exact up
// to 10^27.
long double PowerOfTen(unsigned n)
{
    long double result = 1.0L;
    long double square = 10.0L;
    while (n != 0) {
        if (n & 1)
            result *= square;
        n >>= 1;
        if (n != 0)
            square *= square;
    }
    return result;
}

// The magnitude of value * 10^power, truncated to an integer of at most 18
// decimal digits, as the FPU stores packed decimal. A negative power divides
// by the positive one: multiplying by a reciprocal cut toward zero would put
// exact values such as 10000 or 1e7 just below their digits (0.999E+4).
uint64_t ScaledDigits(double value, int power)
{
    long double const magnitude = std::fabs(static_cast<long double>(value));
    long double const scaled = power < 0 ? magnitude / PowerOfTen(static_cast<unsigned>(-power))
                                         : magnitude * PowerOfTen(static_cast<unsigned>(power));
    if (!(scaled < 1e18L))
        return 999'999'999'999'999'999u;
    return static_cast<uint64_t>(scaled);
}

unsigned DigitAt(uint64_t m, int position)
{
    for (int i = 0; i < position; ++i)
        m /= 10;
    return static_cast<unsigned>(m % 10);
}

}  // namespace

void SetRoundingMode()
{
    std::fesetround(FE_TOWARDZERO);
}

// The operands are volatile so that every iteration loads them from memory
// and stores its sum back, as the measured work requires; nothing can be
// folded or hoisted out of the loops.

void IntMath()
{
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    int16_t sum = 0;
    int16_t volatile a = 3;
    for (int16_t i = 1; i <= 10000; ++i)
        sum = static_cast<int16_t>(sum + static_cast<int16_t>(a * a - a) / a);
    WriteString("Finish :");
    WriteInt(sum, 5);
    WriteLn();
    EndTime = GetTime();
}

void RealMath()
{
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    double volatile sum = 0.0;
    double volatile x = 9.9;
    for (int16_t i = 1; i <= 10000; ++i) {
        long double const term = (static_cast<long double>(x) * x - x) / x;
        sum = static_cast<double>(sum + term);
    }
    WriteString("Finish :");
    WriteLongReal(sum, 4, 10);
    WriteLn();
    EndTime = GetTime();
}

void TrigLog()
{
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    double volatile sum = 0.0;
    double volatile x = 9.9;
    for (int16_t i = 1; i <= 1000; ++i)
        sum = static_cast<double>(sum + static_cast<long double>(Sin(ArcTan(Cos(Ln(x))))));
    WriteString("Finish :");
    WriteLongReal(sum, 4, 10);
    WriteLn();
    EndTime = GetTime();
}

std::string RealToText(double value, uint16_t digits)
{
    int const count = digits == 0 ? 1 : digits > 17 ? 17 : digits;
    if (!std::isfinite(value))
        return std::isnan(value) ? " NAN" : value < 0 ? "-INF" : " INF";

    int e = value == 0.0 ? 1 : static_cast<int>(std::log10(std::fabs(static_cast<long double>(value))));
    uint64_t m = ScaledDigits(value, count - e - 1);
    // One correction of the estimate, and only one.
    if (DigitAt(m, count) != 0) {
        ++e;
        m = ScaledDigits(value, count - e - 1);
    } else if (DigitAt(m, count - 1) == 0) {
        --e;
        m = ScaledDigits(value, count - e - 1);
    }

    std::string text(1, value < 0 ? '-' : ' ');
    text += static_cast<char>('0' + DigitAt(m, count - 1));
    text += '.';
    for (int position = count - 2; position >= 0; --position)
        text += static_cast<char>('0' + DigitAt(m, position));
    text += 'E';
    text += e < 0 ? '-' : '+';
    text += std::to_string(e < 0 ? -e : e);
    return text;
}

void WriteLongReal(double value, uint16_t digits, int16_t width)
{
    WritePadded(RealToText(value, digits), width);
}

double Ln(double x)
{
    if (x <= 0.0)
        MathError("log");
    return static_cast<double>(std::log(static_cast<long double>(x)));
}

double Cos(double x)
{
    if (std::fabs(static_cast<long double>(x)) >= kLargestAngle)
        MathError("cos");
    return static_cast<double>(std::cos(static_cast<long double>(x)));
}

double Sin(double x)
{
    if (std::fabs(static_cast<long double>(x)) >= kLargestAngle)
        MathError("sin");
    return static_cast<double>(std::sin(static_cast<long double>(x)));
}

double ArcTan(double x)
{
    return static_cast<double>(std::atan(static_cast<long double>(x)));
}

}  // namespace benchmark
