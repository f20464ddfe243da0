#include "session.h"

#include <cmath>
#include <limits>

namespace bitexact {

namespace {

const char* name(Signal s) {
    switch (s) {
        case Signal::Noise: return "noise";
        case Signal::Loud: return "loud";
        case Signal::Denormal: return "denormal";
        case Signal::Silence: return "silence";
        case Signal::Impulses: return "impulses";
        case Signal::NonFinite: return "non-finite";
    }
    return "?";
}

const char* name(Layout l) {
    switch (l) {
        case Layout::Separate: return "separate";
        case Layout::InPlace: return "in-place";
        case Layout::SharedIn: return "inputs[0] == inputs[1]";
        case Layout::NullIn1: return "inputs[1] null";
        case Layout::NullOut0: return "outputs[0] null";
        case Layout::NullIn0: return "inputs[0] null";
        case Layout::CrossAlias: return "outputs[0] == inputs[1]";
        case Layout::SharedOut: return "outputs[0] == outputs[1]";
        case Layout::OutputsOverlap: return "outputs overlap each other";
        case Layout::Shifted: return "outputs overlap inputs at an offset";
    }
    return "?";
}

// Block sizes around every kernel's pipeline length and the small-block limit.
const int32_t kSizes[] = {1, 2, 3, 7, 9, 10, 11, 15, 16, 17, 18, 19, 20, 24, 31, 32, 33, 64, 100, 511, 512, 513, 4096};

}  // namespace

std::string describe(const Block& b) {
    return std::to_string(b.frames) + " frames, " + name(b.signal) + ", " + name(b.layout) + ", offset " +
           std::to_string(b.offset) + ", numInputs " + std::to_string(b.numInputs);
}

void fillSignal(float* dst, size_t n, Signal s, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i) {
        switch (s) {
            case Signal::Noise: dst[i] = 0.5f * unit(rng); break;
            case Signal::Loud: dst[i] = 3.0e38f * unit(rng); break;
            // Subnormal floats, whose products are subnormal doubles deep in the cascade.
            case Signal::Denormal: dst[i] = 1.0e-40f * unit(rng); break;
            case Signal::Silence: dst[i] = 0.0f; break;
            case Signal::Impulses: dst[i] = rng() % 97 == 0 ? unit(rng) : 0.0f; break;
            case Signal::NonFinite: dst[i] = 0.5f * unit(rng); break;
        }
    }
    if (s == Signal::NonFinite && n > 0) {
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        dst[rng() % n] = bad[rng() % 3];
    }
}

Arena::Arena(const Block& b) : stride(b.frames + 2 * kGuard), data(static_cast<size_t>(4 * stride)) {
    fillSignal(data.data(), data.size(), b.signal, b.seed);
    float* r[4];
    for (int i = 0; i < 4; ++i) r[i] = data.data() + i * stride + kGuard + b.offset;
    inputs[0] = r[0];
    inputs[1] = r[1];
    outputs[0] = r[2];
    outputs[1] = r[3];
    switch (b.layout) {
        case Layout::Separate: break;
        case Layout::InPlace:
            outputs[0] = inputs[0];
            outputs[1] = inputs[1];
            break;
        case Layout::SharedIn: inputs[1] = inputs[0]; break;
        case Layout::NullIn1: inputs[1] = nullptr; break;
        case Layout::NullOut0: outputs[0] = nullptr; break;
        case Layout::NullIn0: inputs[0] = nullptr; break;
        case Layout::CrossAlias: outputs[0] = inputs[1]; break;
        case Layout::SharedOut: outputs[1] = outputs[0]; break;
        case Layout::OutputsOverlap: outputs[1] = outputs[0] + 5; break;
        case Layout::Shifted:
            outputs[0] = inputs[0] + 3;
            outputs[1] = inputs[1] - 2;
            break;
    }
}

Arena play(Renderer& r, const Block& block) {
    Arena a(block);
    r.setNumInputs(block.numInputs);
    r.process(a.inputs, a.outputs, block.frames);
    return a;
}

testing::AssertionResult sameArena(const Arena& a, const Arena& b) {
    for (size_t i = 0; i < a.data.size(); ++i)
        if (std::memcmp(&a.data[i], &b.data[i], sizeof(float)) != 0) {
            const size_t region = i / static_cast<size_t>(a.stride);
            const long at = static_cast<long>(i % static_cast<size_t>(a.stride)) - Arena::kGuard;
            return testing::AssertionFailure() << "first difference in region " << region << " at sample " << at
                                               << ": " << a.data[i] << " vs " << b.data[i];
        }
    return testing::AssertionSuccess();
}

Block SessionDice::nextBlock() {
    Block b{};
    b.frames = pick(0, 3) == 0 ? pick(1, 700) : kSizes[pick(0, static_cast<int32_t>(std::size(kSizes)) - 1)];
    const int32_t sig = pick(0, 19);
    b.signal = sig < 12   ? Signal::Noise
               : sig < 14 ? Signal::Loud
               : sig < 16 ? Signal::Denormal
               : sig < 17 ? Signal::Silence
               : sig < 19 ? Signal::Impulses
                          : Signal::NonFinite;
    const int32_t lay = pick(0, 21);
    b.layout = lay < 6    ? Layout::Separate
               : lay < 12 ? Layout::InPlace
               : static_cast<Layout>(static_cast<int32_t>(Layout::SharedIn) + (lay - 12));
    b.offset = pick(0, 3);
    b.numInputs = mayChangeInputs_ && pick(0, 9) == 0 ? pick(-1, 3) : 2;
    b.seed = static_cast<uint32_t>(rng_());
    return b;
}

std::string SessionDice::changeControls(const std::vector<Renderer*>& renderers) {
    std::string what;
    const int32_t writes = pick(0, 5) < 3 ? 0 : pick(1, 2);
    for (int32_t w = 0; w < writes; ++w) {
        const int32_t index = pick(0, 9);
        const bool isSwitch = index == 5 || index == 7 || index == 8;
        const float v = isSwitch ? static_cast<float>(pick(0, 1))
                                 : std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_);
        for (Renderer* r : renderers) r->setParam(index, v);
        what += " param " + std::to_string(index) + "=" + std::to_string(v);
    }
    if (pick(0, 49) == 0) {
        const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
        const float hz = rates[pick(0, 5)];
        for (Renderer* r : renderers) r->setSampleRate(hz);
        what += " rate " + std::to_string(hz);
    }
    return what;
}

}  // namespace bitexact
