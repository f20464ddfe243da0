// The host's passes over samples: interleaving with the counts a render reports, splitting
// interleaved frames into channels, and integer quantisation of a run of samples. SSE2 where
// the compiler has it (every x86-64), with the same results as the plain loops.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quantise.h"

namespace orvik::host {

// Of the samples seen: NaN and infinities, finite ones beyond full scale, and the largest
// finite magnitude.
struct SampleCounts {
    int64_t nonFinite = 0;
    int64_t overs = 0;
    float peak = 0.0f;
};

namespace detail {

inline void count(float x, SampleCounts& s) {
    const float a = std::fabs(x);
    const bool finite = a <= std::numeric_limits<float>::max();  // false for NaN too
    s.nonFinite += !finite;
    s.peak = std::max(s.peak, finite ? a : 0.0f);
    s.overs += finite && a > 1.0f;
}

#if defined(__SSE2__)
// Lane-wise tallies of four samples at a time: the finite ones, the finite ones beyond
// full scale (as negative counts) and the peak of the finite ones.
struct Tally {
    __m128i finite = _mm_setzero_si128(), overs = _mm_setzero_si128();
    __m128 peak = _mm_setzero_ps();
    void add(__m128 x) {
        const __m128 a = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
        const __m128 fin = _mm_cmple_ps(a, _mm_set1_ps(std::numeric_limits<float>::max()));
        finite = _mm_sub_epi32(finite, _mm_castps_si128(fin));
        overs = _mm_sub_epi32(overs, _mm_castps_si128(_mm_and_ps(fin, _mm_cmpgt_ps(a, _mm_set1_ps(1.0f)))));
        peak = _mm_max_ps(peak, _mm_and_ps(a, fin));  // no NaN reaches the maximum
    }
    // Adds the tallies of `samples` samples into `s`.
    void into(SampleCounts& s, size_t samples) const {
        alignas(16) int32_t f[4], o[4];
        alignas(16) float p[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(f), finite);
        _mm_store_si128(reinterpret_cast<__m128i*>(o), overs);
        _mm_store_ps(p, peak);
        s.nonFinite += static_cast<int64_t>(samples) - (int64_t{f[0]} + f[1] + f[2] + f[3]);
        s.overs += int64_t{o[0]} + o[1] + o[2] + o[3];
        s.peak = std::max({s.peak, p[0], p[1], p[2], p[3]});
    }
};

inline __m128i quantise4(const Quantiser& q, __m128 x) {
    const __m128d full = _mm_set1_pd(q.full()), low = _mm_set1_pd(-q.full()), top = _mm_set1_pd(q.top());
    const __m128d round = _mm_set1_pd(Quantiser::kRound), align = _mm_set1_pd(q.align());
    auto two = [&](__m128d d) {
        d = _mm_mul_pd(d, full);
        d = _mm_and_pd(d, _mm_cmpord_pd(d, d));
        d = _mm_min_pd(_mm_max_pd(d, low), top);
        d = _mm_sub_pd(_mm_add_pd(d, round), round);
        return _mm_cvttpd_epi32(_mm_mul_pd(d, align));
    };
    return _mm_unpacklo_epi64(two(_mm_cvtps_pd(x)), two(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
}
#endif

}  // namespace detail

// `n` samples to integers, as Quantiser does each.
inline void quantise(const Quantiser& q, const float* in, int32_t* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), detail::quantise4(q, _mm_loadu_ps(in + i)));
    }
#endif
    for (; i < n; ++i) out[i] = q(in[i]);
}

// `n` frames of one or two channel buffers into interleaved `out`, counted into `s`.
inline void interleave(const float* const* channels, int count, size_t n, float* out, SampleCounts& s) {
    size_t i = 0;
    if (count == 1) {
        const float* m = channels[0];
#if defined(__SSE2__)
        detail::Tally t;
        for (; i + 4 <= n; i += 4) {
            const __m128 x = _mm_loadu_ps(m + i);
            t.add(x);
            _mm_storeu_ps(out + i, x);
        }
        t.into(s, i);
#endif
        for (; i < n; ++i) {
            detail::count(m[i], s);
            out[i] = m[i];
        }
        return;
    }
    const float* l = channels[0];
    const float* r = channels[1];
#if defined(__SSE2__)
    detail::Tally t;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(l + i), b = _mm_loadu_ps(r + i);
        t.add(a);
        t.add(b);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
    t.into(s, 2 * i);
#endif
    for (; i < n; ++i) {
        detail::count(l[i], s);
        detail::count(r[i], s);
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
}

// `n` interleaved frames of `count` (1 or 2) channels into `left` and `right` (a mono file
// into both); returns how many of the samples are not finite.
inline int64_t deinterleave(const float* in, int count, size_t n, float* left, float* right) {
    SampleCounts s;
    size_t i = 0;
#if defined(__SSE2__)
    detail::Tally t;
    if (count == 2) {
        for (; i + 4 <= n; i += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * i), b = _mm_loadu_ps(in + 2 * i + 4);
            const __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 r = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            t.add(a);
            t.add(b);
            _mm_storeu_ps(left + i, l);
            _mm_storeu_ps(right + i, r);
        }
        t.into(s, 2 * i);
    } else {
        for (; i + 4 <= n; i += 4) {
            const __m128 m = _mm_loadu_ps(in + i);
            t.add(m);
            _mm_storeu_ps(left + i, m);
            _mm_storeu_ps(right + i, m);
        }
        t.into(s, i);
    }
#endif
    for (; i < n; ++i) {
        const float l = in[i * count], r = in[i * count + count - 1];
        detail::count(l, s);
        if (count == 2) detail::count(r, s);
        left[i] = l;
        right[i] = r;
    }
    return s.nonFinite;
}

}  // namespace orvik::host
