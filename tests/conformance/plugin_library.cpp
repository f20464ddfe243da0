/*
 * Opens a shared library on construction, looks up its exports by name and closes it on
 * destruction, with one implementation for Windows and one for dlopen platforms. A failed load
 * leaves the handle null and the reason in the error text, and lookups then return null. Entry
 * points must not be used after the object is gone, because its destructor releases the library.
 */
#include "plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace conformance {

#ifdef _WIN32

namespace {
// Wine maps the Unix root to drive Z:, so a Unix path from the build works as is.
std::string windowsPath(std::string path) {
    // "/tmp/eq.dll" becomes "Z:\tmp\eq.dll"; a path with no leading slash only has its slashes
    // turned.
    if (!path.empty() && path.front() == '/') path.insert(0, "Z:");
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
    const std::string native = windowsPath(path);
    handle_ = reinterpret_cast<void*>(LoadLibraryA(native.c_str()));
    if (handle_ == nullptr) error_ = "LoadLibraryA(" + native + ") failed, error " + std::to_string(GetLastError());
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

vst2::MainProc PluginLibrary::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle_), name);
    return reinterpret_cast<vst2::MainProc>(reinterpret_cast<void (*)()>(proc));
}

#else

PluginLibrary::PluginLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the plug-in's symbols from resolving those of libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        // dlerror may return null, from which a std::string must not be built.
        error_ = why != nullptr ? why : "dlopen failed";
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

vst2::MainProc PluginLibrary::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<vst2::MainProc>(dlsym(handle_, name));
}

#endif

}  // namespace conformance
