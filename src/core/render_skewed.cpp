// The skewed pipeline: every stage recurrence of both channels in flight at once.
//
// Stage position p (0 = first active stage) works on sample t - d*p while position 0
// takes sample t. Each position's input was produced by the position before it d steps
// earlier, so within one step no position waits for another and the only serial chain is
// each recurrence's own y[n-1] -> y[n]. Each recurrence still sees its samples in order
// with the same operations, so the bits are those of the plain schedule.
//
// A block runs in three parts, with D = d*(stages - 1) and a kernel's start step S >= D:
// the fill (position p renders samples [0, S - d*p), one position after the other), the
// steady loop over steps [S, N) with all positions busy, and the drain (position p
// renders samples [N - d*p, N)). The pair kernels run the fill and the drain position after
// position; the AVX2 layout runs them as steps of the whole pipeline (see blockBody).
//
// Compiled without floating-point contraction; the SIMD code uses no FMA instruction.
#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "biquad.h"
#include "render.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVIK_X86_64 1
// mingw-w64's gcc does not align the stack for 32-byte spills; the Windows build has the
// assembler encode every aligned vector move as an unaligned one, so no spill can fault.
#if defined(__GNUC__)
#define ORVIK_AVX2 1
#endif
#endif

namespace orvik {

namespace {

#if ORVIK_X86_64
constexpr bool kHaveSse2 = true;
#else
constexpr bool kHaveSse2 = false;
#endif

// A kernel's skew d and how far past D its steady loop starts.
struct Shape {
    int32_t skew, extra;
    constexpr int32_t lead(int32_t stages) const { return skew * (stages - 1); }
    constexpr int32_t start(int32_t stages) const { return lead(stages) + extra; }
};
constexpr Shape kPairShape{1, 1};  // one extra fill sample: see steadyPairs
constexpr Shape kAvx2Shape{2, 0};
constexpr int32_t kMaxStart = 2 * (kMaxStages - 1) + 1;

Shape shapeOf(RenderKernel k) { return isAvx2Layout(k) ? kAvx2Shape : kPairShape; }

// Outputs of each feeding position, by sample index, during the fill and the drain.
struct Pipe {
    double buf[kMaxStages - 1][2][kMaxStart];
};

void storeOut(const SkewedJob& job, int32_t c, int32_t j, double y) {
    if (job.out[c] != nullptr) job.out[c][j] = static_cast<float>(job.gain * y);
}

// The fill and the drain work on copies of the state: in place, every store to the pipe
// could alias it and would keep it in memory.
void fill(const SkewedJob& job, Shape shape, Pipe& pipe) {
    const int32_t start = shape.start(job.stages);
    for (int32_t p = 0; p < job.stages; ++p) {
        const BiquadCoefs k = *job.coef[p];
        BiquadState st0 = *job.state[p][0];
        BiquadState st1 = *job.state[p][1];
        const bool last = p + 1 == job.stages;
        // The two lanes side by side, so that their chains overlap.
        for (int32_t j = 0; j < start - shape.skew * p; ++j) {
            const double x0 = p == 0 ? static_cast<double>(job.in[0][j]) : pipe.buf[p - 1][0][j];
            const double x1 = p == 0 ? static_cast<double>(job.in[1][j]) : pipe.buf[p - 1][1][j];
            const double y0 = runStage(k, st0, x0);
            const double y1 = runStage(k, st1, x1);
            if (last) {
                storeOut(job, 0, j, y0);
                storeOut(job, 1, j, y1);
            } else {
                pipe.buf[p][0][j] = y0;
                pipe.buf[p][1][j] = y1;
            }
        }
        *job.state[p][0] = st0;
        *job.state[p][1] = st1;
    }
}

// After the steady loop: the last d outputs of each feeding position are still its y1
// (and y2); they are taken before any position drains.
void drain(const SkewedJob& job, Shape shape, Pipe& pipe) {
    const int32_t d = shape.skew;
    const int32_t lead = shape.lead(job.stages);
    const int32_t base = job.frames - lead;  // sample index of buf slot 0
    for (int32_t p = 0; p + 1 < job.stages; ++p)
        for (int32_t c = 0; c < 2; ++c) {
            const BiquadState& st = *job.state[p][c];
            double* slot = &pipe.buf[p][c][lead - d * (p + 1)];
            if (d == 2) {
                slot[0] = st.y2;
                slot[1] = st.y1;
            } else {
                slot[0] = st.y1;
            }
        }
    for (int32_t p = 1; p < job.stages; ++p) {
        const BiquadCoefs k = *job.coef[p];
        BiquadState st0 = *job.state[p][0];
        BiquadState st1 = *job.state[p][1];
        const bool last = p + 1 == job.stages;
        for (int32_t j = job.frames - d * p; j < job.frames; ++j) {
            const double y0 = runStage(k, st0, pipe.buf[p - 1][0][j - base]);
            const double y1 = runStage(k, st1, pipe.buf[p - 1][1][j - base]);
            if (last) {
                storeOut(job, 0, j, y0);
                storeOut(job, 1, j, y1);
            } else {
                pipe.buf[p][0][j - base] = y0;
                pipe.buf[p][1][j - base] = y1;
            }
        }
        *job.state[p][0] = st0;
        *job.state[p][1] = st1;
    }
}

// ---- Two lanes (the channels), one register per stage position, skew 1 ----

struct PortablePair {
    double lo, hi;
};

// The same kernel in plain C++: the reference for the lane arithmetic on every platform.
struct PortableLanes {
    using V = PortablePair;
    static V splat(double a) { return {a, a}; }
    static V pair(double a, double b) { return {a, b}; }
    static V add(V a, V b) { return {a.lo + b.lo, a.hi + b.hi}; }
    static V sub(V a, V b) { return {a.lo - b.lo, a.hi - b.hi}; }
    static V mul(V a, V b) { return {a.lo * b.lo, a.hi * b.hi}; }
    static double lane0(V a) { return a.lo; }
    static double lane1(V a) { return a.hi; }
    static V load(const float* in0, const float* in1, int32_t t) {
        return {static_cast<double>(in0[t]), static_cast<double>(in1[t])};
    }
    static void store(float* out0, float* out1, int32_t j, V y) {
        out0[j] = static_cast<float>(y.lo);
        if (out1 != nullptr) out1[j] = static_cast<float>(y.hi);
    }
};

#if ORVIK_X86_64
struct Sse2Lanes {
    using V = __m128d;
    static V splat(double a) { return _mm_set1_pd(a); }
    static V pair(double a, double b) { return _mm_set_pd(b, a); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static double lane0(V a) { return _mm_cvtsd_f64(a); }
    static double lane1(V a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)); }
    static V load(const float* in0, const float* in1, int32_t t) {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in0 + t), _mm_load_ss(in1 + t)));
    }
    static void store(float* out0, float* out1, int32_t j, V y) {
        const __m128 f = _mm_cvtpd_ps(y);
        _mm_store_ss(out0 + j, f);
        if (out1 != nullptr) _mm_store_ss(out1 + j, _mm_shuffle_ps(f, f, 1));
    }
};
#endif

