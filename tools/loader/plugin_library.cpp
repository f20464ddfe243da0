/*
 * Opens a plug-in binary in the constructor and keeps either a handle or the system's error text,
 * since a failed load does not throw. Lookups and unloading go through that handle and do nothing
 * when it is null. Entry points dangle once the library is unloaded. A separate process-wide table
 * holds closed effect records.
 */
#include "plugin_library.h"

#include <atomic>
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvik::loader {

#ifdef _WIN32

namespace {
std::string windowsPath(std::string path) {
    // "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a relative path only has its slashes turned.
    if (!path.empty() && path.front() == '/') path.insert(0, "Z:");
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(windowsPath(path)) {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path_.c_str()));
    if (handle_ == nullptr) error_ = "LoadLibraryA(" + path_ + ") failed, error " + std::to_string(GetLastError());
}

PluginLibrary::~PluginLibrary() { unload(); }

bool PluginLibrary::unload() {
    if (handle_ == nullptr) return true;
    const bool freed = FreeLibrary(static_cast<HMODULE>(handle_)) != 0;
    // Cleared even when the release failed, so the destructor does not release the module again.
    handle_ = nullptr;
    return freed;
}

vst2::MainProc PluginLibrary::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle_), name);
    return reinterpret_cast<vst2::MainProc>(reinterpret_cast<void (*)()>(proc));
}

#else

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // Drops any earlier error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
    }
}

PluginLibrary::~PluginLibrary() { unload(); }

bool PluginLibrary::unload() {
    if (handle_ == nullptr) return true;
    const bool closed = dlclose(handle_) == 0;
    handle_ = nullptr;
    return closed;
}

vst2::MainProc PluginLibrary::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<vst2::MainProc>(dlsym(handle_, name));
}

#endif

vst2::MainProc PluginLibrary::mainEntry() const {
    const vst2::MainProc e = entry("VSTPluginMain");
    return e != nullptr ? e : entry("main_plugin");
}

namespace {
// Static storage: holding a record may happen where a test counts the allocations made.
vst2::AEffect* g_closed[1 << 16];
std::atomic<size_t> g_closedCount{0};
}  // namespace

void holdClosedRecord(vst2::AEffect* effect) {
    if (effect == nullptr) return;
    // Each call claims its own index, so concurrent callers never write the same slot.
    const size_t n = g_closedCount.fetch_add(1, std::memory_order_relaxed);
    if (n < sizeof g_closed / sizeof g_closed[0]) g_closed[n] = effect;
}

}  // namespace orvik::loader
