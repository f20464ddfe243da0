#include "nimbeleq.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvik {

namespace {
// Stateless, so every instance without an editor of its own shares it.
NoEditor g_noEditor;
}  // namespace

NimbelEQ::NimbelEQ(HostLink host_)
    : currentPreset(0),
      sampleRate(kDefaultSampleRate),
      coefDirty(true),
      host(host_),
      editor_(&g_noEditor) {
    // The defaults through the write rule's conversion: the same bits as any later write.
    for (int32_t i = 0; i < kNumParams; ++i) storeValue(i, kParams[i].initial);
    for (const StageInfo& st : kStages)
        stageSwitch_[st.stage] = st.switchParam == kAlwaysOn ? nullptr : switchField(st.switchParam);
}

void NimbelEQ::setEditor(std::unique_ptr<EditorBackend> backend) {
    editor_->close();
    // The shared editor is in place while the old one goes.
    editor_ = &g_noEditor;
    ownedEditor_ = std::move(backend);
    if (ownedEditor_ != nullptr) editor_ = ownedEditor_.get();
}

bool NimbelEQ::writeParam(int32_t index, float value) {
    if (!validParam(index) || std::isnan(value)) return false;
    storeValue(index, limitNorm(value));
    // Set after the values: the audio thread takes the flag before it reads them.
    coefDirty.store(true, std::memory_order_release);
    return true;
}

void NimbelEQ::storeValue(int32_t index, float x) {
    normParams[index].store(x, std::memory_order_relaxed);
    if (std::atomic<bool>* on = switchField(index))
        on->store(toSwitch(x), std::memory_order_relaxed);
    else
        physicalField(index)->store(toPhysical(index, x), std::memory_order_relaxed);
}

void NimbelEQ::hostSetParam(int32_t index, float value) {
    if (writeParam(index, value)) refreshEditor();
}

float NimbelEQ::getParam(int32_t index) const {
    return validParam(index) ? normParams[index].load(std::memory_order_relaxed) : 0.0f;
}

void NimbelEQ::reportAutomation(int32_t index, float value) {
    if (host.automate != nullptr) host.automate(host.context, index, value);
}

void NimbelEQ::setNormParam(int32_t control, float value) {
    if (static_cast<uint32_t>(control) >= static_cast<uint32_t>(kNumControls)) return;
    const int32_t index = kControlParam[control];
    if (!writeParam(index, value)) return;
    refreshEditor();
    reportAutomation(index, value);
}

void NimbelEQ::loadPreset(int32_t index) {
    if (!validPreset(index)) return;
    currentPreset.store(index, std::memory_order_relaxed);
    for (int32_t p = 0; p < kNumParams; ++p) {
        const float v = kPresets[index].values[p];
        writeParam(p, v);
        refreshEditor();
        reportAutomation(p, v);
    }
    refreshEditor();
}

void NimbelEQ::toggleSwitch(int32_t index) {
    std::atomic<bool>* field = switchField(index);
    if (field == nullptr) return;
    const bool on = !field->load(std::memory_order_relaxed);
    field->store(on, std::memory_order_relaxed);
    normParams[index].store(on ? 1.0f : 0.0f, std::memory_order_relaxed);
    coefDirty.store(true, std::memory_order_release);
    refreshEditor();
    reportAutomation(index, on ? 1.0f : 0.0f);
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

void NimbelEQ::paramName(int32_t index, char* dst8) {
    if (!validParam(index)) {
        dst8[0] = 0;
        return;
    }
    copyParamText(dst8, kParams[index].name);
}

void NimbelEQ::paramLabel(int32_t index, char* dst8) {
    if (!validParam(index)) {
        dst8[0] = 0;
        return;
    }
    copyParamText(dst8, kParams[index].label);
}

void NimbelEQ::formatDisplay(int32_t index, char* buf, size_t size) const {
    buf[0] = 0;
    if (!validParam(index)) return;
    const std::atomic<bool>* on = switchField(index);
    formatValue(index, on != nullptr ? (on->load(std::memory_order_relaxed) ? 1.0 : 0.0)
                                     : physicalField(index)->load(std::memory_order_relaxed),
                buf, size);
}

void NimbelEQ::paramDisplay(int32_t index, char* dst8) const {
    char work[32];
    formatDisplay(index, work, sizeof work);
    copyParamText(dst8, work);
}

}  // namespace orvik
