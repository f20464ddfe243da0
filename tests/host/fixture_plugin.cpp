// Stand-in plug-ins for the host's tests. FIXTURE_KIND selects one:
//   1 a working stereo gain plug-in "Fixture Gain" ('FxGn') that logs what its host does
//     to the file named by ORVIK_FIXTURE_LOG, and sends its host a signal (SIGTERM, or the
//     number in ORVIK_FIXTURE_SIGNAL) at the block numbered by ORVIK_FIXTURE_TERMINATE_AT;
//   2 an entry point that refuses (returns null);
//   3 an entry point that returns a record with the wrong magic;
//   4 a library without any entry point.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst2_abi.h"

#if FIXTURE_KIND == 1 || FIXTURE_KIND == 3
namespace {

vst2::HostCallback g_host = nullptr;

void logLine(const char* fmt, double a = 0.0, double b = 0.0) {
    const char* path = std::getenv("ORVIK_FIXTURE_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, fmt, a, b);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

struct State {
    float params[3] = {0.5f, 0.0f, 0.25f};
};

const char* const kNames[3] = {"Gain", "Invert", "Spare"};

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
        delete s;
        e->object = nullptr;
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
            logLine("hostRate %g", static_cast<double>(g_host(e, vst2::audioMasterGetSampleRate, 0, 0, nullptr, 0)));
            // A change made inside the plug-in, reported as automation.
            g_host(e, vst2::audioMasterAutomate, 2, 0, nullptr, s->params[2]);
        }
        return 0;
    case vst2::effStartProcess:
        logLine("start");
        return 0;
    case vst2::effStopProcess:
        logLine("stop");
        return 0;
    case vst2::effGetParamName:
        if (index >= 0 && index < 3) copyText(ptr, kNames[index], vst2::kVstMaxParamStrLen);
        return 0;
    case vst2::effGetParamLabel:
        copyText(ptr, index == 0 ? "x2" : "", vst2::kVstMaxParamStrLen);
        return 0;
    case vst2::effGetParamDisplay:
        if (index >= 0 && index < 3 && s != nullptr) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(s->params[index]));
            copyText(ptr, buf, vst2::kVstMaxParamStrLen);
        }
        return 0;
    case vst2::effGetEffectName:
        copyText(ptr, "Fixture Gain", vst2::kVstMaxEffectNameLen);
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
    if (auto* s = static_cast<State*>(e->object); s != nullptr && index >= 0 && index < 3) s->params[index] = value;
}

float getParameter(vst2::AEffect* e, int32_t index) {
    auto* s = static_cast<State*>(e->object);
    return s != nullptr && index >= 0 && index < 3 ? s->params[index] : 0.0f;
}

// out = in * 2 * Gain, negated while Invert is on.
void processReplacing(vst2::AEffect* e, float** in, float** out, int32_t frames) {
    auto* s = static_cast<State*>(e->object);
    logLine("process %g", frames);
    static long blocks = 0;
    if (const char* at = std::getenv("ORVIK_FIXTURE_TERMINATE_AT"); at != nullptr && ++blocks == std::atol(at)) {
        const char* sig = std::getenv("ORVIK_FIXTURE_SIGNAL");
        std::raise(sig != nullptr ? std::atoi(sig) : SIGTERM);
    }
    const float g = 2.0f * s->params[0] * (s->params[1] >= 0.5f ? -1.0f : 1.0f);
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) out[c][i] = in[c][i] * g;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
    if (host == nullptr) return nullptr;
    logLine("hostVersion %g", static_cast<double>(host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0)));
    g_host = host;
    static vst2::AEffect effect;
    effect = vst2::AEffect{};
    effect.magic = FIXTURE_KIND == 3 ? vst2::fourCC('N', 'o', 'p', 'e') : vst2::kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = 1;
    effect.numParams = 3;
    effect.numInputs = 2;
    effect.numOutputs = 2;
    effect.flags = vst2::effFlagsCanReplacing;
    effect.uniqueID = vst2::fourCC('F', 'x', 'G', 'n');
    effect.version = 3;
    effect.object = FIXTURE_KIND == 1 ? new State : nullptr;  // a rejected record is never closed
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
