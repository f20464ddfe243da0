/*
 * Hosts one VST 2.4 plug-in instance: the constructor loads the library, obtains and checks the
 * effect record and opens it, and the destructor undoes this in reverse. In between, requests go
 * out through the record's function pointers, while the plug-in's own questions come back through
 * a static callback that finds the owning Plugin and answers from its stored state. Sample rate
 * and block size are kept here as well as sent, so both directions agree. BlockBuffers supplies
 * the channel arrays that process expects.
 */
#include "plugin.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orvik::host {
namespace {

// The instance being created: its callback arrives before the effect record exists.
thread_local Plugin* t_creating = nullptr;

// Instances are created and closed one at a time, as a DAW does on its main thread: the
// interface promises nothing about entry points or effOpen/effClose running at once.
std::mutex& lifeMutex() {
    static std::mutex m;
    return m;
}

// Strips spaces and tabs only; "  HP Q " becomes "HP Q", and a blank string becomes empty.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

// A throw from here skips the destructor, so a rejected record never receives effClose; only the
// members already built, such as library_, are cleaned up.
Plugin::Plugin(const std::string& path) : path_(path) {
    const std::lock_guard lock(lifeMutex());
    // A name without a slash would be searched on the library path; the user means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    library_ = std::make_unique<loader::PluginLibrary>(file);
    if (!library_->loaded()) {
        std::string why = library_->error();
        // dlerror starts with the file name, which the message already gives.
        if (why.rfind(file + ": ", 0) == 0) why.erase(0, file.size() + 2);
        throw HostError("cannot load plug-in " + path + ": " + why);
    }
    const vst2::MainProc entry = library_->mainEntry();
    if (entry == nullptr) {
        throw HostError(path + " is not a VST 2.4 plug-in: it exports neither VSTPluginMain nor main_plugin");
    }
    // The plug-in may call back from inside its entry point. The member defaults are already in
    // place by then, so it is told 44100 and 512 if it asks for sample rate and block size.
    t_creating = this;
    vst2::AEffect* effect = entry(&Plugin::hostCallback);
    t_creating = nullptr;
    if (effect == nullptr) {
        throw HostError("plug-in " + path + " refused to create an instance (its entry point returned null)");
    }
    if (effect->magic != vst2::kEffectMagic) {
        // The record may live in the library: read it before unloading.
        const std::string magic = fourCCText(effect->magic);
        throw HostError(path + " is not a VST 2.4 plug-in: its effect record has the magic '" + magic +
                        "', not 'VstP'");
    }
    // The rest of the class calls these pointers without testing them; only one of the two
    // processing slots has to be present.
    if (effect->dispatcher == nullptr || effect->setParameter == nullptr || effect->getParameter == nullptr ||
        (effect->processReplacing == nullptr && effect->process == nullptr)) {
        throw HostError(path + " is not a usable VST 2.4 plug-in: its effect record lacks callbacks");
    }
    effect_ = effect;
    // Must precede effOpen: t_creating is null again, so callbacks made while opening find this
    // instance only through resvd1.
    effect_->resvd1 = reinterpret_cast<intptr_t>(this);
    dispatch(vst2::effOpen);
}

Plugin::~Plugin() {
    // Processing is stopped before effClose, while the instance still exists. library_ is
    // destroyed only after this body, so the plug-in's code is still loaded for both calls.
    if (resumed_) suspend();
    const std::lock_guard lock(lifeMutex());
    dispatch(vst2::effClose);
    // The record is the plug-in's; after effClose it may be gone, so it is not touched again.
    loader::holdClosedRecord(effect_);
    effect_ = nullptr;
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// An owner stored in the record wins over t_creating, so an open instance is still found while
// another is being created. With neither, as on another thread during creation, only the version
// question gets a real answer.
intptr_t Plugin::hostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) {
    Plugin* self = t_creating;
    if (effect != nullptr && effect->resvd1 != 0) self = reinterpret_cast<Plugin*>(effect->resvd1);
    if (self == nullptr) return opcode == vst2::audioMasterVersion ? 2400 : 0;
    return self->answer(opcode, index, value, ptr, opt);
}

intptr_t Plugin::answer(int32_t opcode, int32_t index, intptr_t, void* ptr, float opt) {
    // Zeroing first and copying at most size - 1 bytes keeps the text terminated even when it is
    // cut.
    auto copyText = [ptr](const char* s, size_t size) {
        if (ptr == nullptr) return intptr_t{0};
        std::memset(ptr, 0, size);
        std::strncpy(static_cast<char*>(ptr), s, size - 1);
        return intptr_t{1};
    };
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterAutomate:
        // Reports pile up in order of arrival, repeats included; nothing here empties the list.
        automation_.push_back({index, opt});
        return 0;
    case vst2::audioMasterGetSampleRate:
        // The answer is an integer, so a fractional rate loses its fraction: 44100.5 is reported
        // as 44100.
        return static_cast<intptr_t>(sampleRate_);
    case vst2::audioMasterGetBlockSize:
        return blockSize_;
    case vst2::audioMasterGetCurrentProcessLevel:
        return vst2::kVstProcessLevelOffline;
    case vst2::audioMasterGetAutomationState:
        return vst2::kVstAutomationOff;
    case vst2::audioMasterGetLanguage:
        return vst2::kVstLangEnglish;
    case vst2::audioMasterGetVendorString:
        return copyText("Orvik Core", vst2::kVstMaxVendorStrLen);
    case vst2::audioMasterGetProductString:
        return copyText("orvik-host", vst2::kVstMaxProductStrLen);
    case vst2::audioMasterGetVendorVersion:
        return 1000;
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
    case vst2::audioMasterUpdateDisplay:
        return 1;
    default:
        return 0;  // no time info, no events, no windows: an offline host
    }
}

