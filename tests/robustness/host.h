// A small VST 2.4 host for the robustness tests: loads the built plug-in binary
// (OrvikEQ.so with dlopen, OrvikEQ.dll with LoadLibrary) and drives effect records
// only through the exported entry point and the record's callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst2_abi.h"

namespace orvik::robust {

// The plug-in module, loaded once per process.
struct Plugin {
    void* module = nullptr;
    vst2::MainProc entry = nullptr;
    std::string path;
    std::string error;  // why loading failed, when it did
    static Plugin& get();
};

// The host callback: answers the version request, ignores the rest.
intptr_t hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt);

// Keeps a closed record reachable: the plug-in never releases its effect records (they stay
// valid after effClose, as a host may still call them), so each closed record is one block
// of sizeof(AEffect) bytes that lives as long as the process. Allocates nothing.
void retire(vst2::AEffect* effect);

// One effect record and its instance, closed on destruction.
class Instance {
public:
    explicit Instance(float sampleRate = 44100.0f);
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void set(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    float get(int32_t index) const { return effect_->getParameter(effect_, index); }
    void setAll(const float* values) const;
    void process(float** in, float** out, int32_t frames) const {
        effect_->processReplacing(effect_, in, out, frames);
    }
    // Renders `left` and `right` in place, in blocks of `block` frames.
    void render(std::vector<float>& left, std::vector<float>& right, size_t block) const;
    void close();

private:
    vst2::AEffect* effect_ = nullptr;
};

}  // namespace orvik::robust
