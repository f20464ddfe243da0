// Renders of fixed clips through every factory preset are the same bytes as the committed ones
// (golden_renders.txt): any change of the design, the render schedules, the parameter model,
// the file writer or the preset values shows here. After a deliberate change of the sound,
// scripts/regenerate-golden-renders rewrites the file (see its header).
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "params.h"
#include "presets.h"
#include "stages.h"
#include "support.h"

namespace orvik::hosttest {
namespace {

// Options that switch every switched stage on, from the stage table.
std::vector<std::string> everySwitchOn() {
    std::vector<std::string> out;
    for (const StageInfo& st : kStages)
        if (st.switchParam != kAlwaysOn) {
            out.push_back("--set");
            out.push_back(std::string(kParams[st.switchParam].name) + "=1");
        }
    return out;
}

// A clip orvik-host makes itself, and one way of rendering it through every preset. Float clips
// are kept in Wave64, as a float WAV carries a PEAK chunk stamped with the time of writing.
struct RenderSet {
    const char* name;  // the set's column in the file: the clip's file name, and how it is rendered
    const char* clip;
    std::vector<std::string> synth;   // options of `orvik-host synth`
    std::vector<std::string> render;  // options of `orvik-host render` besides the preset
};
std::vector<RenderSet> renderSets() {
    std::vector<std::string> allOn{"--block", "37"};
    for (const std::string& o : everySwitchOn()) allOn.push_back(o);
    const std::vector<std::string> seed7{"--seconds", "2", "--seed", "7", "--format", "float"};
    return {
        {"pcm24-44k1.wav", "pcm24-44k1.wav", {"--seconds", "3", "--rate", "44100", "--format", "pcm24", "--seed", "7"}, {}},
        // An odd block size, so that the last block is a partial one.
        {"float-48k.w64", "float-48k.w64", {"--seconds", "2", "--rate", "48000", "--format", "float", "--seed", "11"},
         {"--block", "333"}},
        {"float-seed7.w64", "float-seed7.w64", seed7, {}},
        // Every stage running, in blocks that leave the kernels' short and partial paths to run.
        {"float-seed7.w64:all-stages/37", "float-seed7.w64", seed7, allOn},
    };
}
constexpr const char* kClipItself = "-";  // the preset column of the clip's own digest

std::string sha256(const std::string& path) {
    const std::string bytes = readText(path);
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::ostringstream hex;
    for (uint8_t b : digest) hex << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    return hex.str();
}

constexpr char kHeader[] =
    "# SHA-256 of the clips `orvik-host synth` makes and of their renders through each factory preset:\n"
    "# digest, render set, preset (\"-\" for the clip itself). Written by scripts/regenerate-golden-renders.\n";

// Lines of "digest set preset"; the preset name is the rest of the line and may hold blanks.
using Digests = std::map<std::pair<std::string, std::string>, std::string>;
Digests readGolden() {
    Digests d;
    std::ifstream in(ORVIK_GOLDEN_RENDERS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string digest, set, preset;
        fields >> digest >> set >> std::ws;
        std::getline(fields, preset);
        d[{set, preset}] = digest;
    }
    return d;
}

TEST(GoldenRenders, EveryPresetOfEverySetGivesTheCommittedBytes) {
    // Set by the regenerating script only: the digests of this build become the committed ones.
    const char* writeTo = std::getenv("ORVIK_WRITE_GOLDEN_RENDERS");
    const Digests golden = readGolden();
    if (writeTo == nullptr) {
        ASSERT_FALSE(golden.empty()) << "no digests in " << ORVIK_GOLDEN_RENDERS;
    }
    TempDir dir;
    Digests actual;
    std::set<std::string> made;
    for (const RenderSet& c : renderSets()) {
        const std::string clip = dir / c.clip;
        if (made.insert(c.clip).second) {
            std::vector<std::string> args{"synth", clip};
            args.insert(args.end(), c.synth.begin(), c.synth.end());
            const HostRun r = runHost(args);
            ASSERT_EQ(r.status, 0) << r.err;
            actual[{c.name, kClipItself}] = sha256(clip);
        }
        for (const orvik::Preset& p : orvik::kPresets) {
            const std::string out = dir / (std::string("out-") + c.clip);
            std::vector<std::string> args{"render", "-q", clip, out, "--preset", p.name};
            args.insert(args.end(), c.render.begin(), c.render.end());
            const HostRun r = runHost(args);
            ASSERT_EQ(r.status, 0) << c.name << " / " << p.name << ": " << r.err;
            actual[{c.name, p.name}] = sha256(out);
        }
    }
    std::ostringstream lines;
    for (const auto& [key, digest] : actual) lines << digest << ' ' << key.first << ' ' << key.second << '\n';
    if (writeTo != nullptr) {
        std::ofstream(writeTo) << kHeader << lines.str();
        GTEST_SKIP() << "wrote the digests of this build to " << writeTo;
    }
    // Every difference is listed, then the lines of this build.
    for (const auto& [key, digest] : actual) {
        const auto it = golden.find(key);
        if (it == golden.end()) {
            ADD_FAILURE() << key.first << " / " << key.second << ": no committed digest";
        } else {
            EXPECT_EQ(digest, it->second) << key.first << " / " << key.second;
        }
    }
    for (const auto& [key, digest] : golden) {
        EXPECT_TRUE(actual.contains(key)) << key.first << " / " << key.second << ": committed but not rendered";
    }
    if (HasFailure()) std::cerr << "digests of this build:\n" << lines.str();
}

}  // namespace
}  // namespace orvik::hosttest
