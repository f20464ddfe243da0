// Where renders go: only regular files are replaced, an unfinished output never shows up under
// any name, and a failed write is reported and leaves everything as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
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

// A signal at the 40th block: OUT keeps its old contents and nothing else is left, whatever the
// signal, including SIGKILL where the unfinished output has no name.
TEST(Output, ASignalMidRenderLeavesNothingBehind) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGKILL, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
    for (const Storage& storage : storages()) {
        for (int sig : signals) {
            // Nothing can remove a name when SIGKILL ends the program.
            if (sig == SIGKILL && !storage.env.vars.empty()) continue;
            SCOPED_TRACE(std::string(storage.name) + ", " + strsignal(sig));
            TempDir dir;
            const std::string in = dir / "in.wav", out = dir / "out.wav";
            writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
            writeBytes(out, kOld);
            HostEnv env = storage.env;
            env.vars.push_back({"ORVIK_FIXTURE_TERMINATE_AT", "40"});
            env.vars.push_back({"ORVIK_FIXTURE_SIGNAL", std::to_string(sig)});
            env.limits.push_back({RLIMIT_CORE, 0});
            const HostRun r = runHost({"render", in, out, "--plugin", ORVIK_FIXTURE_GAIN}, env);
            EXPECT_EQ(r.signal, sig) << "ended by the signal: " << r.err;
            EXPECT_EQ(readBytes(out), kOld);
            EXPECT_EQ(names(dir.path), (std::set<std::string>{"in.wav", "out.wav"}));
        }
    }
}

// Past the file-size limit (ulimit -f) the render fails with a message instead of dying.
TEST(Output, TheFileSizeLimitIsAWriteError) {
    for (const Storage& storage : storages()) {
        SCOPED_TRACE(storage.name);
        TempDir dir;
        const std::string in = dir / "in.wav", out = dir / "out.wav";
        writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writeBytes(out, kOld);
        HostEnv env = storage.env;
        env.limits.push_back({RLIMIT_FSIZE, 64 * 1024});
        const HostRun r = runHost({"render", in, out, "--format", "float"}, env);
        EXPECT_EQ(r.status, 1) << "signal " << r.signal;
        EXPECT_NE(r.err.find("cannot write " + out + ": File too large"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(readBytes(out), kOld);
        EXPECT_EQ(names(dir.path), (std::set<std::string>{"in.wav", "out.wav"}));
    }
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
        const char* options;
        const char* reason;
    };
    const Case cases[] = {{"full", "size=256k", "No space left on device"},
                          {"read-only", "size=256k", "Read-only file system"}};
    for (const Case& c : cases) {
        for (const Storage& storage : storages()) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage.name);
            TempDir dir;
            const std::string in = dir / "in.wav";
            writeAudio(in, testSignal(44100, 2, 1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            const fs::path mnt = dir.path / "mnt";
            fs::create_directory(mnt);
            if (mount("orvik-test", mnt.c_str(), "tmpfs", 0, c.options) != 0) {
                GTEST_SKIP() << "cannot mount a private tmpfs here: " << std::strerror(errno);
            }
            const std::string out = (mnt / "out.wav").string();
            writeBytes(out, kOld);
            const bool readOnly = std::string(c.name) == "read-only";
            if (readOnly) mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, c.options);
            const HostRun r = runHost({"render", in, out, "--format", "float"}, storage.env);
            const auto left = names(mnt);
            const auto kept = readBytes(out);
            umount2(mnt.c_str(), MNT_DETACH);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("cannot write " + out + ": " + c.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_EQ(kept, kOld);
            EXPECT_EQ(left, (std::set<std::string>{"out.wav"}));
        }
    }
}

}  // namespace
}  // namespace orvik::hosttest
