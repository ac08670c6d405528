#pragma once

#include "device/DeviceState.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The rules of the device patch list, its save dialog and the patch page that do not need a
    component: colours, drop slots, what a drag may bring, the keyboard throttle, the save
    dialog's stepping and the page's button states. Pure functions; any thread. */
struct PatchListRules
{
    //==============================================================================
    // Colours

    /** The colour group of a row: floor (row / perRow) mod 10; a perRow of 0 or less gives
        one group (0) for every row. */
    static int colourGroup (int row, int perRow);

    /** The fill of a row's number and name cells: the group's even-row or odd-row shade. */
    static juce::Colour rowColour (int row, int perRow);

    //==============================================================================
    // Drops

    /** The first slot that a drop of pool patches writes at insertion index dropRow; none
        (nothing is written) at 0 or below. */
    static std::optional<int> poolDropFirstSlot (int dropRow);

    /** The first slot that a drop of files writes: insertion 0 and 1 both write from 0. */
    static int fileDropFirstSlot (int dropRow);

    /** Whether row i carries the drop frame of a drag of count pool patches or files. */
    static bool isFramedRow (int row, int dropRow, int count);

    /** The file drop at dropRow onto a list of patchCount patches: the first slot and the
        paths (among the first ones that fit) that are written, in order. An empty result when
        any path is not a ".qptc" file (the drop is refused whole) or the list is empty. */
    struct FileDrop
    {
        int first = 0;
        juce::StringArray files;
    };
    static FileDrop planFileDrop (int dropRow, int patchCount, const juce::StringArray& paths);

    //==============================================================================
    // What the list accepts

    /** The drag descriptions of the patch library. */
    static constexpr const char* listRowsDescription = "PatchListRows";
    static constexpr const char* poolItemDescription = "PatchPoolItem";
    static constexpr const char* poolGroupDescription = "PatchPoolGroup";

    /** A drag of that description may be dropped: Connected, the patch page, and the list's
        rows or pool patches or groups. */
    static bool acceptsDrag (DeviceState state, bool editorMode, const juce::String& description);

    /** Files may be dropped: Connected, the patch page, and every path a ".qptc" file (letter
        case ignored; an empty list counts as all). */
    static bool acceptsFiles (DeviceState state, bool editorMode, const juce::StringArray& paths);

    //==============================================================================
    // The editor page's keyboard

    /** At most one keyboard selection per interval: a key that comes within 2000 ms of the
        last handled one is swallowed (the counter wraps). reset frees the keyboard. */
    class KeyThrottle
    {
    public:
        static constexpr uint32_t intervalMs = 2000;

        /** True (and the time kept) when the key may be handled at counter value now. */
        bool allow (uint32_t now);

        /** The next key is handled whenever it comes. Any thread. */
        void reset() { last = 0; }

        uint32_t getLast() const { return last.load(); }

    private:
        std::atomic<uint32_t> last{0};
    };

    //==============================================================================
    // The save dialog

    /** The target after "Next": the next slot, 0 after the last. */
    static int nextSlot (int target, int patchCount);

    /** The target after "Prev": the slot before, the last before 0. */
    static int previousSlot (int target, int patchCount);

    /** The slot that the save dialog saves from: the selected row when it is a slot of the
        list, else the editing patch's slot (which may be -1: no slot). */
    static int saveSourceSlot (int selectedRow, int editingIndex, int patchCount);

    //==============================================================================
    // The patch page

    /** The enabled state of the page's buttons after a change to state: true for Connected,
        false for Disconnected, Unloading and AllInitializing, none (unchanged) otherwise. */
    static std::optional<bool> pageButtonsEnabled (DeviceState state);

    /** Restore mode: exactly one backup group selected in the pool while the pool has the
        keyboard focus. */
    static bool isRestoreMode (bool backupSelected, bool poolHasFocus) { return backupSelected && poolHasFocus; }
};
