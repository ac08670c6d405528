// The navigation bar against the controller and the process's server connection: the eject
// place through Eject and Reload, the emulation menu and its choice, and the version notice.
#include "app/NavBarComponent.h"
#include "app/SonxDialogComponent.h"
#include "controller/Sonx.h"
#include "online/Cache.h"
#include "online/ServerConnection.h"
#include "support/ConnectedController.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace sonorix::test;
using Kind = PedalProfile::Kind;

namespace
{
// Gives each test a bar of its own, made and destroyed on the message thread, while the controller
// and the server connection are shared by the process.
class NavBarThreaded : public testing::Test
{
protected:
    void SetUp() override
    {
        testController(); // over the tests' port set, before the bar makes it
        ASSERT_TRUE (runOnMessageThread ([this] { bar = std::make_unique<NavBarComponent>(); }));
        runOnMessageThread ([this] { bar->setSize (1280, 98); });
    }

    // Open dialogs are closed before the bar goes, and the flush runs what their closing has
    // posted.
    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                bar.reset();
            });
        flushMessageThread();
    }

    /** Waits until the controller's notices so far have reached the bar. */
    void settle()
    {
        // The pause lets notices from other threads be posted, and the first flush delivers them.
        // They may start work in the bar, which is waited for next, and the second flush delivers
        // the results of that work.
        juce::Thread::sleep (100);
        flushMessageThread();
        bar->waitUntilIdle (10000);
        flushMessageThread();
    }

    struct Place
    {
        bool eject, ejectEnabled, reload, reloadEnabled, picture, emulation;
    };

    // Reads the six values in a single call on the message thread, so they belong to the same
    // moment and no state change can fall between them.
    Place place()
    {
        Place p{};
        runOnMessageThread (
            [&]
            {
                p = {bar->getEjectButton().isVisible(),   bar->getEjectButton().isEnabled(),
                     bar->getReloadButton().isVisible(),  bar->getReloadButton().isEnabled(),
                     bar->getDevicePicture().isVisible(), bar->getEmulationButton().isVisible()};
            });
        return p;
    }

    std::unique_ptr<NavBarComponent> bar;
};

// Makes a real PNG of one colour, because a picture has to decode before the bar can use it.
juce::MemoryBlock pngOf (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 16, 8, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Builds the server's list with ids that start at 6E000E00 and rise by 100 hex, so a third name
// gets 6E001000. The picture's file name is the model's name with .png, which is the name the test
// saves to the cache.
juce::String emulationList (std::initializer_list<const char*> names)
{
    juce::String models;
    uint32_t id = 0x6E000E00;
    for (const auto* name : names)
    {
        if (models.isNotEmpty())
            models << ",";
        models << "{\"modelId\": \"" << juce::String::toHexString ((juce::int64)id).toUpperCase()
               << "\", \"modelName\": \"" << name << "\", \"jpegImage\": \"http://127.0.0.1:9/UXA/" << name
               << ".png\", \"identityInfo\": \"http://127.0.0.1:9/UXA/" << name
               << ".qsp\", \"allPatch\": \"http://127.0.0.1:9/UXA/" << name << ".bin\"}";
        id += 0x100;
    }
    return "{\"models\": [" + models + "]}";
}

TEST_F (NavBarThreaded, EjectThenReloadAndAnUnpluggedPedal)
{
    ConnectedController connected (Kind::interface);
    ASSERT_TRUE (connected.connected());
    settle(); // the Connected notice has reached the bar (before the identity arrived)
    // The bar handled that notice before it could know the pedal, so its controls are worked out
    // again before they are checked.
    runOnMessageThread ([this] { bar->updateDeviceControls(); });
    auto p = place();
    EXPECT_TRUE (p.eject && p.ejectEnabled && !p.reload && p.picture && p.emulation);

    // Eject: disabled at once; the Disconnected state puts Reload in its place.
    runOnMessageThread ([this] { bar->buttonClicked (&bar->getEjectButton()); });
    // No settle comes before this check: Eject has to be disabled by the click itself. That is
    // also what later tells the Disconnected state to offer Reload.
    EXPECT_FALSE (place().ejectEnabled);
    ASSERT_TRUE (waitUntil ([&] { return connected.controller().getState() == DeviceState::Disconnected; }, 10000));
    settle();
    p = place();
    EXPECT_FALSE (p.eject);
    EXPECT_TRUE (p.reload && p.reloadEnabled);
    EXPECT_FALSE (p.picture);
    EXPECT_FALSE (p.emulation);

    // Reload: disabled at once, hidden from the Loading state on.
    runOnMessageThread ([this] { bar->buttonClicked (&bar->getReloadButton()); });
    EXPECT_FALSE (place().reloadEnabled);
    settle();
    // Loading is set by hand, so the check does not depend on when the reload gets there.
    connected.controller().setState (DeviceState::Loading);
    settle();
    EXPECT_FALSE (place().reload);
}

// The menu leaves out models without a cached picture, so an item's position is not the model's
// position. The test checks that each item still leads to its own model, even after the list has
// changed.
TEST_F (NavBarThreaded, EmulationMenuKeepsEachItemsModel)
{
    ConnectedController connected (Kind::interface);
    ASSERT_TRUE (connected.connected());
    auto& server = ServerConnection::getInstance();
    ASSERT_TRUE (server.processEmulatableModels (emulationList ({"ALPHA", "BRAVO", "CHARLIE"})));
    // The second model's picture is not cached.
    Cache::Save ("ALPHA.png", pngOf (juce::Colours::red), Cache::AppData);
    Cache::Save ("CHARLIE.png", pngOf (juce::Colours::blue), Cache::AppData);
    const auto models = server.getEmulationModels();
    ASSERT_EQ (models.size(), 3u);
    // CHARLIE is the current model, so its item is the one to be ticked.
    connected.controller().emulatedModel = models[2].modelId;

    std::vector<uint32_t> ids;
    runOnMessageThread (
        [&]
        {
            juce::PopupMenu menu;
            ids = bar->buildEmulationMenu (menu);
            std::vector<int> items;
            std::vector<bool> ticked;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                items.push_back (it.getItem().itemID);
                ticked.push_back (it.getItem().isTicked);
                EXPECT_NE (it.getItem().image, nullptr);
            }
            // BRAVO has no picture and leaves a gap: the item ids stay 1 and 3 instead of closing
            // up to 1 and 2.
            EXPECT_EQ (items, (std::vector<int>{1, 3}));
            EXPECT_EQ (ticked, (std::vector<bool>{false, true}));
        });
    // The ids are indexed by item id, and a popup menu uses 0 for no choice, so items up to 3 need
    // four entries. The ASSERT keeps the reading of ids[3] within the list.
    ASSERT_EQ (ids.size(), 4u);
    EXPECT_EQ (ids[3], models[2].modelId) << "the third picture names the third model";

    // The list changed before the choice: the model is gone, the user is told and nothing
    // is switched.
    ASSERT_TRUE (server.processEmulatableModels (emulationList ({"ALPHA", "BRAVO"})));
    // The choice comes with the ids from when the menu was built. Item 3 still means CHARLIE,
    // which the new list of two no longer has.
    runOnMessageThread ([&] { bar->emulationChosen (3, ids); });
    flushMessageThread();
    runOnMessageThread (
        [&]
        {
            auto* window =
                dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            ASSERT_NE (window, nullptr);
            auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent());
            ASSERT_NE (notice, nullptr);
            EXPECT_EQ (notice->getMessage(), "The chosen model is no longer available.");
        });
    // The pedal is still connected, so the choice has started no switch.
    EXPECT_EQ (connected.controller().getState(), DeviceState::Connected);

    // Without a current model the menu is not shown.
    connected.controller().emulatedModel = 0x12345678;
    runOnMessageThread (
        [&]
        {
            juce::PopupMenu menu;
            EXPECT_TRUE (bar->buildEmulationMenu (menu).empty());
        });
}

