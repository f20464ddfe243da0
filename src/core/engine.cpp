// Filter design and rendering. Compiled without floating-point contraction: every
// sum is evaluated in the order written, in double precision.
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// As in the render kernels (the Windows build encodes aligned vector moves as unaligned ones).
#if defined(__x86_64__) && defined(__GNUC__)
#define ORVIK_PEAK_AVX 1
#endif

#include "engine.h"
#include "nimbeleq.h"

namespace orvik {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFallbackCeiling = 22005.9;
constexpr double kBassOmega = 376.99111843077515;   // 2 pi x 60 Hz
constexpr double kNotchOmega = 45238.93421169302;  // 2 pi x 7200 Hz
constexpr double kBassCentre = 60.0;
constexpr double kNotchCentre = 7200.0;

void normalise(BiquadCoefs& out, double b0, double b1, double b2, double a0, double a1, double a2) {
    const double r = 1.0 / a0;
    out = {b0 * r, b1 * r, b2 * r, a1 * r, a2 * r};
}

double limitQ(double q) { return q < 0.1 ? 0.1 : std::fmin(10.0, q); }

// The input envelope's half-life: a second, and never under 2^17 frames. The slowest pole any
// design has lies near 10 Hz (the shelf at 20 Hz, Q 10, cut by 24 dB), a time constant of about
// 0.32 s; near the ceiling the cookbook's bandwidth shrinks with sin(w0) and the notch at the
// ceiling keeps a time constant of about 9600 frames. Both decay several times faster than the
// envelope, so a settled cascade's state stays within a fixed multiple of it.
int64_t halfLifeFrames(double fs) {
    constexpr double kMin = 131072.0, kMax = 1099511627776.0;
    return static_cast<int64_t>(std::fmin(kMax, std::fmax(kMin, fs)));
}

// Centre angle of a fixed-frequency stage; at low rates the centre is held at the
// same ceiling as the other stages so the stage stays stable.
double fixedOmega(double omega, double centre, double ceiling, double fs) {
    return centre <= ceiling ? omega / fs : (ceiling * kTwoPi) / fs;
}

// The stages' designs, from the audio cookbook; frequencies are held at the design's ceiling.
void designHighPass(BiquadCoefs& out, const DesignInput& in) {
    const double f = std::fmin(in.ceiling, std::fmax(1.0, in.value(kHpFreq)));
    const double q = limitQ(in.value(kHpQ));
    const double w0 = (f * kTwoPi) / in.fs;
    const double sn = std::sin(w0), c = std::cos(w0);
    const double alpha = sn / (2.0 * q);
    normalise(out, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void designHighShelf(BiquadCoefs& out, const DesignInput& in) {
    const double f = std::fmin(in.ceiling, std::fmax(1.0, in.value(kHsFreq)));
    const double q = limitQ(in.value(kHsQ));
    const double g0 = in.value(kHsGain);
    const double g = g0 < -24.0 ? -24.0 : std::fmin(24.0, g0);
    const double A = std::pow(10.0, g / 40.0);
    const double w0 = (f * kTwoPi) / in.fs;
    const double sn = std::sin(w0), c = std::cos(w0);
    const double alpha = sn / (2.0 * q);
    const double sa = 2.0 * std::sqrt(A) * alpha;
    normalise(out,
              A * ((A + 1.0) + (A - 1.0) * c + sa),
              -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
              A * ((A + 1.0) + (A - 1.0) * c - sa),
              (A + 1.0) - (A - 1.0) * c + sa,
              2.0 * ((A - 1.0) - (A + 1.0) * c),
              (A + 1.0) - (A - 1.0) * c - sa);
}

// Peaking at 60 Hz, Q 4.4; at 0 dB exactly the identity.
void designBass(BiquadCoefs& out, const DesignInput& in) {
    const double g = in.value(kBassGain);
    if (g == 0.0) {
        out = {1.0, 0.0, 0.0, 0.0, 0.0};
        return;
    }
    const double A = g < -20.0 ? std::pow(10.0, -0.5) : g > 20.0 ? std::pow(10.0, 0.5) : std::pow(10.0, g / 40.0);
    const double w0 = fixedOmega(kBassOmega, kBassCentre, in.ceiling, in.fs);
    const double sn = std::sin(w0), c = std::cos(w0);
    const double alpha = sn / 8.8;
    normalise(out, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

// Low-pass at 18.7 kHz, Q 0.6666.
void designHighCut(BiquadCoefs& out, const DesignInput& in) {
    const double f = std::fmin(in.ceiling, 18700.0);
    const double w0 = (f * kTwoPi) / in.fs;
    const double sn = std::sin(w0), c = std::cos(w0);
    const double alpha = sn / 1.3332;
    normalise(out, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// Notch at 7.2 kHz, Q 30.
void designNotch(BiquadCoefs& out, const DesignInput& in) {
    const double w0 = fixedOmega(kNotchOmega, kNotchCentre, in.ceiling, in.fs);
    const double sn = std::sin(w0), c = std::cos(w0);
    const double alpha = sn / 60.0;
    normalise(out, 1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

}  // namespace

constexpr StageInfo kStages[kNumStages] = {
    {kStageHighPass, "high-pass", StageKind::HighPass, designHighPass, kAlwaysOn},
    {kStageHighShelf, "high shelf", StageKind::HighShelf, designHighShelf, kAlwaysOn},
    {kStageBass, "bass", StageKind::Peaking, designBass, kBassEnable},
    {kStageHighCut, "high cut", StageKind::LowPass, designHighCut, kDisableHighPeak},
    {kStageNotch, "notch", StageKind::Notch, designNotch, kFixedEq},
};

constexpr bool stagesInSlotOrder() {
    for (int32_t k = 0; k < kNumStages; ++k)
        if (kStages[k].stage != k) return false;
    return true;
}
static_assert(stagesInSlotOrder(), "kStages is indexed by stage");
// The cascade fits the kernels' job and starts with the stages that always run.
static_assert(kNumStages <= kMaxStages);

void Engine::design(const BlockSettings& s, double rate, const ParamStore& params) {
    const bool fallback = !(rate >= 1.0);
    const double fs = fallback ? kDefaultSampleRate : rate;
    const double ceiling = fallback ? kFallbackCeiling : 0.499 * fs;
    // State built up at one rate means nothing at another: carried across a change of rate it
    // can multiply a resonance's energy by the square of the rates' ratio, and a few changes
    // overflow the output. A design for a new rate starts from silence.
    if (fs != designedRate) {
        for (int32_t ch = 0; ch < 2; ++ch) clearChannel(ch, false);
        designedRate = fs;
        envelopeHalfLife = halfLifeFrames(fs);
    }
    const DesignInput in{fs, ceiling, params};
    // A stage that is off keeps its last design: switched on again, it runs with a fresh one.
    BlockSettings ran = s;
    for (const StageInfo& st : kStages) {
        if (st.switchParam == kAlwaysOn) ran.set(st.stage, true);
        if (ran.on(st.stage)) st.design(stageCoefs[st.stage], in);
    }
    designed = ran;
}

namespace {

// How far above the input envelope a channel's state may rise before it is cleared: 2^30.
// A settled cascade's cells reach at most its peak gain, below 1.93e5 over every setting and
// rate (1.53e6 with the +18 dB output), times a factor under 3 for the envelope's decay and its
// halving in steps: still more than 1800 times below this. So only a state pumped up by
// coefficients that jump while it rings is cleared.
// The headroom: from cells within 2^30 E, a stable stage's free response peaks below
// 70 * 2 / sin(theta) times them (theta, its poles' angle, above 6e-8 at 1e9 Hz), and the
// stages after it and the output gain multiply by at most 1.53e6; five stages, E up to 1e6:
// below 2e31, far from the float limit of 3.4e38. Every block therefore starts from a state
// that cannot overflow the output within the block, whatever its coefficients.
constexpr double kDivergence = 1073741824.0;

// The largest magnitude among the float samples; NaN samples are passed over, infinities
// count as the largest float.
double peakOf(const float* x, int32_t n) {
    float m = 0.0f;
    int32_t j = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
        for (; j + 16 <= n; j += 16) {
            // maxps answers its second operand when the first is NaN.
            m0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + j), mask), m0);
            m1 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + j + 4), mask), m1);
            m2 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + j + 8), mask), m2);
            m3 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + j + 12), mask), m3);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(_mm_max_ps(m0, m1), _mm_max_ps(m2, m3)));
        for (float v : lanes) m = v > m ? v : m;
    }