// With skew 1, position p's previous inputs are position p-1's outputs of two and three
// steps back, so only outputs are kept: three per feeding position, two for the last.
// It holds once every position has a sample of this block behind it (so that its x1 is
// its predecessor's y2), hence the extra fill sample; its x2 seeds the third-latest
// output. The first position's previous inputs are read again from the input buffer
// once outputs trail inputs by two samples or more (three stages up). With five stages
// that leaves 14 values for the 16 SSE registers.
template <class L, int M>
void steadyPairs(const SkewedJob& job) {
    using V = typename L::V;
    constexpr bool kReread = M >= 3;
    V b0[M], b1[M], b2[M], a1[M], a2[M];
    V h0[M], h1[M], h2[M];  // position p's outputs of one, two and three steps back
#pragma GCC unroll 8
    for (int p = 0; p < M; ++p) {
        const BiquadCoefs& k = *job.coef[p];
        b0[p] = L::splat(k.b0);
        b1[p] = L::splat(k.b1);
        b2[p] = L::splat(k.b2);
        a1[p] = L::splat(k.a1);
        a2[p] = L::splat(k.a2);
        h0[p] = L::pair(job.state[p][0]->y1, job.state[p][1]->y1);
        h1[p] = L::pair(job.state[p][0]->y2, job.state[p][1]->y2);
        h2[p] = p + 1 < M ? L::pair(job.state[p + 1][0]->x2, job.state[p + 1][1]->x2) : L::splat(0.0);
    }
    V u1 = L::pair(job.state[0][0]->x1, job.state[0][1]->x1);  // the first position's inputs
    V u2 = L::pair(job.state[0][0]->x2, job.state[0][1]->x2);
    const V g = L::splat(job.gain);
    const float* in0 = job.in[0];
    const float* in1 = job.in[1];
    float* out0 = job.out[0];
    float* out1 = job.out[1];
    constexpr int32_t lead = kPairShape.lead(M);
    for (int32_t t = kPairShape.start(M); t < job.frames; ++t) {
        const V in = L::load(in0, in1, t);
        if constexpr (kReread) {
            u1 = L::load(in0, in1, t - 1);
            u2 = L::load(in0, in1, t - 2);
        }
        V y[M];
#pragma GCC unroll 8
        for (int p = 0; p < M; ++p) {
            const V x = p == 0 ? in : h0[p - 1];
            const V x1 = p == 0 ? u1 : h1[p - 1];
            const V x2 = p == 0 ? u2 : h2[p - 1];
            V acc = L::add(L::mul(b0[p], x), L::mul(b1[p], x1));
            acc = L::add(acc, L::mul(b2[p], x2));
            acc = L::sub(acc, L::mul(a1[p], h0[p]));
            y[p] = L::sub(acc, L::mul(a2[p], h1[p]));
        }
        if constexpr (!kReread) {
            u2 = u1;
            u1 = in;
        }
#pragma GCC unroll 8
        for (int p = 0; p < M; ++p) {
            h2[p] = h1[p];
            h1[p] = h0[p];
            h0[p] = y[p];
        }
        L::store(out0, out1, t - lead, L::mul(g, y[M - 1]));
    }
    if constexpr (kReread) {  // still unwritten: the drain has not begun
        u1 = L::load(in0, in1, job.frames - 1);
        u2 = L::load(in0, in1, job.frames - 2);
    }
#pragma GCC unroll 8
    for (int p = 0; p < M; ++p) {
        const V x1 = p == 0 ? u1 : h1[p - 1];
        const V x2 = p == 0 ? u2 : h2[p - 1];
        *job.state[p][0] = {L::lane0(x1), L::lane0(x2), L::lane0(h0[p]), L::lane0(h1[p])};
        *job.state[p][1] = {L::lane1(x1), L::lane1(x2), L::lane1(h0[p]), L::lane1(h1[p])};
    }
}

