/*
 * Turns the bar's width, the controller's state and the version records into plain values for the
 * caller to apply. Nothing is kept between calls, so what depends on the past, such as whether
 * Eject was enabled, comes in as an argument.
 */
#include "app/NavBarRules.h"

#include "device/AppUtils.h"
#include "device/DevicePatch.h"

namespace NavBarRules
{
TabPositions tabPositions (int width, bool irVisible)
{
    const int centre = width / 2;
    // Tabs stand 112 apart and are 72 wide, so five span 4 * 112 + 72 = 520 and four span 408;
    // half of that is taken off the centre. A width of 1000 with IR gives 240 to 760.
    const int start = centre - (irVisible ? 260 : 204);

    TabPositions p;
    p.effect = start;
    p.patch = start + 112;
    if (irVisible)
    {
        p.ir = start + 224;
        p.editor = start + 336;
        p.news = start + 448;
    }
    else
    {
        p.editor = start + 224;
        p.news = start + 336;
    }
    return p;
}

juce::Rectangle<int> connectionIconBounds (int width)
{
    return {width - 46, 60, 30, 20};
}

EjectPlace ejectPlaceAfter (DeviceState state, bool ejectEnabledBefore)
{
    const bool connected = state == DeviceState::Connected;

    EjectPlace place;
    // Leaving Connected takes two reactions to bring up Reload: the first still finds Eject
    // enabled and only disables it, the next finds it disabled.
    place.reloadVisible = !connected && !ejectEnabledBefore;
    if (state == DeviceState::Offline || state == DeviceState::Loading)
        place.reloadVisible = false;
    place.ejectEnabled = connected;
    place.ejectVisible = connected;
    return place;
}

bool newAppVersionDue (bool notify, const std::optional<AppVersionRecord>& entry, const juce::String& running)
{
    if (!notify || !entry.has_value())
        return false;
    // Equal versions give no notice.
    return versionToNumber (running) < versionToNumber (juce::String (entry->appVersionMac));
}

bool newFirmwareDue (bool notify, const ModelVersionRecord& record, const std::string& firmware)
{
    if (!notify || record.modelVersion.empty())
        return false;
    return versionToNumber (juce::String (firmware)) < versionToNumber (juce::String (record.modelVersion)) &&
           !record.update;
}

PageAccess pageAccess (bool patchSupport, bool editorSupport, bool allEffectsResolved)
{
    PageAccess access;
    access.patchEnabled = patchSupport;
    access.editorEnabled = editorSupport && allEffectsResolved;
    access.leaveLibraryPages = !patchSupport || !editorSupport || !allEffectsResolved;
    return access;
}

bool irTabVisible (bool connected, uint32_t generationMask)
{
    return connected && highestSetBit (generationMask) > 1;
}
} // namespace NavBarRules
