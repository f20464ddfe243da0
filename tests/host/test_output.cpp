// Where renders go: only regular files are replaced, an unfinished output never shows up under
// any name, and a failed write is reported and leaves everything as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "support.h"

namespace orvik::hosttest {
namespace {

std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
    return n;
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};

// The two ways an unfinished output is kept: nameless, or under a temporary name where the
// file system refuses nameless files.
struct Storage {
    const char* name;
    HostEnv env;
};
std::vector<Storage> storages() { return {{"nameless", {}}, {"named temporary", withoutNamelessFiles()}}; }

mode_t kindOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(Output, OnlyRegularFilesAreReplaced) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& node)> make;  // false: cannot be made here
        const char* kind;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& n) { return mkfifo(n.c_str(), 0644) == 0; }, "a FIFO"},
        {"device node", [](const std::string& n) { return mknod(n.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
         "a character device"},
        {"symlink to a device node",
         [](const std::string& n) {
             const std::string dev = n + ".dev";
             return mknod(dev.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0 && symlink(dev.c_str(), n.c_str()) == 0;
         },
         "a character device"},
        {"symlink to a FIFO",
         [](const std::string& n) {
             const std::string fifo = n + ".fifo";
             return mkfifo(fifo.c_str(), 0644) == 0 && symlink(fifo.c_str(), n.c_str()) == 0;
         },
         "a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "in.wav", node = dir / "node.wav";
        writeAudio(in, testSignal(44100, 2, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        if (!c.make(node)) {
            std::printf("skipped %s: cannot be made here (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        const auto before = names(dir.path);
        const mode_t linkKind = kindOf(node);
        const mode_t targetKind = kindOf(fs::canonical(node).string());
        const HostRun r = runHost({"render", in, node});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + node + ": it is " + c.kind), std::string::npos) << r.err;
        EXPECT_EQ(kindOf(node), linkKind);
        EXPECT_EQ(kindOf(fs::canonical(node).string()), targetKind);
        EXPECT_EQ(names(dir.path), before);
    }
}

// A signal at the 40th block: an existing OUT keeps its old contents, a new one does not appear,
// and nothing else is left, whatever the signal, including SIGKILL where the unfinished output
// has no name.
TEST(Output, ASignalMidRenderLeavesNothingBehind) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGKILL, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
    for (const Storage& storage : storages()) {
        for (int sig : signals) {
            for (bool outExists : {true, false}) {
                // Nothing can remove a name when SIGKILL ends the program: the named temporary
                // stays (which shows that these runs use it), under a name of its own length.
                const bool named = !storage.env.vars.empty();
                const bool leftOver = named && sig == SIGKILL;
                SCOPED_TRACE(std::string(storage.name) + ", " + strsignal(sig) + (outExists ? ", OUT exists" : ""));
                TempDir dir;
                const std::string in = dir / "in.wav", out = dir / "out.wav";
                writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
                if (outExists) writeBytes(out, kOld);
                HostEnv env = storage.env;
                env.vars.push_back({"ORVIK_FIXTURE_TERMINATE_AT", "40"});
                env.vars.push_back({"ORVIK_FIXTURE_SIGNAL", std::to_string(sig)});
                env.limits.push_back({RLIMIT_CORE, 0});
                const HostRun r = runHost({"render", in, out, "--plugin", ORVIK_FIXTURE_GAIN}, env);
                EXPECT_EQ(r.signal, sig) << "ended by the signal: " << r.err;
                if (outExists) {
                    EXPECT_EQ(readBytes(out), kOld);
                }
                std::set<std::string> left = names(dir.path);
                if (leftOver) {
                    const auto temp = std::find_if(left.begin(), left.end(),
                                                   [](const std::string& n) { return n.rfind(".orvik-", 0) == 0; });
                    ASSERT_NE(temp, left.end());
                    EXPECT_EQ(temp->size(), 15u) << *temp;
                    left.erase(temp);
                }
                EXPECT_EQ(left, outExists ? (std::set<std::string>{"in.wav", "out.wav"})
                                          : (std::set<std::string>{"in.wav"}));
            }
        }
    }
}

// The outputs a failed write is tried with: float goes through libsndfile's own writes, 24-bit
// PCM is packed by the host and written raw, and Vorbis has an encoder that reports a failed
// write as an internal error. `room` is the bytes each is given: the Vorbis file is smaller.
struct Written {
    const char* out;
    std::vector<std::string> format;
    int room;
    bool leaks = false;  // libsndfile's Vorbis writer leaks its Ogg stream when a write fails
};

// The environment of a run whose library leaks when it fails (a plain sf_open, sf_writef_float
// and sf_close of a Vorbis file past ulimit -f shows the same), for the sanitizer builds.
HostEnv withLibraryLeak(HostEnv env) {
    const auto named = [](const auto& kv) { return kv.first == "ASAN_OPTIONS"; };
    const char* inherited = std::getenv("ASAN_OPTIONS");
    if (std::none_of(env.vars.begin(), env.vars.end(), named)) {
        env.vars.push_back({"ASAN_OPTIONS", inherited != nullptr ? inherited : ""});
    }
    for (auto& [name, value] : env.vars) {
        if (name == "ASAN_OPTIONS") value += ":detect_leaks=0";
    }
    return env;
}
const Written kWritten[] = {
    {"out.wav", {"--format", "float"}, 64 * 1024},
    {"out.wav", {"--format", "pcm24"}, 64 * 1024},
    {"out.ogg", {}, 2 * 1024, true},
};

// Past the file-size limit (ulimit -f) the render fails with a message instead of dying.
TEST(Output, TheFileSizeLimitIsAWriteError) {
    for (const Written& w : kWritten) {
        for (const Storage& storage : storages()) {
            SCOPED_TRACE(std::string(w.out) + " " + (w.format.empty() ? "" : w.format[1]) + ", " + storage.name);
            TempDir dir;
            const std::string in = dir / "in.wav", out = dir / w.out;
            writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            writeBytes(out, kOld);
            HostEnv env = w.leaks ? withLibraryLeak(storage.env) : storage.env;
            env.limits.push_back({RLIMIT_FSIZE, static_cast<uint64_t>(w.room)});
            std::vector<std::string> args{"render", in, out};
            args.insert(args.end(), w.format.begin(), w.format.end());
            const HostRun r = runHost(args, env);
            EXPECT_EQ(r.status, 1) << "signal " << r.signal;
            EXPECT_NE(r.err.find("cannot write " + out + ": File too large"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_EQ(readBytes(out), kOld);
            EXPECT_EQ(names(dir.path), (std::set<std::string>{"in.wav", w.out}));
        }
    }
}

// A replaced OUT keeps its permissions; a new one gets what the umask leaves of rw-rw-rw-.
TEST(Output, PermissionsAreKeptOrFollowTheUmask) {
    const mode_t oldMask = umask(027);
    for (const Storage& storage : storages()) {
        for (int mode : {0600, 0640, 0755, -1}) {
            SCOPED_TRACE(std::string(storage.name) + ", " + std::to_string(mode));
            TempDir dir;
            const std::string in = dir / "in.wav", out = dir / "out.wav";
            writeAudio(in, testSignal(44100, 1, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            if (mode >= 0) {
                writeBytes(out, kOld);
                chmod(out.c_str(), static_cast<mode_t>(mode));
            }
            ASSERT_EQ(runHost({"render", in, out, "-q"}, storage.env).status, 0);
            struct stat st {};
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode >= 0 ? static_cast<mode_t>(mode) : 0640u);
        }
    }
    umask(oldMask);
}

// Any legal name works: the temporary's name does not grow with OUT's.
TEST(Output, TheLongestFileNamesWork) {
    for (const Storage& storage : storages()) {
        for (size_t length : {size_t{242}, size_t{255}}) {
            SCOPED_TRACE(std::string(storage.name) + ", " + std::to_string(length));
            TempDir dir;
            const std::string in = dir / "in.wav";
            const std::string out = dir / (std::string(length - 4, 'n') + ".wav");
            writeAudio(in, testSignal(44100, 1, 0.1), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            for (int pass = 0; pass < 2; ++pass) {  // created, then replaced
                const HostRun r = runHost({"render", in, out, "-q"}, storage.env);
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(readAudio(out).count(), readAudio(in).count());
                EXPECT_EQ(names(dir.path).size(), 2u);
            }
        }
    }
}

// IN and OUT the same file under two names: the render replaces what OUT names with the result.
TEST(Output, InputAndOutputMayBeOneFileUnderTwoNames) {
    struct Case {
        const char* name;
        int (*link)(const char* target, const char* name);
        bool inReplaced;  // a symbolic link leads to IN; a hard link is a name of its own
    };
    const Case cases[] = {{"symbolic link", ::symlink, true}, {"hard link", ::link, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir / "in.wav", alias = dir / "alias.wav", expected = dir / "expected.wav";
        writeAudio(in, testSignal(48000, 2, 0.3), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const Audio original = readAudio(in);
        ASSERT_EQ(c.link(in.c_str(), alias.c_str()), 0);
        ASSERT_EQ(runHost({"render", in, expected, "--preset", "Radio"}).status, 0);
        const HostRun r = runHost({"render", in, alias, "--preset", "Radio"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readAudio(alias).frames, readAudio(expected).frames);
        EXPECT_EQ(readAudio(in).frames, c.inReplaced ? readAudio(expected).frames : original.frames);
        EXPECT_EQ(kindOf(alias), c.inReplaced ? S_IFLNK : S_IFREG);
        EXPECT_EQ(names(dir.path).size(), 3u) << "no temporary left";
    }
}

// A full disk and a read-only one, as small private mounts: the render fails naming OUT and
// the reason, and leaves the folder as it was.
TEST(Output, AFullOrReadOnlyFileSystemFailsCleanly) {
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {{"full", "No space left on device"}, {"read-only", "Read-only file system"}};
    for (const Case& c : cases) {
        for (const Written& w : kWritten) {
            const std::string options = "size=" + std::to_string(w.room * 4);
            for (const Storage& storage : storages()) {
                SCOPED_TRACE(std::string(c.name) + ", " + w.out + " " + (w.format.empty() ? "" : w.format[1]) + ", " +
                             storage.name);
                TempDir dir;
                const std::string in = dir / "in.wav";
                writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
                const fs::path mnt = dir.path / "mnt";
                fs::create_directory(mnt);
                if (mount("orvik-test", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                    GTEST_SKIP() << "cannot mount a private tmpfs here: " << std::strerror(errno);
                }
                const std::string out = (mnt / w.out).string();
                writeBytes(out, kOld);
                const bool readOnly = std::string(c.name) == "read-only";
                if (readOnly) mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str());
                std::vector<std::string> args{"render", in, out};
                args.insert(args.end(), w.format.begin(), w.format.end());
                const HostRun r = runHost(args, w.leaks ? withLibraryLeak(storage.env) : storage.env);
                const auto left = names(mnt);
                const auto kept = readBytes(out);
                umount2(mnt.c_str(), MNT_DETACH);
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find("cannot write " + out + ": " + c.reason), std::string::npos) << r.err;
                EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
                EXPECT_EQ(kept, kOld);
                EXPECT_EQ(left, (std::set<std::string>{w.out}));
            }
        }
    }
}

// A 16-bit stereo WAV of `frames` frames that takes no room: its samples are a hole in the file,
// but for a short burst at the very end.
void writeSparseWav(const std::string& path, uint32_t frames) {
    const uint32_t data = frames * 4;
    std::vector<uint8_t> h;
    auto tag = [&h](const char* t) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(t[i]));
    };
    auto le = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    le(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(44100, 4);
    le(44100 * 4, 4);
    le(4, 2);
    le(16, 2);
    tag("data");
    le(data, 4);
    writeBytes(path, h);
    fs::resize_file(path, h.size() + data);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(h.size() + data - 4000));
    const std::vector<char> burst(4000, 0x40);
    f.write(burst.data(), static_cast<std::streamsize>(burst.size()));
}

// Three hours of 16-bit stereo at 44.1 kHz, written as float: 4 GiB of samples, past what the
// size fields of WAV, AIFF and AU can count.
constexpr uint32_t kThreeHours = 536875008;

// A WAV that large becomes RF64 and reads back whole, even when it replaces its own input.
TEST(Output, PastFourGiBAWavBecomesRF64) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a billion samples take minutes in a sanitizer build; the native suite renders them";
#endif
    TempDir dir;
    struct statvfs vfs {};
    const double free = statvfs(dir.path.c_str(), &vfs) == 0 ? static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) : 0.0;
    if (free < 6e9) GTEST_SKIP() << "needs 6 GB free in " << dir.path << " for a 4 GiB output; has " << free / 1e9;
    const std::string big = dir / "big.wav";
    writeSparseWav(big, kThreeHours);
    // The stand-in plug-in passes the samples through (gain 0.5, doubled): the host's writing is
    // what is tested, at the least cost per sample.
    const HostRun r = runHost({"render", big, big, "--format", "float", "--block", "8192", "-q", "--plugin",
                               ORVIK_FIXTURE_GAIN, "--set", "Gain=0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("written as RF64"), std::string::npos) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(big.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, kThreeHours);
    // The burst at the end comes through where it was.
    std::vector<float> tail(2 * 2000);
    sf_seek(f, info.frames - 2000, SEEK_SET);
    EXPECT_EQ(sf_readf_float(f, tail.data(), 2000), 2000);
    sf_close(f);
    for (size_t i = 2000; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0x4040 / 32768.0f) << i;
    EXPECT_EQ(rms(tail.data(), 1000), 0.0) << "silence before the burst";
    EXPECT_EQ(names(dir.path), (std::set<std::string>{"big.wav"}));
}

// The containers without a large form refuse at once, before any work, naming the ones that
// have one.
TEST(Output, ContainersLimitedToFourGiBRefuseLargerRenders) {
    TempDir dir;
    const std::string big = dir / "big.wav";
    writeSparseWav(big, kThreeHours);
    for (const char* name : {"out.aiff", "out.au"}) {
        SCOPED_TRACE(name);
        const HostRun r = runHost({"render", big, dir / name, "--format", "float"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write " + dir / name + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("holds at most 4 GiB of audio and this render makes 4.0 GiB; write .w64, .rf64 or .caf"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(names(dir.path), (std::set<std::string>{"big.wav"}));
    }
}

}  // namespace
}  // namespace orvik::hosttest
