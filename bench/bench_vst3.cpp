// Times the VST 3 bundle's Linux binary in-process through IAudioProcessor::process, as a host
// calls it: at its defaults (two stages), stereo in place, for blocks of 1, 32, 512 and 4096
// frames. Prints lines "vst3 BLOCK NS" (nanoseconds per stereo frame, the fastest of the
// repetitions), the form of scripts/bench-lv2 --raw, for scripts/bench's table.
//   orvik_bench_vst3 BUNDLE-BINARY [--frames N] [--reps N]
#include <cstdio>
#include <vector>

#include "block_timer.h"
#include "plugin_library.h"
#include "vst3_abi.h"

using namespace vst3;

namespace {

template <class F>
F symbol(const orvik::loader::PluginLibrary& lib, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(lib.entry(name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s BUNDLE-BINARY [--frames N] [--reps N]\n", argv[0]);
        return 2;
    }
    const orvik::bench::TimerOptions options = orvik::bench::timerOptions(argc, argv);
    orvik::loader::PluginLibrary lib(argv[1]);
    if (!lib.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], lib.error().c_str());
        return 1;
    }
#if defined(_WIN32)
    auto enter = symbol<InitModuleProc>(lib, "InitDll");
    const bool entered = enter != nullptr && enter();
#else
    auto enter = symbol<ModuleEntryProc>(lib, "ModuleEntry");
    const bool entered = enter != nullptr && enter(lib.handle());
#endif
    auto leave = symbol<ExitModuleProc>(lib, "ModuleExit");
    auto get = symbol<GetFactoryProc>(lib, "GetPluginFactory");
    IPluginFactory* factory = entered && get != nullptr ? get() : nullptr;
    PClassInfo info{};
    void* obj = nullptr;
    if (factory == nullptr || factory->getClassInfo(0, &info) != kResultOk ||
        factory->createInstance(info.cid, reinterpret_cast<const char*>(kIComponentIid.b), &obj) != kResultOk) {
        std::fprintf(stderr, "%s: no audio component\n", argv[1]);
        return 1;
    }
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    component->queryInterface(reinterpret_cast<const char*>(kIAudioProcessorIid.b), &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
    if (processor == nullptr || processor->setupProcessing(setup) != kResultOk || component->setActive(1) != kResultOk) {
        std::fprintf(stderr, "%s: the processor refused its setup\n", argv[1]);
        return 1;
    }
    processor->setProcessing(1);

    std::vector<float> ch[2];
    orvik::bench::fillNoise(ch);
    orvik::bench::timeBlocks("vst3", options, [&](int32_t block) {
        float* ptrs[2] = {ch[0].data(), ch[1].data()};
        AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = ptrs;
        ProcessData d{};
        d.symbolicSampleSize = kSample32;
        d.numSamples = block;
        d.numInputs = d.numOutputs = 1;
        d.inputs = d.outputs = &bus;
        processor->process(d);
    });
    processor->setProcessing(0);
    component->setActive(0);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
    if (leave != nullptr) leave();
    return 0;
}