#endif
    for (; j < n; ++j) {
        const float v = std::fabs(x[j]);
        m = v > m ? v : m;
    }
    return m <= FLT_MAX ? static_cast<double>(m) : static_cast<double>(FLT_MAX);
}

#if ORVIK_PEAK_AVX
// peakOf for C channels at once with eight lanes, for machines that run the AVX kernels, reduced
// in registers: at a few dozen frames per block a reduction through memory costs as much as
// the scan.
template <int C>
__attribute__((target("avx2"))) void peaksOfAvx(const float* const* x, int32_t n, double* peaks) {
    const __m256 mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 m0[C], m1[C];
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) m0[c] = m1[c] = _mm256_setzero_ps();
    int32_t j = 0;
    // maxps answers its second operand when the first is NaN, so no lane ever holds a NaN.
    for (; j + 16 <= n; j += 16) {
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) {
            m0[c] = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x[c] + j), mask), m0[c]);
            m1[c] = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x[c] + j + 8), mask), m1[c]);
        }
    }
    if (j + 8 <= n) {
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) m0[c] = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x[c] + j), mask), m0[c]);
        j += 8;
    }
    float p[C];
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) {
        const __m256 m = _mm256_max_ps(m0[c], m1[c]);
        __m128 h = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
        h = _mm_max_ps(h, _mm_movehl_ps(h, h));
        p[c] = _mm_cvtss_f32(_mm_max_ps(h, _mm_shuffle_ps(h, h, 1)));
    }
    // gcc leaves the upper halves dirty here, and every SSE loop after it (the plain schedule
    // among them) would then run at a fraction of its speed.
    _mm256_zeroupper();
    for (; j < n; ++j) {
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) {
            const float v = std::fabs(x[c][j]);
            p[c] = v > p[c] ? v : p[c];
        }
    }
