// The pair kernels' tables (render_pair.cpp), for the engine's dispatch of short stereo blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine.h"
#include "render.h"

// As in the render kernels (the Windows build encodes aligned vector moves as unaligned ones).
#if defined(__x86_64__) && defined(__GNUC__)
#define ORVIK_PEAK_AVX 1
#endif

#if defined(__SSE2__)
namespace orvik {

// Blocks shorter than this run both channels through a pair kernel.
constexpr int32_t kPairBelow = 16;

// Renders `frames` frames of in[0..1] into out[0..1] through the listed stages (in cascade
// order), and takes each lane's input peak (as the plain schedule's) and cell peak for the guards.
using PairFn = void (*)(Engine&, const int32_t* stages, const float* const* in, float* const* out, int32_t frames,
                        double gain, double* peaks, double* cells);
// By kernel (the SSE2 pairs, AVX2, AVX-512VL), then by the count of stages (blocks of two
// frames and more; the list is passed) or by the set of stages (one frame, straight-line code
// with the list fixed; the list passed is not read).
using PairByCount = std::array<std::array<PairFn, kNumStages + 1>, 3>;
using PairBySet = std::array<std::array<PairFn, size_t{1} << kNumStages>, 3>;
extern const PairByCount kPairRenders;
extern const PairBySet kPairRendersOne;

// The kernel for a block of `frames` frames through the stages of `s`, `count` of them.
inline PairFn pairRender(RenderKernel k, const BlockSettings& s, int32_t count, int32_t frames) {
    const size_t isa = k == RenderKernel::Avx512 ? 2 : k == RenderKernel::Avx2 ? 1 : 0;
    return frames == 1 ? kPairRendersOne[isa][s.active] : kPairRenders[isa][static_cast<size_t>(count)];
}

}  // namespace orvik
#endif
