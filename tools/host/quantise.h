// Float samples to integer PCM: x * 2^(bits-1), rounded to the nearest integer (ties to even)
// and clipped to the encoding's range, left-aligned in 32 bits as libsndfile's int interface
// takes it. NaN becomes 0. So a 16- or 24-bit sample read as float comes back unchanged
// (libsndfile's own float to integer conversion scales by 2^(bits-1) - 1).
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvik::host {

class Quantiser {
public:
    explicit Quantiser(int bits)
        : full_(static_cast<double>(int64_t{1} << (bits - 1))),
          top_(full_ - 1.0),
          align_(static_cast<double>(int64_t{1} << (32 - bits))) {}

    int32_t operator()(float x) const {
        // Scaling by a power of two is exact in double, so the only rounding is the one below.
        double q = static_cast<double>(x) * full_;
        q = q == q ? q : 0.0;
        // Clamping before rounding gives what rounding then clamping gives: the bounds are integers.
        q = std::min(std::max(q, -full_), top_);
        q = (q + kRound) - kRound;
        return static_cast<int32_t>(q * align_);
    }

    // Adding and taking away 1.5 * 2^52 rounds any |q| <= 2^31 to an integer, ties to even,
    // in the default rounding mode; no call into the maths library.
    static constexpr double kRound = 6755399441055744.0;
    double full() const { return full_; }
    double top() const { return top_; }
    double align() const { return align_; }

private:
    double full_, top_, align_;
};

}  // namespace orvik::host