#pragma GCC unroll 2
    for (int c = 0; c < C; ++c) peaks[c] = p[c] <= FLT_MAX ? static_cast<double>(p[c]) : static_cast<double>(FLT_MAX);
}
#endif

// Both channels' input peaks.
void inputPeaks(RenderKernel k, const float* a, const float* b, int32_t n, double* peaks) {
#if ORVIK_PEAK_AVX
    const float* x[2] = {a, b};
    if (isAvx2Layout(k)) return peaksOfAvx<2>(x, n, peaks);
#endif
    (void)k;
    peaks[0] = peakOf(a, n);
    peaks[1] = peakOf(b, n);
}

double inputPeak(RenderKernel k, const float* x, int32_t n) {
#if ORVIK_PEAK_AVX
    if (isAvx2Layout(k)) {
        double peak = 0.0;
        peaksOfAvx<1>(&x, n, &peak);
        return peak;
    }
#endif
    (void)k;
    return peakOf(x, n);
}

// Whether [a, a + n) and [b, b + n) share a sample (n >= 1): a - b lies in (-bytes, bytes),
// one comparison in unsigned arithmetic.
bool overlaps(const float* a, const float* b, int32_t n) {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(float);
    return pa - pb + (bytes - 1) < 2 * bytes - 1;
}

// The channels may run side by side when each output is its own input or apart from every
// other buffer; anything else keeps the channel-after-channel order.
__attribute__((always_inline)) inline bool sideBySide(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames) {
    if (count == 2) {  // without a branch per pair
        const float *in0 = inputs[chans[0]], *in1 = inputs[chans[1]];
        const float *out0 = outputs[chans[0]], *out1 = outputs[chans[1]];
        const auto no = [frames](const float* a, const float* b) { return static_cast<unsigned>(!overlaps(a, b, frames)); };
        const unsigned own0 = static_cast<unsigned>(out0 == in0) | no(out0, in0);
        const unsigned own1 = static_cast<unsigned>(out1 == in1) | no(out1, in1);
        return (no(out0, in1) & no(out1, in0) & no(out0, out1) & own0 & own1) != 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float* out = outputs[chans[i]];
        for (int32_t j = 0; j < count; ++j) {
            const float* in = inputs[chans[j]];
            if (overlaps(out, in, frames) && !(i == j && out == in)) return false;
            if (j != i && overlaps(out, outputs[chans[j]], frames)) return false;
        }
    }
    return true;
}

#if defined(__SSE2__)
// Blocks shorter than this run both channels through renderPair.
constexpr int32_t kPairBelow = 16;

