// The equaliser instance: parameters, presets, filter design and rendering.
// Platform- and host-neutral: the editor is a window-system backend behind EditorBackend, and
// the plug-in layer adapts the host's interface to the instance.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "biquad.h"
#include "editor_backend.h"
#include "engine.h"
#include "params.h"
#include "presets.h"
#include "render.h"
#include "stages.h"

namespace orvik {

// The highest rate a host may set: a thousand times the highest audio rates.
constexpr float kMaxSampleRate = 1e9f;

// How the instance tells the plug-in layer of a parameter change made inside it (an editor
// drag or toggle, a preset load), for the layer to report to the host. Without a function
// nothing is reported.
struct HostLink {
    void (*automate)(void* context, int32_t index, float value) = nullptr;
    void* context = nullptr;
};

// The instance the plug-in is built around: the parameter store it derives from (so the
// parameter fields keep their names), the write rule over it, the engine, the host link and
// the editor's fields.
class NimbelEQ : public ParamStore {
public:
    explicit NimbelEQ(HostLink host = {});

    // The write rule shared by every writer. Returns false when nothing was written
    // (index out of range, or a NaN value).
    bool writeParam(int32_t index, float value);
    // A host write: the rule plus the editor refresh; never reported back.
    void hostSetParam(int32_t index, float value);
    float getParam(int32_t index) const;
    // An editor drag write: the rule, the refresh and one automation report.
    void setNormParam(int32_t control, float value);
    // Applies a factory preset: ten writes, ten reports in index order.
    void loadPreset(int32_t index);
    // A check box: flips switch parameter 5, 7 or 8, refreshes and reports 1.0 or 0.0.
    void toggleSwitch(int32_t index);
    // Accepts rates above 0 up to kMaxSampleRate; anything else changes nothing.
    bool setSampleRate(float rate);

    // Host texts, each exactly 8 bytes in `dst8` (the 8-byte rule).
    static void paramName(int32_t index, char* dst8);
    static void paramLabel(int32_t index, char* dst8);
    void paramDisplay(int32_t index, char* dst8) const;
    // The untruncated display text (at most 31 characters).
    void formatDisplay(int32_t index, char* buf, size_t size) const;

    // Renders one block of `channels` channels (limited to 0..2) in place or from `inputs` to
    // `outputs`; see the engine for the rules.
    void process(float** inputs, float** outputs, int32_t channels, int32_t sampleFrames);
    // Designs the stages that always run and the switched ones that `s` turns on.
    void designFilters(const BlockSettings& s);
    BlockSettings readSettings() const;

    // The editor, forwarded to its backend (no editor until one is set).
    int32_t openEditor(void* parent) { return editor_->open(parent); }
    void closeEditor() { editor_->close(); }
    // The host's idle call on its user-interface thread: a backend without a message loop of
    // its own handles its pending window events and repaints here.
    void idleEditor() { editor_->idle(); }
    // Any writer's thread.
    void refreshEditor() {
        if (editor_->isOpen()) editorRefresh();
    }
    bool editorOpen() const { return editor_->isOpen(); }
    // Replaces the editor backend (null: none), closing the one before. Made before the
    // instance is handed to the host, or while no other thread uses it.
    void setEditor(std::unique_ptr<EditorBackend> backend);

    std::atomic<int32_t> currentPreset;
    std::atomic<double> sampleRate;

    // Written by the parameter writers and the rate, taken by the next block.
    std::atomic<bool> coefDirty;
    // Set by the host's effSetBypass; read once at the start of each block.
    std::atomic<bool> bypassed{false};

    // The audio thread's part: the stages, their state and the render schedules.
    Engine engine;

    HostLink host;

    BiquadCoefs& coefs(int32_t stage) { return engine.coefs(stage); }
    const BiquadCoefs& coefs(int32_t stage) const { return engine.coefs(stage); }

private:
    // Stores a limited normalized value and the physical value derived from it.
    void storeValue(int32_t index, float x);
    void reportAutomation(int32_t index, float value);
    void editorRefresh() { editor_->refresh(); }

    // Never null: the owned backend, or a shared one that never opens.
    std::unique_ptr<EditorBackend> ownedEditor_;
    EditorBackend* editor_;
    // Each stage's switch field, or null for a stage that always runs: found once from the
    // tables, so that reading a block's settings is a load per stage.
    const std::atomic<bool>* stageSwitch_[kNumStages];
};

}  // namespace orvik
