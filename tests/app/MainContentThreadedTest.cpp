// The main content against the emulated pedal: what each page switch tells the pedal, what the
// editor page hears, and how the device states show (busy indicator, notices, closed dialogs).
#include "app/AppCommandManager.h"
#include "app/CommandIds.h"
#include "app/MainContentComponent.h"
#include "app/ShellLauncher.h"
#include "app/SonxDialogComponent.h"
#include "app/SonxUpdaterProgressComponent.h"
#include "controller/Sonx.h"
#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/MessageTemplates.h"
#include "online/ServerConnection.h"
#include "support/ConnectedController.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
// Takes the place of the editor page and counts what the main content tells it. The counters are
// atomic because the tests read them on their own thread, outside runOnMessageThread.
class RecordingEditorPage : public juce::Component, public MainContentPage
{
public:
    void followEditingPatch (bool reselect) override
    {
        ++follows;
        lastReselect = reselect;
    }
    void clearPatchSelection() override { ++clears; }

    std::atomic<int> follows{0}, clears{0};
    std::atomic<bool> lastReselect{false};
};

class MainContentThreaded : public testing::Test
{
protected:
    // Dialogs are cancelled before the content is destroyed, both on the message thread. The flush
    // then runs what the closing has posted, so that nothing of it is left over for the next test.
    void TearDown() override
    {
        runOnMessageThread (
            [this]
            {
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                content.reset();
            });
        flushMessageThread();
    }

    // Builds the content on the message thread with the recording page as its editor page. A
    // failed ASSERT in here leaves just this helper, and the test that called it goes on.
    void makeContent()
    {
        testController(); // over the tests' port set, before the main content makes it
        ASSERT_TRUE (runOnMessageThread (
            [this]
            {
                PageSet pages;
                pages.editorPage = [this]
                {
                    // The raw pointer is taken before ownership moves to the content. It is valid
                    // until TearDown resets the content, and a test must not use it before
                    // makeContent has run.
                    auto page = std::make_unique<RecordingEditorPage>();
                    editor = page.get();
                    return page;
                };
                // There is always something to undo, so in these tests the shown page alone
                // decides whether Undo is enabled.
                pages.canUndo = [] { return true; };
                content = std::make_unique<MainContentComponent> (std::move (pages));
            }));
        flushMessageThread();
    }

    /** Clicks the tab and waits until the switch's exchange with the pedal and its result have
        run. */
    void select (int page)
    {
        // The click makes the bar post a change message, that message starts the exchange with the
        // pedal, and the exchange posts its result. The waits below follow that order; waiting for
        // the exchange before the first flush could find none started and return too early.
        runOnMessageThread ([&] { content->getNavBar().buttonClicked (&content->getNavBar().getTab (page)); });
        flushMessageThread(); // the bar's change message
        ASSERT_TRUE (content->waitForDeviceSequences (10000));
        flushMessageThread(); // the switch's result
    }

    // True when the given page is a child of the content and visible, is reported as the shown
    // page, and no other page is a child. The loop asks getPage for each index and uses the result
    // at once, so the pages that are not shown must exist as well.
    bool onlyChildPage (int page)
    {
        bool only = true;
        runOnMessageThread (
            [&]
            {
                for (int p = 0; p < MainContentRules::pageCount; ++p)
                    only = only && (content->getPage (p)->getParentComponent() == content.get()) == (p == page);
                only = only && content->getPage (page)->isVisible() && content->getShownPage() == page;
            });
        return only;
    }