// Both channels of a short block in one pair of SSE2 lanes, sample by sample and stage by
// stage in cascade order: each lane performs the plain recurrence, so the bits are the plain
// schedule's. The state stays in registers for the block; each lane's input peak (as peakOf)
// and cell peak (as cellPeakOf) are taken on the way, for the guards.
template <uint32_t Mask>
__attribute__((always_inline)) inline void pairBody(Engine& e, const float* const* in, float* const* out,
                                                    int32_t frames, double gain, double* peaks, double* cells) {
    constexpr int kCount = std::popcount(Mask);
    constexpr auto kList = [] {
        std::array<int, kCount == 0 ? 1 : kCount> l{};
        for (int k = 0, n = 0; k < kNumStages; ++k)
            if ((Mask >> k & 1u) != 0) l[static_cast<size_t>(n++)] = k;
        return l;
    }();
    __m128d b0[kCount + 1], b1[kCount + 1], b2[kCount + 1], a1[kCount + 1], a2[kCount + 1];
    __m128d x1[kCount + 1], x2[kCount + 1], y1[kCount + 1], y2[kCount + 1];
#pragma GCC unroll 8
    for (int p = 0; p < kCount; ++p) {
        const BiquadCoefs& k = e.stageCoefs[kList[static_cast<size_t>(p)]];
        b0[p] = _mm_set1_pd(k.b0);
        b1[p] = _mm_set1_pd(k.b1);
        b2[p] = _mm_set1_pd(k.b2);
        a1[p] = _mm_set1_pd(k.a1);
        a2[p] = _mm_set1_pd(k.a2);
        // A state's cells lie in the order x1, x2, y1, y2.
        const BiquadState* st = e.filterState[kList[static_cast<size_t>(p)]];
        const __m128d xa = _mm_loadu_pd(&st[0].x1), xb = _mm_loadu_pd(&st[1].x1);
        const __m128d ya = _mm_loadu_pd(&st[0].y1), yb = _mm_loadu_pd(&st[1].y1);
        x1[p] = _mm_unpacklo_pd(xa, xb);
        x2[p] = _mm_unpackhi_pd(xa, xb);
        y1[p] = _mm_unpacklo_pd(ya, yb);
        y2[p] = _mm_unpackhi_pd(ya, yb);
    }
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    const __m128d g = _mm_set1_pd(gain);
    __m128d peak = _mm_setzero_pd();
    for (int32_t j = 0; j < frames; ++j) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in[0] + j), _mm_load_ss(in[1] + j)));
        peak = _mm_max_pd(_mm_and_pd(x, magnitude), peak);  // passes over a NaN sample
#pragma GCC unroll 8
        for (int p = 0; p < kCount; ++p) {
            __m128d acc = _mm_add_pd(_mm_mul_pd(b0[p], x), _mm_mul_pd(b1[p], x1[p]));
            acc = _mm_add_pd(acc, _mm_mul_pd(b2[p], x2[p]));
            acc = _mm_sub_pd(acc, _mm_mul_pd(a1[p], y1[p]));
            acc = _mm_sub_pd(acc, _mm_mul_pd(a2[p], y2[p]));
            x2[p] = x1[p];
            x1[p] = x;
            y2[p] = y1[p];
            y1[p] = acc;
            x = acc;
        }
        const __m128 f = _mm_cvtpd_ps(_mm_mul_pd(g, x));
        _mm_store_ss(out[0] + j, f);
        _mm_store_ss(out[1] + j, _mm_shuffle_ps(f, f, 1));
    }
    __m128d m = _mm_setzero_pd(), sum = _mm_setzero_pd();
#pragma GCC unroll 8
    for (int p = 0; p < kCount; ++p) {
        BiquadState* st = e.filterState[kList[static_cast<size_t>(p)]];
        _mm_storeu_pd(&st[0].x1, _mm_unpacklo_pd(x1[p], x2[p]));
        _mm_storeu_pd(&st[1].x1, _mm_unpackhi_pd(x1[p], x2[p]));
        _mm_storeu_pd(&st[0].y1, _mm_unpacklo_pd(y1[p], y2[p]));
        _mm_storeu_pd(&st[1].y1, _mm_unpackhi_pd(y1[p], y2[p]));
        const __m128d ax1 = _mm_and_pd(x1[p], magnitude), ax2 = _mm_and_pd(x2[p], magnitude);
        const __m128d ay1 = _mm_and_pd(y1[p], magnitude), ay2 = _mm_and_pd(y2[p], magnitude);
        // A NaN cell is passed over by the maxima and carried by the sum.
        m = _mm_max_pd(_mm_max_pd(ax1, ax2), _mm_max_pd(_mm_max_pd(ay1, ay2), m));
        sum = _mm_add_pd(sum, _mm_add_pd(_mm_add_pd(ax1, ax2), _mm_add_pd(ay1, ay2)));
    }
    // Lane by lane: the sum is NaN only when a cell is.
    const __m128d nan = _mm_cmpunord_pd(sum, sum);
    const __m128d c = _mm_or_pd(_mm_and_pd(nan, sum), _mm_andnot_pd(nan, m));
    _mm_storeu_pd(cells, c);
    const __m128d limit = _mm_set1_pd(static_cast<double>(FLT_MAX));
    _mm_storeu_pd(peaks, _mm_min_pd(peak, limit));
}

