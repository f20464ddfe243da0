// The ways a host may lay a stereo block's buffers over each other, and the check that such a
// block renders as separate buffers would: each output holds what a separate buffer would, and
// where the outputs share memory it holds the right channel's samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvik::test {

// Where each buffer of a block of n frames starts: the buffer `slot` of four apart (0 and 1 the
// inputs' own, 2 and 3 the outputs' own), moved by `shift` floats (a shift of n / 2 is `kHalf`).
struct BufferPlace {
    int32_t slot;
    int32_t shift;
};
constexpr int32_t kHalf = 1 << 30;

struct AliasLayout {
    std::string what;
    BufferPlace in[2], out[2];
    // Exact in every block length; otherwise only in blocks of at most kCopiedFrames. An output
    // that begins past the start of an input it overlaps has its block rendered from copies of
    // the inputs taken that many frames at a time, so a longer block reads that input as the
    // copies before left it.
    bool anyLength;
};
constexpr int32_t kCopiedFrames = 4096;  // the engine's kCopyFrames

// Every pattern of two inputs and two outputs on each other's buffers (each output on either
// input or its own buffer, the inputs shared or not, both outputs on one buffer), and ranges
// that overlap at an offset.
const std::vector<AliasLayout>& aliasLayouts();

// One block: the buffers to hand over, and where they point.
using BlockFn = std::function<void(float** inputs, float** outputs, int32_t frames)>;

// Renders `blocks` blocks of `frames` frames of noise through `aliased` laid out as `layout`,
// and the same inputs through `separate` into buffers of their own (holding what the host left
// in the outputs); empty when every sample of the shared memory is what the separate outputs,
// stored left then right, make it, else where the first difference lies.
std::string rendersAsSeparate(const AliasLayout& layout, int32_t frames, int32_t blocks, const BlockFn& aliased,
                              const BlockFn& separate, uint32_t seed);

}  // namespace orvik::test
