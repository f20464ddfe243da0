// render IN... --out-dir DIR: each file as a render of its own would write it, on several
// threads, with failures named and the others finished, and no plan that loses data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support.h"

namespace orvik::hosttest {
namespace {

// Settings that keep every stage busy, so state carried from one file into another shows.
const std::vector<std::string> kSettings = {"--preset", "Smiley", "--set", "Bass En=on", "--set", "Out Gn=-3dB"};

struct Input {
    const char* name;
    int format;
    int rate;
    int channels;
    double seconds;
};

const Input kInputs[] = {
    {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.3},
    {"b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 0.2},
    {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 0.25},
    {"d.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 0.4},
    {"e.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 0.0003},
    {"f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 0.5},
};

std::vector<std::string> renderArgs(std::vector<std::string> files, const std::vector<std::string>& extra) {
    files.insert(files.begin(), "render");
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A render of `in` on its own, for comparison.
Audio alone(const std::string& in, const std::string& out, const std::vector<std::string>& settings) {
    const HostRun r = runHost(renderArgs({in, out}, concat({"-q"}, settings)));
    EXPECT_EQ(r.status, 0) << r.err;
    return readAudio(out);
}

TEST(Batch, EachFileIsWhatARenderOfItsOwnWrites) {
    TempDir dir;
    fs::create_directories(dir.path / "in");
    fs::create_directories(dir.path / "alone");
    std::vector<std::string> inputs;
    for (const Input& i : kInputs) {
        inputs.push_back(dir / ("in/" + std::string(i.name)));
        writeAudio(inputs.back(), testSignal(i.rate, i.channels, i.seconds), i.format);
    }
    std::map<std::string, Audio> expected;
    int64_t frames = 0;
    for (const Input& i : kInputs) {
        const std::string name = i.name;
        expected[name] = alone(dir / ("in/" + name), dir / ("alone/" + name), kSettings);
        frames += expected[i.name].count();
    }

    const std::vector<std::vector<std::string>> jobs = {{"--jobs", "1"}, {"--jobs", "3"}, {"--jobs", "64"}, {}};
    for (size_t k = 0; k < jobs.size(); ++k) {
        const std::string out = dir / ("out" + std::to_string(k) + "/made/here");  // created
        SCOPED_TRACE(out);
        const HostRun r = runHost(renderArgs(inputs, concat(concat({"--out-dir", out}, jobs[k]), kSettings)));
        ASSERT_EQ(r.status, 0) << r.err;
        for (const Input& i : kInputs) {
            SCOPED_TRACE(i.name);
            const std::string file = out + "/" + i.name;
            EXPECT_EQ(fileFormat(file), i.format);
            const Audio got = readAudio(file);
            EXPECT_EQ(got.rate, i.rate);
            EXPECT_EQ(got.channels, i.channels);
            EXPECT_EQ(got.frames, expected[i.name].frames);
            EXPECT_NE(r.err.find(file + ": " + std::to_string(got.count()) + " frames"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("6 of 6 file(s) rendered into " + out + ": " + std::to_string(frames) + " frames in "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 6);
    }
}

TEST(Batch, AFailureIsNamedAndTheOtherFilesAreRendered) {
    TempDir dir;
    fs::create_directories(dir.path / "out");
    writeAudio(dir / "good1.wav", testSignal(44100, 2, 0.3), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    writeAudio(dir / "good2.wav", testSignal(48000, 1, 0.2), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeBytes(dir / "bad.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    writeBytes(dir / "odd\nname.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    Audio three = testSignal(44100, 1, 0.1);
    three.channels = 3;
    three.frames.resize(three.frames.size() / 3 * 3);
    writeAudio(dir / "three.wav", three, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeBytes(dir / "out/bad.wav", {'o', 'l', 'd'});  // an earlier output stays as it was

    const std::vector<std::string> inputs = {dir / "good1.wav", dir / "bad.wav", dir / "missing.wav",
                                             dir / "good2.wav", dir / "three.wav", dir / "odd\nname.wav"};
    const std::string oddShown = dir / "odd\\nname.wav";  // as a message shows it, on one line
    const HostRun r = runHost(renderArgs(inputs, concat({"--out-dir", dir / "out", "--jobs", "2"}, kSettings)));
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& message :
         {"orvik-host: error: cannot read " + inputs[1], "orvik-host: error: cannot read " + inputs[2],
          "orvik-host: error: " + inputs[4] + " has 3 channels",
          "orvik-host: error: cannot read " + oddShown + ": ", "2 of 6 file(s) rendered into " + dir / "out",
          "orvik-host: error: 4 of 6 file(s) failed: " + inputs[1] + ", " + inputs[2] + ", " + inputs[4] + ", " +
              oddShown + "\n"}) {
        EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("odd\nname"), std::string::npos) << "a name's newline is not printed";

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path / "out")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"bad.wav", "good1.wav", "good2.wav"})) << "no partial files";
    EXPECT_EQ(readBytes(dir / "out/bad.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    for (const char* name : {"good1.wav", "good2.wav"}) {
        EXPECT_EQ(readAudio(dir / ("out/" + std::string(name))).frames,
                  alone(dir / name, dir / ("alone-" + std::string(name)), kSettings).frames)
            << name;
    }
}

// A RIFF WAVE file of a header and 64 bytes of zeros, whatever its format chunk says.
std::vector<uint8_t> waveWithFormat(uint16_t tag, uint16_t channels, uint16_t bits) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    for (uint32_t v : {uint32_t{tag} | uint32_t{channels} << 16, 44100u, 44100u * align, uint32_t{align} | uint32_t{bits} << 16}) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    b.insert(b.end(), {'d', 'a', 't', 'a', 64, 0, 0, 0});
    b.resize(b.size() + 64);
    putLe32(b, 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// libsndfile keeps one error for failed opens in the whole process: files that fail at once
// on many threads must still each be reported with their own reason.
TEST(Batch, FilesFailingAtOnceKeepTheirOwnReasons) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } faults[] = {
        {"text.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', ' ', 'a', 't', ' ', 'a', 'l', 'l'}},
        {"zeros.flac", [] {
             std::vector<uint8_t> b = {'f', 'L', 'a', 'C'};
             b.resize(64);
             return b;
         }()},
        {"float8.wav", waveWithFormat(3, 2, 8)},
        {"unknown-tag.wav", waveWithFormat(0x1234, 2, 16)},
    };
    TempDir dir;
    fs::create_directories(dir.path / "in");
    // Each fault's reason, from a render of it alone.
    std::map<std::string, std::string> reasons;
    std::set<std::string> distinct;
    for (const auto& f : faults) {
        writeBytes(dir / f.name, f.bytes);
        const HostRun r = runHost({"render", dir / f.name, dir / "alone.wav"});
        const std::string prefix = "orvik-host: error: cannot read " + dir / f.name + ": ";
        ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        reasons[f.name] = r.err.substr(prefix.size());
        distinct.insert(reasons[f.name]);
    }
    ASSERT_EQ(distinct.size(), std::size(faults)) << "each fault has a reason of its own";

    std::vector<std::string> inputs;
    std::map<std::string, std::string> expected;  // each input's error line
    for (int copy = 0; copy < 16; ++copy) {
        for (const auto& f : faults) {
            inputs.push_back(dir / ("in/" + std::to_string(copy) + "-" + f.name));
            writeBytes(inputs.back(), f.bytes);
            expected[inputs.back()] = "orvik-host: error: cannot read " + inputs.back() + ": " + reasons[f.name];
        }
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const HostRun r = runHost(renderArgs(inputs, {"--out-dir", dir / "out", "--jobs", "16", "-q"}));
        EXPECT_EQ(r.status, 1);
        for (const auto& [in, line] : expected) EXPECT_NE(r.err.find(line), std::string::npos) << line;
    }
}

// The stand-in aborts when two threads are inside one instance; a slow block makes any
// sharing overlap.
TEST(Batch, EveryFileHasAnInstanceOfItsOwn) {
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".wav"));
        writeAudio(inputs.back(), testSignal(44100, 2, 0.05 * (i + 1)), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }
    const std::string log = dir / "calls.log";
    HostEnv env;
    env.vars = {{"ORVIK_FIXTURE_LOG", log}, {"ORVIK_FIXTURE_SLOW", "2000"}};
    const HostRun r = runHost(renderArgs(inputs, {"--out-dir", dir / "out", "--jobs", "3", "--block", "1024",
                                                  "--plugin", ORVIK_FIXTURE_GAIN, "--set", "Gain=0.25"}),
                              env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream calls(readText(log));
    int opens = 0, closes = 0;
    for (std::string line; std::getline(calls, line);) {
        opens += line == "open";
        closes += line == "close";
    }
    EXPECT_EQ(opens, 6);
    EXPECT_EQ(closes, 6);
    for (const std::string& in : inputs) {
        const Audio a = readAudio(in);
        const Audio o = readAudio(dir / ("out/" + fs::path(in).filename().string()));
        ASSERT_EQ(o.frames.size(), a.frames.size()) << in;
        for (size_t i = 0; i < a.frames.size(); ++i) ASSERT_EQ(o.frames[i], a.frames[i] * 0.5f) << in << " " << i;
    }
}

// Ended by a signal half-way, a batch leaves finished files whole and no partial ones. The
// stand-in's block count starts again whenever it is unloaded, so each long file alone has
// more blocks than the signal waits for.
TEST(Batch, InterruptedBatchLeavesOnlyWholeFiles) {
    TempDir dir;
    std::vector<std::string> inputs;
    std::map<std::string, int64_t> frames;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".wav"));
        writeAudio(inputs.back(), testSignal(44100, 2, i < 2 ? 0.05 : 1.2), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        frames["in" + std::to_string(i) + ".wav"] = readAudio(inputs.back()).count();
    }
    HostEnv env;
    env.vars = {{"ORVIK_FIXTURE_TERMINATE_AT", "150"}};
    const HostRun r = runHost(renderArgs(inputs, {"--out-dir", dir / "out", "--jobs", "2", "--block", "256",
                                                  "--plugin", ORVIK_FIXTURE_GAIN}),
                              env);
    EXPECT_EQ(r.status, -1) << "ended by the signal";
    for (const auto& e : fs::directory_iterator(dir.path / "out")) {
        const std::string name = e.path().filename().string();
        ASSERT_NE(name[0], '.') << "a temporary is left: " << name;
        EXPECT_EQ(readAudio(e.path().string()).count(), frames[name]) << name;
    }
}

// A pipe among the inputs is read once, by its render: nothing reads ahead in it.
TEST(Batch, APipeIsReadOnlyByItsRender) {
    TempDir dir;
    writeAudio(dir / "in.wav", testSignal(44100, 2, 0.3), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    writeAudio(dir / "other.wav", testSignal(48000, 1, 0.2), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string pipe = dir / "piped.wav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<uint8_t> bytes = readBytes(dir / "in.wav");
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        signal(SIGPIPE, SIG_IGN);  // a reader that leaves early is seen as EPIPE
        if (const int fd = open(pipe.c_str(), O_WRONLY); fd >= 0) {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            close(fd);
        }
        // Any later reader sees the end at once instead of waiting for a writer.
        while (!finished) {
            if (const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
            usleep(1000);
        }
    });
    const HostRun r = runHost(renderArgs({dir / "other.wav", pipe}, concat({"--out-dir", dir / "out"}, kSettings)));
    finished = true;
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(dir / "out/piped.wav").frames, alone(dir / "in.wav", dir / "alone.wav", kSettings).frames);
}

struct Refusal {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::function<std::vector<std::string>(const TempDir&)> args;
    const char* message;
};

void write(const TempDir& d, const std::string& name) {
    fs::create_directories((d.path / name).parent_path());
    writeAudio(d / name, testSignal(44100, 2, 0.05), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

const Refusal kRefusals[] = {
    {"two inputs with one name", [](const TempDir& d) { write(d, "a/x.wav"), write(d, "b/x.wav"); },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/x.wav", d / "b/x.wav"}; },
     "/b/x.wav would both be written to "},
    {"one input twice", [](const TempDir& d) { write(d, "a/x.wav"); },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/x.wav", d / "a/x.wav"}; },
     "/out/x.wav; render them into different folders"},
    {"an input inside the output folder", [](const TempDir& d) { write(d, "out/x.wav"), write(d, "a/y.wav"); },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/y.wav", d / "out/x.wav"}; },
     "/out/x.wav is an input; a batch does not replace its inputs"},
    {"an output that links to an input",
     [](const TempDir& d) {
         write(d, "a/x.wav"), write(d, "c/y.wav");
         fs::create_directories(d.path / "out");
         fs::create_symlink(d.path / "a/x.wav", d.path / "out/y.wav");
     },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/x.wav", d / "c/y.wav"}; },
     "/out/y.wav is the input "},
    {"two outputs that are one file",
     [](const TempDir& d) {
         write(d, "c/p.wav"), write(d, "c/q.wav"), write(d, "out/p.wav");
         fs::create_hard_link(d.path / "out/p.wav", d.path / "out/q.wav");
     },
     [](const TempDir& d) { return std::vector<std::string>{d / "c/p.wav", d / "c/q.wav"}; },
     "are the same file; a batch writes each output once"},
    {"an output folder that is a file", [](const TempDir& d) { write(d, "a/x.wav"), write(d, "out"); },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/x.wav"}; }, "/out is not a directory"},
    {"an input without a file name", [](const TempDir& d) { write(d, "a/x.wav"); },
     [](const TempDir& d) { return std::vector<std::string>{d / "a/x.wav", d / "a/.."}; },
     "/a/.. is not a file name"},
};

TEST(Batch, PlansThatWouldLoseDataAreRefusedBeforeAnythingIsWritten) {
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        const auto before = contents(dir.path);
        const HostRun r = runHost(renderArgs(c.args(dir), {"--out-dir", dir / "out"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(contents(dir.path), before);
    }
}

}  // namespace
}  // namespace orvik::hosttest
