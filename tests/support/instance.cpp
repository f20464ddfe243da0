/*
 * Drives one effect record through its own function pointers, from the entry point's answer to
 * effClose. resume() and suspend() keep resumed_ in step with effMainsChanged, which tells close()
 * whether to switch off first; closed_ keeps the destructor from sending effClose a second time.
 */
#include "instance.h"

#include <algorithm>
#include <cstring>

#include "plugin_library.h"
#include "recording_host.h"

namespace orvik::test {

Instance::Instance(vst2::MainProc entry) : effect_(entry != nullptr ? entry(&RecordingHost::callback) : nullptr) {
    // A record without the VST magic is never called, as a host would not.
    closed_ = effect_ == nullptr || effect_->magic != vst2::kEffectMagic;
}

Instance::~Instance() {
    if (!closed_) close();
}

void Instance::resume(float sampleRate, int32_t blockSize) {
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    if (blockSize > 0) dispatch(vst2::effSetBlockSize, 0, blockSize);
    dispatch(vst2::effMainsChanged, 0, 1);
    resumed_ = true;
}

void Instance::suspend() {
    dispatch(vst2::effMainsChanged, 0, 0);
    resumed_ = false;
}

intptr_t Instance::close() {
    if (resumed_) suspend();
    closed_ = true;
    const intptr_t answer = dispatch(vst2::effClose);
    loader::holdClosedRecord(effect_);
    return answer;
}

void Instance::setAll(const float* values) const {
    for (int32_t i = 0; i < effect_->numParams; ++i) set(i, values[i]);
}

// The fill makes unwritten bytes visible: a plug-in that writes nothing yields "ZZZZZZZZ", one
// that writes "0.5" and its zero yields three characters.
std::string Instance::display(int32_t index) const {
    char text[9] = {};
    std::memset(text, 'Z', 8);
    dispatch(vst2::effGetParamDisplay, index, 0, text);
    return std::string(text, strnlen(text, 8));
}

// The last block may be shorter: 1000 frames in blocks of 512 give 512, then 488. `block` must not
// be 0, or the loop never advances, and `right` needs at least as many frames as `left`.
void Instance::render(std::vector<float>& left, std::vector<float>& right, size_t block) const {
    for (size_t at = 0; at < left.size(); at += block) {
        const size_t n = std::min(block, left.size() - at);
        float* io[2] = {left.data() + at, right.data() + at};
        process(io, io, static_cast<int32_t>(n));
    }
}

}  // namespace orvik::test
