#include "nimbeleq.h"

#include <cmath>
#include <utility>

namespace orvik {

NimbelEQ::NimbelEQ(HostLink host_) : ParamModel(host_), sampleRate(kDefaultSampleRate), coefDirty(kAllStages) {
    storeGainFactor();
    for (const StageInfo& st : kStages)
        stageSwitch_[st.stage] = st.switchParam == kAlwaysOn ? nullptr : switchField(st.switchParam);
}

bool NimbelEQ::setSampleRate(float rate) {
    // Far above any audio rate (from about 1e17 Hz, and at infinity) the corners' angles vanish
    // against 1 in double precision and the poles land on z = 1: rates above kMaxSampleRate are
    // refused, which keeps every design clear of that. NaN fails the comparisons.
    if (!(rate > 0.0f) || !(rate <= kMaxSampleRate)) return false;
    sampleRate.store(static_cast<double>(rate), std::memory_order_relaxed);
    coefDirty.fetch_or(kAllStages, std::memory_order_release);
    return true;
}

void NimbelEQ::valuesWritten(int32_t index) {
    if (index == kOutGain) storeGainFactor();
    // A write that changes no stage's design (the output gain) marks nothing.
    if (const StageSet stages = kStagesOfParam[static_cast<size_t>(index)]; stages != 0)
        coefDirty.fetch_or(stages, std::memory_order_release);
}

// The factor of the gain stored last. Two writers may store their gains in one order and their
// factors in the other, so each looks again after storing its factor: a gain that changed
// meanwhile is stored once more. The last factor stored is thus always that of the last gain,
// and the block renders with the factor the engine would compute, bit for bit. The factor is
// stored by an exchange: it acquires the factor stored before it, so the look again sees that
// writer's gain (its own store of the gain is relaxed), which a plain store would not promise.
void NimbelEQ::storeGainFactor() {
    for (double db = outGainDb.load();;) {
        outGainFactor.exchange(std::pow(10.0, db / 20.0));
        const double now = outGainDb.load();
        if (now == db || (std::isnan(now) && std::isnan(db))) return;
        db = now;
    }
}

BlockSettings NimbelEQ::readSettings() const {
    constexpr auto rel = std::memory_order_relaxed;
    BlockSettings s;
    // Unrolled: which stages always run is known when compiled.
    [&]<int... K>(std::integer_sequence<int, K...>) {
        s.active = ((static_cast<uint32_t>(kStages[K].switchParam == kAlwaysOn || stageSwitch_[K]->load(rel)) << K) | ...);
    }(std::make_integer_sequence<int, kNumStages>{});
    s.outGainDb = outGainDb.load(rel);
    s.outGain = outGainFactor.load(rel);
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
    engine.endBypass();

    // Taken before any field is read: a write landing during the design marks the next block.
    // The plain load spares the locked exchange in blocks with nothing to design.
    StageSet dirty = coefDirty.load(std::memory_order_acquire);
    if (dirty != 0) dirty = coefDirty.exchange(0, std::memory_order_acq_rel);
    const BlockSettings s = readSettings();
    if (dirty != 0 || s.active != engine.designedStages().active)
        engine.redesign(s, sampleRate.load(std::memory_order_relaxed), *this, dirty);
    if (count == 0) return;
    engine.render(inputs, outputs, chans, count, sampleFrames, s);
}

}  // namespace orvik
