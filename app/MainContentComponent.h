#pragma once

#include "app/DeviceSequenceRunner.h"
#include "app/MainContentRules.h"
#include "app/NavBarComponent.h"
#include "app/PageSet.h"
#include "app/widgets/LoadingIndicatorComponent.h"
#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"
#include "online/ConnectionListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

/** What fills the main window: the navigation bar and, below it, the page its tabs choose
    (effect, patch, editor, news, IR). It is the target of the application's commands, hears
    the controller (through a MessageThreadRelay, so every reaction runs on the message thread)
    and the server connection, and shows what the pedal's states mean: the busy indicator, the
    "Updating Effects..." notice, the firmware progress panel, the closing of dialogs when the
    pedal goes away and the report of updated effects.

    Its constructor sets the start-up order of the program after the window exists (navigation
    bar, pages, commands, server connection, controller); its destructor the order of shutdown.
    Everything that waits for the pedal (the page switch's screen change and editor mode, the
    Connected reaction's editor mode) runs in order on a serial runner off the message thread.
    Message thread, but for the server connection's callbacks. */
class MainContentComponent : public juce::Component,
                             public juce::ChangeListener,
                             public juce::ApplicationCommandTarget,
                             public SonorixDeviceDelegate,
                             public ConnectionListener
{
public:
    /** Builds the bar and the pages (a stand-in for each missing one), registers the commands,
        starts the server connection and registers with the controller. */
    explicit MainContentComponent (PageSet pages = {});

    /** Leaves the controller, shuts it down, stops the server connection (waiting a bounded
        time for its downloads), leaves it, then destroys the pages and the bar. */
    ~MainContentComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The navigation bar's tab changed: shows the chosen page and tells the pedal. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Controller notices, on the message thread (through the relay). */
    void deviceStateChanged() override;
    void effectListChanged() override;
    void effectsUpdated (const std::vector<EffectUpdateInfo>& updates) override;
    void fileLimitExceeded (int kind) override;

    /** Server connection threads. The first list starts the controller's port poll on the
        message thread (posted); later lists re-read a connected pedal's effects here. */
    void serverInfoReceived() override;
    void languageRequested (std::string& language) override;

    /** Closes every modal dialog, then shows an OK notice of text, 352 x height. From another
        thread it is posted to the message thread (the caller does not wait). */
    void showMessage (const juce::String& text, const juce::String& title, int height);

    /** The reaction to the controller's current state. Message thread. */
    void handleDeviceState();

    /** For the application's quit: leaves and shuts down the controller (once) and tells
        whether its connection work has ended (never waits). Message thread. */
    bool readyToQuit();

    /** The shown page (MainContentRules::Page). */
    int getShownPage() const noexcept { return shownPage; }

    /** The parts, for tests. */
    NavBarComponent& getNavBar() noexcept { return navBar; }
    juce::Component* getPage (int page) const { return pages[(size_t)page].get(); }
    LoadingIndicatorComponent& getBusyIndicator() noexcept { return busyIndicator; }

    /** Waits until the device sequences posted so far have run (their results may still be on
        their way to the message thread). Tests. */
    bool waitForDeviceSequences (int limitMs) { return deviceSequences.waitUntilIdle (limitMs); }

private:
    void showPage (int page);
    void pageSwitchDone (int page, bool connected);
    void stopController();
    MainContentPage* editorPageHooks() const;

    NavBarComponent navBar;
    std::array<std::unique_ptr<juce::Component>, MainContentRules::pageCount> pages;
    LoadingIndicatorComponent busyIndicator;

    std::function<bool()> canUndo;
    std::function<void()> undo;
    int shownPage = MainContentRules::effectPage;
    bool controllerStopped = false;
    std::atomic<bool> pollStarted{false};

    DeviceSequenceRunner deviceSequences{WorkerSet::shared(), "page frame"};
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
