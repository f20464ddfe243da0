// Loads a plug-in binary as a host does: by path, then its entry point by name.
// dlopen/dlsym on Linux, LoadLibraryA/GetProcAddress on Windows.
#pragma once

#include <string>

#include "vst2_abi.h"

namespace conformance {

class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // The exported entry point `name`, or null when it is not exported.
    vst2::MainProc entry(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace conformance
