// The CLAP test host's main: loads the module and the VST 2.4 edition named on the command line,
// enters the module through clap_entry as a host does, then runs the tests.
#include <cstdio>

#include <gtest/gtest.h>

#include "host.h"

namespace claptest {
namespace {
// Never unloaded while tests run: their instances point into the libraries.
orvik::loader::PluginLibrary* g_clap = nullptr;
orvik::loader::PluginLibrary* g_vst2 = nullptr;
const clap::PluginEntry* g_entry = nullptr;
const clap::PluginFactory* g_factory = nullptr;
}  // namespace
const clap::PluginEntry& entry() { return *g_entry; }
const clap::PluginFactory& factory() { return *g_factory; }
vst2::MainProc vst2Entry() { return g_vst2->entry("VSTPluginMain"); }
}  // namespace claptest

int main(int argc, char** argv) {
    using namespace claptest;
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [gtest options] CLAP-BINARY VST2-BINARY\n", argv[0]);
        return 2;
    }
    g_clap = new orvik::loader::PluginLibrary(argv[1]);
    g_vst2 = new orvik::loader::PluginLibrary(argv[2]);
    for (auto* lib : {g_clap, g_vst2})
        if (!lib->loaded()) {
            std::fprintf(stderr, "cannot load %s: %s\n", lib->path().c_str(), lib->error().c_str());
            return 1;
        }
    // clap_entry is a record, not a function: the symbol's address is the record's.
    g_entry = reinterpret_cast<const clap::PluginEntry*>(reinterpret_cast<void*>(g_clap->entry("clap_entry")));
    if (g_entry == nullptr || !clap::versionIsCompatible(g_entry->clap_version) || !g_entry->init(argv[1]) ||
        (g_factory = static_cast<const clap::PluginFactory*>(g_entry->get_factory(clap::kPluginFactoryId))) == nullptr) {
        std::fprintf(stderr, "%s: no clap_entry, or its init or plug-in factory failed\n", argv[1]);
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    g_entry->deinit();
    return status;
}