// The steady loops by stage count, from kMinSkewedStages up.
using SteadyFn = void (*)(const SkewedJob&);

template <class L, int... I>
constexpr std::array<SteadyFn, sizeof...(I)> pairLoops(std::integer_sequence<int, I...>) {
    return {&steadyPairs<L, I + kMinSkewedStages>...};
}

// Built for every count the job may carry.
template <class L>
constexpr auto kPairLoops = pairLoops<L>(std::make_integer_sequence<int, kMaxStages - kMinSkewedStages + 1>{});

template <class L>
void steadyPairsFor(const SkewedJob& job) {
    kPairLoops<L>[static_cast<size_t>(job.stages - kMinSkewedStages)](job);
}

// ---- AVX2: two stage positions by two channels per register, skew 2 ----
//
// Even positions share register E ([p0 c0, p0 c1, p2 c0, p2 c1]), odd ones register O
// ([p1, p3]); a position without a partner (p4, or p0/p1 with two stages) has a 128-bit
// register of its own. O's input is then E's output as it stands, and E's input is the
// host sample beside O's lower half, so no lane-crossing permute sits on a loop. Each
// register's input is taken two steps back (y2): the loop E -> O -> E then spans four
// recurrence periods, just enough for its product, four sums and one insert; the AVX-512VL build
// widens the insert's side to three steps on long blocks (see Gap3).

#if ORVIK_AVX2
#define ORVIK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define ORVIK_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))

