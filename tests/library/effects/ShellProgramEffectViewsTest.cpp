// The effect views in real windows on the X display: the delete confirmation in both
// languages, the row menu, the properties dialog's "OK", and a drag from the pool onto the list
// made with the pointer. Screenshots go to the build folder when SONORIX_SCREENSHOTS names one.
#include "library/effects/EffectListComponent.h"
#include "library/effects/EffectPageComponent.h"
#include "library/effects/EffectPoolComponent.h"
#include "library/effects/EffectPoolItem.h"
#include "library/effects/EffectPropertiesComponent.h"

#include "support/ConnectedController.h"
#include "support/MessageThread.h"
#include "support/ScopedAppLanguage.h"

#include "app/SonorixLookAndFeel.h"
#include "online/ConnectionListener.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace sonorix::test;

namespace
{
// Shows the list, pool and properties components in desktop windows and works them by chosen menu
// items, triggered buttons and pointer input made with xdotool. Components are built, read and
// reset inside lambdas run on the message thread, while the test thread polls or flushes until the
// outcome is there. Effects are written straight into the shared test controller's effect list,
// and the list takes up its rows from there when it is rebuilt. Delete and load requests end in
// recorded members, which the assertions compare with what the user action should have asked for.
// A window does not own the component it shows, so it is reset first.
QmfEffect* installed (const std::string& file, uint32_t id, const std::string& name, uint32_t status)
{
    auto* effect = testController().effectList.findOrCreate (file, 100);
    effect->id = id;
    effect->name = name;
    effect->typeName = "GROUP";
    effect->colour = {40, 120, 200};
    effect->status = status;
    effect->useCount = 2;
    effect->fetchState = QmfEffect::fetchSucceeded;
    return effect;
}

/** Answers the server connection's language question. */
struct LanguageAnswer : ConnectionListener
{
    // The answer is stored before the listener is registered, so a question that comes at once
    // finds it. The destructor unregisters, because the connection is a singleton that lives on
    // after each case.
    explicit LanguageAnswer (std::string l) : language (std::move (l))
    {
        ServerConnection::getInstance().addListener (this);
    }
    ~LanguageAnswer() override { ServerConnection::getInstance().removeListener (this); }
    void languageRequested (std::string& l) override { l = language; }
    std::string language;
};

/** The list whose device calls are recorded. */
struct RecordingList : EffectListComponent
{
    // Without a pool the list stands alone, as the confirmation and menu tests use it; the drag
    // test passes the pool of its page.
    explicit RecordingList (EffectPoolComponent* pool = nullptr) : EffectListComponent (pool) {}
    // The base class is not called, so a confirmed delete ends in this vector and goes no further.
    void requestDelete (uint32_t id) override { deletes.push_back (id); }
    void requestPoolLoad() override { ++poolLoads; }
    // Records the text and then calls the base class, so the real dialog still opens and its
    // buttons decide whether requestDelete() follows.
    void confirmDelete (uint32_t id, const juce::String& message) override
    {
        messages.push_back (message);
        EffectListComponent::confirmDelete (id, message);
    }
    std::vector<uint32_t> deletes;
    std::vector<juce::String> messages;
    int poolLoads = 0;
};

/** A window on the desktop around a component (not owned). */
struct Window : juce::DocumentWindow
{
    Window (juce::Component& content, int w, int h) : juce::DocumentWindow ("Effects", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0); // screen positions are the content's
        // The window keeps only a pointer to the content, which must therefore outlive it. The
        // false leaves the window's size alone; both sizes are set explicitly below.
        setContentNonOwned (&content, false);
        content.setSize (w, h);
        setSize (w, h);
        // With the window at the screen's origin and no title bar, the pointer coordinates given
        // to xdotool are also coordinates within the content.
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};

class ShellProgramEffectViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        // An unset and an empty DISPLAY both count as no display. Skipping here keeps the test
        // body from running, but TearDown() still runs.
        if (display == nullptr || *display == 0)
            GTEST_SKIP() << "no X display";
    }

    void TearDown() override
    {
        // A test that stops at a fatal assertion can leave its dialog modal, which would block
        // input to later windows. The flush afterwards lets the messages posted by the cancelling
        // run.
        runOnMessageThread ([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
        flushMessageThread();
    }

    /** The topmost modal component once one is there. */
    template <typename T> T* waitForModal()
    {
        T* found = nullptr;
        // Polling from the test thread leaves the message thread free to open the dialog between
        // two looks. After 5 seconds without a match the result is null, so callers check it
        // before use.
        waitUntil (
            [&]
            {
                runOnMessageThread (
                    [&]
                    {
                        auto* m = juce::ModalComponentManager::getInstance();
                        // Index 0 is the frontmost modal component. One of another type casts to
                        // null, and the wait goes on.
                        found = m->getNumModalComponents() > 0 ? dynamic_cast<T*> (m->getModalComponent (0)) : nullptr;
                    });
                return found != nullptr;
            },
            5000);
        return found;
    }

    // Looks at direct children only and compares the whole text, so a translated button is found
    // only by its translated caption. Null when there is none.
    static juce::Button* buttonNamed (juce::Component& in, const juce::String& text)
    {
        for (auto* child : in.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }
};

juce::File translationFile()
{
    // The path starts from the source folder given at build time, not from the working directory.
    return juce::File (SONORIX_SOURCE_DIR).getChildFile ("resources/Localization/strings.trans");
}
} // namespace

TEST_F (ShellProgramEffectViews, TheDeleteConfirmationInBothLanguages)
{
    // The expected messages depend on this entry: its name, and the use count of 2 that
    // installed() sets.
    installed ("XCHORUS.QM2", 0x06000071, "Chorus", QmfEffect::statusOnDevice);

    struct Case
    {
        const char* language;
        const char* expected;
        const char* button; // the framework's button, translated
        bool confirmed;
    };

    // The first two cases share their message and differ in the button: OK must lead to one
    // delete, Cancel to none. The Japanese text is spelled as UTF-8 bytes, hence the fromUTF8()
    // calls below.
    const Case cases[] = {
        {"en", "Are you sure you want to delete Chorus?\nChorus Usage: 2 Patches", "OK", true},
        {"en", "Are you sure you want to delete Chorus?\nChorus Usage: 2 Patches", "Cancel", false},
        {"ja",
         "Chorus \xe3\x82\x92\xe5\x89\x8a\xe9\x99\xa4\xe3\x81\x97\xe3\x81\xa6\xe3\x82\x82\xe3\x82\x88\xe3\x82\x8d"
         "\xe3\x81\x97\xe3\x81\x84\xe3\x81\xa7\xe3\x81\x99\xe3\x81\x8b\nChorus \xe4\xbd\xbf\xe7\x94\xa8\xe6\x95\xb0"
         ": 2 \xe3\x83\x91\xe3\x83\x83\xe3\x83\x81",
         "\xe6\xb1\xba\xe5\xae\x9a", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.language) + " " + c.button);
        // The std::string makes this a comparison of contents, not of pointers. Only the Japanese
        // case loads a translation file; English gets an empty File. The language holds until the
        // end of the loop's pass.
        ScopedAppLanguage language (c.language, c.language == std::string ("ja") ? translationFile() : juce::File());
        LanguageAnswer answer (c.language);
        std::unique_ptr<RecordingList> list;
        std::unique_ptr<Window> window;

        runOnMessageThread (
            [&]
            {
                list = std::make_unique<RecordingList>();
                window = std::make_unique<Window> (*list, 800, 300);
                // The rows must be built before the menu item is chosen, as the choice names its
                // effect by row 0.
                list->rebuildRows();
                list->menuItemChosen (EffectListComponent::deleteItem, 0);
            });

        auto* alert = waitForModal<juce::AlertWindow>();
        ASSERT_NE (alert, nullptr) << "no confirmation";
        runOnMessageThread (
            [&]
            {
                EXPECT_EQ (alert->getName(), "QORV Sonorix");
                // A fatal assertion inside a lambda leaves only that lambda, not the test. It
                // still guards the element access on the next line.
                ASSERT_EQ (list->messages.size(), 1u);
                EXPECT_EQ (list->messages[0], juce::String::fromUTF8 (c.expected));
                EXPECT_TRUE (list->deletes.empty()) << "nothing goes before the answer";
                auto* button = buttonNamed (*alert, juce::String::fromUTF8 (c.button));
                ASSERT_NE (button, nullptr);
                // The click is posted, not carried out here, so this lambda returns before the
                // alert closes.
                button->triggerClick();
            });
        // The first flush lets the posted click run; the dialog's result is delivered by a later
        // message, which the second flush lets through before the deletes are counted.
        flushMessageThread();
        flushMessageThread();

        runOnMessageThread (
            [&]
            {
                EXPECT_EQ (list->deletes.size(), c.confirmed ? 1u : 0u);
                // The window goes first, since it still points to the list.
                window.reset();
                list.reset();
            });
    }
}

