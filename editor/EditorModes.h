#pragma once

/** The editing modes of the editor page: at most one of add, delete and clip is on, and the
    strip's mode follows. Plain value; the page keeps one on the message thread. */
class EditorModes
{
public:
    enum Mode : int
    {
        none = 0,   // normal: tiles are dragged to reorder
        add = 1,    // a click at an insertion point inserts an empty unit
        remove = 2, // a click on a tile removes its effect
        clip = 3    // a selected run of tiles is saved as a clip
    };

    /** The mode's button was clicked: off when it was on, else that mode alone. */
    void toggle (Mode mode) { current = current == mode ? none : mode; }

    /** Back to normal (a rebuild, a background press, a strip click, the tuner). */
    void clear() { current = none; }

    Mode get() const noexcept { return current; }
    bool isOn (Mode mode) const noexcept { return current == mode && mode != none; }

    /** The strip mode for the page's mode (the same numbers). */
    int stripMode() const noexcept { return (int)current; }

    /** Whether switching clip mode on must ask about an edited patch first: the pedal does not
        save by itself (global setting 15 is 0) and the patch has unsaved edits. */
    static bool clipAsksToSave (bool clipOn, bool autoSave, bool modified) { return !clipOn && !autoSave && modified; }

private:
    Mode current = none;
};
