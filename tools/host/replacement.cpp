// The replacement of an output file: written under no name (or a temporary one) in OUT's folder
// and renamed onto OUT only when complete, and the cleanup of unfinished names when a signal
// ends the program.
#include "replacement.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "plugin.h"

namespace orvik::host {
namespace {

// Names of unfinished outputs, removed if a signal ends the program: the named temporaries
// used where the file system refuses nameless files, and the moment between giving a finished
// file its temporary name and renaming it onto OUT. Slots are claimed by any thread.
constexpr int kPendingSlots = 64;
constexpr size_t kPathMax = 4096;
struct PendingName {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a name to remove
    char path[kPathMax];
};
PendingName g_pending[kPendingSlots];

// Signals whose default action ends the program, other than SIGKILL and SIGSTOP.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGTRAP, SIGSYS};

void removePendingNames(int sig) {
    for (PendingName& p : g_pending) {
        if (p.state.load(std::memory_order_acquire) == 2) unlink(p.path);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kFatalSignals) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // as nohup asked
            struct sigaction sa {};
            sa.sa_handler = removePendingNames;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        }
        // Past the file-size limit a write fails with EFBIG and is reported like any other.
        signal(SIGXFSZ, SIG_IGN);
    });
}

int claimPending(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!g_pending[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
        std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
        g_pending[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void releasePending(int& slot) {
    if (slot >= 0) g_pending[slot].state.store(0, std::memory_order_release);
    slot = -1;
}

// A temporary name in `dir` whose length does not depend on OUT's.
std::string temporaryName(const std::string& dir) {
    static std::atomic<unsigned> counter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rd;
    uint64_t v = (uint64_t{rd()} << 32) ^ rd() ^ (static_cast<uint64_t>(getpid()) << 20) ^ counter++;
    std::string name = ".orvik-";
    for (int i = 0; i < 8; ++i, v /= 36) name += kDigits[v % 36];
    return dir + "/" + name;
}

// Read once: reading it means setting it, which must not race with files made on other threads.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The file a rename must replace: OUT, or what its chain of symbolic links ends at (which
// may not exist yet).
std::string replacedPath(const std::string& target) {
    std::filesystem::path p = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) break;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : shown_(target) {
    if (target.empty()) throw HostError("cannot write a file with an empty name");
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    // ENOENT is a new file; anything else (a loop of links, a file used as a folder) is an error.
    if (!exists && errno != ENOENT) throw HostError("cannot write " + target + ": " + std::strerror(errno));
    // Only a regular file is replaced: a device, FIFO or socket (or a link to one) stays.
    if (exists && !S_ISREG(st.st_mode)) {
        throw HostError("cannot write " + target + ": it is " + fileKind(st.st_mode) +
                        (S_ISDIR(st.st_mode) ? "" : "; only regular files are written"));
    }
    target_ = replacedPath(target);
    const std::filesystem::path final = target_;
    dir_ = final.has_parent_path() ? final.parent_path().string() : std::string(".");
    if (dir_.empty()) dir_ = "/";
    // The new file takes the old one's permissions, or the usual ones for a new file.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~processUmask();
    }
    installSignalHandlers();
    // A nameless file: nothing of it is left, whatever ends the program, until commit() links
    // it in through /proc.
    const bool canLink = access("/proc/self/fd", X_OK) == 0;
    fd_ = canLink ? open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (!canLink) errno = EOPNOTSUPP;
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // The file system refuses nameless files: a named temporary, removed on a signal.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = temporaryName(dir_);
            fd_ = open(temp_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ >= 0) slot_ = claimPending(temp_);
    }
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        throw HostError("cannot write " + target + ": " + std::strerror(err));
    }
    fchmod(fd_, mode);
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
    releasePending(slot_);
}

void ReplacementFile::commit() {
    if (fsync(fd_) != 0) throw HostError("cannot write " + shown_ + ": " + std::strerror(errno));
    if (temp_.empty()) {
        // Give the finished file a name beside OUT, then rename it over OUT.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(dir_);
            slot_ = claimPending(name);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
                temp_ = std::move(name);
                break;
            }
            const int err = errno;
            releasePending(slot_);
            if (err != EEXIST) throw HostError("cannot write " + shown_ + ": " + std::strerror(err));
        }
        if (temp_.empty()) throw HostError("cannot write " + shown_ + ": no free temporary name");
    }
    if (::close(fd_) != 0) {
        fd_ = -1;
        throw HostError("cannot write " + shown_ + ": " + std::strerror(errno));
    }
    fd_ = -1;
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        throw HostError("cannot replace " + shown_ + ": " + std::strerror(errno));
    }
    committed_ = true;
    releasePending(slot_);
}

void ReplacementFile::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw HostError("cannot write " + shown_ + ": " + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const auto ca = std::filesystem::weakly_canonical(replacedPath(a), ec);
    if (ec) return false;
    const auto cb = std::filesystem::weakly_canonical(replacedPath(b), ec);
    return !ec && ca == cb;
}

}  // namespace orvik::host
