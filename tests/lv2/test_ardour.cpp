// The bundle in Ardour 7's headless Lua session (dummy backend): a track plays a test clip
// into orvikEQ loaded with a factory preset from a private LV2_PATH; the export equals
// orvik-host's render of the same clip with the same preset, bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_tools.h"
#include "lv2_bundle.h"
#include "signals.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik::lv2test;

constexpr int kRate = 48000;
constexpr int kFrames = 48000;

// The clip the session's generator (clip.lua) plays: channel c (1, 2) at transport sample t.
std::vector<float> clip() {
    std::vector<float> frames;
    for (int64_t t = 0; t < kFrames; ++t)
        for (int64_t c = 1; c <= 2; ++c) {
            const int64_t k = (t * 1103515245 + 12345 + c * 7919) % 65536;
            frames.push_back(static_cast<float>(static_cast<double>(k) / 65536.0 - 0.5));
        }
    return frames;
}

struct Dir {
    Dir() {
        char tmpl[] = "/tmp/orvik-ardour-XXXXXX";
        path = mkdtemp(tmpl) != nullptr ? tmpl : "";
    }
    ~Dir() {
        if (!path.empty()) fs::remove_all(path);
    }
    fs::path path;
};

// Ardour's data path with the tests' script and export preset in front; its own settings and
// plug-in list in the run's folder, never the user's; this bundle alone on LV2_PATH.
std::string sessionCommand(const fs::path& dir, const std::string& preset, const fs::path& out) {
    const fs::path data = dir / "data", lua = ORVIK_LV2_ARDOUR_SCRIPTS;
    fs::create_directories(data / "scripts");
    fs::create_directories(data / "export");
    fs::copy_file(lua / "clip.lua", data / "scripts" / "orvik_clip.lua", fs::copy_options::overwrite_existing);
    fs::copy_file(lua / "float.format", data / "export" / "orvik-float.format", fs::copy_options::overwrite_existing);
    fs::copy_file(lua / "float.preset", data / "export" / "orvik-float.preset", fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "lv2");
    if (!fs::exists(dir / "lv2" / "orvikeq.lv2")) fs::create_directory_symlink(bundleDir(), dir / "lv2" / "orvikeq.lv2");
    fs::create_directories(dir / "home");
    fs::create_directories(out);
    const std::string lib = ORVIK_LV2_ARDOUR_LIB;
    return "env HOME=" + shellWord((dir / "home").string()) + " XDG_CONFIG_HOME=" + shellWord((dir / "home" / "config").string()) +
           " LV2_PATH=" + shellWord((dir / "lv2").string() + ":" + ORVIK_LV2_SPECS) + " LD_LIBRARY_PATH=" + shellWord(lib) +
           " ARDOUR_DATA_PATH=" + shellWord(data.string() + ":" + ORVIK_LV2_ARDOUR_DATA) +
           " ARDOUR_CONFIG_PATH=" + shellWord(ORVIK_LV2_ARDOUR_CONFIG) + " ARDOUR_DLL_PATH=" + shellWord(lib) +
           " timeout 120 " + shellWord(lib + "/luasession") + " " + shellWord((lua / "session.lua").string()) + " " +
           shellWord(preset) + " " + shellWord(out.string()) + " " + std::to_string(kFrames);
}

class ArdourSession : public ::testing::TestWithParam<const char*> {};

TEST_P(ArdourSession, ExportWithPresetMatchesOrvikHost) {
    const std::string preset = GetParam();
    Dir dir;
    ASSERT_FALSE(dir.path.empty());
    // Ardour 7.3's headless export dies now and then on its own: a session that ends by a
    // signal or a timeout is run again, up to three times; a failed step is a failure.
    fs::path exported;
    ToolRun r;
    for (int attempt = 0; attempt < 3 && exported.empty(); ++attempt) {
        const fs::path out = dir.path / ("out" + std::to_string(attempt));
        r = runTool(sessionCommand(dir.path / ("run" + std::to_string(attempt)), preset, out));
        const bool died = r.status == -1 || r.status == 124 || r.status >= 128;
        if (r.out.find("exported") != std::string::npos)
            for (const auto& e : fs::directory_iterator(out))
                if (e.path().extension() == ".wav") exported = e.path();
        if (exported.empty() && !died) break;
    }
    ASSERT_FALSE(exported.empty()) << "status " << r.status << "\n" << r.out;

    const std::string in = (dir.path / "clip.wav").string(), viaHost = (dir.path / "host.wav").string();
    const std::vector<float> frames = clip();
    ASSERT_TRUE(writeStereo(in, frames, kRate));
    const ToolRun h = runTool(shellWord(ORVIK_HOST_EXE) + " render -q --format float " + shellWord(in) + " " +
                              shellWord(viaHost) + " --preset " + shellWord(preset));
    ASSERT_EQ(h.status, 0) << h.out;
    const std::vector<float> ardour = readFrames(exported.string()), host = readFrames(viaHost);
    ASSERT_EQ(ardour.size(), frames.size());
    EXPECT_TRUE(orvik::test::sameBits(ardour, host));
    EXPECT_FALSE(orvik::test::sameBits(ardour, frames));
}

INSTANTIATE_TEST_SUITE_P(Presets, ArdourSession, ::testing::Values("Smiley", "Radio"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
