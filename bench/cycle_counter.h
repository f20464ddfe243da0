// CPU cycles spent in user mode by the calling thread, from the kernel's performance
// counters (perf_event_open). Virtual machines and locked-down kernels often refuse it;
// available() says whether the figures exist.
#pragma once

#include <cstdint>

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvik::bench {

class CycleCounter {
public:
    CycleCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0UL));
        // Some hypervisors accept the counter but never advance it.
        if (fd_ >= 0) {
            const uint64_t a = read();
            volatile double sink = 1.0;
            for (int i = 0; i < 100000; ++i) sink = sink * 1.0000001;
            if (read() == a) close();
        }
    }
    ~CycleCounter() { close(); }
    CycleCounter(const CycleCounter&) = delete;
    CycleCounter& operator=(const CycleCounter&) = delete;

    bool available() const { return fd_ >= 0; }
    uint64_t read() const {
        uint64_t v = 0;
        if (fd_ < 0 || ::read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return 0;
        return v;
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

}  // namespace orvik::bench
