// One instance of the CLAP edition: the core's instance behind the plug-in record, its
// lifecycle, the processing with timed parameter events, and the extensions (audio ports and
// their two configurations, parameters, state, latency, tail, preset load; the editor's in
// gui.cpp).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "block_split.h"
#include "edition.h"
#include "identity.h"
#include "nimbeleq.h"
#include "state_form.h"

namespace orvik::claped {

namespace {

using common::TimedChange;

// Parameters 0..9 are the core's, by their index (their values are the normalized ones, which
// is what makes the output equal the VST 2.4 edition's); then the bypass.
constexpr clap::clap_id kBypassParam = kNumParams;
constexpr uint32_t kNumEditionParams = kNumParams + 1;
// The ring-down a host lets play after the input ends (as the VST 3 edition's tail).
constexpr double kTailSeconds = 5.0;
// The events one block takes at their frames; further ones take effect at its end.
constexpr int32_t kMaxChanges = 1024;
// The editor's reports waiting for the host (process or flush).
constexpr uint32_t kReportRing = 1024;
constexpr uint32_t kRescanValues = 1u << 0;
constexpr clap::clap_id kConfigStereo = 0, kConfigMono = 1;

// An editor's report to the host: a value, or a gesture's begin or end.
struct Report {
    uint16_t type;
    clap::clap_id id;
    double value;
};

// One writer (the main thread's editor), one reader at a time (process or flush, which the
// host never runs together): lock-free, allocated with the instance.
class ReportRing {
public:
    bool push(const Report& r) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kReportRing) return false;
        ring_[head % kReportRing] = r;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(Report& r) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        r = ring_[tail % kReportRing];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    Report ring_[kReportRing];
    std::atomic<uint32_t> head_{0}, tail_{0};
};

class Instance {
public:
    explicit Instance(const clap::Host* host);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    static Instance* of(const clap::Plugin* p) {
        return p != nullptr && p->desc == &kDescriptor ? static_cast<Instance*>(p->plugin_data) : nullptr;
    }

    clap::Plugin record{};
    const clap::Host* host;
    ThreadRules rules;
    const clap::HostParams* hostParams = nullptr;
    const clap::HostPresetLoad* hostPresets = nullptr;
    bool initialized = false;
    // Written on the main thread, read on the audio thread too.
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    int32_t channels = 2;
    NimbelEQ eq{HostLink{&automate, this, &beginGesture, &endGesture}};
    Gui gui{eq, rules};

    bool init();
    bool activate(double rate);
    void deactivate();
    clap::ProcessStatus process(const clap::Process& p);
    void flush(const clap::InputEvents* in, const clap::OutputEvents* out);
    bool save(const clap::OStream* stream) const;
    bool load(const clap::IStream* stream);
    bool loadPreset(uint32_t kind, const char* location, const char* key);
    bool paramValue(clap::clap_id id, double& value) const;

private:
    static void automate(void* self, int32_t index, float value) {
        static_cast<Instance*>(self)->report({clap::kEventParamValue, static_cast<clap::clap_id>(index), value});
    }
    static void beginGesture(void* self, int32_t index) {
        static_cast<Instance*>(self)->report({clap::kEventParamGestureBegin, static_cast<clap::clap_id>(index), 0.0});
    }
    static void endGesture(void* self, int32_t index) {
        static_cast<Instance*>(self)->report({clap::kEventParamGestureEnd, static_cast<clap::clap_id>(index), 0.0});
    }
    void report(const Report& r);
    void sendReports(const clap::OutputEvents* out);
    int32_t collect(const clap::InputEvents* in, uint32_t frames);
    void apply(clap::clap_id id, double value);
    void rescanValues() const {
        if (hostParams != nullptr && hostParams->rescan != nullptr) hostParams->rescan(host, kRescanValues);
    }

