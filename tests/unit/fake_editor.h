// A stand-in editor backend: it opens on any non-null parent and counts what the core asks of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "editor_backend.h"
#include "nimbeleq.h"

namespace orvik::test {

struct FakeEditor final : EditorBackend {
    std::atomic<bool> opened{false};
    std::atomic<int> opens{0}, closes{0}, idles{0}, refreshes{0};
    // What the test learns when the instance lets go of the backend.
    struct Fate {
        bool destroyed = false;
        bool openAtEnd = false;
    };
    Fate* fate = nullptr;

    ~FakeEditor() override {
        if (fate != nullptr) *fate = {true, opened.load()};
    }
    int32_t open(void* parent) override {
        ++opens;
        if (parent == nullptr) return 0;
        opened = true;
        return 1;
    }
    void close() override {
        ++closes;
        opened = false;
    }
    void idle() override { ++idles; }
    void refresh() override { ++refreshes; }
    bool isOpen() const override { return opened.load(); }
};

// Installs a fake into `eq`, which owns it; the reference lives as long as the instance keeps it.
inline FakeEditor& installFakeEditor(NimbelEQ& eq) {
    auto fake = std::make_unique<FakeEditor>();
    FakeEditor& ref = *fake;
    eq.setEditor(std::move(fake));
    return ref;
}

// Any non-null parent window.
inline void* fakeWindow() { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000)); }

}  // namespace orvik::test