TEST_F (ShellProgramEffectViews, TheRowMenuOpensOnTheRightButtonAndThePropertiesCloseWithOK)
{
    installed ("XDELAY.QM2", 0x08000072, "Delay", QmfEffect::statusDeleted);
    std::unique_ptr<RecordingList> list;
    std::unique_ptr<Window> window;

    runOnMessageThread (
        [&]
        {
            list = std::make_unique<RecordingList>();
            list->setLookAndFeel (&SonorixLookAndFeel::getInstance());
            window = std::make_unique<Window> (*list, 800, 300);
            list->rebuildRows();
        });
    flushMessageThread();

    // A right click on the Effect cell of a listed but not held effect: the menu, no load.
    const auto clickAt = [] (int x, int y, int button)
    {
        // Gives the exit status of the shell command, so 0 means that xdotool ran and succeeded.
        // Button 3 is the right button in X's numbering.
        return std::system (
            ("xdotool mousemove " + std::to_string (x) + " " + std::to_string (y) + " click " + std::to_string (button))
                .c_str());
    };
    // On the shared display a window of a test running beside this one may lie over this one
    // for a moment: the window is raised before each click, and the click is tried again while
    // no menu has opened.
    bool menuOpened = false;
    // At most three clicks, each followed by up to 3 seconds of waiting; the loop ends as soon as
    // a menu was seen.
    for (int attempt = 0; attempt < 3 && !menuOpened; ++attempt)
    {
        runOnMessageThread ([&] { window->toFront (true); });
        flushMessageThread();
        ASSERT_EQ (clickAt (250, EffectListComponent::headerHeight + 28, 3), 0);
        menuOpened = waitUntil (
            [&]
            {
                bool open = false;
                // Returns true if a menu was open and closes it in the same call, so one look both
                // proves the menu and clears it away before the dialog opens.
                runOnMessageThread ([&] { open = juce::PopupMenu::dismissAllActiveMenus(); });
                return open;
            },
            3000);
    }
    EXPECT_TRUE (menuOpened) << "the menu did not open";
    flushMessageThread();

    // The properties dialog of the row; its "OK" closes it.
    runOnMessageThread ([&] { list->menuItemChosen (EffectListComponent::propertiesItem, 0); });
    auto* dialog = waitForModal<juce::DialogWindow>();
    ASSERT_NE (dialog, nullptr);
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (dialog->getName(), "Effect Properties");
            EXPECT_EQ (dialog->getTitleBarHeight(), 24);
            auto* content = dynamic_cast<EffectPropertiesComponent*> (dialog->getContentComponent());
            ASSERT_NE (content, nullptr);
            EXPECT_EQ (content->getBounds().getWidth(), EffectPropertiesComponent::dialogWidth);
            EXPECT_EQ (content->getBounds().getHeight(), EffectPropertiesComponent::dialogHeight);
            EXPECT_EQ (content->getTitleLabel().getText(), "Delay");

            if (const char* folder = std::getenv ("SONORIX_SCREENSHOTS"))
            {
                const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds());
                // FileOutputStream appends to a file that exists, so an earlier picture has to be
                // deleted before the new one is written.
                juce::File (folder).getChildFile ("effect-properties.png").deleteFile();
                juce::FileOutputStream out (juce::File (folder).getChildFile ("effect-properties.png"));
                juce::PNGImageFormat().writeImageToStream (shot, out);
            }

            // The click is posted, so the dialog stays valid until this lambda ends. It must not
            // be used after that.
            content->getOkButton().triggerClick();
        });
    EXPECT_TRUE (waitUntil (
        [&]
        {
            int open = 1;
            runOnMessageThread ([&] { open = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
            return open == 0;
        },
        5000))
        << "OK did not close the dialog";

    // A missing descriptor: an empty dialog whose OK still closes it.
    runOnMessageThread (
        [&]
        {
            // The entry made at the start is given another id instead of being removed, so a
            // lookup of 0x08000072 finds nothing.
            testController().effectList.getById (0x08000072)->id = 0x08000073; // the pedal no longer lists it
            list->showProperties();
        });
    // The wait above saw no modal component left, so this can only be the newly opened dialog.
    dialog = waitForModal<juce::DialogWindow>();
    ASSERT_NE (dialog, nullptr);
    runOnMessageThread (
        [&]
        {
            auto* content = dynamic_cast<EffectPropertiesComponent*> (dialog->getContentComponent());
            ASSERT_NE (content, nullptr);
            EXPECT_TRUE (content->getTitleLabel().getText().isEmpty());
            content->getOkButton().triggerClick();
        });
    EXPECT_TRUE (waitUntil (
        [&]
        {
            int open = 1;
            runOnMessageThread ([&] { open = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
            return open == 0;
        },
        5000));

    runOnMessageThread (
        [&]
        {
            window.reset();
            // The look is detached while the list still exists, after the window that shows it has
            // gone.
            list->setLookAndFeel (nullptr);
            list.reset();
        });
}

TEST_F (ShellProgramEffectViews, APoolItemDraggedOntoTheListLoadsOnce)
{
    // A page of its own: the pool on the right, the list on the left, one module in the pool.
    struct Page : juce::Component, juce::DragAndDropContainer
    {
        Page() : list (&pool)
        {
            addAndMakeVisible (list);
            addAndMakeVisible (pool);
        }
        void resized() override
        {
            // At the window's width of 1000 the list covers x 0 to 700 and the pool the remaining
            // 300; the pointer positions of the drag rely on this split.
            list.setBounds (0, 0, getWidth() - 300, getHeight());
            pool.setBounds (getWidth() - 300, 0, 300, getHeight());
        }
        // Declared before the list, so the pool is constructed before the list receives its
        // address and destroyed after the list.
        EffectPoolComponent pool;
        RecordingList list;
    };

    std::unique_ptr<Page> page;
    std::unique_ptr<Window> window;
    runOnMessageThread (
        [&]
        {
            page = std::make_unique<Page>();
            window = std::make_unique<Window> (*page, 1000, 600);
            juce::ValueTree root ("root");
            juce::ValueTree group ("MOD");
            group.setProperty ("name", "MOD", nullptr).setProperty ("id", 6, nullptr);
            juce::ValueTree effect ("effect");
            effect.setProperty ("name", "Chorus", nullptr).setProperty ("id", 0x06000071, nullptr);
            group.appendChild (effect, nullptr);
            root.appendChild (group, nullptr);
            // The pool's own tree comes from the device description; here a hand-made one.
            static EffectPoolItem* keep = nullptr;
            // A TreeView does not own its root item, so this one is deleted by hand at the end of
            // the test.
            keep = new EffectPoolItem (root, nullptr, &page->pool.getInfoPanel());
            page->pool.getTreeView().setRootItem (keep);
            // Row 0 is the group; opening it brings the module in as row 1, where the pointer
            // takes hold.
            page->pool.getTreeView().getItemOnRow (0)->setOpen (true);
        });
    flushMessageThread();

    // Row 1 of the tree (the module) lies at y 48 + 26 + 13 in the pool, which starts at x 700.
    const auto drag = "xdotool mousemove 760 87 mousedown 1 sleep 0.2 mousemove 740 90 sleep 0.2 mousemove 500 200 "
                      "sleep 0.2 mousemove 400 250 sleep 0.3 mouseup 1";
    // The press at x 760 is inside the pool, the short move to 740 starts the drag there, and 500
    // and 400 lie over the list, where the button is released. The call blocks the test thread
    // only, so the message thread can handle the pointer during the pauses.
    ASSERT_EQ (std::system (drag), 0);
    EXPECT_TRUE (waitUntil (
        [&]
        {
            int loads = 0;
            runOnMessageThread ([&] { loads = page->list.poolLoads; });
            return loads > 0;
        },
        5000))
        << "the drop did not reach the list";
    flushMessageThread();

    runOnMessageThread (
        [&]
        {
            // The wait above ends at the first load; after the flush the count must still be
            // exactly 1, which would expose a second load from the same drop.
            EXPECT_EQ (page->list.poolLoads, 1);
            EXPECT_FALSE (page->list.isDragHovering());
            auto* item = page->pool.getTreeView().getRootItem();
            // The tree lets go of the item before it is deleted, and both happen while the page is
            // alive, so the tree is never left with a dangling root.
            page->pool.getTreeView().setRootItem (nullptr);
            delete item;
            window.reset();
            page.reset();
        });

    // The drag image fades out in a window of its own: let it go before the display does.
    EXPECT_TRUE (waitUntil (
        []
        {
            // Starts as true, so only an answer from the message thread can end the wait.
            bool animating = true;
            runOnMessageThread ([&] { animating = juce::Desktop::getInstance().getAnimator().isAnimating(); });
            return !animating;
        },
        5000));
    flushMessageThread();
}
