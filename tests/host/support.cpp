/*
 * Support code for the host's tests: it runs the host program as a child process, prepares and
 * reads back its audio files, and renders through a plug-in directly. runHost sends the child's
 * output into a temporary directory and returns it as text with the exit status, and infoParams
 * can split a parameter table in such text into rows. writeAudio and readPcm use the same
 * left-justified integer scaling, so PCM samples survive a round trip exactly. DirectPlugin loads
 * a library inside the test process and feeds it blocks, giving a render that needs no host
 * program.
 */
#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvik::hosttest {

std::string hostExe() { return ORVIK_HOST_EXE; }
std::string pluginPath() { return ORVIK_PLUGIN_SO; }
std::string presetDir() { return ORVIK_PRESET_DIR; }

// A file that cannot be opened gives an empty string, not an error, so callers can't tell it from
// an empty file.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readBytes(const std::string& path) {
    const std::string s = readText(path);
    return {s.begin(), s.end()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keys are the paths as iterated, so they begin with dir itself. Directories and other entries
// that are not regular files are kept with empty contents, so their presence still shows when two
// results are compared.
std::map<std::string, std::vector<uint8_t>> contents(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::error_code ec;  // a loop of links is no regular file
        files[e.path().string()] = e.is_regular_file(ec) ? readBytes(e.path().string()) : std::vector<uint8_t>{};
    }
    return files;
}

std::vector<InfoParam> infoParams(const std::string& infoOut) {
    std::vector<InfoParam> rows;
    std::istringstream in(infoOut);
    std::string line;
    // The heading: "#", blanks, "Name" (more blanks when there are ten parameters or more).
    auto isHeading = [](const std::string& l) {
        // The first non-blank after "#" must be where "Name" begins. For "#  Name" both searches
        // give 3; a line with another word in between fails.
        return l.rfind("# ", 0) == 0 && l.find_first_not_of(' ', 1) == l.find("Name");
    };
    while (std::getline(in, line) && !isHeading(line)) {
    }
    // The stream is still good only if a heading was found; text without a table gives no rows.
    if (!in) return rows;
    // Each column starts where its heading does; the last heading has a blank in it.
    std::vector<size_t> starts;
    for (const char* heading : {"Name", "Value", "Display", "Label", "Physical values"}) {
        starts.push_back(line.find(heading));
    }
    auto column = [](const std::string& l, size_t from, size_t to) {
        if (from >= l.size()) return std::string();
        std::string c = l.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // For a cell of blanks only, find_last_not_of returns npos, and adding 1 wraps to 0, so
        // the whole cell is erased.
        c.erase(c.find_last_not_of(' ') + 1);
        return c;
    };
    // The table ends at the first empty line or at the end of the text.
    while (std::getline(in, line) && !line.empty()) {
        rows.push_back({column(line, starts[0], starts[1]), column(line, starts[1], starts[2]),
                        column(line, starts[2], starts[3]), column(line, starts[3], starts[4]),
                        column(line, starts[4], std::string::npos)});
    }
    return rows;
}

// Returns the offset of the four-character id itself, not of its data, or npos. The search starts
// at 12, past the RIFF header and its form type, and goes byte by byte without following chunk
// sizes.
size_t chunkAt(const std::vector<uint8_t>& b, const char* id) {
    for (size_t i = 12; i + 4 <= b.size(); ++i) {
        if (std::equal(id, id + 4, b.begin() + static_cast<long>(i))) return i;
    }
    return std::string::npos;
}

// Overwrites four bytes in place, lowest first: 0x01020304 becomes 04 03 02 01. The vector is not
// grown, so at + 4 must not exceed its size.
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

HostEnv withoutNamelessFiles() {
    // The sanitizers' runtimes expect to be loaded first; the preloaded library only forwards.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // runHost drops an inherited variable that is named here, so the present ASAN_OPTIONS must be
    // copied into the new value or the child would lose them.
    return {{{"LD_PRELOAD", ORVIK_NO_TMPFILE},
             {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}},
            {},
            {}};
}

