// The editor's view: the same face, mouse rules and preset list as the VST 2.4 editor, over
// the controller's values. On Windows a child of the host's HWND with its own message loop; on
// Linux an X11 child of the host's window, driven by the host's run loop: a timer and the X
// connection's file descriptor instead of effEditIdle.
#include <cstring>
#include <new>

#include "edition.h"
#include "param_model.h"
#if defined(ORVIK_VST3_X11)
#include "editor_x11.h"
#endif

namespace orvik::vst3ed {

namespace {

using namespace vst3;

#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif
// The run loop's timer: the editor's repaints after host writes and its pending events.
constexpr TimerInterval kTimerMs = 16;

class View final : public IPlugView {
public:
    View(ParamModel& model, FUnknown* owner) : model_(model), owner_(owner) { owner_->addRef(); }

    tresult ORVIK_VST3_API queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kNoInterface;
        if (isOneOf(iid, {&kFUnknownIid, &kIPlugViewIid})) *obj = static_cast<IPlugView*>(this);
#if !defined(_WIN32)
        else if (isOneOf(iid, {&kITimerHandlerIid})) *obj = &timer_;
        else if (isOneOf(iid, {&kIEventHandlerIid})) *obj = &events_;
#endif
        if (*obj == nullptr) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32_t ORVIK_VST3_API addRef() override { return refs_.add(); }
    uint32_t ORVIK_VST3_API release() override {
        const uint32_t left = refs_.drop();
        if (left == 0) delete this;
        return left;
    }

    tresult ORVIK_VST3_API isPlatformTypeSupported(FIDString type) override {
        return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
    }
    tresult ORVIK_VST3_API attached(void* parent, FIDString type) override;
    tresult ORVIK_VST3_API removed() override;
    tresult ORVIK_VST3_API onWheel(float) override { return kResultFalse; }
    tresult ORVIK_VST3_API onKeyDown(char16, int16_t, int16_t) override { return kResultFalse; }
    tresult ORVIK_VST3_API onKeyUp(char16, int16_t, int16_t) override { return kResultFalse; }
    tresult ORVIK_VST3_API getSize(ViewRect* size) override {
        if (size == nullptr) return kInvalidArgument;
        *size = ViewRect{0, 0, kEditorWidth, kEditorHeight};
        return kResultOk;
    }
    // The size is fixed: whatever the host offers, the editor keeps its own.
    tresult ORVIK_VST3_API onSize(ViewRect* newSize) override { return newSize != nullptr ? kResultOk : kInvalidArgument; }
    tresult ORVIK_VST3_API onFocus(TBool) override { return kResultOk; }
    tresult ORVIK_VST3_API setFrame(IPlugFrame* frame) override {
        if (frame == frame_) return kResultOk;
        // A run loop found through the old frame is given up with it.
        leaveRunLoop();
        if (frame != nullptr) frame->addRef();
        if (frame_ != nullptr) frame_->release();
        frame_ = frame;
        return kResultOk;
    }
    tresult ORVIK_VST3_API canResize() override { return kResultFalse; }
    tresult ORVIK_VST3_API checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        rect->right = rect->left + kEditorWidth;
        rect->bottom = rect->top + kEditorHeight;
        return kResultOk;
    }

private:
    ~View() {
        if (attached_) removed();
        setFrame(nullptr);
        owner_->release();
    }
    void idle() {
        if (attached_) model_.idleEditor();
    }
    void leaveRunLoop();

    // The run loop's handlers: parts of the view, counted with it.
    template <class Iface>
    struct Part : Iface {
        explicit Part(View& v) : view(v) {}
        tresult ORVIK_VST3_API queryInterface(const TUID iid, void** obj) override { return view.queryInterface(iid, obj); }
        uint32_t ORVIK_VST3_API addRef() override { return view.addRef(); }
        uint32_t ORVIK_VST3_API release() override { return view.release(); }
        View& view;
    };
    struct Timer final : Part<ITimerHandler> {
        using Part::Part;
        void ORVIK_VST3_API onTimer() override { view.idle(); }
    };
    struct Events final : Part<IEventHandler> {
        using Part::Part;
        void ORVIK_VST3_API onFDIsSet(FileDescriptor) override { view.idle(); }
    };

    RefCount refs_;
    ParamModel& model_;
    FUnknown* owner_;
    IPlugFrame* frame_ = nullptr;
    IRunLoop* runLoop_ = nullptr;
    bool attached_ = false;
    Timer timer_{*this};
    Events events_{*this};
};

tresult View::attached(void* parent, FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    // One parent at a time; and one open editor per controller.
    if (attached_ || model_.editorOpen()) return kResultFalse;
    if (model_.openEditor(parent) != 1) return kResultFalse;
    attached_ = true;
#if defined(ORVIK_VST3_X11)
    void* loop = nullptr;
    const EditorBackend* backend = model_.editorBackend();
    if (frame_ != nullptr && backend != nullptr &&
        frame_->queryInterface(reinterpret_cast<const char*>(kIRunLoopIid.b), &loop) == kResultOk && loop != nullptr) {
        runLoop_ = static_cast<IRunLoop*>(loop);
        runLoop_->registerTimer(&timer_, kTimerMs);
        const int fd = x11::connectionFd(*backend);
        if (fd >= 0) runLoop_->registerEventHandler(&events_, fd);
    }
#endif
    return kResultOk;
}

void View::leaveRunLoop() {
    if (runLoop_ == nullptr) return;
    runLoop_->unregisterEventHandler(&events_);
    runLoop_->unregisterTimer(&timer_);
    runLoop_->release();
    runLoop_ = nullptr;
}

tresult View::removed() {
    if (!attached_) return kResultFalse;
    // The handlers first: a timer already due finds the view detached and does nothing.
    leaveRunLoop();
    attached_ = false;
    model_.closeEditor();
    return kResultOk;
}

}  // namespace

IPlugView* createEditorView(ParamModel& model, FUnknown* owner) {
    if (model.editorBackend() == nullptr) return nullptr;
    return new (std::nothrow) View(model, owner);
}

}  // namespace orvik::vst3ed
