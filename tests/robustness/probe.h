// Sees what the loaded plug-in allocates and frees, and on Windows which imported
// functions it calls, while a test drives it on one thread.
//
// How the plug-in's allocations become visible depends on the build:
// - Linux: the test executable defines malloc, free, calloc, realloc and the aligned forms,
//   forwarding to glibc; symbol interposition makes the dlopen'ed OrvikEQ.so (and the C++
//   runtime's operator new) call them.
// - Linux with ASan or TSan: the sanitizer owns malloc, so its allocation hooks are used.
// - Windows: OrvikEQ.dll links its C++ runtime statically, so no replacement in the test
//   executable reaches it. Instead the DLL's import table is patched after loading: the
//   heap functions it imports from msvcrt.dll are wrapped, and every other import is sent
//   through a counting thunk. The DLL's own operator new calls its imported malloc, so all
//   of its heap traffic passes the wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvik::robust::probe {

// How this build sees allocations; null when it cannot.
const char* method();

// Prepares the loaded plug-in module (Windows: patches its import table). Idempotent.
void attach(void* module);

struct Counts {
    uint64_t allocations = 0;  // malloc, calloc, realloc, aligned and duplicating forms
    uint64_t frees = 0;
    uint64_t systemCalls = 0;   // Windows: calls into kernel32, user32, gdi32 and the like
    uint64_t runtimeCalls = 0;  // Windows: calls into the C runtime other than the heap
    std::string callNames;      // Windows: which imports were called, with counts
};

// Counts what the calling thread does from begin() to end(). With `live`, each block
// allocated during the span is remembered until it is freed.
void begin(bool live = false);
Counts end();

// After end(): the sizes of the blocks allocated during the span and not freed in it.
// `overflow` is set when more were live than the probe can remember.
std::vector<size_t> liveSizes(bool* overflow = nullptr);

}  // namespace orvik::robust::probe
