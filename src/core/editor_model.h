// What the editor works on: the parameters' values, the gestures that write them, the presets.
// The face, the mouse rules and every window-system backend see an instance only through this,
// so that whatever holds the values (the VST2 instance with its engine, an LV2 UI or a VST3 edit
// controller without one) can show the editor. Platform- and format-neutral.
#pragma once

#include <cstdint>

namespace orvik {

class EditorModel {
public:
    // Reading, on the editor's thread; parameter indices are those of kParams (params.h).
    // The stored normalized value (0..1); 0 for an index out of range.
    virtual float normalized(int32_t index) const = 0;
    // The stored physical value (Hz, Q or dB; a switch: 1 or 0); 0 for an index out of range.
    virtual double physical(int32_t index) const = 0;
    // Whether switch parameter `index` is on; false for any other index.
    virtual bool switchOn(int32_t index) const = 0;
    // The factory preset the list shows as chosen (presets.h).
    virtual int32_t presetIndex() const = 0;

    // Writing, on the editor's thread. A gesture on one parameter is a begin, any number of
    // edits and an end (a drag from press to release, a check box's click): a host that records
    // automation groups the edits between them. An edit is the write rule, the editor's refresh
    // and one report of the stored value to the host; a value out of 0..1 is limited, NaN or an
    // index out of range changes nothing.
    virtual void beginEdit(int32_t index) = 0;
    virtual void edit(int32_t index, float value) = 0;
    virtual void endEdit(int32_t index) = 0;
    // Applies factory preset `index`: each parameter written and reported in index order (no
    // gesture around them); an index out of range changes nothing.
    virtual void loadPreset(int32_t index) = 0;

    // The refresh signal runs the other way: whoever holds the values calls the editor
    // backend's refresh() (editor_backend.h) after every write, from the writer's thread.

protected:
    ~EditorModel() = default;
};

}  // namespace orvik
