// A VST 2.4 plug-in loaded from its binary and driven through its effect record, as a host does.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fxp.h"
#include "plugin_library.h"
#include "vst2_abi.h"

namespace orvik::host {

// A one-line message for the user; the command fails with it.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AutomationReport {
    int32_t index;
    float value;
};

class Plugin {
public:
    // Loads the library, creates one instance through VSTPluginMain (or main_plugin) and opens it.
    explicit Plugin(const std::string& path);
    ~Plugin();  // suspends if resumed, closes the instance, unloads the library
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::string& path() const { return path_; }
    vst2::AEffect& effect() const { return *effect_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;

    // Texts from the dispatcher, read into zeroed buffers larger than the interface's limits.
    std::string effectName() const;
    std::string vendor() const;
    std::string product() const;
    std::string paramName(int32_t index) const;
    std::string paramLabel(int32_t index) const;
    std::string paramDisplay(int32_t index) const;
    intptr_t canDo(const char* what) const;

    int32_t numParams() const { return effect_->numParams; }
    float getParam(int32_t index) const { return effect_->getParameter(effect_, index); }
    void setParam(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    // Index of the parameter whose name matches `name` case-insensitively (surrounding blanks
    // ignored), or -1.
    int32_t findParam(const std::string& name) const;
    std::string paramNameList() const;  // "HP Freq", "HP Q", ... for error messages

    // Checks the program's identifier and parameter count, then sets every parameter.
    void applyProgram(const Program& program, const std::string& source) const;

    void setSampleRate(double rate);
    void setBlockSize(int32_t frames);
    void resume();   // effMainsChanged on, effStartProcess
    void suspend();  // effStopProcess, effMainsChanged off
    // Processes one block of at most the block size; inputs and outputs have
    // max(2, numInputs) and max(2, numOutputs) channel buffers.
    void process(float** inputs, float** outputs, int32_t frames);

    double sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }
    const std::vector<AutomationReport>& automation() const { return automation_; }

private:
    static intptr_t hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string text(int32_t opcode, int32_t index) const;

    std::string path_;
    std::unique_ptr<loader::PluginLibrary> library_;
    vst2::AEffect* effect_ = nullptr;
    double sampleRate_ = 44100.0;
    int32_t blockSize_ = 512;
    bool resumed_ = false;
    std::vector<AutomationReport> automation_;
};

// One block's channel buffers for a plug-in: at least two inputs and two outputs, and as many
// as it has, so that every pointer it may follow is valid.
struct BlockBuffers {
    BlockBuffers(const vst2::AEffect& fx, size_t frames);
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtrs, outPtrs;
};

// Parses a normalized parameter value: a finite number within 0..1, or throws HostError.
float parseNormalized(const std::string& text, const std::string& what);

}  // namespace orvik::host