    ReportRing reports_;
    // The audio thread's list of a block's changes, and the latest of each parameter's changes
    // beyond it.
    TimedChange changes_[kMaxChanges];
    double late_[kNumEditionParams] = {};
    bool hasLate_[kNumEditionParams] = {};
};

Instance::Instance(const clap::Host* h) : host(h) {
    rules.host = h;
    eq.setEditor(makePlatformEditor(eq));
}

Instance::~Instance() {
    gui.destroy();
    eq.setEditor(nullptr);
}

bool Instance::init() {
    if (initialized) return false;
    initialized = true;
    // The host's extensions are asked for here, not at creation.
    auto ext = [this](const char* id) { return host->get_extension(host, id); };
    const auto* check = static_cast<const clap::HostThreadCheck*>(ext(clap::kExtThreadCheck));
    if (check != nullptr && check->is_main_thread != nullptr && check->is_audio_thread != nullptr) rules.check = check;
    hostParams = static_cast<const clap::HostParams*>(ext(clap::kExtParams));
    hostPresets = static_cast<const clap::HostPresetLoad*>(ext(clap::kExtPresetLoad));
    if (hostPresets == nullptr) hostPresets = static_cast<const clap::HostPresetLoad*>(ext(clap::kExtPresetLoadCompat));
    gui.bindHost();
    return true;
}

bool Instance::activate(double rate) {
    // Once at a time, from the main thread, at a rate the core takes.
    if (!initialized || active || !rules.onMainThread()) return false;
    if (!(rate > 0.0 && rate <= static_cast<double>(kMaxSampleRate))) return false;
    if (!eq.setSampleRate(static_cast<float>(rate))) return false;
    eq.engine.reset();
    active = true;
    return true;
}

void Instance::deactivate() {
    if (!active || !rules.onMainThread()) return;
    processing = false;
    active = false;
}

void Instance::report(const Report& r) {
    // A full ring drops the report: the value itself is stored already.
    reports_.push(r);
    if (!processing && hostParams != nullptr && hostParams->request_flush != nullptr) hostParams->request_flush(host);
}

void Instance::sendReports(const clap::OutputEvents* out) {
    Report r{};
    while (reports_.pop(r)) {
        if (out == nullptr || out->try_push == nullptr) continue;
        if (r.type == clap::kEventParamValue) {
            clap::EventParamValue e{};
            e.header = {sizeof e, 0, clap::kCoreEventSpaceId, r.type, 0};
            e.param_id = r.id;
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = r.value;
            out->try_push(out, &e.header);
        } else {
            clap::EventParamGesture e{};
            e.header = {sizeof e, 0, clap::kCoreEventSpaceId, r.type, 0};
            e.param_id = r.id;
            out->try_push(out, &e.header);
        }
    }
}

void Instance::apply(clap::clap_id id, double value) {
    if (id < static_cast<clap::clap_id>(kNumParams))
        eq.hostSetParam(static_cast<int32_t>(id), static_cast<float>(value));
    else if (id == kBypassParam)
        eq.bypassed.store(value >= 0.5, std::memory_order_relaxed);
}

int32_t Instance::collect(const clap::InputEvents* in, uint32_t frames) {
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return 0;
    int32_t n = 0, order = 0;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap::EventHeader* h = in->get(in, i);
        if (h == nullptr || h->space_id != clap::kCoreEventSpaceId || h->type != clap::kEventParamValue ||
            h->size < sizeof(clap::EventParamValue))
            continue;
        const auto* e = reinterpret_cast<const clap::EventParamValue*>(h);
        if (e->param_id >= kNumEditionParams || std::isnan(e->value)) continue;
        // A frame after the block is its end; events out of order are sorted.
        const auto offset = static_cast<int32_t>(h->time < frames ? h->time : frames);
        if (n < kMaxChanges) {
            changes_[n++] = TimedChange{offset, order++, e->param_id, e->value};
        } else {
            late_[e->param_id] = e->value;
            hasLate_[e->param_id] = true;
        }
    }
    common::sortChanges(changes_, n);
    return n;
}

// A count beyond any block (past INT32_MAX) is taken as an empty one.
uint32_t blockFrames(const clap::Process& p) {
    return p.frames_count > static_cast<uint32_t>(INT32_MAX) ? 0 : p.frames_count;
}

