// One effect record made through a plug-in's entry point with the recording host, driven
// only through the record's callbacks; closed at the end of its scope if still open. After
// effClose the record stays reachable, as a host keeps it, and may still be called.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst2_abi.h"

namespace orvik::test {

class Instance {
public:
    // Creates the record; nothing is dispatched yet. effect() is null when the entry refused;
    // closed() holds from the start when there is no record or it lacks the VST magic.
    explicit Instance(vst2::MainProc entry);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    vst2::AEffect* operator->() const { return effect_; }
    bool closed() const { return closed_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void open() const { dispatch(vst2::effOpen); }
    // The sample rate, the block size (unless 0), then effMainsChanged on.
    void resume(float sampleRate, int32_t blockSize = 0);
    void suspend();
    // effMainsChanged off if resumed here, then effClose; returns effClose's answer.
    intptr_t close();

    float get(int32_t index) const { return effect_->getParameter(effect_, index); }
    void set(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    // Sets parameters 0 .. numParams - 1 from `values`.
    void setAll(const float* values) const;
    // The bytes that effGetParamDisplay writes into 8 bytes, up to the first zero byte.
    std::string display(int32_t index) const;

    void process(float** in, float** out, int32_t frames) const { effect_->processReplacing(effect_, in, out, frames); }
    // Renders `left` and `right` in place, in blocks of `block` frames.
    void render(std::vector<float>& left, std::vector<float>& right, size_t block) const;

private:
    vst2::AEffect* effect_ = nullptr;
    bool closed_ = false;
    bool resumed_ = false;
};

}  // namespace orvik::test
