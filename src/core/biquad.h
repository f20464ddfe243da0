// One second-order stage: its coefficients, its state and its Direct Form I step.
#pragma once

#include <cmath>
#include <cstdint>

namespace orvik {

// Coefficients divided by a0: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefs {
    double b0, b1, b2, a1, a2;
};

// The stage's two previous inputs and outputs.
struct BiquadState {
    double x1, x2, y1, y2;
};

// The one recurrence every schedule performs: summed left to right, in double precision.
// Callers are compiled with -ffp-contract=off, so no product is fused into a sum.
inline double runStage(const BiquadCoefs& k, BiquadState& st, double x) {
    const double y = k.b0 * x + k.b1 * st.x1 + k.b2 * st.x2 - k.a1 * st.y1 - k.a2 * st.y2;
    st.x2 = st.x1;
    st.x1 = x;
    st.y2 = st.y1;
    st.y1 = y;
    return y;
}

// The largest magnitude among the cells of `count` states; NaN when a cell is NaN. Four
// independent chains, one per kind of cell, and a sum that carries any NaN.
inline double cellPeak(const BiquadState* const* st, int32_t count) {
    double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0, sum = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double a0 = std::fabs(st[k]->x1), a1 = std::fabs(st[k]->x2);
        const double a2 = std::fabs(st[k]->y1), a3 = std::fabs(st[k]->y2);
        m0 = a0 > m0 ? a0 : m0;
        m1 = a1 > m1 ? a1 : m1;
        m2 = a2 > m2 ? a2 : m2;
        m3 = a3 > m3 ? a3 : m3;
        sum += (a0 + a1) + (a2 + a3);
    }
    const double m01 = m0 > m1 ? m0 : m1, m23 = m2 > m3 ? m2 : m3;
    return sum == sum ? (m01 > m23 ? m01 : m23) : sum;  // sum is NaN only when a cell is
}

}  // namespace orvik
