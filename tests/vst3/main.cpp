// The VST 3 test host's main: loads the bundle's binary and the VST 2.4 edition named on the
// command line, enters the module as a host does, then runs the tests.
#include <cstdio>

#include <gtest/gtest.h>

#include "host.h"

namespace vst3test {
namespace {
// Never unloaded while tests run: their instances point into the libraries.
orvik::loader::PluginLibrary* g_vst3 = nullptr;
orvik::loader::PluginLibrary* g_vst2 = nullptr;
IPluginFactory* g_factory = nullptr;
}  // namespace
IPluginFactory* factory() { return g_factory; }
orvik::loader::PluginLibrary& vst3Library() { return *g_vst3; }
vst2::MainProc vst2Entry() { return g_vst2->entry("VSTPluginMain"); }

std::string cidOf(int32_t index) {
    PClassInfo info{};
    EXPECT_EQ(g_factory->getClassInfo(index, &info), kResultOk);
    return std::string(info.cid, 16);
}
}  // namespace vst3test

int main(int argc, char** argv) {
    using namespace vst3test;
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [gtest options] VST3-BINARY VST2-BINARY\n", argv[0]);
        return 2;
    }
    g_vst3 = new orvik::loader::PluginLibrary(argv[1]);
    g_vst2 = new orvik::loader::PluginLibrary(argv[2]);
    for (auto* lib : {g_vst3, g_vst2})
        if (!lib->loaded()) {
            std::fprintf(stderr, "cannot load %s: %s\n", lib->path().c_str(), lib->error().c_str());
            return 1;
        }
#if defined(_WIN32)
    auto enter = reinterpret_cast<InitModuleProc>(reinterpret_cast<void*>(g_vst3->entry("InitDll")));
    auto leave = reinterpret_cast<ExitModuleProc>(reinterpret_cast<void*>(g_vst3->entry("ExitDll")));
    const bool entered = enter != nullptr && enter();
#else
    auto enter = reinterpret_cast<ModuleEntryProc>(reinterpret_cast<void*>(g_vst3->entry("ModuleEntry")));
    auto leave = reinterpret_cast<ExitModuleProc>(reinterpret_cast<void*>(g_vst3->entry("ModuleExit")));
    const bool entered = enter != nullptr && enter(g_vst3->handle());
#endif
    auto get = reinterpret_cast<GetFactoryProc>(reinterpret_cast<void*>(g_vst3->entry("GetPluginFactory")));
    if (!entered || leave == nullptr || get == nullptr || (g_factory = get()) == nullptr) {
        std::fprintf(stderr, "%s: no module entry, exit or factory\n", argv[1]);
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    g_factory->release();
    if (!leave()) {
        std::fprintf(stderr, "the module's exit function failed\n");
        return 1;
    }
    return status;
}
