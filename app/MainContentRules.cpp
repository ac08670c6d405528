/*
 * Works out the main content's decisions from the arguments alone and keeps no state, so the
 * functions can be called in any order, without a window or a pedal.
 */
#include "app/MainContentRules.h"

#include "app/CommandIds.h"
#include "controller/DeviceInfo.h"

#include <algorithm>

namespace MainContentRules
{
int appScreenFor (int page)
{
    switch (page)
    {
        case effectPage:
            return 8;
        case patchPage:
            return 9;
        case irPage:
            return 11;
        default:
            return 0;
    }
}

EffectsReport effectsReport (const std::vector<EffectUpdateInfo>& updates)
{
    const auto n = updates.size();
    EffectsReport report;
    if (n == 0 || n > 10)
    {
        report.text = juce::String ((juce::uint64)n) + " " + TRANS ("Effects were successfully updated.");
        report.height = 124;
        return report;
    }

    for (const auto& update : updates)
        report.text << juce::String (update.name) << ": version " << juce::String (update.oldVersion) << " to "
                    << juce::String (update.newVersion) << "\n\n";
    // Three records give 3 * 40 + 44 = 164 and ten give 444. Two would give 124 by the same sum,
    // and a single record keeps that height instead of shrinking to 84.
    report.height = n < 3 ? 124 : (int)n * 40 + 44;
    return report;
}

juce::Point<int> busyIndicatorPosition (int width, int height)
{
    const double w = width;
    const double h = height;
    // At 1280 x 600 this gives x = (1280 - 720) * 0.25 = 140 and y = 300 - 50 = 250. Widths up to
    // 720 give x = 0.
    return {(int)((w - std::min (w, 720.0)) * 0.25), (int)(h * 0.5 - 50.0)};
}

bool isCommandEnabled (juce::CommandID command, uint32_t deviceWord, int shownPage, bool canUndo)
{
    if (command == CommandIds::showDeviceSettings || command == CommandIds::allInitialize)
        return deviceWord == DeviceInfo::interfaceKind;
    if (command == CommandIds::undo)
        return shownPage == patchPage && canUndo;
    return true;
}
} // namespace MainContentRules
