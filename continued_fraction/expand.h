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
// Throws RunTimeError kOutOfRange where the expansion cannot be held or
// cannot end: a term, numerator or denominator beyond 32 bits, more than 100
// terms, or a pass that stopped early and still missed eps (every further
// pass would repeat it). The real arithmetic may throw kOverflow (eps beyond the
// range for a precision of -39 and below).
Expansion expand(Real6 zahl, Real6 precision);

}  // namespace kettenbruch
