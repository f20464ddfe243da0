#include "host_tools.h"

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>

namespace orvik::lv2test {

ToolRun runTool(const std::string& command) {
    const std::string line = command + " 2>&1";
    ToolRun r;
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string pluginLoaderEnv() { return ORVIK_LV2_CHILD_ENV; }

std::string shellWord(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool writeStereo(const std::string& path, const std::vector<float>& frames, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const auto count = static_cast<sf_count_t>(frames.size() / 2);
    const bool ok = sf_writef_float(f, frames.data(), count) == count;
    return sf_close(f) == 0 && ok;
}

std::vector<float> readFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    frames.resize(static_cast<size_t>(got * info.channels));
    return frames;
}

}  // namespace orvik::lv2test