// Lane-wise arithmetic on either register width.
ORVIK_AVX2_INLINE __m256d vadd(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
ORVIK_AVX2_INLINE __m128d vadd(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
ORVIK_AVX2_INLINE __m256d vsub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
ORVIK_AVX2_INLINE __m128d vsub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
ORVIK_AVX2_INLINE __m256d vmul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
ORVIK_AVX2_INLINE __m128d vmul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }

// One register group: 256 bits for two positions ([p c0, p c1, q c0, q c1]), 128 for one.
// (Templated on a width, not on the vector type, whose attributes a template drops.)
struct Wide {
    using R = __m256d;
};
struct Narrow {
    using R = __m128d;
};
template <class W>
struct Cell {
    using R = typename W::R;
    static constexpr int kLanes = static_cast<int>(sizeof(R) / sizeof(double));
    R b0, b1, b2, a1, a2, x1, x2, y1, y2;
    R y3;  // the output three steps back: see Avx2Pipe's Gap3
};
using Quad = Cell<Wide>;
using Duo = Cell<Narrow>;

ORVIK_AVX2_INLINE __m256d lanes4(double p0c0, double p0c1, double p1c0, double p1c1) {
    return _mm256_set_pd(p1c1, p1c0, p0c1, p0c0);
}

ORVIK_AVX2_INLINE Quad loadQuad(const SkewedJob& job, int lo, int hi) {
    const BiquadCoefs& k = *job.coef[lo];
    const BiquadCoefs& h = *job.coef[hi];
    const BiquadState& l0 = *job.state[lo][0];
    const BiquadState& l1 = *job.state[lo][1];
    const BiquadState& h0 = *job.state[hi][0];
    const BiquadState& h1 = *job.state[hi][1];
    return {lanes4(k.b0, k.b0, h.b0, h.b0), lanes4(k.b1, k.b1, h.b1, h.b1), lanes4(k.b2, k.b2, h.b2, h.b2),
            lanes4(k.a1, k.a1, h.a1, h.a1), lanes4(k.a2, k.a2, h.a2, h.a2), lanes4(l0.x1, l1.x1, h0.x1, h1.x1),
            lanes4(l0.x2, l1.x2, h0.x2, h1.x2), lanes4(l0.y1, l1.y1, h0.y1, h1.y1),
            lanes4(l0.y2, l1.y2, h0.y2, h1.y2), _mm256_setzero_pd()};
}

ORVIK_AVX2_INLINE Duo loadDuo(const SkewedJob& job, int p) {
    const BiquadCoefs& k = *job.coef[p];
    const BiquadState& s0 = *job.state[p][0];
    const BiquadState& s1 = *job.state[p][1];
    return {_mm_set1_pd(k.b0),        _mm_set1_pd(k.b1),        _mm_set1_pd(k.b2),
            _mm_set1_pd(k.a1),        _mm_set1_pd(k.a2),        _mm_set_pd(s1.x1, s0.x1),
            _mm_set_pd(s1.x2, s0.x2), _mm_set_pd(s1.y1, s0.y1), _mm_set_pd(s1.y2, s0.y2), _mm_setzero_pd()};
}

// Moves a group's history on by one step: `x` was its input and `y` its output.
template <class W>
ORVIK_AVX2_INLINE typename W::R advance(Cell<W>& q, typename W::R x, typename W::R y) {
    q.x2 = q.x1;
    q.x1 = x;
    q.y3 = q.y2;
    q.y2 = q.y1;
    q.y1 = y;
    return y;
}

template <class W>
ORVIK_AVX2_INLINE typename W::R step(Cell<W>& q, typename W::R x) {
    typename W::R acc = vadd(vmul(q.b0, x), vmul(q.b1, q.x1));
    acc = vadd(acc, vmul(q.b2, q.x2));
    acc = vsub(acc, vmul(q.a1, q.y1));
    acc = vsub(acc, vmul(q.a2, q.y2));
    return advance(q, x, acc);
}

// step() for b2 == b0: b2 * x2 is the product b0 * x of two steps back, `p2`.
ORVIK_AVX2_INLINE __m128d stepSymmetric(Duo& q, __m128d x, __m128d& p1, __m128d& p2) {
    const __m128d p0 = _mm_mul_pd(q.b0, x);
    __m128d acc = _mm_add_pd(p0, _mm_mul_pd(q.b1, q.x1));
    acc = _mm_add_pd(acc, p2);
    acc = _mm_sub_pd(acc, _mm_mul_pd(q.a1, q.y1));
    acc = _mm_sub_pd(acc, _mm_mul_pd(q.a2, q.y2));
    p2 = p1;
    p1 = p0;
    return advance(q, x, acc);
}

ORVIK_AVX2_INLINE __m256d withHigh(__m128d lo, __m128d hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// Where a stage position's lanes lie: a whole 128-bit register, or one half of a 256-bit one.
enum class Lanes : uint8_t { ELo, EHi, OLo, OHi, Eh, Oh };

// The registers of one block, by stage count: 2: e'{0} o'{1}; 3: E{0,2} o'{1};
// 4: E{0,2} O{1,3}; 5: E{0,2} O{1,3} e'{4} (primes are 128-bit).
//
// Sym (five stages): the last position's b2 equals its b0 bit for bit, as in the notch, high-pass
// and high cut designs, so its b2 * x2 is the b0 * x it formed two steps before and one multiply
// a step is saved (the multipliers are the busiest units of the steady loop).
//
// Gap3 (three stages or more): position 1's output reaches position 2, across E's lanes, three
// steps after it is made rather than two, so that the loop E -> O -> E spans five recurrence
// periods instead of four: with four, the insert on it left the two registers' chains a few
// cycles of slack, and any late operation delayed both (measured 3 % faster with five stages on
// long blocks, 2-3 % with three and four). Position p works on sample t - delay(p) at step t.
template <int M, bool Sym = false, bool Gap3 = false>
struct Avx2Pipe {
    static_assert(!Sym || M == 5);
    static_assert(!Gap3 || M >= 3);
    static constexpr int delay(int p) { return 2 * p + (Gap3 && p >= 2 ? 1 : 0); }
    // The position whose delay is `t`, or -1 (the delays rise strictly: at most one).
    static constexpr int at(int t) {
        for (int p = 0; p < M; ++p)
            if (delay(p) == t) return p;
        return -1;
    }
    static constexpr bool kE = M >= 3, kO = M >= 4, kEh = M == 2 || M == 5, kOh = M <= 3;
    Quad e{}, o{};
    Duo eh{}, oh{};
    __m128d p1{}, p2{};  // with Sym: eh's b0 * x of one and two steps back

    static constexpr Lanes lanesOf(int p) {
        if (M == 2) return p == 0 ? Lanes::Eh : Lanes::Oh;
        if (p == 4) return Lanes::Eh;
        if (p == 1) return M == 3 ? Lanes::Oh : Lanes::OLo;
        return p == 0 ? Lanes::ELo : p == 2 ? Lanes::EHi : Lanes::OHi;
    }

    ORVIK_AVX2_INLINE void load(const SkewedJob& job) {
        if constexpr (kE) e = loadQuad(job, 0, 2);
        if constexpr (kO) o = loadQuad(job, 1, 3);
        if constexpr (kEh) eh = loadDuo(job, M == 2 ? 0 : 4);
        if constexpr (kOh) oh = loadDuo(job, 1);
        if constexpr (Sym) {
            p1 = _mm_mul_pd(eh.b2, eh.x1);
            p2 = _mm_mul_pd(eh.b2, eh.x2);
        }
    }
    // Position P's cells as they were in `from`; its coefficients never change.
    template <int P>
    ORVIK_AVX2_INLINE void restore(const Avx2Pipe& from) {
        constexpr Lanes l = lanesOf(P);
        if constexpr (l == Lanes::Eh || l == Lanes::Oh) {
            Duo& d = l == Lanes::Eh ? eh : oh;
            const Duo& f = l == Lanes::Eh ? from.eh : from.oh;
            d.x1 = f.x1;
            d.x2 = f.x2;
            d.y1 = f.y1;
            d.y2 = f.y2;
            if constexpr (Sym && l == Lanes::Eh) {
                p1 = from.p1;
                p2 = from.p2;
            }
        } else {
            Quad& q = l == Lanes::ELo || l == Lanes::EHi ? e : o;
            const Quad& f = l == Lanes::ELo || l == Lanes::EHi ? from.e : from.o;
            constexpr int m = l == Lanes::ELo || l == Lanes::OLo ? 0x3 : 0xC;
            q.x1 = _mm256_blend_pd(q.x1, f.x1, m);
            q.x2 = _mm256_blend_pd(q.x2, f.x2, m);
            q.y1 = _mm256_blend_pd(q.y1, f.y1, m);
            q.y2 = _mm256_blend_pd(q.y2, f.y2, m);
        }
    }
    // Writes position P's cells back to its two states.
    template <int P>
    ORVIK_AVX2_INLINE void save(const SkewedJob& job) const {
        constexpr Lanes l = lanesOf(P);
        __m128d x1, x2, y1, y2;
        if constexpr (l == Lanes::Eh || l == Lanes::Oh) {
            const Duo& d = l == Lanes::Eh ? eh : oh;
            x1 = d.x1, x2 = d.x2, y1 = d.y1, y2 = d.y2;
        } else {
            const Quad& q = l == Lanes::ELo || l == Lanes::EHi ? e : o;
            constexpr bool hi = l == Lanes::EHi || l == Lanes::OHi;
            const auto half = [](__m256d v) ORVIK_AVX2_LAMBDA {
                return hi ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
            };
            x1 = half(q.x1), x2 = half(q.x2), y1 = half(q.y1), y2 = half(q.y2);
        }
        // A state's cells lie in the order x1, x2, y1, y2.
        _mm_storeu_pd(&job.state[P][0]->x1, _mm_unpacklo_pd(x1, x2));
        _mm_storeu_pd(&job.state[P][0]->y1, _mm_unpacklo_pd(y1, y2));
        _mm_storeu_pd(&job.state[P][1]->x1, _mm_unpackhi_pd(x1, x2));
        _mm_storeu_pd(&job.state[P][1]->y1, _mm_unpackhi_pd(y1, y2));
    }
    // E's input: the frame from the lower (Upper false) or upper half of `src` beside the lower
    // half of `fed`, in one lane-crossing operation either way.
    template <bool Upper>
    static ORVIK_AVX2_INLINE __m256d inputBeside(__m256d src, __m256d fed) {
        if constexpr (Upper) return _mm256_permute2f128_pd(src, fed, 0x21);
        else return _mm256_insertf128_pd(src, _mm256_castpd256_pd128(fed), 1);
    }
    // One step on the input frame [c0, c1] in the lower or upper half of `src`; returns the last
    // position's output.
    template <bool Upper = false>
    ORVIK_AVX2_INLINE __m128d step(__m256d src) {
        if constexpr (M == 2) {
            const __m128d in = Upper ? _mm256_extractf128_pd(src, 1) : _mm256_castpd256_pd128(src);
            const __m128d xo = eh.y2;
            orvik::step(eh, in);
            return orvik::step(oh, xo);
        } else if constexpr (M == 3) {
            const __m256d xe = inputBeside<Upper>(src, _mm256_castpd128_pd256(Gap3 ? oh.y3 : oh.y2));
            const __m128d xo = _mm256_castpd256_pd128(e.y2);
            orvik::step(oh, xo);
            return _mm256_extractf128_pd(orvik::step(e, xe), 1);
        } else {
            const __m256d xe = inputBeside<Upper>(src, Gap3 ? o.y3 : o.y2);
            const __m256d xo = e.y2;
            __m128d xh{};
            if constexpr (kEh) xh = _mm256_extractf128_pd(o.y2, 1);
            orvik::step(e, xe);
            const __m128d hi = _mm256_extractf128_pd(orvik::step(o, xo), 1);
            if constexpr (Sym) return stepSymmetric(eh, xh, p1, p2);
            if constexpr (kEh) return orvik::step(eh, xh);
            return hi;
        }
    }
};

// Each lane's largest cell magnitude over the states just written (passed over by the maxima
// when NaN, carried by the sums), read as they were stored so that the loads are forwarded.
template <int M>
ORVIK_AVX2_INLINE void cellsAfter(const SkewedJob& job) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
    __m128d m[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, sum[2] = {m[0], m[0]};
#pragma GCC unroll 8
    for (int p = 0; p < M; ++p)
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
            const __m128d x = _mm_and_pd(_mm_loadu_pd(&job.state[p][c]->x1), magnitude);
            const __m128d y = _mm_and_pd(_mm_loadu_pd(&job.state[p][c]->y1), magnitude);
            m[c] = _mm_max_pd(x, _mm_max_pd(y, m[c]));
            sum[c] = _mm_add_pd(sum[c], _mm_add_pd(x, y));
        }
    // Lane 0 of each gathers channel 0, lane 1 channel 1.
    const __m128d mm = _mm_max_pd(_mm_unpacklo_pd(m[0], m[1]), _mm_unpackhi_pd(m[0], m[1]));
    const __m128d ss = _mm_add_pd(_mm_unpacklo_pd(sum[0], sum[1]), _mm_unpackhi_pd(sum[0], sum[1]));
    const __m128d nan = _mm_cmpunord_pd(ss, ss);  // the sum is NaN only when a cell is
    _mm_storeu_pd(job.cells, _mm_or_pd(_mm_and_pd(nan, ss), _mm_andnot_pd(nan, mm)));
}

// The frame [c0, c1] in the lower half.
ORVIK_AVX2_INLINE __m256d loadFrame(const float* in0, const float* in1, int32_t t) {
    return _mm256_castpd128_pd256(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(in0 + t), _mm_load_ss(in1 + t))));
}

