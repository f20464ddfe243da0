// The probe's Windows layer: wraps the plug-in DLL's heap imports and counts its other
// imported calls through small generated thunks.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "iat.h"
#include "probe.h"
#include "probe_state.h"

namespace orvik::robust::probe {

namespace st = state;

// This is the same id the thunks read from the TEB, so one value serves both the heap wrappers and
// the call counters.
uint64_t state::threadId() { return GetCurrentThreadId(); }

namespace {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using StrdupFn = char* (*)(const char*);
using AlignedMallocFn = void* (*)(size_t, size_t);

// attach() fills these through kHeap. One that the DLL does not import stays null, and its wrapper
// is then not reached from the DLL.
MallocFn realMalloc;
FreeFn realFree, realAlignedFree;
CallocFn realCalloc;
ReallocFn realRealloc;
StrdupFn realStrdup;
AlignedMallocFn realAlignedMalloc;

void* wrapMalloc(size_t n) {
    void* p = realMalloc(n);
    st::onAlloc(p, n);
    return p;
}
void wrapFree(void* p) {
    st::onFree(p);
    realFree(p);
}
void* wrapCalloc(size_t count, size_t n) {
    void* p = realCalloc(count, n);
    st::onAlloc(p, count * n);
    return p;
}
// The old block is reported freed before the new one is reported allocated, because both may have
// the same address and the reverse order would drop the live entry.
void* wrapRealloc(void* p, size_t n) {
    void* q = realRealloc(p, n);
    if (q != nullptr || n == 0) {
        st::onFree(p);
        st::onAlloc(q, n);
    }
    return q;
}
char* wrapStrdup(const char* s) {
    char* p = realStrdup(s);
    // The function does not report a size, so it is measured from the copy, including the
    // terminator; a null copy must not reach strlen.
    st::onAlloc(p, p != nullptr ? std::strlen(p) + 1 : 0);
    return p;
}
// The size comes first here, the reverse of memalign's order.
void* wrapAlignedMalloc(size_t n, size_t alignment) {
    void* p = realAlignedMalloc(n, alignment);
    st::onAlloc(p, n);
    return p;
}
void wrapAlignedFree(void* p) {
    st::onFree(p);
    realAlignedFree(p);
}

struct HeapImport {
    const char* name;
    void* wrapper;
    void** real;
};
// Both spellings of strdup share one wrapper and one saved pointer.
const HeapImport kHeap[] = {
    {"malloc", reinterpret_cast<void*>(&wrapMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"free", reinterpret_cast<void*>(&wrapFree), reinterpret_cast<void**>(&realFree)},
    {"calloc", reinterpret_cast<void*>(&wrapCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(&wrapRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(&wrapStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"strdup", reinterpret_cast<void*>(&wrapStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"_aligned_malloc", reinterpret_cast<void*>(&wrapAlignedMalloc), reinterpret_cast<void**>(&realAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void*>(&wrapAlignedFree), reinterpret_cast<void**>(&realAlignedFree)},
};

// One thunk per import, 32 bytes of x86-64:
//   mov rax, gs:[0x48]        ; the calling thread's id, from its TEB
//   cmp rax, [rip + tracked]
//   jne skip
//   lock inc qword [rip + count_i]
// skip:
//   jmp [rip + target_i]
// rax is volatile in the Windows x64 convention and carries no argument, so the thunk is
// invisible to both caller and callee.
constexpr size_t kThunkSize = 32;

// All pointers lead into one allocation laid out as tracked, counts, targets, code. Entry i of
// counts, targets and code belongs to import i.
struct ThunkBlock {
    uint64_t* tracked;  // the thread the thunks count for; 0 for none
    size_t n;
    uint64_t* counts;
    void** targets;
    unsigned char* code;
};

ThunkBlock g_block{};
// g_names and g_system use the same import index as the thunk block, so attach() must add an entry
// for heap imports too.
std::vector<std::string> g_names;
std::vector<bool> g_system;

// x86-64 measures a rip-relative displacement from the end of the instruction, which is why next
// is passed. It must fit in 32 signed bits, which holds because code and data share one block.
void put32(unsigned char* at, const void* target, const unsigned char* next) {
    const int32_t d = static_cast<int32_t>(reinterpret_cast<const unsigned char*>(target) - next);
    std::memcpy(at, &d, 4);
}

void buildThunks(const std::vector<iat::Import>& imports) {
    const size_t n = imports.size();
    // For 100 imports this is 8 + 800 + 800 + 3200 = 4808 bytes, with counts at offset 8, targets
    // at 808 and code at 1608.
    const size_t bytes = 8 + n * 8 + n * 8 + n * kThunkSize;
    // The memory stays writable as well as executable because the counters and targets beside the
    // code change later.
    auto* mem = static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (mem == nullptr) return;
    std::memset(mem, 0, bytes);
    g_block.n = n;
    g_block.counts = reinterpret_cast<uint64_t*>(mem + 8);
    g_block.targets = reinterpret_cast<void**>(mem + 8 + n * 8);
    g_block.code = mem + 8 + 2 * n * 8;
    g_block.tracked = reinterpret_cast<uint64_t*>(mem);
    const void* tracked = mem;
    for (size_t i = 0; i < n; ++i) {
        unsigned char* c = g_block.code + i * kThunkSize;
        const unsigned char code[kThunkSize] = {
            0x65, 0x48, 0x8B, 0x04, 0x25, 0x48, 0x00, 0x00, 0x00,  // mov rax, gs:[0x48]
            0x48, 0x3B, 0x05, 0, 0, 0, 0,                          // cmp rax, [rip+d]
            0x75, 0x08,                                            // jne +8
            0xF0, 0x48, 0xFF, 0x05, 0, 0, 0, 0,                    // lock inc qword [rip+d]
            0xFF, 0x25, 0, 0, 0, 0,                                // jmp [rip+d]
        };
        std::memcpy(c, code, kThunkSize);
        // The cmp occupies bytes 9 to 15 with its displacement at 12, the inc bytes 18 to 25 with
        // its at 22, and the jmp bytes 26 to 31 with its at 28. The jne ends at 18, so +8 lands on
        // the jmp.
        put32(c + 12, tracked, c + 16);
        put32(c + 22, &g_block.counts[i], c + 26);
        put32(c + 28, &g_block.targets[i], c + 32);
    }
    FlushInstructionCache(GetCurrentProcess(), mem, bytes);
}

bool isRuntime(const std::string& dll) { return dll == "msvcrt.dll" || dll.rfind("api-ms-win-crt-", 0) == 0; }

}  // namespace

// Null until attach() has built the thunks, so the fixture must attach before asking.
const char* method() { return g_block.code != nullptr ? "the plug-in DLL's import table" : nullptr; }

void attach(void* module) {
    static bool attached = false;
    // A null module does not use up the single attempt. After a real one, patching again would
    // save wrappers and thunks as their own targets.
    if (attached || module == nullptr) return;
    attached = true;
    const std::vector<iat::Import> imports = iat::imports(static_cast<HMODULE>(module));
    buildThunks(imports);
    // Without thunk memory no slot has been touched yet, and the DLL keeps running unobserved.
    if (g_block.code == nullptr) return;
    for (size_t i = 0; i < imports.size(); ++i) {
        const iat::Import& imp = imports[i];
        g_names.push_back(imp.dll + "!" + (imp.name.empty() ? "#ordinal" : imp.name));
        g_system.push_back(!isRuntime(imp.dll));
        const HeapImport* heap = nullptr;
        if (isRuntime(imp.dll))
            for (const HeapImport& h : kHeap)
                if (imp.name == h.name) heap = &h;
        // A heap import bypasses its thunk, so its counter stays zero and the call shows up in
        // allocations or frees, not in runtimeCalls.
        if (heap != nullptr) {
            *heap->real = iat::patch(imp.slot, heap->wrapper);
        } else {
            // The thunk jumps through this entry with arguments and return address untouched, so
            // one form fits functions of any signature.
            g_block.targets[i] = iat::patch(imp.slot, g_block.code + i * kThunkSize);
        }
    }
}

void trackCalls(uint64_t thread) {
    if (g_block.tracked != nullptr) __atomic_store_n(g_block.tracked, thread, __ATOMIC_SEQ_CST);
}

void addCallCounts(Counts& c) {
    for (size_t i = 0; i < g_block.n; ++i) {
        // Reading and zeroing in one step leaves the counter ready for the next span, as begin()
        // does not reset it.
        const uint64_t k = __atomic_exchange_n(&g_block.counts[i], uint64_t{0}, __ATOMIC_SEQ_CST);
        if (k == 0) continue;
        (g_system[i] ? c.systemCalls : c.runtimeCalls) += k;
        // Gives lines such as "msvcrt.dll!memcpy x3", only for imports that were called.
        c.callNames += g_names[i] + " x" + std::to_string(k) + "\n";
    }
}

}  // namespace orvik::robust::probe
