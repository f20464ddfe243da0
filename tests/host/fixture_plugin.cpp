// Stand-in plug-ins for the host's tests. FIXTURE_KIND selects one:
//   1 a working stereo gain plug-in "Fixture Gain" ('FxGn') that logs what its host does
//     to the file named by ORVIK_FIXTURE_LOG, and sends its host a signal (SIGTERM, or the
//     number in ORVIK_FIXTURE_SIGNAL) at the block numbered by ORVIK_FIXTURE_TERMINATE_AT;
//   2 an entry point that refuses (returns null);
//   3 an entry point that returns a record with the wrong magic;
//   4 a library without any entry point;
//   5 "Fixture Units" ('FxUn'), as 1 but with parameters whose display texts are numbers in
//     units, rising, falling, infinite at an end, or not usable to find a value by.
// Each instance of 1 and 5 has its own record and state, and aborts if two threads process
// it at once; ORVIK_FIXTURE_SLOW delays each block by that many microseconds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst2_abi.h"

#if FIXTURE_KIND == 1 || FIXTURE_KIND == 3 || FIXTURE_KIND == 5
namespace {

void logLine(const char* fmt, double a = 0.0, double b = 0.0) {
    const char* path = std::getenv("ORVIK_FIXTURE_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, fmt, a, b);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

struct Param {
    const char* name;
    const char* label;
    float initial;
    void (*display)(char* buf, size_t size, double x);
};

void plain(char* buf, size_t size, double x) { std::snprintf(buf, size, "%.3f", x); }

#if FIXTURE_KIND == 5
void frequency(char* buf, size_t size, double x) {
    const double hz = 20.0 * std::pow(1000.0, x);
    if (hz >= 1000.0) std::snprintf(buf, size, "%.1fk", hz / 1000.0);
    else std::snprintf(buf, size, "%.0f", hz);
}
void level(char* buf, size_t size, double x) {
    if (x <= 0.0) std::snprintf(buf, size, "-inf dB");
    else std::snprintf(buf, size, "%.0f dB", 20.0 * std::log10(x));
}
void depth(char* buf, size_t size, double x) { std::snprintf(buf, size, "%.0f", 100.0 * (1.0 - x)); }
void wobble(char* buf, size_t size, double x) { std::snprintf(buf, size, "%+.1f", 12.0 * std::sin(6.283185307 * x)); }
void speed(char* buf, size_t size, double x) { std::snprintf(buf, size, "%s", x < 0.5 ? "fast" : "slow"); }
void power(char* buf, size_t size, double x) { std::snprintf(buf, size, "%s", x < 0.5 ? "Off" : "On"); }
void flat(char* buf, size_t size, double) { std::snprintf(buf, size, "0.0"); }

const Param kParams[] = {
    {"Gain", "x2", 0.5f, plain},      {"Invert", "", 0.0f, plain},   {"Cutoff", "Hz", 0.5f, frequency},
    {"Level", "", 1.0f, level},       {"Depth", "%", 0.0f, depth},   {"Wobble", "dB", 0.0f, wobble},
    {"Speed", "ms", 0.0f, speed},     {"Power", "", 0.0f, power},    {"Flat", "dB", 0.0f, flat},
};
constexpr const char* kEffectName = "Fixture Units";
constexpr int32_t kUniqueId = vst2::fourCC('F', 'x', 'U', 'n');
#else
const Param kParams[] = {{"Gain", "x2", 0.5f, plain}, {"Invert", "", 0.0f, plain}, {"Spare", "", 0.25f, plain}};
constexpr const char* kEffectName = "Fixture Gain";
constexpr int32_t kUniqueId = vst2::fourCC('F', 'x', 'G', 'n');
#endif
constexpr int32_t kNumParams = static_cast<int32_t>(std::size(kParams));

struct State {
    State() {
        for (int32_t i = 0; i < kNumParams; ++i) params[i] = kParams[i].initial;
    }
    vst2::AEffect effect{};
    vst2::HostCallback host = nullptr;
    float params[kNumParams];
    std::atomic<bool> busy{false};
};

void copyText(void* dst, const char* src, size_t size) {
    std::memset(dst, 0, size);
    std::memcpy(dst, src, std::min(std::strlen(src), size - 1));
}

intptr_t dispatcher(vst2::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    auto* s = static_cast<State*>(e->object);
    switch (opcode) {
    case vst2::effOpen:
        logLine("open");
        return 0;
    case vst2::effClose:
        logLine("close");
        delete s;  // and the record in it: the host no longer touches it
        return 0;
    case vst2::effSetSampleRate:
        logLine("sampleRate %g", opt);
        return 0;
    case vst2::effSetBlockSize:
        logLine("blockSize %g", static_cast<double>(value));
        return 0;
    case vst2::effMainsChanged:
        logLine("mains %g", static_cast<double>(value));
        if (value != 0) {
            logLine("hostRate %g", static_cast<double>(s->host(e, vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0)));
            // A change made inside the plug-in, reported as automation.
            s->host(e, vst2::audioMasterAutomate, 2, 0, nullptr, s->params[2]);
        }
        return 0;
    case vst2::effStartProcess:
        logLine("start");
        return 0;
    case vst2::effStopProcess:
        logLine("stop");
        return 0;
    case vst2::effGetParamName:
        if (index >= 0 && index < kNumParams) copyText(ptr, kParams[index].name, vst2::kVstMaxParamStrLen);
        return 0;
    case vst2::effGetParamLabel:
        if (index >= 0 && index < kNumParams) copyText(ptr, kParams[index].label, vst2::kVstMaxParamStrLen);
        return 0;
    case vst2::effGetParamDisplay:
        if (index >= 0 && index < kNumParams && s != nullptr) {
            char buf[16];
            kParams[index].display(buf, sizeof buf, static_cast<double>(s->params[index]));
            copyText(ptr, buf, vst2::kVstMaxParamStrLen);
        }
        return 0;
    case vst2::effGetEffectName:
        copyText(ptr, kEffectName, vst2::kVstMaxEffectNameLen);
        return 1;
    case vst2::effGetVendorString:
        copyText(ptr, "Orvik Test", vst2::kVstMaxVendorStrLen);
        return 1;
    case vst2::effGetProductString:
        copyText(ptr, "Fixture", vst2::kVstMaxProductStrLen);
        return 1;
    case vst2::effGetVendorVersion:
        return 7;
    case vst2::effGetPlugCategory:
        return vst2::kPlugCategEffect;
    case vst2::effGetVstVersion:
        return 2400;
    case vst2::effCanDo:
        return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "offline") == 0 ? 1 : 0;
    default:
        return 0;
    }
}

void setParameter(vst2::AEffect* e, int32_t index, float value) {
    logLine("set %g %.9g", index, value);
    if (auto* s = static_cast<State*>(e->object); s != nullptr && index >= 0 && index < kNumParams) {
        s->params[index] = value;
    }
}

float getParameter(vst2::AEffect* e, int32_t index) {
    auto* s = static_cast<State*>(e->object);
    return s != nullptr && index >= 0 && index < kNumParams ? s->params[index] : 0.0f;
}

// out = in * 2 * Gain, negated while Invert is on.
void processReplacing(vst2::AEffect* e, float** in, float** out, int32_t frames) {
    auto* s = static_cast<State*>(e->object);
    logLine("process %g", frames);
    static std::atomic<long> blocks{0};
    if (const char* at = std::getenv("ORVIK_FIXTURE_TERMINATE_AT"); at != nullptr && ++blocks == std::atol(at)) {
        const char* sig = std::getenv("ORVIK_FIXTURE_SIGNAL");
        std::raise(sig != nullptr ? std::atoi(sig) : SIGTERM);
    }
    if (s->busy.exchange(true)) {
        std::fprintf(stderr, "fixture: one instance processed by two threads at once\n");
        std::abort();
    }
    if (const char* slow = std::getenv("ORVIK_FIXTURE_SLOW")) usleep(static_cast<useconds_t>(std::atol(slow)));
    const float g = 2.0f * s->params[0] * (s->params[1] >= 0.5f ? -1.0f : 1.0f);
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) out[c][i] = in[c][i] * g;
    }
    s->busy = false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
    if (host == nullptr) return nullptr;
    logLine("hostVersion %g", static_cast<double>(host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0)));
#if FIXTURE_KIND == 3
    static vst2::AEffect effect;  // a rejected record is never closed
    effect = vst2::AEffect{};
    effect.magic = vst2::fourCC('N', 'o', 'p', 'e');
    effect.object = nullptr;
#else
    auto* state = new State;
    state->host = host;
    vst2::AEffect& effect = state->effect;
    effect.magic = vst2::kEffectMagic;
    effect.object = state;
#endif
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = 1;
    effect.numParams = kNumParams;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = vst2::effFlagsCanReplacing;
    effect.uniqueID = kUniqueId;
    effect.version = 3;
    return &effect;
}
#elif FIXTURE_KIND == 2
extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
    if (host != nullptr) host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0);
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 0; }
#endif
