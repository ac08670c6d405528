/*
 * Puts the program's window together and builds its menus. Construction goes from the
 * look-and-feel through the menu bar and the content to the command manager's keys, and
 * destruction lets go of what uses the command manager before deleting it. The menus are not
 * stored: each request builds one from the commands registered at that moment and the kind of
 * pedal the controller then reports.
 */
#include "app/MainWindow.h"

#include "app/AppCommandManager.h"
#include "app/CommandIds.h"
#include "app/SonorixLookAndFeel.h"
#include "controller/DeviceInfo.h"
#include "controller/Sonx.h"

MainWindow::MainWindow (const juce::String& name, std::unique_ptr<juce::Component> content)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
{
    auto& lookAndFeel = SonorixLookAndFeel::getInstance();
    lookAndFeel.setUsingNativeAlertWindows (false);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    setUsingNativeTitleBar (true);

    auto& commands = getCommandManager();
    // There is no application menu here: the menu bar is inside the window (set before the
    // content, so the window fits the content below it), and the framework's Quit command
    // (Ctrl+Q) is offered there beside About and Preferences.
    setMenuBar (this);
    if (auto* app = juce::JUCEApplication::getInstance())
        commands.registerAllCommandsForTarget (app);

    // The window takes ownership, and the true makes it fit itself to the content, so the content
    // must already have its size.
    setContentOwned (content.release(), true);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, 32768, 32768);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    setApplicationCommandManagerToWatch (&commands);
    addKeyListener (commands.getKeyMappings());
}

MainWindow::~MainWindow()
{
    // The menu bar uses this object as its model, and the MenuBarModel base is destroyed before
    // DocumentWindow, so the bar has to go first.
    setMenuBar (nullptr);
    clearContentComponent();
    // The key mappings belong to the command manager and the menu model listens to it, so both
    // ties are cut before it is deleted.
    removeKeyListener (getCommandManager().getKeyMappings());
    setApplicationCommandManagerToWatch (nullptr);
    deleteCommandManager();
}

void MainWindow::paintOverChildren (juce::Graphics&)
{
    firstPaint.painted();
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

juce::StringArray MainWindow::getMenuBarNames()
{
    return menuNames;
}

juce::PopupMenu MainWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    return buildMenu (topLevelMenuIndex, Sonx::getInstance().getDeviceWord(), getCommandManager());
}

void MainWindow::menuItemSelected (int, int) {}

juce::PopupMenu MainWindow::buildMenu (int topLevelMenuIndex, uint32_t deviceWord,
                                       juce::ApplicationCommandManager& commands)
{
    juce::PopupMenu menu;
    const auto addIfKnown = [&] (juce::CommandID id)
    {
        if (commands.getCommandForID (id) != nullptr)
            menu.addCommandItem (&commands, id);
    };

    if (topLevelMenuIndex == 0)
    {
        addIfKnown (CommandIds::undo);
        if (deviceWord == DeviceInfo::interfaceKind)
        {
            addIfKnown (CommandIds::showDeviceSettings);
            addIfKnown (CommandIds::allInitialize);
        }
        // The command is looked up before the separator is added, so an unknown command leaves no
        // separator with nothing below it.
        if (commands.getCommandForID (CommandIds::showPreferences) != nullptr)
        {
            menu.addSeparator();
            addIfKnown (CommandIds::showPreferences);
        }
        if (commands.getCommandForID (juce::StandardApplicationCommandIDs::quit) != nullptr)
        {
            menu.addSeparator();
            addIfKnown (juce::StandardApplicationCommandIDs::quit);
        }
    }
    else if (topLevelMenuIndex == 1)
    {
        addIfKnown (CommandIds::showManual);
        addIfKnown (CommandIds::showUpdateHistory);
        if (commands.getCommandForID (CommandIds::showAbout) != nullptr)
        {
            menu.addSeparator();
            addIfKnown (CommandIds::showAbout);
        }
    }
    return menu;
}
