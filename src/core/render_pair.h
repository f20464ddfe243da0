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

// Renders `frames` frames of in[0..1] into out[0..1] through the stages of one set, and takes
// each lane's input peak (as the plain schedule's) and cell peak for the guards.
using PairFn = void (*)(Engine&, const float* const*, float* const*, int32_t, double, double*, double*);
// By kernel (the SSE2 pairs, AVX2, AVX-512VL), then by the set of active stages.
using PairTable = std::array<std::array<PairFn, size_t{1} << kNumStages>, 3>;
extern const PairTable kPairRenders;     // any count of frames
extern const PairTable kPairRendersOne;  // a single frame, straight-line

inline PairFn pairRender(RenderKernel k, uint32_t active, int32_t frames) {
    const size_t isa = k == RenderKernel::Avx512 ? 2 : k == RenderKernel::Avx2 ? 1 : 0;
    return (frames == 1 ? kPairRendersOne : kPairRenders)[isa][active];
}

}  // namespace orvik
#endif
