// Times the CLAP module's Linux binary in-process through the plug-in's process, as a host
// calls it: at its defaults (two stages), stereo in place, no events, for blocks of 1, 32, 512
// and 4096 frames. Prints lines "clap BLOCK NS" (nanoseconds per stereo frame, the fastest of
// the repetitions), the form of scripts/bench-lv2 --raw, for scripts/bench's table.
//   orvik_bench_clap MODULE [--frames N] [--reps N]
#include <cstdio>
#include <vector>

#include "block_timer.h"
#include "clap_abi.h"
#include "plugin_library.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [--frames N] [--reps N]\n", argv[0]);
        return 2;
    }
    const orvik::bench::TimerOptions options = orvik::bench::timerOptions(argc, argv);
    orvik::loader::PluginLibrary lib(argv[1]);
    if (!lib.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], lib.error().c_str());
        return 1;
    }
    const auto* entry = reinterpret_cast<const clap::PluginEntry*>(reinterpret_cast<void*>(lib.entry("clap_entry")));
    const auto* factory = entry != nullptr && entry->init(argv[1])
                              ? static_cast<const clap::PluginFactory*>(entry->get_factory(clap::kPluginFactoryId))
                              : nullptr;
    // A host that offers no extension.
    clap::Host host{};
    host.clap_version = clap::kVersion;
    host.name = host.vendor = host.url = host.version = "orvik_bench_clap";
    host.get_extension = [](const clap::Host*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap::Host*) {};
    const clap::Plugin* p = nullptr;
    if (factory != nullptr && factory->get_plugin_count(factory) > 0)
        p = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
    if (p == nullptr || !p->init(p) || !p->activate(p, 48000.0, 1, 4096) || !p->start_processing(p)) {
        std::fprintf(stderr, "%s: no plug-in that starts processing\n", argv[1]);
        return 1;
    }

    std::vector<float> ch[2];
    orvik::bench::fillNoise(ch);
    const clap::InputEvents none{nullptr, [](const clap::InputEvents*) { return 0u; },
                                 [](const clap::InputEvents*, uint32_t) -> const clap::EventHeader* { return nullptr; }};
    const clap::OutputEvents sink{nullptr, [](const clap::OutputEvents*, const clap::EventHeader*) { return true; }};
    orvik::bench::timeBlocks("clap", options, [&](int32_t block) {
        float* ptrs[2] = {ch[0].data(), ch[1].data()};
        clap::AudioBuffer buf{ptrs, nullptr, 2, 0, 0};
        clap::Process pr{};
        pr.steady_time = -1;
        pr.frames_count = static_cast<uint32_t>(block);
        pr.audio_inputs = pr.audio_outputs = &buf;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        pr.in_events = &none;
        pr.out_events = &sink;
        p->process(p, &pr);
    });
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
    entry->deinit();
    return 0;
}
