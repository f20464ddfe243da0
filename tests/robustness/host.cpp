#include "host.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvik::robust {

namespace {

// The binary under test: the build passes the path of the plug-in target it built;
// ORVIK_PLUGIN names another binary to test instead.
std::string pluginPath() {
    if (const char* env = std::getenv("ORVIK_PLUGIN"); env != nullptr && *env != 0) return env;
    std::string p = ORVIK_PLUGIN_PATH;
#if defined(_WIN32)
    // Under Wine the build's Unix path is reached through the drive that maps the root.
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
#endif
    return p;
}

vst2::AEffect* g_retired[1 << 16];
std::atomic<size_t> g_retiredCount{0};

}  // namespace

Plugin& Plugin::get() {
    static Plugin plugin = [] {
        Plugin p;
        p.path = pluginPath();
#if defined(_WIN32)
        HMODULE m = LoadLibraryA(p.path.c_str());
        p.module = reinterpret_cast<void*>(m);
        if (m != nullptr)
            p.entry = reinterpret_cast<vst2::MainProc>(reinterpret_cast<void*>(GetProcAddress(m, "VSTPluginMain")));
        else
            p.error = "LoadLibrary failed with error " + std::to_string(GetLastError());
#else
        p.module = dlopen(p.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (p.module != nullptr)
            p.entry = reinterpret_cast<vst2::MainProc>(dlsym(p.module, "VSTPluginMain"));
        else
            p.error = dlerror();
#endif
        if (p.module != nullptr && p.entry == nullptr) p.error = "no VSTPluginMain export";
        return p;
    }();
    return plugin;
}

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void retire(vst2::AEffect* effect) {
    const size_t n = g_retiredCount.fetch_add(1, std::memory_order_relaxed);
    if (n < sizeof g_retired / sizeof g_retired[0]) g_retired[n] = effect;
}

Instance::Instance(float sampleRate) {
    effect_ = Plugin::get().entry(&hostCallback);
    if (effect_ == nullptr) std::abort();
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(vst2::effMainsChanged, 0, 1);
}

void Instance::setAll(const float* values) const {
    for (int32_t i = 0; i < effect_->numParams; ++i) set(i, values[i]);
}

void Instance::render(std::vector<float>& left, std::vector<float>& right, size_t block) const {
    for (size_t at = 0; at < left.size(); at += block) {
        const size_t n = std::min(block, left.size() - at);
        float* io[2] = {left.data() + at, right.data() + at};
        process(io, io, static_cast<int32_t>(n));
    }
}

void Instance::close() {
    if (effect_ == nullptr) return;
    dispatch(vst2::effMainsChanged, 0, 0);
    dispatch(vst2::effClose);
    retire(effect_);
    effect_ = nullptr;
}

}  // namespace orvik::robust
