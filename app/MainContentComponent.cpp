/*
 * Holds the navigation bar and the five pages, and ties them to the pedal controller, the server
 * connection and the application's commands. A page switch happens on screen at once, while the
 * matching exchange with the pedal is posted to deviceSequences and reports back through
 * pageSwitchDone. Device notices end in handleDeviceState, and the first server list starts the
 * controller's port poll. Shutting down follows a fixed order, shared by readyToQuit and the
 * destructor: relay, controller, sequence runner, and then, in the destructor alone, the server
 * connection.
 */
#include "app/MainContentComponent.h"

#include "app/AboutComponent.h"
#include "app/AppCommandManager.h"
#include "app/CommandIds.h"
#include "app/DeviceSettingsComponent.h"
#include "app/MessageThreadCall.h"
#include "app/SettingsComponent.h"
#include "app/ShellLauncher.h"
#include "app/SonxDialogComponent.h"
#include "app/SonxUpdaterProgressComponent.h"
#include "app/StandInPageComponent.h"
#include "controller/Sonx.h"
#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"

namespace
{
using namespace MainContentRules;

/** The longest a page switch's exchange with the pedal may take: the parameter information,
    the mode change, the edit dump and the display refresh, each within its time-out. */
int pageSwitchLimitMs()
{
    // One handshake time-out plus four command time-outs, one for each step that may have to run
    // out. A further exchange added to the page switch needs its share here too.
    const auto& t = Timing::get();
    return t.paramInfoHandshakeTimeoutMs + 4 * t.defaultCommandTimeoutMs;
}

// Guarantees that each slot of pages holds a component. The layout, page switching and repaint
// code dereference the slots without a null check and rely on this.
std::unique_ptr<juce::Component> orStandIn (std::unique_ptr<juce::Component> page, const char* name)
{
    if (page != nullptr)
        return page;
    return std::make_unique<StandInPageComponent> (name);
}

// The fallback covers both a missing settings file and a missing key. Callers choose it to suit:
// "en" when picking a document, the sentinel when answering the server connection.
juce::String languageSetting (const juce::String& fallback)
{
    auto* file = getAppProperties().getUserSettings();
    return file != nullptr ? file->getValue ("language", fallback) : fallback;
}

// Opens the content in a window and returns at once. Ownership of the content passes to the
// window, which deletes itself when closed, so the caller must keep no pointer to it. The size is
// set first because the window takes its own size from the content.
void launchDialog (std::unique_ptr<juce::Component> content, const juce::String& title, int width, int height,
                   juce::Colour background, bool nativeTitleBar)
{
    content->setSize (width, height);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content.release());
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = nativeTitleBar;
    options.resizable = false;
    options.launchAsync();
}
} // namespace

