// Schedules for rendering a block through the active biquad stages.
//
// Every schedule performs, for each stage and channel, exactly the plain Direct Form I
// recurrence in sample order, so all of them give the same bits; they differ only in how
// the independent recurrences (stages x channels) are interleaved.
#pragma once

#include <cstdint>

#include "stages.h"

namespace orvik {

enum class RenderKernel : uint8_t {
    Plain,     // each channel, each sample through each active stage in turn (the reference)
    Portable,  // the skewed pipeline in plain C++, two channels side by side
    Sse2,      // the skewed pipeline with the two channels in SSE2 lanes
    Avx2,      // two stages by two channels per AVX2 register (x86-64 with AVX2)
    Avx512,    // the AVX2 kernel's layout with AVX-512VL's 32 registers
};

// The kernels that share the AVX2 kernel's register layout and pipeline.
constexpr bool isAvx2Layout(RenderKernel k) { return k == RenderKernel::Avx2 || k == RenderKernel::Avx512; }

bool renderKernelAvailable(RenderKernel k);
// The fastest kernel this machine runs, decided once when the library is loaded.
RenderKernel bestRenderKernel();
const char* renderKernelName(RenderKernel k);

// The longest cascade a job carries: every stage of the table.
constexpr int32_t kMaxStages = kNumStages;
// The skewed kernels are built for the counts kMinSkewedStages..kMaxStages; any other count
// is left to the plain schedule.
constexpr int32_t kMinSkewedStages = 2;
constexpr bool skewedSupports(int32_t stages) { return kMinSkewedStages <= stages && stages <= kMaxStages; }

// One block for the skewed kernels: `stages` active stages in cascade order, two lanes.
// Lane 1 may be a stand-in (its output pointer null, its state a scratch copy), so that a
// single channel runs through the same code.
struct SkewedJob {
    int32_t stages;
    const BiquadCoefs* coef[kMaxStages];
    BiquadState* state[kMaxStages][2];
    const float* in[2];
    float* out[2];  // out[1] may be null: lane 1 is then not stored
    int32_t frames;
    double gain;
    // When set, each lane's largest cell magnitude over the job's states after the block (NaN
    // when a cell is NaN), for the guards: taken as the kernel writes the states back, so that
    // they need no second scan.
    double* cells;
};

// The fewest frames a skewed kernel accepts for `stages` active stages (its pipeline
// must fill and drain within the block); `stages` is one skewedSupports accepts.
int32_t skewedMinFrames(RenderKernel k, int32_t stages);
// The fewest frames for which a skewed kernel beats the plain schedule: where the fill and
// the drain run position after position, below 16 frames they cost more than they save.
int32_t skewedPaysFrom(RenderKernel k, int32_t stages);
// Renders `job` with a skewed kernel; `job.stages` is supported and `job.frames` at least
// skewedMinFrames.
void renderSkewed(RenderKernel k, const SkewedJob& job);

// The function renderSkewed runs for kernel `k`, `stages` stages and an output gain of exactly
// 1 or another, so that a caller rendering many blocks with one set of stages looks it up once.
using SkewedFn = void (*)(const SkewedJob& job);
SkewedFn skewedRenderer(RenderKernel k, int32_t stages, bool unityGain);

}  // namespace orvik