std::string Plugin::text(int32_t opcode, int32_t index) const {
    // Far larger than any limit of the interface: plug-ins that overrun stay inside it.
    char buf[256] = {};
    dispatch(opcode, index, 0, buf);
    // Ends the string even if the plug-in filled the whole buffer. One that ignores the opcode
    // leaves the zeroed buffer alone, which gives an empty string.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

std::string Plugin::effectName() const { return text(vst2::effGetEffectName, 0); }
std::string Plugin::vendor() const { return text(vst2::effGetVendorString, 0); }
std::string Plugin::product() const { return text(vst2::effGetProductString, 0); }
std::string Plugin::paramName(int32_t index) const { return text(vst2::effGetParamName, index); }
std::string Plugin::paramLabel(int32_t index) const { return text(vst2::effGetParamLabel, index); }
std::string Plugin::paramDisplay(int32_t index) const { return text(vst2::effGetParamDisplay, index); }

intptr_t Plugin::canDo(const char* what) const {
    return dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(what));
}

// Asks the plug-in for each name in turn, so " hp freq" finds "HP Freq"; when two parameters share
// a name, the lower index wins.
int32_t Plugin::findParam(const std::string& name) const {
    const std::string wanted = trim(name);
    for (int32_t i = 0; i < numParams(); ++i) {
        if (strcasecmp(trim(paramName(i)).c_str(), wanted.c_str()) == 0) return i;
    }
    return -1;
}

std::string Plugin::paramNameList() const {
    std::string list;
    for (int32_t i = 0; i < numParams(); ++i) list += (i ? ", \"" : "\"") + trim(paramName(i)) + "\"";
    return list;
}

// All checks come before the first setParam, so a rejected program leaves the plug-in's settings
// as they were.
void Plugin::applyProgram(const Program& program, const std::string& source) const {
    if (program.fxId != effect_->uniqueID) {
        throw HostError(source + " is for the plug-in '" + fourCCText(program.fxId) + "', not for '" +
                        fourCCText(effect_->uniqueID) + "' (" + effectName() + ")");
    }
    if (static_cast<int64_t>(program.params.size()) != numParams()) {
        throw HostError(source + " holds " + std::to_string(program.params.size()) + " parameters; " +
                        effectName() + " has " + std::to_string(numParams()));
    }
    for (size_t i = 0; i < program.params.size(); ++i) {
        const float v = program.params[i];
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(v >= 0.0f && v <= 1.0f)) {
            throw HostError(source + ": parameter " + std::to_string(i) + " holds " + std::to_string(v) +
                            ", outside 0..1");
        }
    }
    for (size_t i = 0; i < program.params.size(); ++i) setParam(static_cast<int32_t>(i), program.params[i]);
}

void Plugin::setSampleRate(double rate) {
    // Stored before the dispatch, so a plug-in that asks for the rate while handling the opcode
    // gets the new one. The rate travels in the float argument, the block size below in the
    // integer one.
    sampleRate_ = rate;
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void Plugin::setBlockSize(int32_t frames) {
    blockSize_ = frames;
    dispatch(vst2::effSetBlockSize, 0, frames);
}

void Plugin::resume() {
    dispatch(vst2::effMainsChanged, 0, 1);
    dispatch(vst2::effStartProcess);
    resumed_ = true;
}

// Mirrors resume in reverse order; clearing resumed_ keeps the destructor from suspending a second
// time.
void Plugin::suspend() {
    dispatch(vst2::effStopProcess);
    dispatch(vst2::effMainsChanged, 0, 0);
    resumed_ = false;
}

void Plugin::process(float** inputs, float** outputs, int32_t frames) {
    if ((effect_->flags & vst2::effFlagsCanReplacing) != 0 && effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    // The deprecated slot adds to the outputs.
    for (int32_t c = 0; c < std::max(2, effect_->numOutputs); ++c) {
        std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
    }
    effect_->process(effect_, inputs, outputs, frames);
}

// Samples start at zero. The pointers refer to the inner vectors' storage, so those must not be
// resized afterwards, and a copy of this struct would still point into the original.
BlockBuffers::BlockBuffers(const vst2::AEffect& fx, size_t frames)
    : in(static_cast<size_t>(std::max(2, fx.numInputs)), std::vector<float>(frames)),
      out(static_cast<size_t>(std::max(2, fx.numOutputs)), std::vector<float>(frames)) {
    for (auto& b : in) inPtrs.push_back(b.data());
    for (auto& b : out) outPtrs.push_back(b.data());
}

float parseNormalized(const std::string& text, const std::string& what) {
    const std::string t = trim(text);
    char* end = nullptr;
    errno = 0;
    // strtod stops at the first character it cannot use, so "0.5x" leaves end at the x and is
    // refused. "nan", "inf" and an overflowing "1e999" parse but fail the finite test.
    const double v = t.empty() ? NAN : std::strtod(t.c_str(), &end);
    if (t.empty() || end == nullptr || *end != '\0' || !std::isfinite(v)) {
        throw HostError(what + ": '" + text + "' is not a number (a normalized value 0..1 is expected)");
    }
    if (v < 0.0 || v > 1.0) throw HostError(what + ": " + t + " is outside 0..1 (values are normalized)");
    return static_cast<float>(v);
}

}  // namespace orvik::host
