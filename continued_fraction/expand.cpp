#include "continued_fraction/expand.h"

#include <limits>
#include <optional>

#include "continued_fraction/run_time.h"

namespace kettenbruch {

namespace {

bool fits_32_bits(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

struct Fraction {
    std::int32_t p;
    std::int32_t q;
};

// [a1; a2, ..., a(count)] folded from the last term back to the first, or
// nothing when the numerator or the denominator leaves 32 bits.
std::optional<Fraction> fold(std::array<std::int32_t, kMaxTerms> const& an, int count)
{
    std::int64_t p = an[count - 1];
    std::int64_t q = 1;
    for (int i = count - 1; i >= 1; --i) {
        std::int64_t const next = std::int64_t {an[i - 1]} * p + q;
        q = p;
        p = next;
        if (!fits_32_bits(p))
            return std::nullopt;
    }
    return Fraction {static_cast<std::int32_t>(p), static_cast<std::int32_t>(q)};
}

}  // namespace

Expansion expand(Real6 zahl, Real6 precision)
{
    return expand_within(zahl, exp(-(precision * ln(Real6::from_integer(10)))));
}

Expansion expand_within(Real6 zahl, Real6 eps)
{
    Real6 const one = Real6::from_integer(1);
    Expansion result;
    for (int c = 3;; ++c) {
        // The terms of this pass, at most c of them. `ended` says that the
        // pass stopped for another reason than its budget, so that every
        // later pass would end the same way.
        int k = 0;
        bool ended = false;
        Real6 r = zahl;
        for (;;) {
            auto const term = trunc_int32(r);
            if (!term || k == kMaxTerms) {
                ended = true;
                break;
            }
            result.an[k++] = *term;
            Real6 const f = r - Real6::from_integer(*term);
            // An exact fractional part 0 ends the expansion also when eps
            // has underflowed to 0: it has no reciprocal.
            if (f.is_zero() || abs(f) < eps) {
                ended = true;
                break;
            }
            if (k == c)
                break;
            r = one / f;
        }
        if (k == 0)
            throw RunTimeError {kOutOfRange, "ganzzahliger Teil über 32 Bit"};

        // Convergents only grow, so the longest one that fits is the best
        // fraction of 32-bit integers that the terms give.
        std::optional<Fraction> fraction;
        while (!(fraction = fold(result.an, k))) {
            --k;
            ended = true;
        }
        Real6 const value = Real6::from_integer(fraction->p) / Real6::from_integer(fraction->q);
        if (!(abs(value - zahl) > eps)) {
            result.anzahl = k;
            result.zaehler = fraction->p;
            result.nenner = fraction->q;
            return result;
        }
        if (ended)
            throw RunTimeError {kOutOfRange, "Genauigkeit mit 32-Bit-Bruch nicht erreichbar"};
    }
}

}  // namespace kettenbruch