    // Asks the content itself for the command's flags. A fresh ApplicationCommandInfo has no flags
    // set, so a command that the content does not handle would read as active here; use it with
    // commands the content knows.
    bool commandActive (juce::CommandID id)
    {
        bool active = false;
        runOnMessageThread (
            [&]
            {
                juce::ApplicationCommandInfo info (id);
                content->getCommandInfo (id, info);
                active = (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
            });
        return active;
    }

    std::unique_ptr<MainContentComponent> content;
    RecordingEditorPage* editor = nullptr;
};

// Running totals of what the pedal has received. They are never reset, so a test takes them before
// and after a step and compares the difference.
struct Counts
{
    int enterAsync, exitAsync, screenChange;
};

Counts countsOf (EmulatedPedal& pedal)
{
    return {pedal.countReceived (T::enterAsyncMode), pedal.countReceived (T::exitAsyncMode),
            pedal.countReceived (T::appScreenChange)};
}

// One page switch and what it must cause. The fields follow the order of the initializer lists in
// the tests, so a new field in the middle would shift the values there.
struct Step
{
    int page;
    int enterAsync; // sent by this switch
    bool follows;   // the editor page follows the pedal
    bool clears;    // the editor page drops its selection
};

// Performs the switches in order and checks after each one what the pedal and the editor page
// received. The tests hand in select and editor because these are protected members of the
// fixture, out of reach of a free function.
void runSwitches (MainContentThreaded& fixture, EmulatedPedal& pedal, const std::vector<Step>& steps,
                  const std::function<void (int)>& select, RecordingEditorPage*& editor)
{
    for (const auto& step : steps)
    {
        const auto before = countsOf (pedal);
        const int follows = editor->follows, clears = editor->clears;
        select (step.page);
        // The content may be done while the pedal is still working through its input, so the
        // counts are read once the pedal is idle.
        ASSERT_TRUE (pedal.waitUntilIdle (5000));
        const auto after = countsOf (pedal);
        EXPECT_EQ (after.enterAsync - before.enterAsync, step.enterAsync) << "page " << step.page;
        // This checks the total rather than a difference: the pedal must not have received a
        // single screen change up to this point.
        EXPECT_EQ (after.screenChange, 0) << "page " << step.page;
        EXPECT_EQ (editor->follows - follows, step.follows ? 1 : 0) << "page " << step.page;
        EXPECT_EQ (editor->clears - clears, step.clears ? 1 : 0) << "page " << step.page;
    }
}

// On the embedded kind the switches to patch, IR and effect, the pages with a screen number, send
// one enter-async message each. News and editor, whose number is 0, send none. The editor page
// follows the pedal when it is the page switched to and drops its selection on the other switches.
TEST_F (MainContentThreaded, PageSwitchesTellTheEmbeddedPedalItsScreen)
{
    ConnectedController connected (Kind::embedded);
    ASSERT_TRUE (connected.connected());
    // Connecting may already have sent enter-async messages, so the count is taken before the
    // content exists and the check for the first page compares with it.
    const auto atStart = countsOf (connected.pedal());
    makeContent();
    ASSERT_TRUE (onlyChildPage (MainContentRules::effectPage));
    // Nothing is announced for the first page.
    EXPECT_EQ (countsOf (connected.pedal()).enterAsync, atStart.enterAsync);
    EXPECT_EQ (countsOf (connected.pedal()).screenChange, 0);

    runSwitches (
        *this, connected.pedal(),
        {{MainContentRules::patchPage, 1, false, true},
         {MainContentRules::newsPage, 0, false, true},
         {MainContentRules::irPage, 1, false, true},
         {MainContentRules::editorPage, 0, true, false},
         {MainContentRules::effectPage, 1, false, true}},
        [this] (int page) { select (page); }, editor);
    // Of the five switches, the one to the editor page is the only one that makes it follow, so
    // this value comes from that step.
    EXPECT_TRUE (editor->lastReselect);
    EXPECT_TRUE (onlyChildPage (MainContentRules::effectPage));
}

// On the interface kind the switch to news sends an enter-async message too, unlike on the
// embedded kind. The switch to the editor page sends none, and the whole run has a single
// exit-async message.
TEST_F (MainContentThreaded, PageSwitchesMoveTheInterfacePedalInAndOutOfEditorMode)
{
    ConnectedController connected (Kind::interface);
    ASSERT_TRUE (connected.connected());
    makeContent();

    const int exitBefore = countsOf (connected.pedal()).exitAsync;
    // Patch to news leaves the editor mode although the editor page was not shown.
    runSwitches (
        *this, connected.pedal(),
        {{MainContentRules::patchPage, 1, false, true},
         {MainContentRules::newsPage, 1, false, true},
         {MainContentRules::editorPage, 0, true, false},
         {MainContentRules::effectPage, 1, false, true}},
        [this] (int page) { select (page); }, editor);
    EXPECT_EQ (countsOf (connected.pedal()).exitAsync - exitBefore, 1);

    // The device commands belong to the interface kind; Undo to the patch page.
    EXPECT_TRUE (commandActive (CommandIds::showDeviceSettings));
    // The run above ended on the effect page. Undo is therefore disabled although canUndo returns
    // true, and the switch to the patch page is enough to enable it.
    EXPECT_TRUE (commandActive (CommandIds::allInitialize));
    EXPECT_FALSE (commandActive (CommandIds::undo));
    select (MainContentRules::patchPage);
    EXPECT_TRUE (commandActive (CommandIds::undo));
}

// The effect page comes last because it is the page shown at the start, so a click on its tab
// first would switch nothing. The editor page gets neither call, not even when it is the page
// shown.
TEST_F (MainContentThreaded, WithoutAPedalEveryPageShowsAndNothingIsAsked)
{
    makeContent();
    for (const int page : {MainContentRules::editorPage, MainContentRules::patchPage, MainContentRules::irPage,
                           MainContentRules::newsPage, MainContentRules::effectPage})
    {
        select (page);
        EXPECT_TRUE (onlyChildPage (page)) << page;
    }
    EXPECT_EQ (editor->follows, 0);
    EXPECT_EQ (editor->clears, 0);
    EXPECT_FALSE (commandActive (CommandIds::showDeviceSettings));
    EXPECT_FALSE (commandActive (CommandIds::allInitialize));
    EXPECT_TRUE (commandActive (CommandIds::showAbout));
}

TEST_F (MainContentThreaded, ClickingTheSelectedTabAgainSendsNoChange)
{
    makeContent();
    select (MainContentRules::patchPage);
    int changes = 0;
    // Counts the bar's change messages. It is added after the first switch to the patch page has
    // been flushed, so the one change counted belongs to the switch to news. It must be removed
    // before the test body ends, since the bar lives on until TearDown and would keep a pointer to
    // a dead listener.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    runOnMessageThread ([&] { content->getNavBar().addChangeListener (&counter); });
    select (MainContentRules::patchPage);
    select (MainContentRules::newsPage);
    runOnMessageThread ([&] { content->getNavBar().removeChangeListener (&counter); });
    EXPECT_EQ (changes, 1);
}

/** The shown modal dialog's notice, or null. */
SonxDialogComponent* shownNotice()
{
    // Call it on the message thread and use the pointer within the same call, as the dialog may be
    // gone afterwards. Index 0 is the topmost modal component, so the front notice is found first.
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (i)))
            if (auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent()))
                return notice;
    return nullptr;
}

