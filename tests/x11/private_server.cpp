#include "private_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvik::x11test {

namespace {

size_t peakOf(const std::string& statusPath) {
    std::ifstream in(statusPath);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

PrivateServer::PrivateServer(const char* screen) {
    int ready[2];
    if (pipe(ready) != 0) {
        unavailable_ = "no pipe";
        return;
    }
    pid_ = fork();
    if (pid_ < 0) {
        close(ready[0]);
        close(ready[1]);
        unavailable_ = "cannot fork";
        return;
    }
    if (pid_ == 0) {
        // The server writes the display number it took to this pipe once it accepts clients.
        close(ready[0]);
        // Gone with the test however it ends, and holding none of its output open: a runner
        // waits for the output's end.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const std::string fd = std::to_string(ready[1]);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c = 0;
    ssize_t n = 0;
    while ((n = read(ready[0], &c, 1)) == 1 || (n < 0 && errno == EINTR))
        if (n == 1) {
            if (c == '\n') break;
            number += c;
        }
    close(ready[0]);
    if (number.empty()) {
        kill();
        unavailable_ = "Xvfb did not start (is it installed?)";
        return;
    }
    name_ = ":" + number;
}

PrivateServer::~PrivateServer() { kill(); }

void PrivateServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A killed server leaves its lock and socket behind.
    if (!name_.empty()) {
        unlink(("/tmp/.X" + name_.substr(1) + "-lock").c_str());
        unlink(("/tmp/.X11-unix/X" + name_.substr(1)).c_str());
    }
}

size_t PrivateServer::peakKiB() const {
    return pid_ > 0 ? peakOf("/proc/" + std::to_string(pid_) + "/status") : 0;
}

size_t ownPeakKiB() { return peakOf("/proc/self/status"); }

}  // namespace orvik::x11test