// The whole block in one pass. Position p works on sample t - d at step t (d = delay(p): 2p, or
// one more from position 2 on with Gap3), so it starts at step d and ends at step N - 1 + d.
// Before it starts and after it ends, its lanes compute on what the other lanes feed them: its
// cells are set from the block's start as it starts and written back as it ends, so nothing
// computed outside its samples remains.
// The fill and the drain are unrolled, so every start and end is known when compiled.
// Unity: the output gain is exactly 1, and x * 1.0 == x.
template <int M, bool Unity, bool Regs32, bool Sym = false, bool Gap3 = false>
ORVIK_AVX2_INLINE void blockBody(const SkewedJob& job) {
    using Layout = Avx2Pipe<M, Sym, Gap3>;
    Layout pipe;
    pipe.load(job);
    const Layout first = pipe;
    const __m128d g = _mm_set1_pd(job.gain);
    const __m256d g4 = _mm256_set1_pd(job.gain);
    const float* in0 = job.in[0];
    const float* in1 = job.in[1];
    float* out0 = job.out[0];
    float* out1 = job.out[1];
    const int32_t n = job.frames;
    constexpr int32_t lead = Layout::delay(M - 1);
    const auto put = [&](int32_t j, __m128d y) ORVIK_AVX2_LAMBDA {
        const __m128 f = _mm_cvtpd_ps(Unity ? y : _mm_mul_pd(g, y));
        _mm_store_ss(out0 + j, f);
        if (out1 != nullptr) _mm_store_ss(out1 + j, _mm_shuffle_ps(f, f, 1));
    };
    // The fill: steps 0 .. lead - 1, no output yet (the block has at least lead frames).
    // Position p starts at step delay(p): its cells are set from the block's start just before.
    [&]<int... T>(std::integer_sequence<int, T...>) ORVIK_AVX2_LAMBDA {
        ((Layout::at(T) > 0 ? pipe.template restore<(Layout::at(T) > 0 ? Layout::at(T) : 1)>(first) : void(),
          pipe.step(loadFrame(in0, in1, T))),
         ...);
    }(std::make_integer_sequence<int, lead>{});
    pipe.template restore<M - 1>(first);

    int32_t t = lead;
    // Four frames at a time, below five stages or with 32 registers (five stages in 16 registers
    // measured slower than one at a time). With 32 registers each four outputs are converted and
    // stored while the next four frames are computed: they are ready only as the last position's
    // step ends, and converted then, being older, they would take the pipes from the next step's
    // recurrences (2-3 % faster with five stages); with 16 the outputs kept for it would spill.
    // The frames stored lie before every frame still to be read, so buffers may be the same.
    if constexpr (M < 5 || Regs32) {
        const auto emit = [&](int32_t j, const __m128d (&y)[4]) ORVIK_AVX2_LAMBDA {
            __m256d y01 = withHigh(y[0], y[1]), y23 = withHigh(y[2], y[3]);
            if constexpr (!Unity) {
                y01 = _mm256_mul_pd(g4, y01);
                y23 = _mm256_mul_pd(g4, y23);
            }
            const __m128 f01 = _mm256_cvtpd_ps(y01);
            const __m128 f23 = _mm256_cvtpd_ps(y23);
            _mm_storeu_ps(out0 + j, _mm_shuffle_ps(f01, f23, _MM_SHUFFLE(2, 0, 2, 0)));
            if (out1 != nullptr) _mm_storeu_ps(out1 + j, _mm_shuffle_ps(f01, f23, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        // `before` runs between the loads and the steps.
        const auto four = [&](__m128d (&y)[4], auto before) ORVIK_AVX2_LAMBDA {
            const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(in0 + t));
            const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(in1 + t));
            const __m256d lo = _mm256_unpacklo_pd(a, b);  // frames t, t+2
            const __m256d hi = _mm256_unpackhi_pd(a, b);  // frames t+1, t+3
            before();
            y[0] = pipe.step(lo);
            y[1] = pipe.step(hi);
            y[2] = pipe.template step<true>(lo);
            y[3] = pipe.template step<true>(hi);
        };
        __m128d y[4];
        if constexpr (!Regs32) {
            for (; t + 4 <= n; t += 4) {
                four(y, [] {});
                emit(t - lead, y);
            }
        } else if (t + 4 <= n) {
            four(y, [] {});
            for (t += 4; t + 4 <= n; t += 4) four(y, [&]() ORVIK_AVX2_LAMBDA { emit(t - 4 - lead, y); });
            emit(t - 4 - lead, y);
        }
    }
    (void)g4;
    for (; t < n; ++t) put(t - lead, pipe.step(loadFrame(in0, in1, t)));

    // The drain: steps N .. N + lead - 1; position p has ended before step N + delay(p).
    [&]<int... K>(std::integer_sequence<int, K...>) ORVIK_AVX2_LAMBDA {
        ((Layout::at(K) >= 0 ? pipe.template save<(Layout::at(K) >= 0 ? Layout::at(K) : 0)>(job) : void(),
          put(n + K - lead, pipe.step(_mm256_setzero_pd()))),
         ...);
    }(std::make_integer_sequence<int, lead>{});
    pipe.template save<M - 1>(job);
    if (job.cells != nullptr) cellsAfter<M>(job);
}

template <int M, bool Unity>
__attribute__((target("avx2"))) void blockAvx2(const SkewedJob& job) {
    blockBody<M, Unity, false>(job);
}

// The same code with AVX-512VL's 32 vector registers: every coefficient and cell of five
// stages stays in a register, with room for the symmetric last stage's products (measured
// 1-2 % faster; with 16 registers they would spill) and the longer gap, which costs a step of
// fill and drain and so waits for blocks of 64 frames.
template <int M, bool Unity>
__attribute__((target("avx2,avx512f,avx512vl"))) void blockAvx512(const SkewedJob& job) {
    const bool wide = job.frames >= 64;
    if constexpr (M == 5) {
        const BiquadCoefs& k = *job.coef[M - 1];
        if (std::bit_cast<uint64_t>(k.b0) == std::bit_cast<uint64_t>(k.b2)) {
            if (wide) return blockBody<M, Unity, true, true, true>(job);
            return blockBody<M, Unity, true, true>(job);
        }
    }
    if constexpr (M >= 3) {
        if (wide) return blockBody<M, Unity, true, false, true>(job);
    }
    blockBody<M, Unity, true>(job);
}

// The register layouts above are written for two to five stages; a longer cascade runs
// with the SSE2 pairs instead (see usable).
constexpr SteadyFn kAvx2Loops[][2] = {{&blockAvx2<2, false>, &blockAvx2<2, true>},
                                      {&blockAvx2<3, false>, &blockAvx2<3, true>},
                                      {&blockAvx2<4, false>, &blockAvx2<4, true>},
                                      {&blockAvx2<5, false>, &blockAvx2<5, true>}};
static_assert(kMinSkewedStages == 2);
constexpr int32_t kAvx2MaxStages = kMinSkewedStages + static_cast<int32_t>(std::size(kAvx2Loops)) - 1;

constexpr SteadyFn kAvx512Loops[][2] = {{&blockAvx512<2, false>, &blockAvx512<2, true>},
                                        {&blockAvx512<3, false>, &blockAvx512<3, true>},
                                        {&blockAvx512<4, false>, &blockAvx512<4, true>},
                                        {&blockAvx512<5, false>, &blockAvx512<5, true>}};
static_assert(std::size(kAvx512Loops) == std::size(kAvx2Loops));

SteadyFn blockAvx2Fn(RenderKernel k, int32_t stages, bool unity) {
    const auto& loops = k == RenderKernel::Avx512 ? kAvx512Loops : kAvx2Loops;
    return loops[static_cast<size_t>(stages - kMinSkewedStages)][unity ? 1 : 0];
}

RenderKernel cpuBestKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512f") != 0)
        return RenderKernel::Avx512;
    return __builtin_cpu_supports("avx2") != 0 ? RenderKernel::Avx2 : RenderKernel::Sse2;
}
#endif

