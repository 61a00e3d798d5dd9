#pragma once

// The continued-fraction expansion of a 6-byte real.

#include <array>
#include <cstdint>

#include "continued_fraction/real6.h"

namespace kettenbruch {

inline constexpr int kMaxTerms = 100;

struct Expansion {
    // The terms a1 to a(anzahl), in an[0] to an[anzahl - 1].
    std::array<std::int32_t, kMaxTerms> an {};
    int anzahl = 0;
    // [a1; a2, ..., a(anzahl)] = zaehler / nenner
    std::int32_t zaehler = 0;
    std::int32_t nenner = 1;
};

// Expands `zahl` in passes of one more term each (3 at first) until the
// fraction lies within eps = e^(-precision * ln 10) of `zahl`; a pass stops
// early where a fractional part falls below eps or is 0.
//
// Numerator, denominator and terms are 32-bit integers: a pass ends before a
// term that does not fit and keeps the longest leading run of its terms
// whose fraction fits (at most 100 terms). When such a pass still misses
// eps, every later pass would repeat it: that throws RunTimeError
// kOutOfRange, as does a `zahl` whose integer part does not fit. The real
// arithmetic throws kOverflow for an eps beyond the range (a precision of
// -39 and below).
// Example: 3.14159 with precision 4 gives the terms 3, 7, 15 and 333/106.
Expansion expand(Real6 zahl, Real6 precision);

// The same with eps given.
Expansion expand_within(Real6 zahl, Real6 eps);

}  // namespace kettenbruch