MainContentComponent::MainContentComponent (PageSet pageSet)
    : canUndo (std::move (pageSet.canUndo)), undo (std::move (pageSet.undo))
{
    const auto make = [] (const PageSet::Factory& factory) -> std::unique_ptr<juce::Component>
    { return factory ? factory() : nullptr; };

    pages[effectPage] = orStandIn (make (pageSet.effectPage), "effectPage");
    pages[patchPage] = orStandIn (make (pageSet.patchPage), "patchPage");
    pages[MainContentRules::editorPage] = orStandIn (make (pageSet.editorPage), "editorPage");
    // The news factory receives the patch page, so that slot must be filled before this line.
    pages[newsPage] = orStandIn (pageSet.newsPage ? pageSet.newsPage (*pages[patchPage]) : nullptr, "newsPage");
    pages[irPage] = orStandIn (make (pageSet.irPage), "irPage");

    addAndMakeVisible (navBar);
    addAndMakeVisible (*pages[effectPage]);
    navBar.addChangeListener (this);
    // Setting the size calls resized(), which touches each page, so it must come after the slots
    // are filled.
    setSize (1280, 700);

    getCommandManager().registerAllCommandsForTarget (this);

    auto& server = ServerConnection::getInstance();
    // Registered before the start, so that an early notice from the connection is not missed.
    server.addListener (this);
    server.start();

    // Created last, because the handlers that device notices lead to use the pages and the busy
    // indicator.
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

MainContentComponent::~MainContentComponent()
{
    // Does nothing if readyToQuit has already stopped the controller.
    stopController();

    auto& server = ServerConnection::getInstance();
    server.stop();
    server.removeListener (this);
    // Downloads and effect fetches still running are cancelled and waited for, so none of them
    // outlives the objects it reports to.
    if (!server.finishWork (Timing::get().serverShutdownLimitMs))
        debugLog ("WARNING: server downloads still running at exit");

    navBar.removeChangeListener (this);
    // The pages are owned by their slots, not by the component tree, so they are only detached
    // here and destroyed with the members.
    removeAllChildren();
}

// Runs once, whichever of readyToQuit and the destructor comes first. There is no way back: after
// it the flag also keeps a start of the port poll that is still queued from reaching the
// controller.
void MainContentComponent::stopController()
{
    if (controllerStopped)
        return;
    controllerStopped = true;

    // Dropped before the shutdown, so the state changes that the shutdown causes are no longer
    // passed on to this component.
    relay.reset();
    // The controller first: its disconnection fails the command in flight, so a page switch
    // still waiting for the pedal ends at once and the runner's bounded wait stays short.
    Sonx::getInstance().shutdown();
    deviceSequences.shutdown();
}

// Can be called repeatedly until it returns true. The first call stops the controller for good,
// even if the answer is still false; later calls only ask again whether the connection work has
// finished.
bool MainContentComponent::readyToQuit()
{
    stopController();
    return Sonx::getInstance().finishConnectionWork (0);
}

void MainContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText ("Sonorix 3", getLocalBounds(), juce::Justification::centred);
}

void MainContentComponent::resized()
{
    // The bar takes the top 98 rows, so at the initial height of 700 a page gets 602. Pages that
    // are not on show are laid out as well, which is why showPage can add one without setting its
    // bounds.
    navBar.setBounds (0, 0, getWidth(), 98);
    for (auto& page : pages)
        page->setBounds (0, 98, getWidth(), getHeight() - 98);
}

// Passes commands not handled here on to the nearest parent that is a command target.
juce::ApplicationCommandTarget* MainContentComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void MainContentComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({CommandIds::showAbout, CommandIds::showPreferences, CommandIds::showManual,
                        CommandIds::showDeviceSettings, CommandIds::showUpdateHistory, CommandIds::allInitialize,
                        CommandIds::undo});
}

void MainContentComponent::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto set = [&] (const juce::String& name, const juce::String& description)
    { result.setInfo (name, description, "General", 0); };

    switch (commandID)
    {
        case CommandIds::showAbout:
            set (TRANS ("About"), TRANS ("Shows about box"));
            break;
        case CommandIds::showPreferences:
            set (TRANS ("Preferences..."), TRANS ("Shows the settings window"));
            result.addDefaultKeypress (',', cmd);
            break;
        case CommandIds::showManual:
        {
            const auto app = juce::JUCEApplication::getInstance() != nullptr
                                 ? juce::JUCEApplication::getInstance()->getApplicationName()
                                 : juce::String ("QORV Sonorix");
            // Built from the application's name, so this one menu text does not go through the
            // translation table.
            set (app + " Manual", TRANS ("Shows help docs"));
            result.addDefaultKeypress ('h', cmd);
            break;
        }
        case CommandIds::showDeviceSettings:
            set (TRANS ("Device Settings..."), TRANS ("Shows the device settings window"));
            break;
        case CommandIds::showUpdateHistory:
            set (TRANS ("Update History"), TRANS ("Shows app update info"));
            break;
        case CommandIds::allInitialize:
            set (TRANS ("ALL Initialize..."), TRANS ("Initialize device settings"));
            break;
        case CommandIds::undo:
            set (TRANS ("Undo"), TRANS ("Undo action"));
            result.addDefaultKeypress ('z', cmd);
            break;
        default:
            // An unknown id leaves the result untouched and skips the enabling step below.
            return;
    }

    // The enabled state depends on the device, the shown page and the undo history. Code that
    // changes one of these has to call commandStatusChanged(), as showPage and the Connected and
    // Disconnected branches do, or menus keep showing the old state.
    result.setActive (
        isCommandEnabled (commandID, Sonx::getInstance().getDeviceWord(), shownPage, canUndo != nullptr && canUndo()));
}

