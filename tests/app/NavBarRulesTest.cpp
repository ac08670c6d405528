// The navigation bar's decisions: tab layout, the eject place, the notices and the page guard.
#include "app/NavBarRules.h"

#include <gtest/gtest.h>

namespace
{
using namespace NavBarRules;

TEST (NavBarRules, TabsAreCentredWithAndWithoutTheIrTab)
{
    // The tabs stand 112 apart. Four of them start at 640 - 204 = 436. The IR tab goes in between
    // patch and editor and moves the start left by half a step, 56, to 380.
    const auto without = tabPositions (1280, false);
    EXPECT_EQ (without.effect, 436);
    EXPECT_EQ (without.patch, 548);
    EXPECT_EQ (without.editor, 660);
    EXPECT_EQ (without.news, 772);
    // A tab that is not shown gets -1 instead of a place.
    EXPECT_EQ (without.ir, -1);

    const auto with = tabPositions (1280, true);
    EXPECT_EQ (with.effect, 380);
    EXPECT_EQ (with.patch, 492);
    EXPECT_EQ (with.ir, 604);
    EXPECT_EQ (with.editor, 716);
    EXPECT_EQ (with.news, 828);

    // An odd width centres by integer division.
    EXPECT_EQ (tabPositions (1141, false).effect, 570 - 204);
    // The right edge is 1234 + 30 = 1264, which is 16 short of the bar's width.
    EXPECT_EQ (connectionIconBounds (1280), juce::Rectangle<int> (1234, 60, 30, 20));
}

// Disconnected alone does not tell the user's Eject from a pulled cable. The button's earlier
// state does: a click on Eject disables it at once, so a button still enabled means that the user
// did not eject.
TEST (NavBarRules, EjectPlaceFollowsTheStateAndTheUsersEject)
{
    struct Row
    {
        DeviceState state;
        bool ejectEnabledBefore;
        bool eject, reload;
        const char* what;
    };
    const Row rows[] = {
        {DeviceState::Connected, false, true, false, "connected: Eject"},
        {DeviceState::Disconnected, false, false, true, "after the user's Eject: Reload in its place"},
        {DeviceState::Disconnected, true, false, false, "unplugged without Eject: neither"},
        {DeviceState::Error, false, false, true, "a failed handshake: Reload"},
        {DeviceState::Loading, false, false, false, "loading hides Reload"},
        {DeviceState::Offline, false, false, false, "offline hides Reload"},
    };
    for (const auto& row : rows)
    {
        const auto place = ejectPlaceAfter (row.state, row.ejectEnabledBefore);
        EXPECT_EQ (place.ejectVisible, row.eject) << row.what;
        // The row has one value for both: whenever Eject is shown after a state change, it is
        // enabled as well.
        EXPECT_EQ (place.ejectEnabled, row.eject) << row.what;
        EXPECT_EQ (place.reloadVisible, row.reload) << row.what;
    }
}

TEST (NavBarRules, NewVersionNoticeOnlyForThisProgramsNewerEntry)
{
    const AppVersionRecord newer{"Velmora", "6.0.0.95", "6.0.0.95"};
    const AppVersionRecord same{"Velmora", "6.0.0.94", "6.0.0.94"};
    // The last argument is the version to compare with. An equal version is not newer, and with
    // the first argument false even a newer one gives no notice.
    EXPECT_TRUE (newAppVersionDue (true, newer, "6.0.0.94"));
    EXPECT_FALSE (newAppVersionDue (true, same, "6.0.0.94"));
    EXPECT_FALSE (newAppVersionDue (false, newer, "6.0.0.94"));
    // A list without this program's entry says nothing about this program.
    EXPECT_FALSE (newAppVersionDue (true, std::nullopt, "6.0.0.94"));
}

TEST (NavBarRules, FirmwareNoticeForOlderFirmwareUnlessTheHandshakeUpdates)
{
    // The two records differ in the last field alone. With it set, the handshake brings the update
    // itself, so no notice is due although 1.00 is older than 1.10.
    const ModelVersionRecord server{0x6E001000, "1.10", false};
    const ModelVersionRecord updating{0x6E001000, "1.10", true};
    EXPECT_TRUE (newFirmwareDue (true, server, "1.00"));
    EXPECT_FALSE (newFirmwareDue (true, server, "1.10"));
    EXPECT_FALSE (newFirmwareDue (false, server, "1.00"));
    EXPECT_FALSE (newFirmwareDue (true, updating, "1.00"));
    // A default record gives no notice either.
    EXPECT_FALSE (newFirmwareDue (true, ModelVersionRecord(), "1.00"));
}

// A false first argument closes the patch page and a false third one the editor page. Either is
// enough to make the user leave the library pages.
TEST (NavBarRules, PageGuardAndIrTab)
{
    const auto full = pageAccess (true, true, true);
    EXPECT_TRUE (full.patchEnabled);
    EXPECT_TRUE (full.editorEnabled);
    EXPECT_FALSE (full.leaveLibraryPages);

    const auto noPatch = pageAccess (false, true, true);
    EXPECT_FALSE (noPatch.patchEnabled);
    EXPECT_TRUE (noPatch.leaveLibraryPages);

    const auto unresolved = pageAccess (true, true, false);
    EXPECT_TRUE (unresolved.patchEnabled);
    EXPECT_FALSE (unresolved.editorEnabled);
    EXPECT_TRUE (unresolved.leaveLibraryPages);

    // Bit 2 of the mask decides: 0b011 has just the bits below it. The first argument must be true
    // as well.
    EXPECT_FALSE (irTabVisible (true, 0b011));
    EXPECT_TRUE (irTabVisible (true, 0b100));
    EXPECT_FALSE (irTabVisible (false, 0b100));
}
} // namespace
