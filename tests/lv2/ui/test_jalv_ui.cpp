// The LV2 UI in a real third-party host: jalv.gtk3 (on a JACK server of the test's own, with the
// dummy driver) embeds orvikeq_ui.so in its window on a private X server. Its pixels are read back
// and compared with the VST editor's, opened by OrvikEQ.so on the same server, and a real
// pointer drag (XTest) on a slider must reach the port value that jalv prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "face.h"
#include "params.h"
#include "port_values.h"
#include "ports.h"
#include "preset_list.h"
#include "presets.h"
#include "private_server.h"
#include "x11_host.h"

namespace orvik::lv2test {

const char* g_uiBinary = nullptr;
const char* g_dspBinary = nullptr;
// One server for the run: the VST host's connection to it lasts the whole run.
x11test::PrivateServer* g_server = nullptr;

namespace {

namespace fs = std::filesystem;
using editor::Rgb;
using x11test::Image;

// Waits on the outside processes are bounded only to fail rather than hang; nothing is timed.
bool waitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process with its output in a file; ended (SIGTERM, then SIGKILL) with the test.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& output) : output_(output) {
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test, whichever way it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::freopen("/dev/null", "r", stdin);
            std::freopen(output.c_str(), "w", stdout);
            std::freopen((output.string() + ".err").c_str(), "w", stderr);
            setvbuf(stdout, nullptr, _IONBF, 0);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    std::string output() const { return read(output_); }
    std::string errors() const { return read(output_.string() + ".err"); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    pid_t pid_ = -1;
    fs::path output_;
};

std::string symbolOf(int32_t index) {
    char buf[32];
    lv2::portSymbol(index, buf, sizeof buf);
    return buf;
}

float portValue(int32_t index, float normalized) { return static_cast<float>(lv2::physicalOf(index, normalized)); }

float normalizedValue(int32_t index, float physical) {
    float x = NAN;
    lv2::normalizedOf(index, physical, x);
    return x;
}

std::string mirrorOf(int32_t index) { return symbolOf(index) + "_mirror"; }

// A bundle for the test: the built UI beside a pass-through DSP, described with the ports'
// real ranges and defaults.
void writeBundle(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(g_uiBinary, dir / lv2::kUiBinary, fs::copy_options::overwrite_existing);
    fs::copy_file(g_dspBinary, dir / lv2::kBinary, fs::copy_options::overwrite_existing);
    std::ofstream m(dir / "manifest.ttl");
    m << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
      << "<" << lv2::kPluginUri << "> a lv2:Plugin ; lv2:binary <" << lv2::kBinary
      << "> ; rdfs:seeAlso <plugin.ttl> .\n"
      << "<" << lv2::kUiUri << "> a ui:X11UI ; ui:binary <" << lv2::kUiBinary
      << "> ; lv2:requiredFeature ui:idleInterface, ui:parent ; lv2:extensionData ui:idleInterface ;"
         " lv2:optionalFeature ui:resize, ui:noUserResize .\n";
    std::ofstream p(dir / "plugin.ttl");
    p << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
         "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
      << "<" << lv2::kPluginUri << "> a lv2:Plugin, lv2:EQPlugin ; doap:name \"orvikEQ\" ; ui:ui <" << lv2::kUiUri
      << "> ;\n lv2:port ";
    p.precision(9);
    for (int32_t i = 0; i < kNumParams; ++i)
        p << "[ a lv2:InputPort, lv2:ControlPort ; lv2:index " << lv2::controlPort(i) << " ; lv2:symbol \""
          << symbolOf(i) << "\" ; lv2:name \"" << kParams[i].name << "\" ; lv2:minimum "
          << lv2::portMinimum(i) << " ; lv2:maximum " << lv2::portMaximum(i) << " ; lv2:default "
          << lv2::portDefault(i) << " ] ,\n";
    const char* audio[] = {"InputPort", "InputPort", "OutputPort", "OutputPort"};
    for (uint32_t a = 0; a < 4; ++a)
        p << "[ a lv2:" << audio[a] << ", lv2:AudioPort ; lv2:index " << lv2::kAudioInL + a
          << " ; lv2:symbol \"audio_" << a << "\" ; lv2:name \"audio " << a << "\" ] ,\n";
    // The stand-in's mirrors of the controls, which jalv prints as they change.
    for (int32_t i = 0; i < kNumParams; ++i)
        p << "[ a lv2:OutputPort, lv2:ControlPort ; lv2:index " << lv2::kNumPorts + static_cast<uint32_t>(i)
          << " ; lv2:symbol \"" << mirrorOf(i) << "\" ; lv2:name \"" << mirrorOf(i) << "\" ]"
          << (i + 1 < kNumParams ? " ,\n" : " .\n");
}

// The windows under `w` named `name`, depth first.
void findNamed(::Display* dpy, Window w, const char* name, std::vector<Window>& out) {
    char* n = nullptr;
    if (XFetchName(dpy, w, &n) != 0 && n != nullptr) {
        if (std::string(n) == name) out.push_back(w);
        XFree(n);
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &count) == 0) return;
    for (unsigned i = 0; i < count; ++i) findNamed(dpy, kids[i], name, out);
    if (kids != nullptr) XFree(kids);
}

// A window can stop being viewable between the check and the read (jalv maps and unmaps its
// own): such a read gives no image, and every other error goes to the handler before.
XErrorHandler g_previousHandler = nullptr;
int ignoreGetImage(::Display* dpy, XErrorEvent* e) {
    if (e->request_code == X_GetImage) return 0;
    return g_previousHandler != nullptr ? g_previousHandler(dpy, e) : 0;
}

Image capture(::Display* dpy, Window w) {
    Image img;
    XWindowAttributes wa;
    // Until jalv maps its window (and every parent of ours) there is nothing to read.
    if (XGetWindowAttributes(dpy, w, &wa) == 0 || wa.map_state != IsViewable) return img;
    XImage* xi = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height), AllPlanes,
                           ZPixmap);
    if (xi == nullptr) return img;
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
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x) {
            const unsigned long px = XGetPixel(xi, x, y);
            img.px[static_cast<size_t>(y) * wa.width + x] = {channel(px, xi->red_mask), channel(px, xi->green_mask),
                                                             channel(px, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return img;
}

// How many pixels differ, and where the first does.
size_t differences(const Image& a, const Image& b, std::string& first) {
    if (a.width != b.width || a.height != b.height) {
        first = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                std::to_string(b.width) + "x" + std::to_string(b.height);
        return static_cast<size_t>(-1);
    }
    size_t n = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y)) && n++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return n;
}