bool MainContentComponent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case CommandIds::showAbout:
            launchDialog (
                std::make_unique<AboutComponent>(), TRANS ("About"), 700, 400,
                juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                true);
            return true;
        case CommandIds::showPreferences:
            launchDialog (std::make_unique<SettingsComponent>(), TRANS ("Preferences"), 535, 350,
                          juce::Colour (28, 32, 38), false);
            return true;
        case CommandIds::showDeviceSettings:
            launchDialog (std::make_unique<DeviceSettingsComponent> (deviceSequences), TRANS ("Device Settings"), 535,
                          475, juce::Colour (28, 32, 38), false);
            return true;
        case CommandIds::showManual:
        {
            // When the guide is missing nothing opens, yet the command still counts as handled.
            const auto path = AppUtils::GetReferenceGuidePath (languageSetting ("en").toStdString());
            if (!path.empty() && juce::File (path).existsAsFile())
                ShellLauncher::openFile (juce::File (path));
            return true;
        }
        case CommandIds::showUpdateHistory:
        {
            // Only "en" gets the English document; any other stored language, "de" for example,
            // gets the JP one. With no language stored the fallback selects English.
            const auto document =
                languageSetting ("en") == "en" ? "Effect_Update_History_EN.pdf" : "Effect_Update_History_JP.pdf";
            ShellLauncher::openUrl (juce::URL (juce::String (ServerConnection::getInstance().getRoot()) +
                                               "/archive/SONORIX/EffectUpateHistory/" + document));
            return true;
        }
        case CommandIds::allInitialize:
        {
            // Asked without a nested message loop: the answer arrives later on the message
            // thread, and a Disconnected reaction closes the box with Cancel.
            juce::AlertWindow::showOkCancelBox (
                juce::MessageBoxIconType::NoIcon, TRANS ("ALL Initialize?"),
                TRANS ("Are you sure you want to restore default settings and patches on this device?"), {}, {},
                nullptr,
                juce::ModalCallbackFunction::create (
                    [] (int result)
                    {
                        if (result != 0)
                            Sonx::getInstance().AllInitialize();
                    }));
            return true;
        }
        case CommandIds::undo:
            // A page set may come without an undo function. The command is still reported as
            // handled, so it does not travel on to another target.
            if (undo)
                undo();
            return true;
        default:
            return false;
    }
}

void MainContentComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &navBar)
        showPage (navBar.getSelectedPage());
}

// Null when the component in the editor slot does not implement MainContentPage, so callers must
// check the result.
MainContentPage* MainContentComponent::editorPageHooks() const
{
    return dynamic_cast<MainContentPage*> (pages[MainContentRules::editorPage].get());
}

