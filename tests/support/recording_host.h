// The host callback every suite hands to the plug-in: it records each call, exactly as the
// plug-in made it, from any thread, and answers as a simple host: version 2400, its sample
// rate and block size, nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vst2_abi.h"

namespace orvik::test {

// One call of the host callback.
struct HostCall {
    vst2::AEffect* effect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
    uint64_t thread;  // the calling thread's system id (see currentThread)
};

// One automation report: the parameter and the value the plug-in reported.
struct Report {
    int32_t index;
    float value;
    uint64_t thread = 0;
    // The thread is not compared: most tests only ask what was reported.
    friend bool operator==(const Report& a, const Report& b) { return a.index == b.index && a.value == b.value; }
};

// The system's id of the calling thread (GetCurrentThreadId on Windows, gettid on Linux).
uint64_t currentThread();

// Process-wide, as the callback carries no host pointer of its own.
struct RecordingHost {
    static intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);
    // Forgets every recorded call and restores the answers: version `version`, 44100 Hz, 512 frames,
    // no action on automation.
    static void reset(intptr_t version = 2400);
    static std::vector<HostCall> calls();
    // The automation reports recorded so far, removed from the record.
    static std::vector<Report> takeReports();
    static size_t reportCount();
    static void setSampleRate(intptr_t hz);
    static void setBlockSize(intptr_t frames);
    // Called after an automation report is recorded, on the reporting thread, outside any lock:
    // for tests of a host that reacts to a report (closing the editor, say).
    static void onAutomate(std::function<void(vst2::AEffect*)> action);
    // Off: calls are only answered (not recorded, no action taken), so the callback allocates
    // nothing, for tests that count every allocation of the process. On after reset.
    static void record(bool on);
};

}  // namespace orvik::test
