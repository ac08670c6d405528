#pragma once

#include "library/LibraryController.h"
#include "library/patches/PatchListComponent.h"
#include "library/patches/PatchPoolComponent.h"

#include "app/widgets/SonxImageComponent.h"

#include "controller/SonorixDeviceDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MessageThreadRelay;

/** The librarian page: the device patch list on the left and the patch pool on the right with
    a divider between them, and below them "Backup All" (the pedal's patches into a new backup
    group of the pool) or, while a backup is selected in the focused pool, "Restore All", with
    arrows that show the way. It is the drag container of the list: rows dragged out of the
    window become ".qptc" files in "Patches" / "Temp".

    Device notices arrive on the message thread through a MessageThreadRelay. Message thread. */
class PatchPageComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::DragAndDropContainer,
                           public juce::ChangeListener,
                           public SonorixDeviceDelegate
{
public:
    /** Over the process's controller and the user's library folders. */
    PatchPageComponent();

    /** Over controller (which outlives the page) and the given library and legacy roots. */
    PatchPageComponent (LibraryController& controller, juce::File libraryRoot, juce::File legacyRoot);

    /** Stops the device notices and clears the undo history before its parts go. */
    ~PatchPageComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void deviceStateChanged() override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    /** Backup All: every patch of the pedal into a new backup group of the pool, shown with
        "Creating Backup" meanwhile. A patch that the controller could not read, or that did not
        reach the pool, fails the whole backup with the slots named, and no group is added. */
    void backupAll();

    /** A backup runs (its window is open). */
    bool isBackupRunning() const { return backupRunning; }

    /** The result of the last backup: ok, or why it failed. */
    const juce::Result& getLastBackupResult() const { return lastBackup; }

    PatchListComponent& getPatchList() { return list; }
    PatchPoolComponent& getPatchPool() { return pool; }
    juce::TextButton& getBackupButton() { return backupButton; }
    juce::TextButton& getRestoreButton() { return restoreButton; }
    bool isRestoreMode() const { return restoreMode; }

    /** The "Creating Backup" window while it is open. */
    juce::Component* getBackupWindow() const { return backupWindow.getComponent(); }

    /** Shows a notice with "OK" ("QORV Sonorix", 352 x 124), not waited for. */
    virtual void showNotice (const juce::String& message);

    /** Shows a notice without buttons that the page closes itself; the window. */
    virtual juce::Component* showProgress (const juce::String& message);

    /** The arrow pictures: 0 and 1 backup, 2 and 3 restore. */
    SonxImageComponent& getArrow (int index) { return *arrows[index]; }

private:
    void setUp();
    void setRestoreMode (bool restore);
    void runBackup();

    std::unique_ptr<LibraryController> ownedController;
    LibraryController& controller;

    PatchListComponent list;
    PatchPoolComponent pool;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> divider;
    juce::TextButton backupButton, restoreButton;
    std::unique_ptr<SonxImageComponent> arrows[4];

    bool restoreMode = false;
    bool backupRunning = false;
    juce::Result lastBackup = juce::Result::ok();
    juce::Component::SafePointer<juce::Component> backupWindow;
    std::unique_ptr<MessageThreadRelay> relay; // last: it calls into the members above

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPageComponent)
};
