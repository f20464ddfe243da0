/*
 * Stands in for a plug-in host on a real X server. The Host constructor takes the shared display
 * connection, maps a parent window and makes one plug-in instance. A test then opens the editor
 * inside that window, sends pointer input through XTest, lets the plug-in react through idle calls
 * and reads the editor's pixels back. Every request goes over the one display connection, and
 * XSync is what puts input ahead of the idle call meant to see it. Check unavailable() and
 * failure() before using a Host, since the calls into the plug-in go straight through the effect
 * pointer.
 */
#include "x11_host.h"

#include "plugin_library.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orvik::x11test {

// Set this before the first pluginEntry() call; a later change has no effect, because the library
// is loaded once.
const char* g_pluginPath = nullptr;

vst2::MainProc pluginEntry() {
    // The static is initialised on the first call, so a null path is remembered for the rest of
    // the run as well.
    static const loader::PluginLibrary* const library =
        g_pluginPath != nullptr ? new loader::PluginLibrary(g_pluginPath) : nullptr;
    return library != nullptr ? library->entry("VSTPluginMain") : nullptr;
}

bool Image::saveBmp(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
    // stride of 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    uint8_t header[54] = {'B', 'M'};
    // BMP fields are little-endian, so the lowest byte goes first whatever the machine's own
    // order.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(2, 54 + pixels);
    // Pixels start at 54, after the 14-byte file header and the 40-byte information header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(-height));  // top-down rows
    header[26] = 1;
    header[28] = 24;
    std::fwrite(header, 1, sizeof header, f);
    // The padding at the end of the row stays zero, since the loop below writes only the first
    // width * 3 bytes.
    std::vector<uint8_t> row(stride, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const editor::Rgb c = at(x, y);
            row[static_cast<size_t>(x) * 3] = c.b;
            row[static_cast<size_t>(x) * 3 + 1] = c.g;
            row[static_cast<size_t>(x) * 3 + 2] = c.r;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

namespace {

// Pauses between idle calls only to let the X server deliver events; no outcome depends on them.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// One connection for the whole run. While a client is connected the server does not reset,
// as it does (refusing connections meanwhile) when its last client leaves.
::Display* sharedDisplay() {
    // Tries for about two seconds (100 times 20 ms) before giving up. A null result is kept too,
    // so later hosts do not wait again.
    static ::Display* const dpy = [] {
        if (std::getenv("DISPLAY") == nullptr) return static_cast<::Display*>(nullptr);
        ::Display* d = nullptr;
        // A server resetting after another program's last connection refuses for a moment.
        for (int attempt = 0; d == nullptr && attempt < 100; ++attempt) {
            d = XOpenDisplay(nullptr);
            if (d == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return d;
    }();
    return dpy;
}

}  // namespace

// Stops at the first thing that is missing: unavailable_ means the machine cannot run the test,
// failure_ means the plug-in is at fault. In both cases effect_ stays null.
Host::Host() {
    dpy_ = sharedDisplay();
    if (dpy_ == nullptr) {
        unavailable_ = "no X display can be opened (DISPLAY unset or unreachable)";
        return;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(dpy_, &eventBase, &errorBase, &major, &minor)) {
        unavailable_ = "the X server has no XTEST extension";
        return;
    }
    // Away from the screen's edges, so that the pointer can leave the editor on every side.
    parent_ = mappedParent(dpy_, 100, 100);

    const vst2::MainProc entry = pluginEntry();
    if (entry == nullptr) {
        failure_ = std::string("cannot load the plug-in ") + (g_pluginPath != nullptr ? g_pluginPath : "(none)");
        return;
    }
    instance_ = std::make_unique<test::Instance>(entry);
    effect_ = instance_->effect();
    if (effect_ == nullptr) failure_ = "the entry point made no instance";
    test::RecordingHost::takeReports();
}

// The order matters: the editor is closed while its instance still exists, and the instance goes
// before the parent window, because destroying a window also destroys its children, the editor's
// among them. The display stays open, as other hosts share it.
Host::~Host() {
    if (effect_ != nullptr) dispatch(vst2::effEditClose);
    instance_.reset();
    test::RecordingHost::takeReports();
    if (dpy_ != nullptr && parent_ != 0) {
        XDestroyWindow(dpy_, parent_);
        XSync(dpy_, False);
    }
}

// Needs a non-null effect_. The float argument is 0 for every opcode sent from here.
intptr_t Host::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, 0.0f);
}

intptr_t Host::openEditor(Window parent) {
    // The parent reaches the plug-in as an X window id in the pointer argument.
    return dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
}

std::vector<Window> Host::children(Window of) const {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    // A failed query returns 0 and leaves the list empty, so a caller cannot tell it from a window
    // without children.
    if (XQueryTree(dpy_, of, &root, &parent, &kids, &n) != 0) out.assign(kids, kids + n);
    if (kids != nullptr) XFree(kids);
    return out;
}

void Host::idle() const {
    // Waits until the server has handled everything sent so far, so that the plug-in's idle call
    // comes after the input it should see.
    XSync(dpy_, False);
    dispatch(vst2::effEditIdle);
}

bool Host::idleUntil(const std::function<bool()>& done) const {
    // The condition is tested after each idle call, so at least one is always sent. With the 2 ms
    // pauses, giving up takes two seconds or more.
    for (int i = 0; i < 1000; ++i) {
        idle();
        if (done()) return true;
        pause();
    }
    return false;
}

void Host::idleAWhile() const {
    for (int i = 0; i < 20; ++i) {
        idle();
        pause();
    }
}

void Host::moveTo(int32_t x, int32_t y) const {
    int rx = 0, ry = 0;
    Window child = 0;
    // XTest wants root coordinates. With the parent's origin at (100, 100) on the root, (10, 20)
    // becomes (110, 120).
    XTranslateCoordinates(dpy_, parent_, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
    XSync(dpy_, False);
}

// Acts wherever the pointer is at the moment, so call moveTo first.
void Host::button(bool down) const {
    XTestFakeButtonEvent(dpy_, Button1, down ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void Host::click(int32_t x, int32_t y) const {
    moveTo(x, y);
    button(true);
    button(false);
}

Window mappedParent(::Display* dpy, int x, int y) {
    const int screen = DefaultScreen(dpy);
    const Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, editor::kWidth, editor::kHeight, 0,
                                         BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    // Selected before mapping: otherwise the MapNotify event could be missed and the loop below
    // would wait forever.
    XSelectInput(dpy, w, StructureNotifyMask);
    XMapWindow(dpy, w);
    XEvent ev;
    do XWindowEvent(dpy, w, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);
    return w;
}

Image captureWindow(::Display* dpy, Window w) {
    Image img;
    XWindowAttributes wa;
    if (XGetWindowAttributes(dpy, w, &wa) == 0) return img;
    XImage* xi = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height), AllPlanes,
                           ZPixmap);
    if (xi == nullptr) return img;
    // Moves a channel's mask down to bit 0 and scales the value to 0..255. For the mask 0xF800 the
    // shift is 11 and the maximum 31, so 31 gives 255 and 16 gives 131. An empty mask gives 0.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
    };
    img.width = wa.width;
    img.height = wa.height;
    img.px.resize(static_cast<size_t>(wa.width) * wa.height);
    // The common 32-bit layout is read as whole words, which saves a call per pixel; other layouts
    // go through XGetPixel.
    const bool direct = xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst;
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x) {
            const unsigned long p =
                direct ? reinterpret_cast<const uint32_t*>(xi->data + static_cast<size_t>(y) * xi->bytes_per_line)[x]
                       : XGetPixel(xi, x, y);
            img.px[static_cast<size_t>(y) * wa.width + x] = {channel(p, xi->red_mask), channel(p, xi->green_mask),
                                                            channel(p, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return img;
}

// Gives an empty image unless the parent has exactly one child, so a closed editor shows as width
// 0.
Image Host::capture() const {
    const std::vector<Window> kids = children();
    return kids.size() == 1 ? captureWindow(dpy_, kids[0]) : Image{};
}

size_t openDescriptors() {
    // The count includes the descriptor that the directory iterator itself holds, so compare two
    // results rather than reading one as exact.
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace orvik::x11test
