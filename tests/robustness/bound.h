// Peak-gain bounds of the equaliser's biquad cascade.
//
// For a stable linear filter with impulse response h, every output sample from a zero
// state obeys |y| <= ||h||_1 * max|x|, and the bound is reached by the input
// x[n] = sign(h[N - n]): the L1 norm is the filter's exact peak gain. Each bound here is
// the exact sum of the first terms plus a proven bound of the rest (bound.cpp).
#pragma once

#include <cstddef>

#include "nimbeleq.h"

namespace orvik::robust {

// True when both poles lie strictly inside the unit circle (the stability triangle).
bool stable(const BiquadCoefs& k);

// An upper bound of sum |h[n]| over one stage's impulse response; infinite when the stage
// is not stable (or decays too slowly to bound within `maxTerms`).
double l1Bound(const BiquadCoefs& k, double relTol = 1e-9, size_t maxTerms = size_t{1} << 26);

// The same for the cascade of `count` stages, in order.
double cascadeL1Bound(const BiquadCoefs* const* stages, size_t count, double relTol = 1e-8);

// What `eq` renders after designing with its current fields.
struct CascadeBound {
    double stages[kNumStages];  // each stage's L1 bound; 1 for a stage that does not run
    double outGain;             // the output gain factor
    double product;             // outGain times the stages' bounds: a looser bound
    double total;               // outGain times the cascade's L1 bound: the peak gain
};
CascadeBound cascadeBound(NimbelEQ& eq);

}  // namespace orvik::robust