// Decided while the library loads, so the audio path only reads it.
const RenderKernel g_bestKernel =
#if ORVIK_AVX2
    cpuBestKernel();
#elif ORVIK_X86_64
    RenderKernel::Sse2;
#else
    RenderKernel::Portable;
#endif

}  // namespace

bool renderKernelAvailable(RenderKernel k) {
    switch (k) {
        case RenderKernel::Plain:
        case RenderKernel::Portable: return true;
        case RenderKernel::Sse2: return kHaveSse2;
        case RenderKernel::Avx2: return g_bestKernel == RenderKernel::Avx2 || g_bestKernel == RenderKernel::Avx512;
        case RenderKernel::Avx512: return g_bestKernel == RenderKernel::Avx512;
    }
    return false;
}

RenderKernel bestRenderKernel() { return g_bestKernel; }

const char* renderKernelName(RenderKernel k) {
    switch (k) {
        case RenderKernel::Plain: return "plain";
        case RenderKernel::Portable: return "portable";
        case RenderKernel::Sse2: return "sse2";
        case RenderKernel::Avx2: return "avx2";
        case RenderKernel::Avx512: return "avx512vl";
    }
    return "?";
}

namespace {
// A kernel this machine lacks is replaced by the portable one; a cascade longer than the
// AVX2 layouts runs with the SSE2 pairs.
RenderKernel usable(RenderKernel k, int32_t stages) {
    if (k == RenderKernel::Plain || !renderKernelAvailable(k)) return RenderKernel::Portable;
#if ORVIK_AVX2
    if (isAvx2Layout(k) && stages > kAvx2MaxStages) return RenderKernel::Sse2;
#else
    (void)stages;
#endif
    return k;
}
}  // namespace

