// orvik-host as the host of a plug-in it has never seen: what it tells the plug-in, in which
// order, and what it reports about it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support.h"

namespace orvik::hosttest {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Position of the first line equal to `want` at or after `from`, or -1.
long find(const std::vector<std::string>& log, const std::string& want, long from = 0) {
    for (long i = from; i < static_cast<long>(log.size()); ++i) {
        if (log[i] == want) return i;
    }
    return -1;
}

TEST(Hosting, DrivesAPluginThroughItsLifeInOrder) {
    TempDir dir;
    const std::string log = dir / "calls.log", in = dir / "in.wav", out = dir / "out.wav";
    Audio a = testSignal(48000, 2, 0.25);
    writeAudio(in, a, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    setenv("ORVIK_FIXTURE_LOG", log.c_str(), 1);
    const HostRun r = runHost({"render", in, out, "--plugin", ORVIK_FIXTURE_GAIN, "--block", "256", "--set", " gain =0.25"});
    unsetenv("ORVIK_FIXTURE_LOG");
    ASSERT_EQ(r.status, 0) << r.err;

    const auto calls = lines(readText(log));
    // Creation, set-up before processing, processing, and the end, each in its place.
    const std::vector<std::string> milestones = {"hostVersion 2400", "open",  "sampleRate 48000",
                                                 "blockSize 256",    "set 0 0.25", "mains 1",
                                                 "hostRate 48000",   "start", "process 256",
                                                 "stop",             "mains 0", "close"};
    long at = 0;
    for (const std::string& m : milestones) {
        const long pos = find(calls, m, at);
        ASSERT_GE(pos, 0) << "missing or out of order: " << m << "\n" << readText(log);
        at = pos + 1;
    }
    // 12000 frames in blocks of at most 256: 46 full blocks and one of 224.
    long blocks = 0;
    for (const auto& c : calls) blocks += c.rfind("process ", 0) == 0;
    EXPECT_EQ(blocks, 47);
    EXPECT_NE(find(calls, "process 224"), -1);

    // Gain 0.25 doubles to 0.5: exact in floats.
    const Audio o = readAudio(out);
    ASSERT_EQ(o.frames.size(), a.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) ASSERT_EQ(o.frames[i], a.frames[i] * 0.5f) << i;
    // The fixture reports one change of its own when resumed.
    EXPECT_NE(r.err.find("reported 1 parameter change"), std::string::npos) << r.err;
}


// The file is read in large pieces, but the plug-in gets whole blocks of --block frames and
// one shorter block at the end, whatever the block size and however it divides the pieces.
TEST(Hosting, BlocksAreWholeWhateverTheReadsAre) {
    const struct {
        int channels;
        int32_t block;
        size_t frames;
    } cases[] = {{2, 1000, 200000}, {2, 70000, 200000}, {1, 65536, 200000}, {2, 777, 131072}, {1, 200000, 200000},
                 {2, 300000, 200000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " frames, " + std::to_string(c.channels) + " channel(s)");
        TempDir dir;
        const std::string log = dir / "calls.log", in = dir / "in.wav", out = dir / "out.wav";
        Audio a = testSignal(48000, c.channels, 0.0);
        a.frames.resize(c.frames * c.channels);
        for (size_t i = 0; i < a.frames.size(); ++i) a.frames[i] = static_cast<float>(i % 1000) / 1000.0f;
        writeAudio(in, a, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        HostEnv env;
        env.vars = {{"ORVIK_FIXTURE_LOG", log}};
        const HostRun r = runHost({"render", in, out, "--plugin", ORVIK_FIXTURE_GAIN, "--block",
                                   std::to_string(c.block), "--set", "Gain=0.5"},
                                  env);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<long> blocks;
        for (const std::string& l : lines(readText(log))) {
            if (l.rfind("process ", 0) == 0) blocks.push_back(std::stol(l.substr(8)));
        }
        std::vector<long> expected(c.frames / c.block, c.block);
        if (c.frames % c.block != 0) expected.push_back(static_cast<long>(c.frames % c.block));
        EXPECT_EQ(blocks, expected);
        EXPECT_EQ(readAudio(out).frames, a.frames) << "passed through whole and in order";
    }
}
TEST(Hosting, InfoDescribesAForeignPlugin) {
    const HostRun r = runHost({"info", "--plugin", ORVIK_FIXTURE_GAIN, "--set", "INVERT=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* want : {"Effect          Fixture Gain\n", "Vendor          Orvik Test\n",
                             "Product         Fixture\n", "Vendor version  7\n", "Unique id       FxGn\n",
                             "Inputs          2\n", "Parameters      3\n", "Flags           0x10 (can replace)\n",
                             "Can do          offline\n", "Cannot do       -\n"}) {
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("1  Invert  1      1.000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0  Gain    0.5    0.500    x2"), std::string::npos) << r.out;
}

TEST(Hosting, FactoryPresetsAreRefusedByAnotherPlugin) {
    TempDir dir;
    const std::string in = dir / "in.wav", out = dir / "out.wav";
    writeAudio(in, testSignal(44100, 1, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HostRun r = runHost({"render", in, out, "--plugin", ORVIK_FIXTURE_GAIN, "--preset", "Bright"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is for the plug-in 'NbEq', not for 'FxGn'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace orvik::hosttest
