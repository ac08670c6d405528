// The main content's decisions: the effects report, the busy indicator's place, the commands'
// enablement and the screens a page switch announces.
#include "app/MainContentRules.h"
#include "app/CommandIds.h"
#include "controller/DeviceInfo.h"

#include <gtest/gtest.h>

namespace
{
using namespace MainContentRules;

// Each record's old and new version end in its index, so record 1 goes from 1.01 to 1.11 and a
// version taken from the wrong record shows in the text.
std::vector<EffectUpdateInfo> records (size_t n)
{
    std::vector<EffectUpdateInfo> list;
    for (size_t i = 0; i < n; ++i)
        list.push_back ({"FX" + std::to_string (i), "1.0" + std::to_string (i), "1.1" + std::to_string (i)});
    return list;
}

TEST (MainContentRules, EffectsReportListsUpToTenRecords)
{
    struct Row
    {
        size_t n;
        int height;
    };
    // From two to ten records the expected height is 44 + 40 * n: 124, 164 and 444. Zero and
    // eleven records both get the one-sentence count and the height of 124.
    for (const auto& row : {Row{0, 124}, Row{2, 124}, Row{3, 164}, Row{10, 444}, Row{11, 124}})
    {
        const auto report = effectsReport (records (row.n));
        EXPECT_EQ (report.height, row.height) << row.n;
        if (row.n == 0 || row.n > 10)
            EXPECT_EQ (report.text, juce::String ((int)row.n) + " Effects were successfully updated.");
        else
            EXPECT_EQ (report.text.length() > 0, true);
    }
    EXPECT_EQ (effectsReport (records (2)).text, "FX0: version 1.00 to 1.10\n\nFX1: version 1.01 to 1.11\n\n");
}

TEST (MainContentRules, BusyIndicatorSitsLeftOfCentre)
{
    // The expected x fits width / 4 - 180, held at zero: 320 - 180 = 140 and 285 - 180 = 105,
    // while 150 - 180 would be negative. The expected y fits (height - 100) / 2 in integers, so
    // 641 gives 270.
    EXPECT_EQ (busyIndicatorPosition (1280, 700), juce::Point<int> (140, 300));
    EXPECT_EQ (busyIndicatorPosition (1140, 700), juce::Point<int> (105, 300));
    EXPECT_EQ (busyIndicatorPosition (600, 641), juce::Point<int> (0, 270));
}

TEST (MainContentRules, CommandEnablement)
{
    const uint32_t interface = DeviceInfo::interfaceKind;
    const uint32_t embedded = DeviceInfo::embeddedKind;

    for (const auto id : {CommandIds::showDeviceSettings, CommandIds::allInitialize})
    {
        EXPECT_TRUE (isCommandEnabled (id, interface, effectPage, false));
        EXPECT_FALSE (isCommandEnabled (id, embedded, effectPage, false));
        EXPECT_FALSE (isCommandEnabled (id, 0, effectPage, false));
    }
    // Undo needs both the patch page and something to undo. The device word is 0 here, so no
    // connected kind is needed for it.
    for (int page = 0; page < pageCount; ++page)
    {
        EXPECT_EQ (isCommandEnabled (CommandIds::undo, 0, page, true), page == patchPage) << page;
        EXPECT_FALSE (isCommandEnabled (CommandIds::undo, 0, page, false)) << page;
    }
    for (const auto id :
         {CommandIds::showAbout, CommandIds::showPreferences, CommandIds::showManual, CommandIds::showUpdateHistory})
        EXPECT_TRUE (isCommandEnabled (id, 0, newsPage, false));
}

TEST (MainContentRules, ScreensOfThePages)
{
    // Effect, patch and IR have screen numbers; the editor and news pages give 0.
    EXPECT_EQ (appScreenFor (effectPage), 8);
    EXPECT_EQ (appScreenFor (patchPage), 9);
    EXPECT_EQ (appScreenFor (irPage), 11);
    EXPECT_EQ (appScreenFor (editorPage), 0);
    EXPECT_EQ (appScreenFor (newsPage), 0);
}
} // namespace
