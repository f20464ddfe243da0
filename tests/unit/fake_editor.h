// A stand-in editor backend for the unit tests: it records what the core asks of it.
#pragma once

#include <atomic>

namespace orvik::test {
extern std::atomic<int> refreshCount;
// A non-null window handle marks the editor as open.
inline void* fakeWindow() { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000)); }
}  // namespace orvik::test