// Sets the states by hand on the shared controller, with no pedal involved. The steps build on
// each other: each one starts from the dialogs, the size and the indicator that the step before it
// left.
TEST_F (MainContentThreaded, StateReactions)
{
    makeContent();
    auto& sonx = Sonx::getInstance();
    const auto reactTo = [&] (DeviceState state)
    {
        sonx.setState (state);
        // The relay hands the notice over; the reaction runs on the message thread.
        waitUntil ([&] { return sonx.getState() == state; }, 1000);
        // The new state can be read before the relay has posted its message. The pause gives it
        // time to do so, as a flush right away could run before there is anything to deliver.
        juce::Thread::sleep (50);
        flushMessageThread();
    };
    // Later checks count the modal components, so the test starts with none open.
    runOnMessageThread ([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
    flushMessageThread();

    reactTo (DeviceState::Loading);
    runOnMessageThread (
        [&]
        {
            auto& busy = content->getBusyIndicator();
            EXPECT_EQ (busy.getParentComponent(), content.get());
            EXPECT_EQ (busy.getBounds(), juce::Rectangle<int> (140, 300, 100, 100));
        });

    // The next Loading has to use the width of that moment: 1140 / 4 - 180 puts the indicator at x
    // = 105 instead of 140. Error comes in between, and takes the indicator out of the content
    // altogether.
    runOnMessageThread ([&] { content->setSize (1140, 700); });
    reactTo (DeviceState::Error);
    runOnMessageThread ([&] { EXPECT_EQ (content->getBusyIndicator().getParentComponent(), nullptr); });
    reactTo (DeviceState::Loading);
    runOnMessageThread ([&] { EXPECT_EQ (content->getBusyIndicator().getPosition(), juce::Point<int> (105, 300)); });

    reactTo (DeviceState::UpgradingFx);
    runOnMessageThread (
        [&]
        {
            EXPECT_FALSE (content->getBusyIndicator().isVisible());
            auto* notice = shownNotice();
            // An ASSERT inside the lambda leaves the lambda alone. It is here to keep the lines
            // below from using a null notice.
            ASSERT_NE (notice, nullptr);
            EXPECT_EQ (notice->getMessage(), "Updating Effects...");
            EXPECT_EQ (notice->getHeight(), 124);
        });

    // The report closes the notice and takes its place.
    runOnMessageThread ([&] { content->effectsUpdated ({{"A", "1.0", "1.1"}, {"B", "1.0", "1.1"}, {"C", "1", "2"}}); });
    flushMessageThread();
    runOnMessageThread (
        [&]
        {
            auto* notice = shownNotice();
            ASSERT_NE (notice, nullptr);
            EXPECT_TRUE (notice->getMessage().startsWith ("A: version 1.0 to 1.1"));
            // Three records need 44 + 3 * 40 = 164, so the height shows that this is the report
            // and not the notice of 124 before it.
            EXPECT_EQ (notice->getHeight(), 164);
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        });

    reactTo (DeviceState::Disconnected);
    runOnMessageThread ([] { EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0); });

    // Each firmware update gets a panel of its own, shown afresh.
    const auto panels = []
    {
        int n = 0;
        runOnMessageThread (
            [&]
            {
                auto* modal = juce::ModalComponentManager::getInstance();
                for (int i = 0; i < modal->getNumModalComponents(); ++i)
                    if (auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (i)))
                        n += dynamic_cast<SonxUpdaterProgressComponent*> (window->getContentComponent()) != nullptr;
            });
        return n;
    };
    // The second round is what matters: a panel left over from the first update would give a count
    // of 2, and one that cannot be shown again a count of 0.
    for (int update = 0; update < 2; ++update)
    {
        reactTo (DeviceState::UpdatingFirmware);
        EXPECT_EQ (panels(), 1) << "update " << update;
        reactTo (DeviceState::Disconnected);
        EXPECT_EQ (panels(), 0) << "update " << update;
    }
}
/** The open "ALL Initialize?" box, or null. */
juce::AlertWindow* initializeQuestion()
{
    // The box is known by its title alone, so a change of the title must be made here too. Like
    // shownNotice, it belongs on the message thread.
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)))
            if (alert->getName() == "ALL Initialize?")
                return alert;
    return nullptr;
}