// The same code where the AVX kernels run: a coefficient's pair is one broadcast, and with
// AVX-512VL's 32 registers part of the broadcast is folded into the multiply.
#define ORVIK_PAIR_ARGS                                                                                 \
    Engine &e, const float *const *in, float *const *out, int32_t frames, double gain, double *peaks, \
        double *cells
// One: a single frame, straight-line, so that each stage's state is loaded, used and stored in
// turn and nothing is held across iterations.
#define ORVIK_PAIR_CALL pairBody<Mask>(e, in, out, One ? 1 : frames, gain, peaks, cells)
template <uint32_t Mask, bool One>
void renderPair(ORVIK_PAIR_ARGS) {
    ORVIK_PAIR_CALL;
}
#if ORVIK_PEAK_AVX
template <uint32_t Mask, bool One>
__attribute__((target("avx2"))) void renderPairAvx2(ORVIK_PAIR_ARGS) {
    ORVIK_PAIR_CALL;
}
template <uint32_t Mask, bool One>
__attribute__((target("avx2,avx512f,avx512vl"))) void renderPairAvx512(ORVIK_PAIR_ARGS) {
    ORVIK_PAIR_CALL;
}
#endif
#undef ORVIK_PAIR_CALL
#undef ORVIK_PAIR_ARGS

using PairFn = void (*)(Engine&, const float* const*, float* const*, int32_t, double, double*, double*);

// By kernel (the SSE2 pairs, AVX2, AVX-512VL), then by the set of active stages.
template <bool One, uint32_t... M>
constexpr std::array<std::array<PairFn, sizeof...(M)>, 3> pairRenders(std::integer_sequence<uint32_t, M...>) {
#if ORVIK_PEAK_AVX
    return {{{&renderPair<M, One>...}, {&renderPairAvx2<M, One>...}, {&renderPairAvx512<M, One>...}}};
#else
    return {{{&renderPair<M, One>...}, {&renderPair<M, One>...}, {&renderPair<M, One>...}}};
#endif
}
constexpr auto kPairRenders = pairRenders<false>(std::make_integer_sequence<uint32_t, 1u << kNumStages>{});
constexpr auto kPairRendersOne = pairRenders<true>(std::make_integer_sequence<uint32_t, 1u << kNumStages>{});

PairFn pairRender(RenderKernel k, uint32_t active, int32_t frames) {
    const size_t isa = k == RenderKernel::Avx512 ? 2 : k == RenderKernel::Avx2 ? 1 : 0;
    return (frames == 1 ? kPairRendersOne : kPairRenders)[isa][active];
}
#endif

}  // namespace

// The stages of `Mask` in cascade order, sample after sample. With the set fixed, each stage's
// state is a known cell of filterState that no float store can alias, so it stays in registers.
template <uint32_t Mask>
void Engine::plainChannel(int32_t ch, const float* in, float* out, int32_t frames, double gain) {
    for (int32_t j = 0; j < frames; ++j) {
        double y = static_cast<double>(in[j]);
        [&]<int... K>(std::integer_sequence<int, K...>) {
            ((y = (Mask >> K & 1u) != 0 ? runStage(stageCoefs[K], filterState[K][ch], y) : y), ...);
        }(std::make_integer_sequence<int, kNumStages>{});
        out[j] = static_cast<float>(gain * y);
    }
}

namespace {
using PlainFn = void (Engine::*)(int32_t, const float*, float*, int32_t, double);

template <uint32_t... M>
constexpr std::array<PlainFn, sizeof...(M)> plainChannels(std::integer_sequence<uint32_t, M...>) {
    return {&Engine::plainChannel<M>...};
}
}  // namespace

void Engine::renderChannel(int32_t ch, const float* in, float* out, int32_t frames, const BlockSettings& s,
                             double gain) {
    // One loop for every set of active stages.
    static constexpr auto kLoops = plainChannels(std::make_integer_sequence<uint32_t, 1u << kNumStages>{});
    (this->*kLoops[s.active])(ch, in, out, frames, gain);
}

