/*
 * Counts the allocations and frees of one thread between begin() and end(), and supplies the
 * non-Windows hooks that feed the count. Depending on the build, the hooks are sanitizer callbacks
 * or replacements for malloc and its relatives; both report to onAlloc and onFree in
 * probe_state.h, which ignore other threads.
 */
#include "probe.h"

#include "probe_state.h"

#if !defined(_WIN32)
#include <pthread.h>

#include <cerrno>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVIK_PROBE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because a compiler without __has_feature could not parse it in the same
// condition as the defined() check.
#define ORVIK_PROBE_SANITIZER 1
#endif
#endif

namespace orvik::robust::probe {

namespace st = state;

// The Windows layer counts imported calls of the tracked thread, and adds them to the result.
void trackCalls(uint64_t thread);
void addCallCounts(Counts& c);

// Everything is reset before tracked is set, since from that store on the hooks update the
// counters and the table.
void begin(bool live) {
    st::allocations = 0;
    st::frees = 0;
    st::live = live;
    if (live) st::table.clear();
    st::tracked.store(st::threadId(), std::memory_order_seq_cst);
    trackCalls(st::threadId());
}


Counts end() {
    // Tracking stops before the result is built, so that building it is not counted.
    st::tracked.store(0, std::memory_order_seq_cst);
    trackCalls(0);
    Counts c;
    c.allocations = st::allocations;
    c.frees = st::frees;
    addCallCounts(c);
    return c;
}

// Call it after end(): the growing vector allocates, and during a live span that would change the
// table being read.
std::vector<size_t> liveSizes(bool* overflow) {
    std::vector<size_t> sizes;
    for (const auto& e : st::table.slots)
        if (e.p != nullptr) sizes.push_back(e.n);
    if (overflow != nullptr) *overflow = st::table.overflow;
    return sizes;
}

}  // namespace orvik::robust::probe

#if !defined(_WIN32)

namespace orvik::robust::probe {

uint64_t state::threadId() { return static_cast<uint64_t>(pthread_self()); }
void attach(void*) {}
void trackCalls(uint64_t) {}
void addCallCounts(Counts&) {}

}  // namespace orvik::robust::probe

#if defined(ORVIK_PROBE_SANITIZER)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
const bool g_hooked =
    __sanitizer_install_malloc_and_free_hooks(&orvik::robust::probe::state::onAlloc,
                                              &orvik::robust::probe::state::onFree) != 0;
}

const char* orvik::robust::probe::method() { return g_hooked ? "sanitizer allocation hooks" : nullptr; }

#elif defined(__GLIBC__)

// glibc's own entry points, under the names it exports for exactly this use.
extern "C" {
void* __libc_malloc(size_t n) noexcept;
void __libc_free(void* p) noexcept;
void* __libc_calloc(size_t count, size_t n) noexcept;
void* __libc_realloc(void* p, size_t n) noexcept;
void* __libc_memalign(size_t alignment, size_t n) noexcept;
}

namespace st = orvik::robust::probe::state;

extern "C" {

void* malloc(size_t n) noexcept {
    void* p = __libc_malloc(n);
    st::onAlloc(p, n);
    return p;
}

void free(void* p) noexcept {
    st::onFree(p);
    __libc_free(p);
}

void* calloc(size_t count, size_t n) noexcept {
    void* p = __libc_calloc(count, n);
    // If count * n overflows, calloc returns null and onAlloc ignores it, so a wrapped product is
    // not recorded.
    st::onAlloc(p, count * n);
    return p;
}

void* realloc(void* p, size_t n) noexcept {
    void* q = __libc_realloc(p, n);
    // A successful resize counts as one free and one allocation, even in place. With n == 0 a null
    // result still means p was freed: one free, no allocation. Any other null leaves p allocated,
    // so nothing is counted.
    if (q != nullptr || n == 0) {
        st::onFree(p);
        st::onAlloc(q, n);
    }
    return q;
}

void* memalign(size_t alignment, size_t n) noexcept {
    void* p = __libc_memalign(alignment, n);
    st::onAlloc(p, n);
    return p;
}

// Going through memalign above records the block exactly once.
void* aligned_alloc(size_t alignment, size_t n) noexcept { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

const char* orvik::robust::probe::method() { return "malloc interposed by the test executable"; }

#else

// Null makes the WithProbe fixture skip its tests.
const char* orvik::robust::probe::method() { return nullptr; }

#endif
#endif  // !_WIN32