void clearOutputs(const clap::Process& p) {
    const uint32_t frames = blockFrames(p);
    if (p.audio_outputs == nullptr || frames == 0) return;
    for (uint32_t b = 0; b < p.audio_outputs_count; ++b) {
        const clap::AudioBuffer& buf = p.audio_outputs[b];
        if (buf.data32 == nullptr) continue;
        for (uint32_t c = 0; c < buf.channel_count; ++c)
            if (buf.data32[c] != nullptr) std::memset(buf.data32[c], 0, sizeof(float) * frames);
    }
}

clap::ProcessStatus Instance::process(const clap::Process& p) {
    if (!active || !rules.onAudioThread()) {
        clearOutputs(p);
        return clap::kProcessError;
    }
    processing = true;
    const uint32_t frames = blockFrames(p);
    const int32_t n = collect(p.in_events, frames);

    float* ins[2] = {};
    float* outs[2] = {};
    int32_t ch = 0;
    if (p.audio_inputs_count > 0 && p.audio_outputs_count > 0 && p.audio_inputs != nullptr &&
        p.audio_outputs != nullptr && p.audio_inputs[0].data32 != nullptr && p.audio_outputs[0].data32 != nullptr) {
        const uint32_t have = std::min(p.audio_inputs[0].channel_count, p.audio_outputs[0].channel_count);
        ch = static_cast<int32_t>(std::min<uint32_t>(have, static_cast<uint32_t>(channels)));
        for (int32_t c = 0; c < ch; ++c) {
            ins[c] = p.audio_inputs[0].data32[c];
            outs[c] = p.audio_outputs[0].data32[c];
            if (ins[c] == nullptr || outs[c] == nullptr) ch = 0;
        }
    }
    if (ch == 0) clearOutputs(p);
    common::renderSplit(eq, ins, outs, ch, static_cast<int32_t>(frames), changes_, n,
                        [this](const TimedChange& c, int32_t) { apply(c.id, c.value); });
    for (clap::clap_id id = 0; id < kNumEditionParams; ++id)
        if (hasLate_[id]) {
            apply(id, late_[id]);
            hasLate_[id] = false;
        }
    // Output channels beyond the ones rendered (a mono input to a stereo output) are silent.
    if (ch > 0)
        for (uint32_t c = static_cast<uint32_t>(ch); c < p.audio_outputs[0].channel_count; ++c)
            if (float* o = p.audio_outputs[0].data32[c]; o != nullptr && o != ins[0] && o != ins[1])
                std::memset(o, 0, sizeof(float) * frames);
    sendReports(p.out_events);
    return clap::kProcessContinue;
}

void Instance::flush(const clap::InputEvents* in, const clap::OutputEvents* out) {
    // The host never flushes while it processes; from its audio thread while active.
    const int32_t n = collect(in, UINT32_MAX >> 1);
    for (int32_t k = 0; k < n; ++k) apply(changes_[k].id, changes_[k].value);
    for (clap::clap_id id = 0; id < kNumEditionParams; ++id)
        if (hasLate_[id]) {
            apply(id, late_[id]);
            hasLate_[id] = false;
        }
    sendReports(out);
}

bool Instance::paramValue(clap::clap_id id, double& value) const {
    if (id < static_cast<clap::clap_id>(kNumParams))
        value = eq.getParam(static_cast<int32_t>(id));
    else if (id == kBypassParam)
        value = eq.bypassed.load(std::memory_order_relaxed) ? 1.0 : 0.0;
    else
        return false;
    return true;
}

