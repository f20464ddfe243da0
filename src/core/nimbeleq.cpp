#include "nimbeleq.h"

namespace orvik {

NimbelEQ::NimbelEQ(HostLink host_) : ParamModel(host_), sampleRate(kDefaultSampleRate), coefDirty(true) {
    for (const StageInfo& st : kStages)
        stageSwitch_[st.stage] = st.switchParam == kAlwaysOn ? nullptr : switchField(st.switchParam);
}

bool NimbelEQ::setSampleRate(float rate) {
    // Far above any audio rate (from about 1e17 Hz, and at infinity) the corners' angles vanish
    // against 1 in double precision and the poles land on z = 1: rates above kMaxSampleRate are
    // refused, which keeps every design clear of that. NaN fails the comparisons.
    if (!(rate > 0.0f) || !(rate <= kMaxSampleRate)) return false;
    sampleRate.store(static_cast<double>(rate), std::memory_order_relaxed);
    coefDirty.store(true, std::memory_order_release);
    return true;
}

}  // namespace orvik
