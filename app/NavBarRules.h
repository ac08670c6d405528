#pragma once

#include "device/DeviceState.h"
#include "online/AppVersionRecord.h"
#include "online/ModelVersionRecord.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>

/** The navigation bar's decisions, apart from its components: where the tabs go, what the
    Eject and Reload buttons show after a device reaction, when a notice is due and when the
    library pages must give way to the effect page. Pure functions; any thread. */
namespace NavBarRules
{
/** The x positions of the 72 x 72 tabs (y 24); ir is -1 while the IR tab is hidden. */
struct TabPositions
{
    int effect = 0, patch = 0, ir = -1, editor = 0, news = 0;
};

/** The tabs of a bar width wide, centred, with or without the IR tab. */
TabPositions tabPositions (int width, bool irVisible);

/** The connection icon's box: (width - 46, 60, 30, 20). */
juce::Rectangle<int> connectionIconBounds (int width);

/** What the eject place shows after a device reaction. */
struct EjectPlace
{
    bool ejectVisible = false;
    bool ejectEnabled = false;
    bool reloadVisible = false;
};

/** The eject place for the controller's current state, given whether Eject is enabled before
    the reaction (it is not after the user's Eject, nor after a reaction while not connected). */
EjectPlace ejectPlaceAfter (DeviceState state, bool ejectEnabledBefore);

/** True when the "new version" notice is due: notify on, this program's entry of the list
    exists, and the running version's number is below the entry's Mac version. */
bool newAppVersionDue (bool notify, const std::optional<AppVersionRecord>& entry, const juce::String& running);

/** True when the "new firmware" notice is due: notify on, the model's record has a version,
    the pedal's firmware is older and the record's update flag is clear (with it set, the
    handshake updates the firmware itself). */
bool newFirmwareDue (bool notify, const ModelVersionRecord& record, const std::string& firmware);

/** What the library tabs may do for a connected pedal's description. */
struct PageAccess
{
    bool patchEnabled = true;
    bool editorEnabled = true;
    bool leaveLibraryPages = false; // a selected Patch or Editor tab goes back to Effect
};

/** The access for a description's patch and editor support and the controller's effect-list
    flag. */
PageAccess pageAccess (bool patchSupport, bool editorSupport, bool allEffectsResolved);

/** True when the IR tab is shown: connected and the pedal's effect generation above 1. */
bool irTabVisible (bool connected, uint32_t generationMask);
} // namespace NavBarRules