TEST_F (MainContentThreaded, AllInitializeQuestionCancelDoesNothingAndADisconnectClosesIt)
{
    ConnectedController connected (Kind::interface);
    ASSERT_TRUE (connected.connected());
    makeContent();
    runOnMessageThread ([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });

    // Opens the question through the command, as the menu would. perform has to return while the
    // box is still open, because the click on Cancel comes in a later call on the same thread.
    const auto ask = [&]
    {
        runOnMessageThread (
            [&] {
                EXPECT_TRUE (
                    content->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::allInitialize)));
            });
        flushMessageThread();
    };

    ask();
    runOnMessageThread (
        [&]
        {
            auto* question = initializeQuestion();
            ASSERT_NE (question, nullptr);
            // The Cancel button is found by its text among the box's children. triggerClick does
            // not click at once but posts the click to the message queue.
            for (auto* child : question->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child);
                    button != nullptr && button->getButtonText() == "Cancel")
                    button->triggerClick();
        });
    // The first flush delivers the posted click, and the second runs what the closing of the box
    // posts in turn. The pause after them leaves time for a message to reach the pedal, so that
    // the count of zero below means something.
    flushMessageThread();
    flushMessageThread();
    juce::Thread::sleep (200);
    runOnMessageThread ([] { EXPECT_EQ (initializeQuestion(), nullptr); });
    EXPECT_EQ (connected.controller().getState(), DeviceState::Connected);
    EXPECT_EQ (connected.pedal().countReceived (T::allInitialize), 0);

    // The pedal goes away while the question is open: the Disconnected reaction closes it
    // (with Cancel).
    ask();
    runOnMessageThread ([] { EXPECT_NE (initializeQuestion(), nullptr); });
    connected.disconnect();
    ASSERT_TRUE (waitUntil (
        [&]
        {
            // open starts as true, so a call that does not get to run counts as still open and the
            // wait goes on.
            bool open = true;
            runOnMessageThread ([&] { open = initializeQuestion() != nullptr; });
            return !open;
        },
        5000));
    EXPECT_EQ (connected.pedal().countReceived (T::allInitialize), 0);
}

