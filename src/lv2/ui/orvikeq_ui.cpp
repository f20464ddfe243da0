// The editor as an LV2 UI on X11. The UI keeps the parameters' values of its own, without an
// engine, as the editor's model: the X11 editor reads and writes them as it does the VST
// instance's, and the model's host link turns each of its reports into a port write through the
// host's controller. Port events from the host are host writes into the model.
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "editor_backend.h"
#include "editor_x11.h"
#include "param_model.h"
#include "port_values.h"
#include "ports.h"

namespace orvik::lv2 {

namespace {

constexpr uint32_t kFloatProtocol = 0;

float portValue(int32_t index, float normalized) { return static_cast<float>(physicalOf(index, normalized)); }

class Ui {
public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller)
        : write_(write), controller_(controller), model_(HostLink{&Ui::report, this}) {
        // The host loads its presets (presets.ttl) through its own menu, port by port.
        model_.presetBox = ParamModel::PresetBox::MatchingValues;
    }

    // Opens the editor in `parent`; false when it could not be made.
    bool open(void* parent) {
        std::unique_ptr<EditorBackend> backend = makePlatformEditor(model_);
        if (backend == nullptr) return false;
        model_.setEditor(std::move(backend));
        return model_.openEditor(parent) == 1;
    }
    unsigned long window() const {
        const EditorBackend* backend = model_.editorBackend();
        return backend != nullptr ? x11::editorWindow(*backend) : 0;
    }
    void close() { model_.closeEditor(); }
    // 0 while the editor is open; 1 once it has gone (its server went away).
    int idle() {
        model_.idleEditor();
        return model_.editorOpen() ? 0 : 1;
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        if (!isControlPort(port) || format != kFloatProtocol || size != sizeof(float) || buffer == nullptr) return;
        float v;
        std::memcpy(&v, buffer, sizeof v);
        if (std::isnan(v)) return;
        const int32_t index = paramOfPort(port);
        // The host's echo of the UI's own write: the stored value stays as the drag left it,
        // where its physical value mapped back could move it by a step.
        const float stored = model_.normParams[index].load(std::memory_order_relaxed);
        if (portValue(index, stored) == v) return;
        float x = 0.0f;
        if (normalizedOf(index, v, x)) model_.hostSetParam(index, x);
    }

private:
    static void report(void* context, int32_t index, float) {
        auto* self = static_cast<Ui*>(context);
        if (self->write_ == nullptr || !validParam(index)) return;
        // The stored value: the write rule has limited what the editor wrote.
        const float v = portValue(index, self->model_.normParams[index].load(std::memory_order_relaxed));
        self->write_(self->controller_, controlPort(index), sizeof v, kFloatProtocol, &v);
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    ParamModel model_;
};

const void* feature(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) noexcept {
    if (widget == nullptr || pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
    void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
    if (parent == nullptr) return nullptr;
    auto* ui = new (std::nothrow) Ui(write, controller);
    if (ui == nullptr) return nullptr;
    if (!ui->open(parent)) {
        delete ui;
        return nullptr;
    }
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->window()));
    if (const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
        resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize(resize->handle, kEditorWidth, kEditorHeight);
    return ui;
}

void cleanup(LV2UI_Handle handle) noexcept {
    auto* ui = static_cast<Ui*>(handle);
    if (ui == nullptr) return;
    ui->close();
    delete ui;
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept {
    if (handle != nullptr) static_cast<Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) noexcept { return handle != nullptr ? static_cast<Ui*>(handle)->idle() : 1; }

const LV2UI_Idle_Interface kIdle{&idle};

const void* extensionData(const char* uri) noexcept {
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor{kUiUri, &instantiate, &cleanup, &portEvent, &extensionData};

}  // namespace

}  // namespace orvik::lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &orvik::lv2::kDescriptor : nullptr;
}
