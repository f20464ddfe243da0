// Replaces the global allocation functions to count calls made while a guard is armed.
#include "allocation_guard.h"

#include <cstdlib>
#include <new>

namespace bitexact {
namespace {
thread_local bool g_armed = false;
thread_local long g_count = 0;
void* allocate(std::size_t n) {
    if (g_armed) ++g_count;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* allocateAligned(std::size_t n, std::size_t align) {
    if (g_armed) ++g_count;
    n = (n == 0 ? 1 : n + align - 1) / align * align;
#ifdef _WIN32
    void* p = _aligned_malloc(n, align);
#else
    void* p = std::aligned_alloc(align, n);
#endif
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void freeAligned(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

AllocationGuard::AllocationGuard() : before_(g_count) { g_armed = true; }
AllocationGuard::~AllocationGuard() { g_armed = false; }
long AllocationGuard::count() const { return g_count - before_; }

}  // namespace bitexact

// Every form is replaced, so that a plug-in loaded into this process pairs its news and
// deletes with these too.
void* operator new(std::size_t n) { return bitexact::allocate(n); }
void* operator new[](std::size_t n) { return bitexact::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return bitexact::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void* operator new(std::size_t n, std::align_val_t a) { return bitexact::allocateAligned(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return operator new(n, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& tag) noexcept {
    return operator new(n, a, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { bitexact::freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bitexact::freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bitexact::freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bitexact::freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { bitexact::freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { bitexact::freeAligned(p); }