TEST_F (NavBarThreaded, NewVersionNoticeNeedsThisProgramsEntry)
{
    auto& server = ServerConnection::getInstance();
    // Counts the open alert boxes by their title; other dialogs add nothing.
    const auto alerts = []
    {
        int n = 0;
        runOnMessageThread (
            [&]
            {
                auto* modal = juce::ModalComponentManager::getInstance();
                for (int i = 0; i < modal->getNumModalComponents(); ++i)
                    if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)))
                        n += alert->getName() == "QORV Sonorix" ? 1 : 0;
            });
        return n;
    };
    // The counts below are totals, so no box may be open at the start.
    runOnMessageThread ([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });

    // Another program's newer version says nothing about this one.
    server.processAppVersion (R"({"apps": [{"appName": "Other", "appVersionMac": "9.0.0.0"}]})", false);
    bar->appVersionReceived();
    settle();
    EXPECT_EQ (alerts(), 0);

    server.processAppVersion (R"({"apps": [{"appName": "Velmora", "appVersionMac": "6.0.0.94"}]})", false);
    bar->appVersionReceived();
    settle();
    EXPECT_EQ (alerts(), 0);

    server.processAppVersion (R"({"apps": [{"appName": "Velmora", "appVersionMac": "6.0.0.95"}]})", false);
    bar->appVersionReceived();
    settle();
    EXPECT_EQ (alerts(), 1);
}
TEST (NavBarPicture, OnlyAPictureThatDecodesIsCached)
{
    const auto good = pngOf (juce::Colours::green);
    const auto image = NavBarComponent::takeDownloadedPicture ("PEDAL.png", good);
    EXPECT_TRUE (image.isValid());
    juce::MemoryBlock cached;
    ASSERT_TRUE (Cache::Load ("PEDAL.png", cached, Cache::AppData));
    // The cache holds the downloaded bytes as they came, not a picture encoded again.
    EXPECT_EQ (cached, good);

    // A broken download shows nothing and leaves the good copy in the cache.
    const juce::MemoryBlock broken ("<html>not a picture</html>", 26);
    EXPECT_FALSE (NavBarComponent::takeDownloadedPicture ("PEDAL.png", broken).isValid());
    // Emptied first, so that the comparison below cannot pass on the bytes from the first load.
    cached.reset();
    ASSERT_TRUE (Cache::Load ("PEDAL.png", cached, Cache::AppData));
    EXPECT_EQ (cached, good);
}
} // namespace
