// Times one paint of the Linux editor: OrvikEQ.so loaded as a host loads it, its editor opened
// in a window on the display DISPLAY names, then for each repetition a parameter written and
// the idle call that composes the whole face off-screen, copies it to the window and waits for
// the server (XSync). Prints the median and the slowest paint, and what opening the editor
// added to the process's resident memory (the two server-side pictures of the face are on the
// X server's side: 2 x width x height x 4 bytes). The editor is drawn at the desktop's scale
// (GDK_SCALE=2, or Xft.dpi 192, for twice the size), at the size effEditGetRect reports.
//   orvik_bench_paint PLUGIN.so [--reps N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "face.h"
#include "instance.h"
#include "plugin_library.h"
#include "vst2_abi.h"

namespace {

// The process's resident memory in KiB, from /proc.
long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PLUGIN.so [--reps N]\n", argv[0]);
        return 2;
    }
    int reps = 200;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    ::Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "no X display (DISPLAY)\n");
        return 1;
    }
    const orvik::loader::PluginLibrary lib(argv[1]);
    if (!lib.loaded()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], lib.error().c_str());
        return 1;
    }
    orvik::test::Instance inst(lib.mainEntry());
    if (inst.effect() == nullptr) return 1;
    inst.open();
    vst2::ERect* rect = nullptr;
    if (inst.dispatch(vst2::effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr) {
        std::fprintf(stderr, "no editor rectangle\n");
        return 1;
    }
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(dpy, parent);
    XSync(dpy, False);

    const long before = residentKiB();
    if (inst.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))) != 1) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }
    inst.dispatch(vst2::effEditIdle);
    const long opened = residentKiB();

    std::vector<double> ms;
    for (int r = 0; r < reps; ++r) {
        inst.set(orvik::kHsGain, static_cast<float>(r % 2 == 0 ? 0.25 : 0.75));
        const auto t0 = std::chrono::steady_clock::now();
        inst.dispatch(vst2::effEditIdle);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const long after = residentKiB();
    std::sort(ms.begin(), ms.end());
    std::printf("paint %d x %d: median %.3f ms, slowest %.3f ms (%d paints); resident memory +%ld KiB at open, "
                "+%ld KiB over the paints\n",
                width, height, ms[ms.size() / 2], ms.back(), reps, opened - before,
                after - opened);
    inst.dispatch(vst2::effEditClose);
    inst.close();
    XDestroyWindow(dpy, parent);
    XCloseDisplay(dpy);
    return 0;
}
