#pragma once

#include "library/effects/EffectListRow.h"

#include "device/DeviceState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

/** The effect list's row logic: which descriptors get a row, the sorts of the columns and the
    cell texts. Pure; the list component calls it on the message thread. */
class EffectListRows
{
public:
    /** Column ids of the effect list. */
    static constexpr int categoryColumn = 1;
    static constexpr int effectColumn = 2;
    static constexpr int powerColumn = 3;
    static constexpr int commentColumn = 4;
    static constexpr int useColumn = 5;
    static constexpr int favouriteColumn = 6;

    /** False for the id 0 (the built-in Bypass) and for the categories 0x1A, 0x1B (the
        impulse-response slots), 0x1E and 0x1F, which the list never shows. */
    static bool isListed (uint32_t effectId);

    /** One row per listed record, in the records' order. */
    static std::vector<EffectListRow> build (const std::vector<EffectRecord>& records);

    /** Sorts the rows by the column (unstable), forwards or backwards; the "Comment" column and
        unknown columns leave them as they are. Ties: "Category" by the effect's number
        ascending; "Use" and "Fav" by category then number ascending, in both directions. */
    static void sort (std::vector<EffectListRow>& rows, int columnId, bool forwards);

    /** What the list does when the controller's state, read on the message thread, is state. */
    enum class StateReaction
    {
        none,    ///< Offline, UpgradingFx, Error, UpdatingFirmware
        repaint, ///< Loading: the notice changes
        rebuild, ///< Connected: the rows are built anew
        clear    ///< Disconnected, Unloading, AllInitializing: every row goes
    };

    /** The list's reaction to the state. */
    static StateReaction reactionTo (DeviceState state);

    /** The comment as drawn: every "\r" and "\n" becomes a space. */
    static juce::String commentText (const std::string& comment);
};