HostRun runHost(const std::vector<std::string>& args, const HostEnv& env) {
    TempDir io;
    // Files rather than pipes: the child can't block on a full pipe while this process waits for
    // it to end.
    const std::string outPath = io / "stdout", errPath = io / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so the output files are opened before the directory changes and a
    // relative temporary path still resolves from this process's directory.
    if (!env.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, env.cwd.c_str());
    std::vector<std::string> argv{hostExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    // These pointers refer into argv's strings, so argv must not change until the spawn is done.
    // The same holds for vars and cenv.
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        const bool replaced = std::any_of(env.vars.begin(), env.vars.end(),
                                          [&v](const auto& kv) { return v.rfind(kv.first + "=", 0) == 0; });
        if (!replaced) vars.push_back(v);
    }
    for (const auto& [k, v] : env.vars) vars.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (auto& v : vars) cenv.push_back(v.data());
    cenv.push_back(nullptr);
    // The child inherits the limits in force when it starts; this process gets its own back.
    std::vector<std::pair<int, rlimit>> saved;
    for (const auto& [resource, soft] : env.limits) {
        rlimit old{};
        getrlimit(resource, &old);
        saved.emplace_back(resource, old);
        rlimit lim = old;
        // Only the soft limit changes, capped at the hard one because setrlimit refuses a higher
        // value. Leaving the hard limit alone is what lets the old soft limit be restored.
        lim.rlim_cur = std::min<rlim_t>(soft, old.rlim_max);
        setrlimit(resource, &lim);
    }
    pid_t pid = 0;
    HostRun r;
    const int spawned = posix_spawn(&pid, hostExe().c_str(), &actions, nullptr, cargs.data(), cenv.data());
    for (const auto& [resource, old] : saved) setrlimit(resource, &old);
    if (spawned == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // An exit with code 3 gives status 3 and signal 0; death by SIGTERM gives status -1 and
        // signal 15.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = readText(outPath);
    r.err = readText(errPath);
    return r;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (fs::path(base != nullptr ? base : "/tmp") / "orvik-host-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern, which then holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Zero means the format is not one of these integer widths; writeAudio then hands over floats.
int bitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

void writeAudio(const std::string& path, const Audio& a, int format) {
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = a.channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    const int bits = bitsOf(format);
    if (bits == 0) {
        sf_writef_float(f, a.frames.data(), a.count());
    } else {
        std::vector<int32_t> ints;
        const double full = std::ldexp(1.0, bits - 1);
        for (float x : a.frames) {
            // At 16 bits full is 32768: 0.5 becomes 16384, while 1.0 would be 32768 and is clamped
            // to 32767.
            const double q = std::clamp(std::nearbyint(x * full), -full, full - 1);
            // libsndfile's int calls span the full 32 bits, so the value is moved to the top:
            // 16384 at 16 bits is shifted left by 16.
            ints.push_back(static_cast<int32_t>(static_cast<int64_t>(q) << (32 - bits)));
        }
        sf_writef_int(f, ints.data(), a.count());
    }
    sf_close(f);
}

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.frames.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, a.frames.data(), info.frames);
    sf_close(f);
    return a;
}

std::vector<int32_t> readPcm(const std::string& path, int bits) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error("cannot read " + path);
    std::vector<int32_t> v(static_cast<size_t>(info.frames * info.channels));
    sf_readf_int(f, v.data(), info.frames);
    sf_close(f);
    // Undoes the left-justification, keeping the sign. bits should be the file's own width, as
    // bitsOf gives it.
    for (int32_t& x : v) x >>= (32 - bits);
    return v;
}

int fileFormat(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return 0;
    sf_close(f);
    return info.format;
}

// A positive toneHz gives the same pure tone in each channel; otherwise a mixture with noise. The
// fixed seed makes repeated calls give the same samples.
Audio testSignal(int rate, int channels, double seconds, double toneHz) {
    Audio a;
    a.rate = rate;
    a.channels = channels;
    const auto n = static_cast<size_t>(seconds * rate);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    const double w = 2.0 * std::numbers::pi / rate;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        for (int c = 0; c < channels; ++c) {
            double v = 0.0;
            if (toneHz > 0.0) {
                v = 0.5 * std::sin(w * toneHz * t);
            } else {
                // The phase offset c makes the channels differ. The amplitudes add up to at most
                // 0.75, which stays below full scale.
                v = 0.3 * std::sin(w * 55.0 * t + c) + 0.2 * std::sin(w * 7200.0 * t) +
                    0.15 * std::sin(w * 12000.0 * t) + noise(gen);
            }
            a.frames.push_back(static_cast<float>(v));
        }
    }
    return a;
}


DirectPlugin::DirectPlugin(const std::string& path) : library_(path) {
    if (!library_.loaded()) throw std::runtime_error(library_.error());
    instance_ = std::make_unique<test::Instance>(library_.entry("VSTPluginMain"));
    if (instance_->closed()) throw std::runtime_error("no instance");
    instance_->open();
}

DirectPlugin::~DirectPlugin() = default;

// Takes one or two channels, and block must be positive or the loop would not advance.
Audio DirectPlugin::render(const Audio& in, int32_t block) {
    instance_->resume(static_cast<float>(in.rate), block);
    Audio out = in;
    const auto n = static_cast<size_t>(in.count());
    std::vector<float> l(n), r(n), ol(n), orr(n);
    for (size_t i = 0; i < n; ++i) {
        l[i] = in.frames[i * in.channels];
        // Mono feeds the same sample to both inputs, as channels - 1 is 0; stereo takes index 2i +
        // 1.
        r[i] = in.frames[i * in.channels + (in.channels - 1)];
    }
    for (size_t at = 0; at < n; at += static_cast<size_t>(block)) {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
        const auto len = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), n - at));
        float* ins[2] = {l.data() + at, r.data() + at};
        float* outs[2] = {ol.data() + at, orr.data() + at};
        instance_->process(ins, outs, len);
    }
    instance_->suspend();
    for (size_t i = 0; i < n; ++i) {
        // For mono only the left output is kept.
        out.frames[i * in.channels] = ol[i];
        if (in.channels == 2) out.frames[i * 2 + 1] = orr[i];
    }
    return out;
}

}  // namespace orvik::hosttest