void Engine::renderPlain(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames,
                           const BlockSettings& s, double gain, double* peaks) {
    for (int32_t i = 0; i < count; ++i) {
        // Read here: channel 0's output may be channel 1's input.
        peaks[i] = inputPeak(renderKernel, inputs[chans[i]], frames);
        renderChannel(chans[i], inputs[chans[i]], outputs[chans[i]], frames, s, gain);
    }
}

void Engine::buildStereoJob(const BlockSettings& s, RenderKernel k) {
    StereoJob& c = stereo_;
    c.owner = this;
    c.active = s.active;
    c.kernel = k;
    c.job = SkewedJob{};
    int32_t stages[kNumStages];
    c.job.stages = activeStages(s, stages);
    if (!skewedSupports(c.job.stages)) {
        c.paysFrom = INT32_MAX;
        return;
    }
    c.paysFrom = skewedPaysFrom(k, c.job.stages);
    for (int32_t p = 0; p < c.job.stages; ++p) {
        c.job.coef[p] = &stageCoefs[stages[p]];
        c.job.state[p][0] = &filterState[stages[p]][0];
        c.job.state[p][1] = &filterState[stages[p]][1];
    }
    c.run[0] = skewedRenderer(k, c.job.stages, false);
    c.run[1] = skewedRenderer(k, c.job.stages, true);
}

bool Engine::renderFast(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames,
                          const BlockSettings& s, double gain, double* peaks, double* cells) {
    const RenderKernel k = renderKernel;
    if (k == RenderKernel::Plain) return false;
    if (count == 2 && chans[0] == 0 && chans[1] == 1) {
        if (stereo_.owner != this || stereo_.active != s.active || stereo_.kernel != k) buildStereoJob(s, k);
        if (frames < stereo_.paysFrom || !sideBySide(inputs, outputs, chans, count, frames)) return false;
        SkewedJob& job = stereo_.job;
        job.in[0] = inputs[0];
        job.in[1] = inputs[1];
        job.out[0] = outputs[0];
        job.out[1] = outputs[1];
        job.frames = frames;
        job.gain = gain;
        job.cells = cells;
        inputPeaks(k, inputs[0], inputs[1], frames, peaks);  // before an in-place render
        stereo_.run[gain == 1.0 ? 1 : 0](job);
        return true;
    }

    // Two channels are always 0 and 1 (process lists them in order), so what is left is one
    // channel. It takes both lanes: lane 1 repeats it on a scratch copy of its state and is not
    // stored.
    if (count != 1) return false;
    SkewedJob job;  // every field used is set below
    int32_t stages[kNumStages];
    job.stages = activeStages(s, stages);
    if (!skewedSupports(job.stages) || frames < skewedPaysFrom(k, job.stages)) return false;
    if (!sideBySide(inputs, outputs, chans, count, frames)) return false;

    BiquadState scratch[kMaxStages];
    const int32_t ch = chans[0];
    for (int32_t p = 0; p < job.stages; ++p) {
        job.coef[p] = &stageCoefs[stages[p]];
        job.state[p][0] = &filterState[stages[p]][ch];
        scratch[p] = filterState[stages[p]][ch];
        job.state[p][1] = &scratch[p];
    }
    job.in[0] = job.in[1] = inputs[ch];
    job.out[0] = outputs[ch];
    job.out[1] = nullptr;
    job.frames = frames;
    job.gain = gain;
    job.cells = cells;  // cells[1] is the scratch copy's
    peaks[0] = inputPeak(renderKernel, inputs[ch], frames);
    renderSkewed(k, job);
    return true;
}

void Engine::bypass(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames) {
    wasBypassed = true;
    for (int32_t i = 0; i < count; ++i) {
        const float* in = inputs[chans[i]];
        float* out = outputs[chans[i]];
        if (out != in) std::memmove(out, in, sizeof(float) * static_cast<size_t>(frames));
    }
}

void Engine::clearChannel(int32_t ch, bool activeOnly) {
    for (int32_t k = 0; k < kNumStages; ++k) {
        if (activeOnly && !designed.on(k)) continue;
        filterState[k][ch] = BiquadState{};
        stageEnvelope[k][ch] = 0.0;
    }
    inputEnvelope[ch] = 0.0;
    envelopeAge[ch] = 0;
}

