// Accounts for the window-system objects a loaded plug-in makes, by redirecting the
// gdi32 and user32 entries of its import table to counting wrappers.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvik::test {

struct Ledger {
    std::mutex lock;
    // Pens, brushes, bitmaps, fonts and device contexts made and not yet deleted.
    std::map<HGDIOBJ, std::string> live;
    // The thread that made each of them: a paint answers for its own thread's objects.
    std::map<HGDIOBJ, DWORD> madeOn;
    // What is selected, by object type, in each device context the plug-in made.
    std::map<HDC, std::map<DWORD, HGDIOBJ>> selected;
    // Faults by description, with how often each occurred.
    std::map<std::string, int> faults;
    int classRegistrations = 0;
    int classUnregistrations = 0;
    // While set, the plug-in's preset list cannot be created.
    std::atomic<bool> failLists{false};
    int paintsEnded = 0;
    int halftoneStretches = 0;
    int windowsCreated = 0;
    int windowsDestroyed = 0;
    int captures = 0;
    int captureReleases = 0;

    // Objects other than fonts that are still alive.
    size_t liveDrawingObjects();
    void fault(const std::string& what) { ++faults[what]; }  // with `lock` held
    std::vector<std::string> takeFaults();
};

Ledger& ledger();

// Redirects the plug-in's imports; false names the first entry that was not found.
bool installHooks(HMODULE plugin, std::string& missing);

}  // namespace orvik::test
