// Helpers for the host's tests: running orvik-host, audio files, and a plug-in driven here,
// in process, through its entry point.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "plugin_library.h"
#include "signals.h"
#include "vst2_abi.h"

namespace orvik::hosttest {

namespace fs = std::filesystem;

struct HostRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out, err;
};
// What a run of orvik-host gets beyond this process's environment.
struct HostEnv {
    std::vector<std::pair<std::string, std::string>> vars;  // set or replaced
    std::vector<std::pair<int, uint64_t>> limits;           // resource, soft limit
    std::string cwd;                                        // empty: this process's
};
// Runs dist/orvik-host with `args`; the environment is this process's and `env`'s.
HostRun runHost(const std::vector<std::string>& args, const HostEnv& env = {});
// The environment of a run on a file system that refuses nameless (O_TMPFILE) files.
HostEnv withoutNamelessFiles();

std::string hostExe();
std::string pluginPath();  // the built OrvikEQ.so
std::string presetDir();

// A fresh directory, removed with its contents at destruction.
struct TempDir {
    TempDir();
    ~TempDir();
    fs::path path;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct Audio {
    int rate = 44100;
    int channels = 2;
    std::vector<float> frames;  // interleaved
    int64_t count() const { return static_cast<int64_t>(frames.size()) / channels; }
};

// Writes `a` as `format`; integer formats get the samples rounded to the format's grid first,
// so that the file holds exactly `a` when read back as float.
void writeAudio(const std::string& path, const Audio& a, int format);
Audio readAudio(const std::string& path);
// Integer samples of a PCM file, right-aligned (a 16-bit file gives -32768..32767).
std::vector<int32_t> readPcm(const std::string& path, int bits);
int fileFormat(const std::string& path);
// Bits of a 16-, 24- or 32-bit PCM format; 0 for the others.
int bitsOf(int format);

// A test signal: tones (one at 7.2 kHz) and noise, below full scale.
Audio testSignal(int rate, int channels, double seconds, double toneHz = 0.0);
using test::rms;

// A row of the parameter table that `orvik-host info` prints.
struct InfoParam {
    std::string name, value, display, label, forms;
};
// The table's rows, read by the columns of its heading; empty when there is none.
std::vector<InfoParam> infoParams(const std::string& infoOut);

std::string readText(const std::string& path);
// Every file and folder under `dir` with its bytes (folders with none), to show that nothing changed.
std::map<std::string, std::vector<uint8_t>> contents(const fs::path& dir);
std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Where the chunk `id` (four characters) starts in a RIFF or AIFF image, or npos.
size_t chunkAt(const std::vector<uint8_t>& bytes, const char* id);
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v);

// A plug-in loaded and driven here, as a host does, for comparisons with orvik-host.
class DirectPlugin {
public:
    explicit DirectPlugin(const std::string& path);
    ~DirectPlugin();
    vst2::AEffect* effect() const { return instance_->effect(); }
    void setParam(int32_t index, float value) { instance_->set(index, value); }
    // Sets the rate and block size, resumes, and processes `in` (mono fed to both inputs)
    // in blocks of `block` frames; returns the output channels of the input's width.
    Audio render(const Audio& in, int32_t block);

private:
    loader::PluginLibrary library_;
    std::unique_ptr<test::Instance> instance_;  // closed before the library goes
};

}  // namespace orvik::hosttest