// The last value jalv printed for `symbol` ("symbol = value" lines).
std::optional<float> printed(const std::string& out, const std::string& symbol) {
    std::optional<float> v;
    std::istringstream in(out);
    std::string line;
    const std::string prefix = symbol + " = ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) v = std::strtof(line.c_str() + prefix.size(), nullptr);
    return v;
}

struct Drag {
    const char* what;
    int32_t param;
    int32_t fromX, fromY, toX, toY;
};

void PrintTo(const Drag& d, std::ostream* os) { *os << d.what; }

class JalvFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_->unavailable().empty()) << server_->unavailable();
        dir_ = fs::temp_directory_path() / ("orvik-lv2ui-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        writeBundle(dir_ / "lv2" / "orvikeq.lv2");
        setenv("LV2_PATH", (dir_ / "lv2").c_str(), 1);
        // A JACK server of the test's own: jalv must not start or reach anyone else's.
        const std::string jackName = "orvik-lv2ui-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", jackName.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        jack_.emplace(std::vector<std::string>{"jackd", "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "256"},
                      dir_ / "jackd.out");
        const fs::path socket = fs::path("/dev/shm") / ("jack_" + jackName + "_" + std::to_string(getuid()) + "_0");
        ASSERT_TRUE(waitFor([&] { return fs::exists(socket) || !jack_->running(); }) && jack_->running())
            << "jackd did not start: " << jack_->errors();
        dpy_ = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(dpy_, nullptr);
    }
    void TearDown() override {
        if (jalv_) jalv_->stop();
        if (jack_) jack_->stop();
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
        fs::remove_all(dir_);
    }

    // Starts jalv.gtk3 and waits for the UI's window inside it.
    void startJalv(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv{"jalv.gtk3", "--print-controls"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(lv2::kPluginUri);
        jalv_.emplace(argv, dir_ / "jalv.out");
        std::vector<Window> found;
        ASSERT_TRUE(waitFor([&] {
            found.clear();
            findNamed(dpy_, DefaultRootWindow(dpy_), editor::kWindowTitle, found);
            return found.size() == 1 || !jalv_->running();
        })) << "no editor window in jalv: "
            << jalv_->errors();
        ASSERT_TRUE(jalv_->running()) << jalv_->errors();
        ui_ = found[0];
    }

        // Waits until the UI shows exactly `want`; on failure says how far it is from it.
    testing::AssertionResult shows(const Image& want) {
        std::string where;
        size_t bad = 0;
        if (waitFor([&] { return (bad = differences(capture(dpy_, ui_), want, where)) == 0; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << bad << " pixels differ from the VST editor's, the first at " << where;
    }

    // A real pointer drag in `w` (client coordinates), in 5-pixel steps as a hand moves it,
    // with `between` after each event.
    void drag(Window w, const Drag& d, const std::function<void()>& between) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
        const int screen = DefaultScreen(dpy_);
        const auto move = [&](int32_t x, int32_t y) {
            XTestFakeMotionEvent(dpy_, screen, rx + x, ry + y, CurrentTime);
            XSync(dpy_, False);
            between();
        };
        const auto button = [&](bool down) {
            XTestFakeButtonEvent(dpy_, Button1, down ? True : False, CurrentTime);
            XSync(dpy_, False);
            between();
        };
        move(d.fromX, d.fromY);
        button(true);
        const int32_t steps = std::max(std::abs(d.toX - d.fromX), std::abs(d.toY - d.fromY)) / 5;
        for (int32_t i = 1; i <= steps; ++i)
            move(d.fromX + (d.toX - d.fromX) * i / steps, d.fromY + (d.toY - d.fromY) * i / steps);
        button(false);
    }

    // A real click at each point of `w` in turn, with `between` after each event.
    void clicks(Window w, const std::vector<editor::Point>& points, const std::function<void()>& between) {
        for (const editor::Point& p : points) drag(w, {"click", 0, p.x, p.y, p.x, p.y}, between);
    }

    const x11test::PrivateServer* server_ = g_server;
    fs::path dir_;
    std::optional<Child> jack_, jalv_;
    ::Display* dpy_ = nullptr;
    Window ui_ = 0;
};

// The same drag in the VST editor (driven by a host's idle calls) and in jalv's UI: the faces
// match pixel for pixel before and after, and jalv reports the port at the physical value of the
// parameter the VST editor ended at.
class JalvUi : public JalvFixture, public testing::WithParamInterface<Drag> {};

TEST_P(JalvUi, ShowsTheVstFaceAndADragReachesThePort) {
    const Drag& d = GetParam();
    Image vstBefore, vstAfter;
    float vstValue = 0.0f;
    {
        x11test::Host host;
        ASSERT_TRUE(host.unavailable().empty()) << host.unavailable();
        ASSERT_TRUE(host.failure().empty()) << host.failure();
        ASSERT_EQ(host.openEditor(), 1);
        ASSERT_EQ(host.children().size(), 1u);
        host.idleAWhile();
        vstBefore = host.capture();
        drag(host.children()[0], d, [&] { host.idle(); });
        host.idleAWhile();
        vstAfter = host.capture();
        vstValue = host.get(d.param);
        host.closeEditor();
    }
    ASSERT_NE(vstValue, kParams[d.param].initial) << "the drag changed nothing in the VST editor";

    ASSERT_NO_FATAL_FAILURE(startJalv());
    XWindowAttributes wa;
    ASSERT_NE(XGetWindowAttributes(dpy_, ui_, &wa), 0);
    EXPECT_EQ(wa.width, kEditorWidth);
    EXPECT_EQ(wa.height, kEditorHeight);
    EXPECT_TRUE(shows(vstBefore));

    drag(ui_, d, [] {});
    const float want = portValue(d.param, vstValue);
    std::optional<float> got;
    EXPECT_TRUE(waitFor([&] {
        got = printed(jalv_->output(), mirrorOf(d.param));
        return got && std::fabs(*got - want) <= std::fabs(want) * 1e-6f + 1e-6f;
    })) << "jalv reported " << (got ? std::to_string(*got) : "nothing") << " for " << symbolOf(d.param)
        << ", the VST editor's value is " << want;
    EXPECT_TRUE(shows(vstAfter));
}

class JalvPresets : public JalvFixture, public testing::WithParamInterface<int32_t> {};

editor::Point centre(const editor::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A preset chosen from the UI's list writes all ten ports with the preset's physical values,
// and the face shows what the VST editor shows after the same two clicks.
TEST_P(JalvPresets, ChosenFromTheListWritesEveryPort) {
    const int32_t preset = GetParam();
    const std::vector<editor::Point> points{centre(x11::kPresetBox), centre(x11::presetItemRect(preset))};
    Image vstAfter;
    {
        x11test::Host host;
        ASSERT_TRUE(host.unavailable().empty()) << host.unavailable();
        ASSERT_TRUE(host.failure().empty()) << host.failure();
        ASSERT_EQ(host.openEditor(), 1);
        host.idleAWhile();
        clicks(host.children()[0], points, [&] { host.idle(); });
        host.idleAWhile();
        vstAfter = host.capture();
        for (int32_t i = 0; i < kNumParams; ++i) ASSERT_EQ(host.get(i), kPresets[preset].values[i]) << i;
        host.closeEditor();
    }
    ASSERT_NO_FATAL_FAILURE(startJalv());
    ASSERT_TRUE(waitFor([&] { return capture(dpy_, ui_).width > 0; }));
    clicks(ui_, points, [] {});
    for (int32_t i = 0; i < kNumParams; ++i) {
        const float want = portValue(i, kPresets[preset].values[i]);
        std::optional<float> got;
        EXPECT_TRUE(waitFor([&] {
            got = printed(jalv_->output(), mirrorOf(i));
            return got && std::fabs(*got - want) <= std::fabs(want) * 1e-6f + 1e-6f;
        })) << symbolOf(i) << ": jalv reported " << (got ? std::to_string(*got) : "nothing") << ", the preset's value is "
            << want;
    }
    EXPECT_TRUE(shows(vstAfter));
}

// The first, a middle and the last entry.
INSTANTIATE_TEST_SUITE_P(Presets, JalvPresets, testing::Values(0, 4, kNumPresets - 1));

// The VST editor's pixels for parameters set by a host (normalized values).
Image vstFace(const std::vector<std::pair<int32_t, float>>& values) {
    x11test::Host host;
    EXPECT_TRUE(host.unavailable().empty()) << host.unavailable();
    EXPECT_TRUE(host.failure().empty()) << host.failure();
    for (const auto& [i, v] : values) host.set(i, v);
    EXPECT_EQ(host.openEditor(), 1);
    host.idleAWhile();
    Image img = host.capture();
    host.closeEditor();
    return img;
}

struct Setting {
    const char* what;
    std::vector<std::pair<int32_t, float>> physical;  // the ports jalv sets at its start
};
void PrintTo(const Setting& s, std::ostream* os) { *os << s.what; }

class JalvPorts : public JalvFixture, public testing::WithParamInterface<Setting> {};

// Port values the host sets reach the face as the same parameters set on the VST editor, and
// the UI writes nothing back: the ports keep the host's values.
TEST_P(JalvPorts, HostValuesShowAsOnTheVstEditor) {
    const Setting& setting = GetParam();
    std::vector<std::pair<int32_t, float>> normalized;
    std::vector<std::string> options;
    for (const auto& [i, v] : setting.physical) {
        normalized.emplace_back(i, normalizedValue(i, v));
        options.push_back("-c");
        options.push_back(symbolOf(i) + "=" + std::to_string(v));
    }
    const Image want = vstFace(normalized);
    ASSERT_NO_FATAL_FAILURE(startJalv(options));
    EXPECT_TRUE(shows(want));
    for (const auto& [i, v] : setting.physical) {
        std::optional<float> got;
        EXPECT_TRUE(waitFor([&] { return (got = printed(jalv_->output(), mirrorOf(i))).has_value(); }));
        EXPECT_NEAR(got.value_or(NAN), v, std::fabs(v) * 1e-6f + 1e-6f) << symbolOf(i);
    }
}

const Setting kSettings[] = {
    {"ShelfAndBass", {{kHsGain, 6.5f}, {kBassEnable, 1.0f}, {kBassGain, -7.25f}}},
    {"FrequenciesAndQs", {{kHpFreq, 150.0f}, {kHpQ, 2.2f}, {kHsFreq, 9000.0f}, {kHsQ, 0.3f}}},
    {"SwitchesAndOutput", {{kDisableHighPeak, 1.0f}, {kFixedEq, 1.0f}, {kOutGain, -3.0f}}},
    {"RangeEnds", {{kHpFreq, 20.0f}, {kHsFreq, 20000.0f}, {kHsGain, 24.0f}, {kOutGain, -18.0f}}},
};
INSTANTIATE_TEST_SUITE_P(Settings, JalvPorts, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& i) { return std::string(i.param.what); });

// Each kind of drag: sliders left and right (over the end), the knob up and down.
const Drag kDrags[] = {
    {"HpFreqRight", kHpFreq, editor::kSliders[kCtlHpFreq].x + 40, editor::kSliders[kCtlHpFreq].y + 15,
     editor::kSliders[kCtlHpFreq].x + 140, editor::kSliders[kCtlHpFreq].y + 15},
    {"HsGainLeftPastTheEnd", kHsGain, editor::kSliders[kCtlHsGain].x + 200, editor::kSliders[kCtlHsGain].y + 15,
     editor::kSliders[kCtlHsGain].x - 10, editor::kSliders[kCtlHsGain].y + 15},
    {"OutGainKnobUp", kOutGain, editor::kKnobCentre.x, editor::kKnobCentre.y, editor::kKnobCentre.x,
     editor::kKnobCentre.y - 40},
};
INSTANTIATE_TEST_SUITE_P(Drags, JalvUi, testing::ValuesIn(kDrags),
                         [](const testing::TestParamInfo<Drag>& i) { return std::string(i.param.what); });

}  // namespace

}  // namespace orvik::lv2test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [gtest options] ORVIKEQ.SO ORVIKEQ_UI.SO STUB-DSP.SO\n", argv[0]);
        return 2;
    }
    orvik::x11test::g_pluginPath = argv[1];
    orvik::lv2test::g_uiBinary = argv[2];
    orvik::lv2test::g_dspBinary = argv[3];
    orvik::lv2test::g_previousHandler = XSetErrorHandler(&orvik::lv2test::ignoreGetImage);
    orvik::lv2test::g_server = new orvik::x11test::PrivateServer;
    setenv("DISPLAY", orvik::lv2test::g_server->name().c_str(), 1);
    const int result = RUN_ALL_TESTS();
    delete orvik::lv2test::g_server;
    return result;
}
