#include "param_model.h"

#include <cmath>
#include <cstdio>

namespace orvik {

namespace {
// Stateless, so every model without an editor of its own shares it.
NoEditor g_noEditor;
}  // namespace

ParamModel::ParamModel(HostLink host_) : host(host_), editor_(&g_noEditor) {
    // The defaults through the write rule's conversion: the same bits as any later write.
    for (int32_t i = 0; i < kNumParams; ++i) storeValue(i, kParams[i].initial);
}

// The backend goes first: it may still end a gesture on the values while it closes.
ParamModel::~ParamModel() { setEditor(nullptr); }

void ParamModel::setEditor(std::unique_ptr<EditorBackend> backend) {
    editor_->close();
    // The shared editor is in place while the old one goes.
    editor_ = &g_noEditor;
    ownedEditor_ = std::move(backend);
    if (ownedEditor_ != nullptr) editor_ = ownedEditor_.get();
}

float ParamModel::getParam(int32_t index) const {
    return validParam(index) ? normParams[index].load(std::memory_order_relaxed) : 0.0f;
}

double ParamModel::physical(int32_t index) const {
    if (const std::atomic<bool>* on = switchField(index)) return on->load(std::memory_order_relaxed) ? 1.0 : 0.0;
    const std::atomic<double>* field = physicalField(index);
    return field != nullptr ? field->load(std::memory_order_relaxed) : 0.0;
}

bool ParamModel::switchOn(int32_t index) const {
    const std::atomic<bool>* on = switchField(index);
    return on != nullptr && on->load(std::memory_order_relaxed);
}

void ParamModel::reportAutomation(int32_t index, float value) {
    if (host.automate != nullptr) host.automate(host.context, index, value);
}

void ParamModel::beginEdit(int32_t index) {
    if (validParam(index) && host.beginEdit != nullptr) host.beginEdit(host.context, index);
}

void ParamModel::endEdit(int32_t index) {
    if (validParam(index) && host.endEdit != nullptr) host.endEdit(host.context, index);
}

void ParamModel::edit(int32_t index, float value) {
    if (!writeParam(index, value)) return;
    refreshEditor();
    reportAutomation(index, value);
}

void ParamModel::setNormParam(int32_t control, float value) {
    if (static_cast<uint32_t>(control) >= static_cast<uint32_t>(kNumControls)) return;
    edit(kControlParam[control], value);
}

void ParamModel::toggleSwitch(int32_t index) {
    const std::atomic<bool>* field = switchField(index);
    if (field == nullptr) return;
    // A switch's stored values for 1 and 0 are on and off: the write rule flips it.
    edit(index, field->load(std::memory_order_relaxed) ? 0.0f : 1.0f);
}

int32_t ParamModel::presetIndex() const {
    const int32_t loaded = currentPreset.load(std::memory_order_relaxed);
    if (presetBox == PresetBox::LastLoaded) return loaded;
    const auto matches = [this](int32_t n) {
        for (int32_t p = 0; p < kNumParams; ++p)
            if (getParam(p) != kPresets[n].values[p]) return false;
        return true;
    };
    // The last one loaded first: two presets could hold the same values.
    if (validPreset(loaded) && matches(loaded)) return loaded;
    for (int32_t n = 0; n < kNumPresets; ++n)
        if (matches(n)) return n;
    return loaded;
}

void ParamModel::loadPreset(int32_t index) {
    if (!validPreset(index)) return;
    currentPreset.store(index, std::memory_order_relaxed);
    for (int32_t p = 0; p < kNumParams; ++p) {
        const float v = kPresets[index].values[p];
        writeParam(p, v);
        refreshEditor();
        reportAutomation(p, v);
    }
    refreshEditor();
}

void ParamModel::paramName(int32_t index, char* dst8) {
    if (!validParam(index)) {
        dst8[0] = 0;
        return;
    }
    copyParamText(dst8, kParams[index].name);
}

void ParamModel::paramLabel(int32_t index, char* dst8) {
    if (!validParam(index)) {
        dst8[0] = 0;
        return;
    }
    copyParamText(dst8, kParams[index].label);
}

void ParamModel::formatDisplay(int32_t index, char* buf, size_t size) const {
    buf[0] = 0;
    if (!validParam(index)) return;
    const std::atomic<bool>* on = switchField(index);
    formatValue(index, on != nullptr ? (on->load(std::memory_order_relaxed) ? 1.0 : 0.0)
                                     : physicalField(index)->load(std::memory_order_relaxed),
                buf, size);
}

void ParamModel::paramDisplay(int32_t index, char* dst8) const {
    char work[32];
    formatDisplay(index, work, sizeof work);
    copyParamText(dst8, work);
}

}  // namespace orvik