// Swaps the visible page first and then queues the pedal's part, so a slow or absent pedal does
// not hold up the display. The page number must be a valid index into pages. Quick switches queue
// one exchange each, and pageSwitchDone sorts out results that come back after the user has moved
// on.
void MainContentComponent::showPage (int page)
{
    for (auto& each : pages)
        each->setVisible (false);
    for (auto& each : pages)
        removeChildComponent (each.get());

    shownPage = page;
    addAndMakeVisible (*pages[(size_t)page]);

    // The pedal hears of the switch in order, off the message thread; the page is on show
    // already and follows the pedal's mode once the exchange has returned.
    deviceSequences.post (
        this, pageSwitchLimitMs(),
        [page]
        {
            // Runs off the message thread, so it captures only the page number and must not touch
            // the component or its members.
            auto& sonx = Sonx::getInstance();
            // Read once, so the choice to talk to the pedal and the result handed to
            // pageSwitchDone agree even if the connection changes in between.
            const bool connected = sonx.isConnected();
            if (page == MainContentRules::editorPage)
            {
                if (connected)
                    sonx.EnterEditorPage();
                return connected;
            }

            // A screen of 0 means the page has none to announce.
            if (const int screen = appScreenFor (page); screen != 0)
            {
                try
                {
                    // Attempted even without a connection. A failure is only logged, so that
                    // LeaveEditorPage still follows for a connected pedal.
                    sonx.setAppScreen (screen, false);
                }
                catch (const std::exception& e)
                {
                    debugLog ("Changing the pedal's screen failed: %s", e.what());
                }
            }
            if (connected)
                sonx.LeaveEditorPage();
            return connected;
        },
        [page] (MainContentComponent& content, DeviceSequenceRunner::Outcome<bool> outcome)
        { content.pageSwitchDone (page, outcome.ok() && *outcome.value); });

    // The shown page has already changed, so the commands are refreshed now and again when the
    // exchange has ended.
    getCommandManager().commandStatusChanged();
}

// Finishes a switch on the message thread. The page argument is the one this exchange was posted
// for, which may differ from shownPage by now. Nothing happens to the editor if the exchange
// failed or the pedal was not connected.
void MainContentComponent::pageSwitchDone (int page, bool connected)
{
    if (connected)
        if (auto* editor = editorPageHooks())
        {
            if (page == MainContentRules::editorPage)
            {
                // If the user went to the editor and straight on to the patch page, the editor's
                // exchange ends with another page on show. Following the patch is then skipped,
                // and the second exchange clears the selection.
                if (shownPage == MainContentRules::editorPage)
                    editor->followEditingPatch (true);
            }
            else
            {
                editor->clearPatchSelection();
            }
        }
    getCommandManager().commandStatusChanged();
}

void MainContentComponent::deviceStateChanged()
{
    handleDeviceState();
}

// Asks the controller for the state instead of receiving it with the notice, so it acts on
// whatever is current when it runs.
void MainContentComponent::handleDeviceState()
{
    auto& sonx = Sonx::getInstance();
    const auto state = sonx.getState();

    // Done ahead of the switch, so that leaving Loading for any other state takes the indicator
    // away without each branch having to do it.
    if (state != DeviceState::Loading && busyIndicator.isVisible())
    {
        busyIndicator.setVisible (false);
        removeChildComponent (&busyIndicator);
    }

    switch (state)
    {
        case DeviceState::Offline:
            debugLog ("State changed to <Offline>!");
            break;
        case DeviceState::Loading:
        {
            debugLog ("State changed to <Loading>!");
            const auto at = busyIndicatorPosition (getWidth(), getHeight());
            busyIndicator.setBounds (at.x, at.y, 100, 100);
            addAndMakeVisible (busyIndicator);
            break;
        }
        case DeviceState::UpgradingFx:
            debugLog ("State changed to <UpgradingFx>!");
            SonxDialogComponent::show (new SonxDialogComponent (TRANS ("Updating Effects..."), false, false),
                                       "QORV Sonorix", 352, 124);
            break;
        case DeviceState::Connected:
        {
            debugLog ("State changed to <Connected>!");
            // A switch to the editor made while no pedal was connected sent nothing to it. The
            // entry is therefore made up for here, once the pedal is there.
            if (shownPage == MainContentRules::editorPage)
                deviceSequences.post (
                    this, pageSwitchLimitMs(),
                    []
                    {
                        auto& device = Sonx::getInstance();
                        // Checked again because the job runs later than the notice, and the pedal
                        // may have gone in the meantime.
                        if (!device.isConnected())
                            return false;
                        device.EnterEditorPage();
                        return true;
                    },
                    [] (MainContentComponent& content, DeviceSequenceRunner::Outcome<bool> outcome)
                    {
                        // The outcome must be tested before its value is read. The page is tested
                        // too, since the user may have left the editor while the exchange ran.
                        if (!outcome.ok() || !*outcome.value || content.shownPage != MainContentRules::editorPage)
                            return;
                        if (auto* editor = content.editorPageHooks())
                            editor->followEditingPatch (false);
                        content.pages[MainContentRules::editorPage]->repaint();
                    });
            pages[effectPage]->repaint();
            getCommandManager().commandStatusChanged();
            break;
        }
        case DeviceState::Disconnected:
            debugLog ("State changed to <Disconnected>!");
            // Closes whatever dialog is open, including Device Settings, not just those about the
            // connection.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            getCommandManager().commandStatusChanged();
            break;
        case DeviceState::Unloading:
            debugLog ("State changed to <Unloading>!");
            break;
        case DeviceState::Error:
            debugLog ("State changed to <Error>: %s!", sonx.lastError().c_str());
            break;
        case DeviceState::AllInitializing:
            pages[effectPage]->repaint();
            pages[patchPage]->repaint();
            pages[MainContentRules::editorPage]->repaint();
            break;
        case DeviceState::UpdatingFirmware:
            // A fresh panel each time: a second update in the same run starts from zero.
            SonxUpdaterProgressComponent::show (new SonxUpdaterProgressComponent (deviceSequences));
            break;
    }
}

