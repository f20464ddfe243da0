// A VST 2.4 effect record from a plug-in binary, started as a host starts it, with the
// lookups by parameter name and display text that setting up a foreign equaliser needs.
// Shared by the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "instance.h"
#include "plugin_library.h"
#include "vst2_abi.h"

namespace orvik::bench {

class VstInstance {
public:
    VstInstance(const orvik::loader::PluginLibrary& lib, float rate, int32_t maxBlock) {
        auto inst = std::make_unique<orvik::test::Instance>(lib.entry("VSTPluginMain"));
        if (inst->closed()) return;
        inst_ = std::move(inst);
        effect_ = inst_->effect();
        inst_->open();
        inst_->resume(rate, maxBlock);
    }
    bool ok() const { return effect_ != nullptr; }
    void set(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    float get(int32_t index) const { return effect_->getParameter(effect_, index); }
    void process(float** in, float** out, int32_t frames) const { effect_->processReplacing(effect_, in, out, frames); }

    // The parameter named `name`, or -1. Names are read into a generous buffer: some
    // plug-ins write more than the interface's eight bytes.
    int32_t paramIndex(const char* name) const {
        for (int32_t i = 0; i < effect_->numParams; ++i) {
            char buf[256] = {};
            dispatch(vst2::effGetParamName, i, 0, 0.0f, buf);
            if (std::strcmp(buf, name) == 0) return i;
        }
        return -1;
    }
    // Sets parameter `name` to the first value whose display text begins with `text`.
    bool setByDisplay(const char* name, const char* text) const {
        const int32_t index = paramIndex(name);
        if (index < 0) return false;
        for (int32_t step = 0; step <= 256; ++step) {
            const float v = static_cast<float>(step) / 256.0f;
            set(index, v);
            char buf[256] = {};
            dispatch(vst2::effGetParamDisplay, index, 0, 0.0f, buf);
            if (std::strncmp(buf, text, std::strlen(text)) == 0) return true;
        }
        return false;
    }
    bool setByName(const char* name, float value) const {
        const int32_t index = paramIndex(name);
        if (index >= 0) set(index, value);
        return index >= 0;
    }

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0.0f,
                      void* ptr = nullptr) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    std::unique_ptr<orvik::test::Instance> inst_;
    vst2::AEffect* effect_ = nullptr;
};

// Debian's LSP parametric equaliser (para-equalizer-x16-stereo) with orvikEQ's cascade:
// high-pass and high shelf, then a bell, a low-pass and a notch when five bands are asked for.
inline bool configureLspPeer(const VstInstance& peer, int32_t bands) {
    struct Band {
        const char* type;
        float freq, gain;
    };
    const Band all[5] = {{"Hi-pass", 0.30f, 0.5f}, {"Hi-shel", 0.75f, 0.6f}, {"Bell", 0.20f, 0.7f},
                         {"Lo-pass", 0.95f, 0.5f}, {"Notch", 0.85f, 0.5f}};
    bool ok = true;
    for (int32_t b = 0; b < bands; ++b) {
        const std::string n = std::to_string(b);
        ok = ok && peer.setByDisplay(("ft_" + n).c_str(), all[b].type);
        ok = ok && peer.setByName(("f_" + n).c_str(), all[b].freq);
        ok = ok && peer.setByName(("g_" + n).c_str(), all[b].gain);
    }
    return ok;
}

}  // namespace orvik::bench
