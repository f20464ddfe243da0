// The probe's bookkeeping, shared by its platform layers. Everything here runs inside
// allocation functions, so it allocates nothing and takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvik::robust::probe::state {

uint64_t threadId();  // platform layer

inline std::atomic<uint64_t> tracked{0};  // id of the thread being counted; 0 for none
inline uint64_t allocations = 0, frees = 0;
inline bool live = false;

inline bool onTrackedThread() {
    const uint64_t t = tracked.load(std::memory_order_relaxed);
    return t != 0 && t == threadId();
}

// Open addressing with linear probing; deletion shifts the following entries back.
struct LiveTable {
    static constexpr size_t kSize = size_t{1} << 16;
    struct Entry {
        const void* p;
        size_t n;
    };
    Entry slots[kSize];
    size_t count = 0;
    bool overflow = false;

    static size_t home(const void* p) {
        return (static_cast<size_t>(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull >> 20) & (kSize - 1);
    }
    void clear() {
        for (auto& e : slots) e = {nullptr, 0};
        count = 0;
        overflow = false;
    }
    void insert(const void* p, size_t n) {
        if (count + 1 >= kSize / 2) {
            overflow = true;
            return;
        }
        size_t i = home(p);
        while (slots[i].p != nullptr && slots[i].p != p) i = (i + 1) & (kSize - 1);
        if (slots[i].p == nullptr) ++count;
        slots[i] = {p, n};
    }
    void erase(const void* p) {
        size_t i = home(p);
        while (slots[i].p != p) {
            if (slots[i].p == nullptr) return;  // allocated before the span
            i = (i + 1) & (kSize - 1);
        }
        slots[i] = {nullptr, 0};
        --count;
        for (size_t j = (i + 1) & (kSize - 1); slots[j].p != nullptr; j = (j + 1) & (kSize - 1)) {
            const size_t h = home(slots[j].p);
            // Move entry j into the hole when its home does not lie cyclically in (i, j].
            if (((j - h) & (kSize - 1)) >= ((j - i) & (kSize - 1))) {
                slots[i] = slots[j];
                slots[j] = {nullptr, 0};
                i = j;
            }
        }
    }
};
inline LiveTable table;

inline void onAlloc(const volatile void* p, size_t n) {
    if (p == nullptr || !onTrackedThread()) return;
    ++allocations;
    if (live) table.insert(const_cast<const void*>(p), n);
}

inline void onFree(const volatile void* p) {
    if (p == nullptr || !onTrackedThread()) return;
    ++frees;
    if (live) table.erase(const_cast<const void*>(p));
}

}  // namespace orvik::robust::probe::state