void MainContentComponent::effectListChanged()
{
    pages[effectPage]->repaint();
}

void MainContentComponent::effectsUpdated (const std::vector<EffectUpdateInfo>& updates)
{
    // The report carries a height along with its text, so the dialog can be sized to the list of
    // updates.
    const auto report = effectsReport (updates);
    showMessage (report.text, TRANS ("Updated Effects"), report.height);
}

void MainContentComponent::fileLimitExceeded (int kind)
{
    // Other kinds are ignored without a message.
    if (kind == 0)
        showMessage (TRANS ("The number of files in device has exceeded the maximum limit."), TRANS ("Error"), 124);
}

// May be called from any thread. Away from the message thread the call is posted with copies of
// its arguments and returns at once; the posted call then comes through here again and goes on to
// the dialog.
void MainContentComponent::showMessage (const juce::String& text, const juce::String& title, int height)
{
    if (postedToMessageThread (this, [text, title, height] (MainContentComponent& content)
                               { content.showMessage (text, title, height); }))
        return;

    // Keeps messages from stacking up. It also means that a message closes a settings or About
    // window the user has open.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    SonxDialogComponent::show (new SonxDialogComponent (text, true, false), title, 352, height);
}

void MainContentComponent::serverInfoReceived()
{
    // The exchange sets the flag and returns its old value in one step, so only one caller takes
    // this branch even if two notices arrive together.
    if (!pollStarted.exchange (true))
    {
        // The first list starts the port poll, which the controller arms on the message thread;
        // posting it there keeps this thread from waiting for the message thread, which may be
        // stopping the server connection and waiting for this thread.
        juce::Component::SafePointer<MainContentComponent> safeThis (this);
        juce::MessageManager::callAsync (
            [safeThis]
            {
                // The component may be gone, or the controller already stopped, by the time this
                // runs. Both change on the message thread, so neither can happen between this test
                // and the call below.
                if (safeThis == nullptr || safeThis->controllerStopped)
                    return;
                Sonx::getInstance().Initialize();
            });
        return;
    }

    try
    {
        // Later lists are handled directly on the calling thread. The exception is caught here so
        // that it does not escape into the server connection's code.
        Sonx::getInstance().Initialize();
    }
    catch (const std::exception& e)
    {
        debugLog ("Re-reading the pedal's effect list failed: %s", e.what());
    }
}

void MainContentComponent::languageRequested (std::string& language)
{
    // The answer goes back through the reference. With no language stored it is the sentinel, not
    // a default language.
    language = languageSetting ("<nonexist>").toStdString();
}
