#include "host.h"

#include <cstdlib>

#include "plugin_library.h"
#include "recording_host.h"

namespace orvik::robust {

namespace {
// The binary under test: the build passes the path of the plug-in target it built;
// ORVIK_PLUGIN names another binary to test instead.
std::string pluginPath() {
    if (const char* env = std::getenv("ORVIK_PLUGIN"); env != nullptr && *env != 0) return env;
    return ORVIK_PLUGIN_PATH;
}
}  // namespace

Plugin& Plugin::get() {
    // Never unloaded: the records the suites keep point into it.
    static const loader::PluginLibrary* const lib = new loader::PluginLibrary(pluginPath());
    static Plugin plugin = [] {
        test::RecordingHost::record(false);
        Plugin p;
        p.path = lib->path();
        p.module = lib->handle();
        p.error = lib->error();
        p.entry = lib->entry("VSTPluginMain");
        if (p.module != nullptr && p.entry == nullptr) p.error = "no VSTPluginMain export";
        return p;
    }();
    return plugin;
}

Instance::Instance(float sampleRate) : test::Instance(Plugin::get().entry) {
    if (effect() == nullptr) std::abort();
    open();
    resume(sampleRate);
}

}  // namespace orvik::robust
