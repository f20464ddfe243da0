/*
 * Answers the plug-in's calls to its host from one process-wide state and lists them, with the
 * calling thread, for tests to read back. The mutex guards the list and the automation action,
 * while the answers and the recording switch are atomics that the callback reads without it.
 * calls() copies the list and leaves it whole; takeReports() removes what it returns.
 */
#include "recording_host.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvik::test {

namespace {
struct State {
    std::mutex lock;
    std::vector<HostCall> calls;
    std::function<void(vst2::AEffect*)> onAutomate;
    std::atomic<intptr_t> version{2400};
    std::atomic<intptr_t> sampleRate{44100};
    std::atomic<intptr_t> blockSize{512};
    std::atomic<bool> record{true};
};
// Never destroyed: plug-in threads may still report while the process exits.
State& state() {
    static State* const s = new State;
    return *s;
}
}  // namespace

uint64_t currentThread() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<uint64_t>(gettid());
#endif
}

intptr_t RecordingHost::callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    State& s = state();
    // A copy of the action runs after the lock is released, so it may itself call takeReports() or
    // cause another callback; under the non-recursive mutex that would deadlock. With recording
    // off the copy stays empty and no action runs.
    std::function<void(vst2::AEffect*)> action;
    if (s.record.load()) {
        std::lock_guard<std::mutex> g(s.lock);
        s.calls.push_back({effect, opcode, index, value, ptr, opt, currentThread()});
        if (opcode == vst2::audioMasterAutomate) action = s.onAutomate;
    }
    switch (opcode) {
    case vst2::audioMasterVersion:
        return s.version.load();
    case vst2::audioMasterGetSampleRate:
        return s.sampleRate.load();
    case vst2::audioMasterGetBlockSize:
        return s.blockSize.load();
    case vst2::audioMasterAutomate:
        if (action) action(effect);
        return 0;
    default:
        return 0;
    }
}

void RecordingHost::reset(intptr_t version) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.calls.clear();
    s.onAutomate = nullptr;
    s.version = version;
    s.sampleRate = 44100;
    s.blockSize = 512;
    s.record = true;
}

std::vector<HostCall> RecordingHost::calls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.calls;
}

// Copying and removing happen under one lock, so a report from another thread is either returned
// now or kept for the next call. From automate 3, a version query and automate 5, it returns 3 and
// 5 in order and leaves the query listed.
std::vector<Report> RecordingHost::takeReports() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<Report> r;
    for (const HostCall& c : s.calls)
        if (c.opcode == vst2::audioMasterAutomate) r.push_back({c.index, c.opt, c.thread});
    std::erase_if(s.calls, [](const HostCall& c) { return c.opcode == vst2::audioMasterAutomate; });
    return r;
}

size_t RecordingHost::reportCount() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return static_cast<size_t>(std::count_if(s.calls.begin(), s.calls.end(),
                                             [](const HostCall& c) { return c.opcode == vst2::audioMasterAutomate; }));
}

void RecordingHost::setSampleRate(intptr_t hz) { state().sampleRate = hz; }
void RecordingHost::setBlockSize(intptr_t frames) { state().blockSize = frames; }

// Switching off keeps what is already listed, and queries are still answered.
void RecordingHost::record(bool on) { state().record = on; }

void RecordingHost::onAutomate(std::function<void(vst2::AEffect*)> action) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.onAutomate = std::move(action);
}

}  // namespace orvik::test
