// Loads a VST 2.4 plug-in binary as a host does: by path, then its entry point by name.
// dlopen/dlsym on Linux, LoadLibraryA/GetProcAddress on Windows. Shared by orvik-host, the
// tests and the benchmarks, so that all of them load the plug-in the same way.
#pragma once

#include <string>

#include "vst2_abi.h"

namespace orvik::loader {

class PluginLibrary {
public:
    // On Windows a Unix path (from a build under Wine) is reached through drive Z:.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why loading failed, as the system said it.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The module handle (HMODULE on Windows), for tools that inspect the loaded image.
    void* handle() const { return handle_; }
    // The exported entry point `name`, or null when it is not exported.
    vst2::MainProc entry(const char* name) const;
    // VSTPluginMain, else the older main_plugin, else null.
    vst2::MainProc mainEntry() const;
    // Unloads the library now (the destructor does it otherwise); false if the system refused.
    bool unload();

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// Keeps an effect record reachable after effClose, for as long as the process lives: a
// plug-in may keep its record allocated (VST 2.4 leaves its release to the plug-in), and a
// host may still call it. Thread-safe, allocates nothing; past 65536 records the oldest
// stay held and newer ones are no longer recorded.
void holdClosedRecord(vst2::AEffect* effect);

}  // namespace orvik::loader