int32_t skewedMinFrames(RenderKernel k, int32_t stages) { return shapeOf(usable(k, stages)).start(stages); }

int32_t skewedPaysFrom(RenderKernel k, int32_t stages) {
    const int32_t least = skewedMinFrames(k, stages);
    return isAvx2Layout(usable(k, stages)) ? least : std::max<int32_t>(16, least);
}

namespace {
// Each lane's largest cell magnitude over the job's states, NaN when a cell is.
void cellsOf(const SkewedJob& job) {
    for (int32_t c = 0; c < 2; ++c) {
        const BiquadState* lane[kMaxStages];
        for (int32_t p = 0; p < job.stages; ++p) lane[p] = job.state[p][c];
        job.cells[c] = cellPeak(lane, job.stages);
    }
}

template <class L>
void renderPairs(const SkewedJob& job) {
    Pipe pipe;
    fill(job, kPairShape, pipe);
    steadyPairsFor<L>(job);
    drain(job, kPairShape, pipe);
    if (job.cells != nullptr) cellsOf(job);
}
}  // namespace

SkewedFn skewedRenderer(RenderKernel k, int32_t stages, bool unityGain) {
    k = usable(k, stages);
#if ORVIK_AVX2
    if (isAvx2Layout(k)) return blockAvx2Fn(k, stages, unityGain);
#else
    (void)unityGain;
#endif
#if ORVIK_X86_64
    if (k == RenderKernel::Sse2) return &renderPairs<Sse2Lanes>;
#endif
    return &renderPairs<PortableLanes>;
}

void renderSkewed(RenderKernel k, const SkewedJob& job) { skewedRenderer(k, job.stages, job.gain == 1.0)(job); }

}  // namespace orvik
