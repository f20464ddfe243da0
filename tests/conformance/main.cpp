// The conformance host's main: loads the plug-in named on the command line, then runs the tests.
#include <cstdio>

#include <gtest/gtest.h>

#include "host.h"

namespace conformance {
namespace {
// Never unloaded: the effect records that the tests hold point into the library.
orvik::loader::PluginLibrary* g_library = nullptr;
}
vst2::MainProc vstPluginMain() { return g_library->entry("VSTPluginMain"); }
vst2::MainProc mainPlugin() { return g_library->entry("main_plugin"); }
}  // namespace conformance

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest options] PLUGIN-LIBRARY\n", argv[0]);
        return 2;
    }
    conformance::g_library = new orvik::loader::PluginLibrary(argv[1]);
    if (!conformance::g_library->loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], conformance::g_library->error().c_str());
        return 1;
    }
    if (conformance::vstPluginMain() == nullptr) {
        std::fprintf(stderr, "%s does not export VSTPluginMain\n", argv[1]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