bool Instance::save(const clap::OStream* stream) const {
    if (stream == nullptr || stream->write == nullptr || !rules.onMainThread()) return false;
    common::SavedState s{};
    for (int32_t i = 0; i < kNumParams; ++i) s.values[i] = eq.getParam(i);
    s.program = eq.currentPreset.load(std::memory_order_relaxed);
    unsigned char buf[common::kStateSize];
    common::encodeState(s, buf);
    // A stream may take less than all of it at a time.
    size_t done = 0;
    while (done < sizeof buf) {
        const int64_t w = stream->write(stream, buf + done, sizeof buf - done);
        if (w <= 0 || static_cast<uint64_t>(w) > sizeof buf - done) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

bool Instance::load(const clap::IStream* stream) {
    if (stream == nullptr || stream->read == nullptr || !rules.onMainThread()) return false;
    // One byte more than the form has: a longer stream is not this form.
    unsigned char buf[common::kStateSize + 1];
    size_t have = 0;
    while (have < sizeof buf) {
        const int64_t r = stream->read(stream, buf + have, sizeof buf - have);
        if (r < 0) return false;
        if (r == 0 || static_cast<uint64_t>(r) > sizeof buf - have) break;
        have += static_cast<size_t>(r);
    }
    common::SavedState s{};
    if (!common::decodeState(buf, have, s)) return false;
    for (int32_t i = 0; i < kNumParams; ++i) eq.hostSetParam(i, s.values[i]);
    eq.currentPreset.store(s.program, std::memory_order_relaxed);
    eq.refreshEditor();
    rescanValues();
    return true;
}

// The factory presets live inside the plug-in: their load key is the preset's number.
bool Instance::loadPreset(uint32_t kind, const char* location, const char* key) {
    if (!rules.onMainThread()) return false;
    int32_t preset = -1;
    if (kind == clap::kPresetLocationPlugin && (location == nullptr || location[0] == 0) && key != nullptr &&
        key[0] >= '0' && key[0] <= '9' && key[1] == 0)
        preset = key[0] - '0';
    if (!validPreset(preset)) {
        if (hostPresets != nullptr && hostPresets->on_error != nullptr)
            hostPresets->on_error(host, kind, location, key, 0, "orvikEQ has no such preset");
        return false;
    }
    // Ten writes, each reported to the host as the editor's preset list does.
    eq.loadPreset(preset);
    rescanValues();
    if (hostPresets != nullptr && hostPresets->loaded != nullptr) hostPresets->loaded(host, kind, location, key);
    return true;
}

// --- the record's functions ------------------------------------------------------------------------

bool pluginInit(const clap::Plugin* p) {
    Instance* in = Instance::of(p);
    return in != nullptr && in->init();
}
void pluginDestroy(const clap::Plugin* p) {
    // Destroyed while active, the instance stops first: nothing of it outlives the call.
    delete Instance::of(p);
}
bool pluginActivate(const clap::Plugin* p, double rate, uint32_t, uint32_t) {
    Instance* in = Instance::of(p);
    return in != nullptr && in->activate(rate);
}
void pluginDeactivate(const clap::Plugin* p) {
    if (Instance* in = Instance::of(p)) in->deactivate();
}
bool pluginStart(const clap::Plugin* p) {
    Instance* in = Instance::of(p);
    if (in == nullptr || !in->active) return false;
    in->processing = true;
    return true;
}
void pluginStop(const clap::Plugin* p) {
    if (Instance* in = Instance::of(p)) in->processing = false;
}
void pluginReset(const clap::Plugin* p) {
    Instance* in = Instance::of(p);
    if (in != nullptr && in->active) in->eq.engine.reset();
}
clap::ProcessStatus pluginProcess(const clap::Plugin* p, const clap::Process* process) {
    Instance* in = Instance::of(p);
    if (in == nullptr || process == nullptr) return clap::kProcessError;
    return in->process(*process);
}
void pluginOnMainThread(const clap::Plugin*) {}

// Audio ports: one main input and one main output, stereo (or mono in the mono configuration).
uint32_t portsCount(const clap::Plugin* p, bool) { return Instance::of(p) != nullptr ? 1 : 0; }
bool portsGet(const clap::Plugin* p, uint32_t index, bool isInput, clap::AudioPortInfo* info) {
    const Instance* in = Instance::of(p);
    if (in == nullptr || index != 0 || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = isInput ? 0 : 1;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = clap::kAudioPortIsMain;
    info->channel_count = static_cast<uint32_t>(in->channels);
    info->port_type = in->channels == 1 ? clap::kPortMono : clap::kPortStereo;
    info->in_place_pair = isInput ? 1 : 0;
    return true;
}
const clap::PluginAudioPorts kAudioPorts{&portsCount, &portsGet};

uint32_t configsCount(const clap::Plugin* p) { return Instance::of(p) != nullptr ? 2 : 0; }
bool configsGet(const clap::Plugin* p, uint32_t index, clap::AudioPortsConfig* config) {
    if (Instance::of(p) == nullptr || index > kConfigMono || config == nullptr) return false;
    std::memset(config, 0, sizeof *config);
    const bool mono = index == kConfigMono;
    config->id = index;
    std::snprintf(config->name, sizeof config->name, "%s", mono ? "Mono" : "Stereo");
    config->input_port_count = config->output_port_count = 1;
    config->has_main_input = config->has_main_output = true;
    config->main_input_channel_count = config->main_output_channel_count = mono ? 1 : 2;
    config->main_input_port_type = config->main_output_port_type = mono ? clap::kPortMono : clap::kPortStereo;
    return true;
}
bool configsSelect(const clap::Plugin* p, clap::clap_id id) {
    Instance* in = Instance::of(p);
    if (in == nullptr || in->active || id > kConfigMono || !in->rules.onMainThread()) return false;
    in->channels = id == kConfigMono ? 1 : 2;
    return true;
}
const clap::PluginAudioPortsConfig kAudioPortsConfig{&configsCount, &configsGet, &configsSelect};

// Parameters.
uint32_t paramsCount(const clap::Plugin* p) { return Instance::of(p) != nullptr ? kNumEditionParams : 0; }
bool paramsGetInfo(const clap::Plugin* p, uint32_t index, clap::ParamInfo* info) {
    if (Instance::of(p) == nullptr || index >= kNumEditionParams || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->min_value = 0.0;
    info->max_value = 1.0;
    if (index < static_cast<uint32_t>(kNumParams)) {
        const orvik::ParamInfo& pi = kParams[index];
        info->flags = clap::kParamIsAutomatable | (pi.curve == Curve::Switch ? clap::kParamIsStepped : 0u);
        std::snprintf(info->name, sizeof info->name, "%s", pi.name);
        std::snprintf(info->module, sizeof info->module, "%s", pi.title);
        info->default_value = pi.initial;
    } else {
        info->flags = clap::kParamIsAutomatable | clap::kParamIsStepped | clap::kParamIsBypass;
        std::snprintf(info->name, sizeof info->name, "Bypass");
        std::snprintf(info->module, sizeof info->module, "Bypass");
        info->default_value = 0.0;
    }
    return true;
}
bool paramsGetValue(const clap::Plugin* p, clap::clap_id id, double* value) {
    const Instance* in = Instance::of(p);
    return in != nullptr && value != nullptr && in->paramValue(id, *value);
}
// The VST 2.4 edition's display text of the same normalized value, then its unit.
bool paramsValueToText(const clap::Plugin* p, clap::clap_id id, double value, char* buf, uint32_t capacity) {
    if (Instance::of(p) == nullptr || buf == nullptr || capacity == 0 || id >= kNumEditionParams || std::isnan(value))
        return false;
    char text[64];
    if (id < static_cast<clap::clap_id>(kNumParams)) {
        const auto i = static_cast<int32_t>(id);
        char display[32];
        formatValue(i, toPhysical(i, limitNorm(static_cast<float>(value))), display, sizeof display);
        const char* label = kParams[i].label;
        std::snprintf(text, sizeof text, label[0] != 0 ? "%s %s" : "%s", display, label);
    } else {
        std::snprintf(text, sizeof text, "%s", value >= 0.5 ? "On" : "Off");
    }
    if (std::strlen(text) >= capacity) return false;
    std::memcpy(buf, text, std::strlen(text) + 1);
    return true;
}
bool paramsTextToValue(const clap::Plugin* p, clap::clap_id id, const char* text, double* value) {
    if (Instance::of(p) == nullptr || text == nullptr || value == nullptr || id >= kNumEditionParams) return false;
    float norm = 0.0f;
    if (id < static_cast<clap::clap_id>(kNumParams)) {
        if (!parseValue(static_cast<int32_t>(id), text, norm)) return false;
    } else if (std::strcmp(text, "On") == 0 || std::strcmp(text, "Off") == 0) {
        norm = text[1] == 'n' ? 1.0f : 0.0f;
    } else {
        return false;
    }
    *value = norm;
    return true;
}
void paramsFlush(const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) {
    if (Instance* i = Instance::of(p)) i->flush(in, out);
}
const clap::PluginParams kParamsExt{&paramsCount,       &paramsGetInfo,     &paramsGetValue,
                                    &paramsValueToText, &paramsTextToValue, &paramsFlush};

bool stateSave(const clap::Plugin* p, const clap::OStream* stream) {
    const Instance* in = Instance::of(p);
    return in != nullptr && in->save(stream);
}
bool stateLoad(const clap::Plugin* p, const clap::IStream* stream) {
    Instance* in = Instance::of(p);
    return in != nullptr && in->load(stream);
}
const clap::PluginState kStateExt{&stateSave, &stateLoad};

uint32_t latencyGet(const clap::Plugin*) { return 0; }
const clap::PluginLatency kLatencyExt{&latencyGet};

uint32_t tailGet(const clap::Plugin* p) {
    const Instance* in = Instance::of(p);
    if (in == nullptr) return 0;
    return common::tailFrames(in->eq.sampleRate.load(std::memory_order_relaxed), kTailSeconds);
}
const clap::PluginTail kTailExt{&tailGet};

bool presetFromLocation(const clap::Plugin* p, uint32_t kind, const char* location, const char* key) {
    Instance* in = Instance::of(p);
    return in != nullptr && in->loadPreset(kind, location, key);
}
const clap::PluginPresetLoad kPresetLoadExt{&presetFromLocation};

const void* pluginGetExtension(const clap::Plugin* p, const char* id) {
    const Instance* in = Instance::of(p);
    if (in == nullptr || id == nullptr) return nullptr;
    struct Ext {
        const char* id;
        const void* ext;
    };
    const Ext table[] = {
        {clap::kExtAudioPorts, &kAudioPorts},
        {clap::kExtAudioPortsConfig, &kAudioPortsConfig},
        {clap::kExtParams, &kParamsExt},
        {clap::kExtState, &kStateExt},
        {clap::kExtLatency, &kLatencyExt},
        {clap::kExtTail, &kTailExt},
        {clap::kExtPresetLoad, &kPresetLoadExt},
        {clap::kExtPresetLoadCompat, &kPresetLoadExt},
    };
    for (const Ext& e : table)
        if (std::strcmp(id, e.id) == 0) return e.ext;
    // The editor's extensions exist only where the build has an editor.
    if (in->eq.editorBackend() == nullptr) return nullptr;
    if (std::strcmp(id, clap::kExtGui) == 0) return &kGuiExtension;
#if !defined(_WIN32)
    if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &kTimerExtension;
    if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &kPosixFdExtension;
#endif
    return nullptr;
}

}  // namespace

Gui* guiOf(const clap::Plugin* p) {
    Instance* in = Instance::of(p);
    return in != nullptr ? &in->gui : nullptr;
}

const clap::Plugin* createPlugin(const clap::Host* host) {
    if (host == nullptr || host->get_extension == nullptr || !clap::versionIsCompatible(host->clap_version))
        return nullptr;
    auto* in = new (std::nothrow) Instance(host);
    if (in == nullptr) return nullptr;
    // An engine without its input copies and stereo jobs could not render every layout.
    if (!in->eq.engine.ready()) {
        delete in;
        return nullptr;
    }
    in->record = clap::Plugin{&kDescriptor,     in,          &pluginInit,    &pluginDestroy,
                              &pluginActivate,  &pluginDeactivate, &pluginStart, &pluginStop,
                              &pluginReset,     &pluginProcess,    &pluginGetExtension, &pluginOnMainThread};
    return &in->record;
}

}  // namespace orvik::claped