void Engine::switchEnvelopes(const BlockSettings& before) {
    for (const StageInfo& st : kStages) {
        const int32_t k = st.stage;
        const bool now = designed.on(k);
        if (st.switchParam == kAlwaysOn || before.on(k) == now) continue;
        for (int32_t ch = 0; ch < 2; ++ch) {
            if (now) {  // frozen cells resume: the input they came from counts again
                const BiquadState* frozen = &filterState[k][ch];
                if (cellPeak(&frozen, 1) != 0.0)
                    inputEnvelope[ch] = std::fmax(inputEnvelope[ch], stageEnvelope[k][ch]);
            } else {
                stageEnvelope[k][ch] = inputEnvelope[ch];
            }
        }
    }
}

// cellPeak over the stages of `Mask` on channel `ch`, unrolled and two cells at a time: the
// guard runs after every block, and at a few frames per block a scan through a list of
// pointers cost as much as the render.
template <uint32_t Mask>
double Engine::cellPeakOf(int32_t ch) const {
#if defined(__SSE2__)
    // Two cells per lane pair: (x1, x2) and (y1, y2) lie side by side in a state.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    __m128d m = _mm_setzero_pd(), sum = _mm_setzero_pd();
    [&]<int... K>(std::integer_sequence<int, K...>) {
        (((Mask >> K & 1u) != 0 ? [&](const BiquadState& st) {
            const __m128d x = _mm_and_pd(_mm_loadu_pd(&st.x1), magnitude);
            const __m128d y = _mm_and_pd(_mm_loadu_pd(&st.y1), magnitude);
            m = _mm_max_pd(x, _mm_max_pd(y, m));  // a NaN cell is passed over here...
            sum = _mm_add_pd(sum, _mm_add_pd(x, y));  // ...and carried by the sum
        }(filterState[K][ch]) : void()), ...);
    }(std::make_integer_sequence<int, kNumStages>{});
    const double peak = std::fmax(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
    const double total = _mm_cvtsd_f64(sum) + _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
#else
    double peak = 0.0, total = 0.0;
    [&]<int... K>(std::integer_sequence<int, K...>) {
        (((Mask >> K & 1u) != 0 ? [&](const BiquadState& st) {
            for (const double c : {st.x1, st.x2, st.y1, st.y2}) {
                const double a = std::fabs(c);
                peak = a > peak ? a : peak;
                total += a;
            }
        }(filterState[K][ch]) : void()), ...);
    }(std::make_integer_sequence<int, kNumStages>{});
#endif
    return total == total ? peak : total;  // the sum is NaN only when a cell is
}

namespace {
using ScanFn = double (Engine::*)(int32_t) const;

template <uint32_t... M>
constexpr std::array<ScanFn, sizeof...(M)> cellScans(std::integer_sequence<uint32_t, M...>) {
    return {&Engine::cellPeakOf<M>...};
}
}  // namespace

void Engine::guardChannel(int32_t ch, double peak, int32_t frames) {
    static constexpr auto kScans = cellScans(std::make_integer_sequence<uint32_t, 1u << kNumStages>{});
    guardChannel(ch, peak, frames, (this->*kScans[designed.active])(ch));
}

void Engine::guardChannel(int32_t ch, double peak, int32_t frames, double m) {
    // Halvings: a counter of frames, so the envelope costs no power function.
    envelopeAge[ch] += frames;
    if (envelopeAge[ch] >= envelopeHalfLife) {
        int64_t halvings = envelopeAge[ch] / envelopeHalfLife;
        envelopeAge[ch] -= halvings * envelopeHalfLife;
        for (double& e = inputEnvelope[ch]; halvings > 0 && e != 0.0; --halvings) e *= 0.5;
    }
    if (peak > inputEnvelope[ch]) inputEnvelope[ch] = peak;

    // A non-finite input sample would otherwise poison the recursion for ever, and a state
    // no stable cascade reaches from this input is a divergence that would overflow the output.
    const double bound = guardDivergence ? kDivergence * inputEnvelope[ch] : DBL_MAX;
    if (!(m <= bound)) {
        clearChannel(ch, false);
        return;
    }
    // Cells all below the normal doubles can no longer change a non-zero float output (their
    // contribution lies below half an ulp of it), but would keep every later block computing
    // on subnormal numbers.
    if (guardSubnormal && m < DBL_MIN && m != 0.0) {
        clearChannel(ch, true);
    } else if (m == 0.0) {
        // A state at zero remembers no input: the envelope starts again from the next block.
        inputEnvelope[ch] = 0.0;
        envelopeAge[ch] = 0;
    }
}

void Engine::endBypass() {
    if (!wasBypassed) return;
    wasBypassed = false;
    for (int32_t ch = 0; ch < 2; ++ch) clearChannel(ch, false);
}

void Engine::restart() {
    for (int32_t ch = 0; ch < 2; ++ch) clearChannel(ch, false);
}

void Engine::redesign(const BlockSettings& s, double rate, const ParamStore& params) {
    const BlockSettings before = designed;
    design(s, rate, params);
    switchEnvelopes(before);
}

void Engine::render(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames,
                    const BlockSettings& s) {
    // One power per change of the gain; an equal dB value gives the same factor.
    if (!(s.outGainDb == gainFactorDb)) {
        gainFactor = std::pow(10.0, s.outGainDb / 20.0);
        gainFactorDb = s.outGainDb;
    }
    // Each channel's input peak, taken before the render may overwrite that input.
    double peaks[2];
#if defined(__SSE2__)
    // The stages that ran are those the guards scan: their cell peaks come from the render.
    if (frames < kPairBelow && count == 2 && renderKernel != RenderKernel::Plain && s.active == designed.active &&
        sideBySide(inputs, outputs, chans, count, frames)) {
        const float* in[2] = {inputs[chans[0]], inputs[chans[1]]};
        float* out[2] = {outputs[chans[0]], outputs[chans[1]]};
        double cells[2];
        pairRender(renderKernel, s.active, frames)(*this, in, out, frames, gainFactor, peaks, cells);
        for (int32_t i = 0; i < count; ++i) guardChannel(chans[i], peaks[i], frames, cells[i]);
        return;
    }
#endif
    double cells[2];
    if (renderFast(inputs, outputs, chans, count, frames, s, gainFactor, peaks, cells)) {
        // The kernel's cell peaks stand for the guards' scan when it ran the stages they scan.
        const bool ranDesigned = s.active == designed.active;
        for (int32_t i = 0; i < count; ++i)
            ranDesigned ? guardChannel(chans[i], peaks[i], frames, cells[i]) : guardChannel(chans[i], peaks[i], frames);
        return;
    }
    renderPlain(inputs, outputs, chans, count, frames, s, gainFactor, peaks);
    for (int32_t i = 0; i < count; ++i) guardChannel(chans[i], peaks[i], frames);
}

BlockSettings NimbelEQ::readSettings() const {
    constexpr auto rel = std::memory_order_relaxed;
    BlockSettings s;
    // Unrolled: which stages always run is known when compiled.
    [&]<int... K>(std::integer_sequence<int, K...>) {
        s.active = ((static_cast<uint32_t>(kStages[K].switchParam == kAlwaysOn || stageSwitch_[K]->load(rel)) << K) | ...);
    }(std::make_integer_sequence<int, kNumStages>{});
    s.outGainDb = outGainDb.load(rel);
    return s;
}

void NimbelEQ::designFilters(const BlockSettings& s) {
    engine.design(s, sampleRate.load(std::memory_order_relaxed), *this);
}

void NimbelEQ::process(float** inputs, float** outputs, int32_t channels, int32_t sampleFrames) {
    if (outputs == nullptr || sampleFrames < 1 || inputs == nullptr) return;

    int32_t chans[2] = {0, 1};
    int32_t count = 2;
    if (channels < 2 || inputs[0] == nullptr || outputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[1] == nullptr) {
        const int32_t rendered = channels < 0 ? 0 : channels > 2 ? 2 : channels;
        count = 0;
        for (int32_t ch = 0; ch < rendered; ++ch)
            if (inputs[ch] != nullptr && outputs[ch] != nullptr) chans[count++] = ch;
    }

    // A bypassed block runs no filter; the design waits for the first block after it.
    if (bypassed.load(std::memory_order_relaxed)) {
        engine.bypass(inputs, outputs, chans, count, sampleFrames);
        return;
    }
    if (engine.wasBypassed) engine.endBypass();

    // Taken before any field is read: a write landing during the design marks the next block.
    // The plain load spares the locked exchange in blocks with nothing to design.
    const bool dirty =
        coefDirty.load(std::memory_order_acquire) && coefDirty.exchange(false, std::memory_order_acq_rel);
    const BlockSettings s = readSettings();
    if (dirty || s.active != engine.designed.active)
        engine.redesign(s, sampleRate.load(std::memory_order_relaxed), *this);
    if (count == 0) return;
    engine.render(inputs, outputs, chans, count, sampleFrames, s);
}

}  // namespace orvik
