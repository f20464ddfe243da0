// An X server of the test's own (Xvfb on a display it picks itself), which the test may kill.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvik::x11test {

class PrivateServer {
public:
    // `screen` as Xvfb takes it: width x height x depth.
    explicit PrivateServer(const char* screen = "1024x768x24");
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Empty when the server runs; else why it does not.
    const std::string& unavailable() const { return unavailable_; }
    // The display name, such as ":7".
    const std::string& name() const { return name_; }
    // Ends the server at once (SIGKILL) and waits until it is gone.
    void kill();
    // The server's peak resident memory, in KiB (0 when it cannot be read).
    size_t peakKiB() const;

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string unavailable_;
};

// This process's peak resident memory, in KiB.
size_t ownPeakKiB();

}  // namespace orvik::x11test
