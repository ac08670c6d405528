#pragma once

#include "app/FirstPaintSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

/** The program's one window: installs the look-and-feel, owns the content that fills it,
    shows the menu bar ("Edit" and "Help", inside the window) and routes the commands' keys
    to the command manager. Message thread only. */
class MainWindow : public juce::DocumentWindow, public juce::MenuBarModel
{
public:
    /** Builds the window around content (1280 x 700 for the main content), centres it and
        shows it. Only the application creates it. */
    MainWindow (const juce::String& name, std::unique_ptr<juce::Component> content);

    /** Removes the menu bar, deletes the content, stops watching and deletes the command
        manager. */
    ~MainWindow() override;

    /** Asks the application to quit (it waits for open dialogs); the window stays. */
    void closeButtonPressed() override;

    /** "Edit" and "Help". */
    juce::StringArray getMenuBarNames() override;

    /** The menu for index 0 ("Edit") or 1 ("Help"), built afresh from the command manager;
        empty for any other index. The name is not consulted. */
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;

    /** Nothing: every item is a command item. */
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** The menu of the given index for a pedal with the given device word (0: none). "Edit":
        "Undo", then "Device Settings..." and "ALL Initialize..." for the interface kind, then
        "Preferences..." and "Quit"; "Help": the manual, "Update History" and "About". Items of
        commands the manager does not know are left out. */
    static juce::PopupMenu buildMenu (int topLevelMenuIndex, uint32_t deviceWord,
                                      juce::ApplicationCommandManager& commands);

    /** After the window and its content have painted: tells the first-paint signal (a line for
        start-up measurements when the environment asks for it). */
    void paintOverChildren (juce::Graphics&) override;

    /** The smallest size the window can be given. */
    static constexpr int minimumWidth = 1140;
    static constexpr int minimumHeight = 640;

private:
    juce::StringArray menuNames{"Edit", "Help"};
    FirstPaintSignal firstPaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
