/*
 * Checks which items MainWindow::buildMenu puts into a menu for a menu index and a device word,
 * without opening a window. A test target is registered with a command manager first, because the
 * menu items take their texts and states from there. The test then compares the item texts for
 * each device word, the enabled states, and the Edit menu with Quit, all within one call on the
 * message thread. Quit has to come last, since once registered it appears in each Edit menu built
 * with that manager.
 */
#include "app/CommandIds.h"
#include "app/MainWindow.h"
#include "controller/DeviceInfo.h"
#include "support/MessageThread.h"
#include "support/TestCommandTarget.h"

#include <gtest/gtest.h>

namespace
{
using sonorix::test::runOnMessageThread;

// Separators are left out, so the tests fix the items and their order but not how they are
// grouped.
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            texts.add (it.getItem().text);
    return texts;
}

TEST (MainWindowMenu, TheEditMenuOffersTheDeviceCommandsOnlyForTheInterfaceKind)
{
    runOnMessageThread (
        []
        {
            juce::ApplicationCommandManager commands;
            sonorix::test::TestCommandTarget target;
            commands.registerAllCommandsForTarget (&target);
            commands.setFirstCommandTarget (&target);

            struct Case
            {
                uint32_t deviceWord;
                juce::StringArray edit;
            };
            const Case cases[] = {
                {0, {"Undo", "Preferences..."}},
                {DeviceInfo::embeddedKind, {"Undo", "Preferences..."}},
                {DeviceInfo::interfaceKind, {"Undo", "Device Settings...", "ALL Initialize...", "Preferences..."}},
            };
            for (const auto& c : cases)
            {
                EXPECT_EQ (itemTexts (MainWindow::buildMenu (0, c.deviceWord, commands)), c.edit)
                    << std::hex << c.deviceWord;
                EXPECT_EQ (itemTexts (MainWindow::buildMenu (1, c.deviceWord, commands)),
                           juce::StringArray ("QORV Sonorix Manual", "Update History", "About"));
                // Index 0 is Edit and 1 is Help's place; an index on either side of them gives an
                // empty menu.
                EXPECT_TRUE (itemTexts (MainWindow::buildMenu (2, c.deviceWord, commands)).isEmpty());
                EXPECT_TRUE (itemTexts (MainWindow::buildMenu (-1, c.deviceWord, commands)).isEmpty());
            }

            // Every item is a command item: its enabled state comes from the target when it is built.
            for (const bool enabled : {true, false})
            {
                // The two flags are set to opposite values, so an item that took its state from
                // the wrong one would fail. The device word stays the interface kind: the word
                // decides whether Device Settings is listed, the target whether it is enabled.
                target.undoEnabled = enabled;
                target.interfaceKind = !enabled;
                const auto edit = MainWindow::buildMenu (0, DeviceInfo::interfaceKind, commands);
                juce::PopupMenu::MenuItemIterator it (edit);
                ASSERT_TRUE (it.next());
                EXPECT_EQ (it.getItem().commandManager, &commands);
                EXPECT_EQ (it.getItem().itemID, CommandIds::undo);
                EXPECT_EQ (it.getItem().isEnabled, enabled);
                ASSERT_TRUE (it.next());
                EXPECT_EQ (it.getItem().itemID, CommandIds::showDeviceSettings);
                EXPECT_EQ (it.getItem().isEnabled, !enabled);
            }

            // With the framework's Quit registered (the application does), it ends the Edit menu.
            juce::ApplicationCommandInfo quit (juce::StandardApplicationCommandIDs::quit);
            quit.setInfo ("Quit", "Quits the application", "Application", 0);
            commands.registerCommand (quit);
            EXPECT_EQ (itemTexts (MainWindow::buildMenu (0, 0, commands)),
                       juce::StringArray ("Undo", "Preferences...", "Quit"));
        });
}
} // namespace
