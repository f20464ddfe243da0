// Renders of fixed clips through every factory preset are the same bytes as the committed ones:
// any change to the sound, the file writer or the preset values shows up here.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "presets.h"
#include "support.h"

namespace orvik::hosttest {
namespace {

// A clip orvik-host makes itself, and how it is rendered. The float clip is kept in Wave64,
// as a float WAV carries a PEAK chunk stamped with the time of writing.
struct Clip {
    const char* file;
    std::vector<std::string> synth;   // options of `orvik-host synth`
    std::vector<std::string> render;  // options of `orvik-host render` besides the preset
};
const Clip kClips[] = {
    {"pcm24-44k1.wav", {"--seconds", "3", "--rate", "44100", "--format", "pcm24", "--seed", "7"}, {}},
    // An odd block size, so that the last block is a partial one.
    {"float-48k.w64", {"--seconds", "2", "--rate", "48000", "--format", "float", "--seed", "11"}, {"--block", "333"}},
};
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

// Lines of "digest clip preset"; the preset name is the rest of the line and may hold blanks.
using Digests = std::map<std::pair<std::string, std::string>, std::string>;
Digests readReference() {
    Digests d;
    std::ifstream in(ORVIK_REFERENCE_RENDERS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string digest, clip, preset;
        fields >> digest >> clip >> std::ws;
        std::getline(fields, preset);
        d[{clip, preset}] = digest;
    }
    return d;
}

TEST(ReferenceRenders, EveryPresetOfEveryClipGivesTheCommittedBytes) {
    const Digests reference = readReference();
    ASSERT_FALSE(reference.empty()) << "no digests in " << ORVIK_REFERENCE_RENDERS;
    TempDir dir;
    Digests actual;
    for (const Clip& c : kClips) {
        const std::string clip = dir / c.file;
        std::vector<std::string> args{"synth", clip};
        args.insert(args.end(), c.synth.begin(), c.synth.end());
        HostRun r = runHost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        actual[{c.file, kClipItself}] = sha256(clip);
        for (const orvik::Preset& p : orvik::kPresets) {
            const std::string out = dir / (std::string("out-") + c.file);
            args = {"render", "-q", clip, out, "--preset", p.name};
            args.insert(args.end(), c.render.begin(), c.render.end());
            r = runHost(args);
            ASSERT_EQ(r.status, 0) << p.name << ": " << r.err;
            actual[{c.file, p.name}] = sha256(out);
        }
    }
    // Every difference is listed, then the lines that would match, to compare or to commit
    // after a deliberate change of the sound.
    std::ostringstream lines;
    for (const auto& [key, digest] : actual) {
        const auto it = reference.find(key);
        if (it == reference.end()) {
            ADD_FAILURE() << key.first << " / " << key.second << ": no committed digest";
        } else {
            EXPECT_EQ(digest, it->second) << key.first << " / " << key.second;
        }
        lines << digest << ' ' << key.first << ' ' << key.second << '\n';
    }
    for (const auto& [key, digest] : reference) {
        EXPECT_TRUE(actual.contains(key)) << key.first << " / " << key.second << ": committed but not rendered";
    }
    if (HasFailure()) std::cerr << "digests of this build:\n" << lines.str();
}

}  // namespace
}  // namespace orvik::hosttest
