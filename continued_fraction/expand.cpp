#include "continued_fraction/expand.h"

#include <limits>

#include "continued_fraction/run_time.h"

namespace kettenbruch {

namespace {

std::int32_t fit_32_bits(std::int64_t value, std::string_view reason)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw RunTimeError {kOutOfRange, reason};
    return static_cast<std::int32_t>(value);
}

constexpr std::string_view kFractionTooBig = "Zähler oder Nenner über 32 Bit";

}  // namespace

Expansion expand(Real6 zahl, Real6 precision)
{
    Real6 const eps = exp(-(precision * ln(Real6::from_integer(10))));
    Real6 const one = Real6::from_integer(1);
    Expansion result;
    for (int c = 3;; ++c) {
        int k = 1;
        Real6 r = zahl;
        bool stopped_early = false;
        for (;;) {
            if (k > kMaxTerms)
                throw RunTimeError {kOutOfRange, "mehr als 100 Glieder nötig"};
            auto const term = trunc_int32(r);
            if (!term)
                throw RunTimeError {kOutOfRange, "Glied über 32 Bit"};
            result.an[k - 1] = *term;
            Real6 const f = r - Real6::from_integer(*term);
            ++k;
            // An exact fractional part 0 ends the expansion even when eps
            // has underflowed to 0: its reciprocal does not exist.
            stopped_early = f.is_zero() || abs(f) < eps;
            if (k > c || stopped_early)
                break;
            r = one / f;
        }
        --k;

        std::int64_t p = result.an[k - 1];
        std::int64_t q = 1;
        for (int i = k - 1; i >= 1; --i) {
            std::int64_t const next = std::int64_t {result.an[i - 1]} * p + q;
            q = p;
            p = fit_32_bits(next, kFractionTooBig);
        }
        Real6 const fraction = Real6::from_integer(p) / Real6::from_integer(q);
        if (!(abs(fraction - zahl) > eps)) {
            result.anzahl = k;
            result.zaehler = static_cast<std::int32_t>(p);
            result.nenner = static_cast<std::int32_t>(q);
            return result;
        }
        if (stopped_early)
            throw RunTimeError {kOutOfRange, "Genauigkeit nicht erreichbar"};
    }
}

}  // namespace kettenbruch