// Replaces the functions that open links and files with recorders that report success, so the test
// starts no browser or viewer and can compare what would have been opened.
TEST_F (MainContentThreaded, ManualAndUpdateHistoryOpenThroughTheLauncher)
{
    makeContent();
    std::vector<juce::String> opened;
    const auto previousUrl = ShellLauncher::setUrlOpener (
        [&] (const juce::URL& url)
        {
            opened.push_back (url.toString (false));
            return true;
        });
    const auto previousFile = ShellLauncher::setFileOpener (
        [&] (const juce::File& file)
        {
            opened.push_back (file.getFullPathName());
            return true;
        });

    auto* settings = getAppProperties().getUserSettings();
    const auto root = juce::String (ServerConnection::getInstance().getRoot());
    // The language is changed while the content exists, so the command has to read the setting
    // each time it is performed. The document for "ja" ends in JP, not in JA.
    for (const auto& [language, document] : {std::pair<const char*, const char*>{"en", "Effect_Update_History_EN.pdf"},
                                             {"ja", "Effect_Update_History_JP.pdf"}})
    {
        settings->setValue ("language", language);
        opened.clear();
        runOnMessageThread (
            [&] { content->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::showUpdateHistory)); });
        // No flush comes before this check: the link must have been opened by the time perform
        // returns.
        ASSERT_EQ (opened.size(), 1u) << language;
        EXPECT_EQ (opened[0], root + "/archive/SONORIX/EffectUpateHistory/" + document) << language;

        // The guide opens when it is there, and nothing happens when it is missing.
        opened.clear();
        // Whether the guide exists depends on the machine, so the expected count is taken from the
        // disk. Comparing with a std::string compares the characters; two plain char pointers
        // would compare addresses.
        const juce::File guide (
            juce::String (AppUtils::GetReferenceGuidePath (language == std::string ("en") ? "en" : "ja")));
        runOnMessageThread (
            [&] { content->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIds::showManual)); });
        EXPECT_EQ (opened.size(), guide.existsAsFile() ? 1u : 0u) << language;
    }
    // The setting and both openers are shared by the whole process. The recorders refer to the
    // local list, so they must be replaced before it goes out of scope.
    settings->removeValue ("language");
    ShellLauncher::setUrlOpener (previousUrl);
    ShellLauncher::setFileOpener (previousFile);
}
} // namespace
