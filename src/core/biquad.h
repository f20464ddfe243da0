// One second-order stage: its coefficients, its state and its Direct Form I step.
#pragma once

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

}  // namespace orvik
