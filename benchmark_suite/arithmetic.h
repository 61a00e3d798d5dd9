#pragma once

// The arithmetic kernels, the real-number output and the checked elementary
// functions they use.

#include <cstdint>
#include <string>

namespace benchmark {

inline constexpr int kMathErrorStatus = 1;

// All real arithmetic rounds toward zero, on 64-bit significands; set once at
// program start.
void SetRoundingMode();

void IntMath();
void RealMath();
void TrigLog();

// sign (blank or '-'), one digit, '.', digits - 1 digits, 'E', signed
// exponent: RealToText(88999.99999996, 4) is " 8.899E+4". Digits are cut, not
// rounded; digits is taken as 1 to 17.
std::string RealToText(double value, uint16_t digits);

// RealToText's text in a field of |width| columns, as WriteInt pads.
void WriteLongReal(double value, uint16_t digits, int16_t width);

// Elementary functions of the run-time support. Ln of zero or a negative value,
// and Cos or Sin of a magnitude of 2^53 or more, write "Math Error : " and the
// function's name and end the program with kMathErrorStatus.
double Ln(double x);
double Cos(double x);
double Sin(double x);
double ArcTan(double x);

}  // namespace benchmark
