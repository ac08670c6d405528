#pragma once

#include "library/effects/EffectRecord.h"

#include <juce_core/juce_core.h>

#include <optional>

/** What the effect pool's info panel shows: the module it follows, its header, description and
    version texts, whether they and the load button are visible and whether the button is
    enabled. The panel keeps only the id; the texts are read again from the model's records
    each time the module is shown. Pure; the panel calls it on the message thread. */
class EffectInfoState
{
public:
    /** The header while no module is shown. */
    static constexpr const char* noEffectTitle = "Effect Info";

    /** Shows the module with the id (-1: none). The caller looks the id up in the model's
        records; without a record (no device description, or no module with the id) only the
        id changes and the texts of the last module stay. */
    void show (int id, const std::optional<EffectRecord>& record);

    /** Keeps the panel in step with the pool's selection: nothing while no module is shown;
        shows the module again when it is still selected; otherwise shows none. */
    void refresh (bool stillSelected, const std::optional<EffectRecord>& record);

    /** Whether a click on the load button loads the pool's selection: a module is shown and
        the panel has a pool. */
    bool loadClickLoads (bool hasPool) const noexcept { return effectId != -1 && hasPool; }

    int effectId = -1;
    juce::String title; // empty until the panel is first shown or reset
    juce::String description;
    juce::String version;
    bool detailsVisible = false; // description, version and load button
    bool loadEnabled = false;    // install state 1 or 2

private:
    void reset();
};
