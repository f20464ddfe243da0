// The equaliser instance: parameters, presets, filter design and rendering.
// Platform-neutral: the editor is a window-system backend behind EditorBackend.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "biquad.h"
#include "editor_backend.h"
#include "params.h"
#include "presets.h"
#include "render.h"
#include "vst2_abi.h"

namespace orvik {

enum Stage : int32_t { kStageHighPass = 0, kStageHighShelf, kStageBass, kStageHighCut, kStageNotch, kNumStages };

// Editor controls that are dragged; not parameter indices (see kControlParam).
enum EditorControl : int32_t {
    kCtlHpFreq = 0,
    kCtlHpQ,
    kCtlHsFreq,
    kCtlHsQ,
    kCtlHsGain,
    kCtlBassGain,
    kCtlOutGain,
    kNumControls
};
extern const int32_t kControlParam[kNumControls];

// What one block renders with: read once when the block is accepted.
struct BlockSettings {
    bool bass = false;
    bool highCut = false;
    bool notch = false;
    double outGainDb = 0.0;
};

constexpr double kDefaultSampleRate = 44100.0;
// The editor's size as the host reads it: top, left, bottom, right.
inline constexpr vst2::ERect kEditRect{0, 0, kEditorHeight, kEditorWidth};

// The highest rate a host may set: a thousand times the highest audio rates.
constexpr float kMaxSampleRate = 1e9f;

class NimbelEQ {
public:
    NimbelEQ(vst2::HostCallback hostCallback, vst2::AEffect* effect);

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

    // The physical field of a parameter: a continuous value, or one of the three switches
    // (the other accessor answers null).
    std::atomic<double>* physicalField(int32_t index);
    const std::atomic<double>* physicalField(int32_t index) const;
    std::atomic<bool>* switchField(int32_t index);
    const std::atomic<bool>* switchField(int32_t index) const;

    // Host texts, each exactly 8 bytes in `dst8` (the 8-byte rule).
    static void paramName(int32_t index, char* dst8);
    static void paramLabel(int32_t index, char* dst8);
    void paramDisplay(int32_t index, char* dst8) const;
    // The untruncated display text (at most 31 characters).
    void formatDisplay(int32_t index, char* buf, size_t size) const;

    // Renders one block; see the engine for the rules.
    void process(float** inputs, float** outputs, int32_t sampleFrames);
    // Designs the stages for `s`; the high-pass and shelf always, the others while on.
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

    // Parameter fields.
    std::atomic<float> normParams[kNumParams];
    std::atomic<double> hpFreq, hpQ, hsFreq, hsQ, hsGainDb;
    std::atomic<bool> bassEnabled;
    std::atomic<double> bassGainDb;
    std::atomic<bool> disableHighPeak, fixedEq;
    std::atomic<double> outGainDb;
    std::atomic<int32_t> currentPreset;
    std::atomic<double> sampleRate;

    // Engine state: audio thread only.
    BiquadState filterState[kNumStages][2];
    BiquadCoefs hpCoef, hsCoef, bassCoef, highCutCoef, notchCoef;
    std::atomic<bool> coefDirty;

    // The editor's size as handed to the host, which may write into it.
    vst2::ERect editRect;

    vst2::HostCallback hostCallback;
    vst2::AEffect* effect;

    // Switches of the last design: the audio thread runs no stage that was not designed.
    BlockSettings designed;
    // The rate of the last design (after the fallback); audio thread only.
    double designedRate = kDefaultSampleRate;
    // The schedule `process` renders with; every kernel gives the same bits.
    RenderKernel renderKernel = bestRenderKernel();
    // The output gain factor of the last block and the dB value it was computed from.
    double gainFactorDb = 0.0;
    double gainFactor = 1.0;

    // Set by the host's effSetBypass; read once at the start of each block.
    std::atomic<bool> bypassed{false};
    // Whether the last accepted block was passed through unfiltered; audio thread only.
    bool wasBypassed = false;

    // Guards run after every rendered block, per channel (audio thread only): a state that
    // has left the range a stable cascade can reach from the input seen is cleared, and so
    // is a state that has decayed below the normal doubles. The core's tests switch each off
    // to compare against the unguarded recurrence; the plug-in never does.
    bool guardDivergence = true;
    bool guardSubnormal = true;
    // The input envelope: the peak input of the channel, halved every envelopeHalfLife frames.
    double inputEnvelope[2] = {0.0, 0.0};
    int64_t envelopeAge[2] = {0, 0};
    int64_t envelopeHalfLife = 131072;
    // The envelope when each stage was last switched off: its frozen cells come from that input.
    double stageEnvelope[kNumStages][2] = {};

    BiquadCoefs& coefs(int32_t stage);

private:
    void reportAutomation(int32_t index, float value);
    void editorRefresh() { editor_->refresh(); }
    void renderChannel(int32_t ch, const float* in, float* out, int32_t frames,
                       const BlockSettings& s, double gain);
    // The reference schedule: channel after channel, sample after sample, stage after stage.
    // Both store each rendered channel's input peak in `peaks`.
    void renderPlain(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames,
                     const BlockSettings& s, double gain, double* peaks);
    // The skewed pipeline of `renderKernel`; false when the block is left to renderPlain.
    bool renderFast(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames,
                    const BlockSettings& s, double gain, double* peaks);
    // Output = input on every channel that would be rendered.
    void passThrough(float** inputs, float** outputs, const int32_t* chans, int32_t count, int32_t frames);
    // The post-block pass over channel `ch`'s state; `peak` is the block's input peak.
    void guardChannel(int32_t ch, double peak, int32_t frames);
    // Zeroes the state of every stage of `ch` (or only the stages that ran) and its envelope.
    void clearChannel(int32_t ch, bool activeOnly);
    // Carries the envelopes across a change of the switches from `before` to `designed`.
    void switchEnvelopes(const BlockSettings& before);

    // Never null: the owned backend, or a shared one that never opens.
    std::unique_ptr<EditorBackend> ownedEditor_;
    EditorBackend* editor_;
};

}  // namespace orvik
