// Random host sessions played identically on several renderers, block by block, so that
// their outputs (and, on the core, their filter states) can be compared bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bitexact {

// Anything that renders like the plug-in: the core with one kernel, or the built binary.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void setParam(int32_t index, float value) = 0;
    virtual void setSampleRate(float hz) = 0;
    // numInputs of the effect record; only the core's fake record can change it.
    virtual void setNumInputs(int32_t) {}
    virtual void process(float** inputs, float** outputs, int32_t frames) = 0;
};

enum class Signal { Noise, Loud, Denormal, Silence, Impulses, NonFinite };
// How the host hands its buffers over. From CrossAlias on, buffers alias in ways the fast
// kernels refuse: the plain schedule renders them, from copies of the inputs where an output
// lies over an input.
enum class Layout {
    Separate,
    InPlace,
    SharedIn,
    NullIn1,
    NullOut0,
    NullIn0,
    CrossAlias,
    SharedOut,
    OutputsOverlap,
    Shifted
};

struct Block {
    int32_t frames;
    Signal signal;
    Layout layout;
    int32_t offset;  // floats between the arena's region start and the buffer
    int32_t numInputs;
    uint32_t seed;
};

std::string describe(const Block& b);

// Four regions of frames + a guard each; buffers point into them as the layout says.
// Everything the renderer may write lies in the arena, so comparing arenas compares
// outputs, untouched buffers and guards at once.
struct Arena {
    static constexpr int32_t kGuard = 8;
    int32_t stride;
    std::vector<float> data;
    float* inputs[2];
    float* outputs[2];
    explicit Arena(const Block& b);
};

void fillSignal(float* dst, size_t n, Signal s, uint32_t seed);

// Renders `block` on `r` and returns its arena.
Arena play(Renderer& r, const Block& block);

// Where two arenas differ, as a failure message.
testing::AssertionResult sameArena(const Arena& a, const Arena& b);

// Draws blocks and control changes from one seed.
class SessionDice {
public:
    explicit SessionDice(uint32_t seed, bool mayChangeInputs) : rng_(seed), mayChangeInputs_(mayChangeInputs) {}
    Block nextBlock();
    // Applies 0..2 parameter writes (and now and then a sample-rate change) to every renderer.
    std::string changeControls(const std::vector<Renderer*>& renderers);

private:
    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    std::mt19937 rng_;
    bool mayChangeInputs_;
};

}  // namespace bitexact
