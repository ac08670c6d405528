// The "Effect Type List" dialog in a real window on the X display: its size and title, the
// arrow keys moving between the two lists (through the window's own key entry point, as the
// display server's key events reach it), and the picker closing its own dialog once its slot
// has gone. Skipped without a display.
#include "tests/editor/ScreenshotSupport.h"

#include "editor/EffectPickerComponent.h"

#include "app/SonxDialogComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;

namespace
{
struct Recorded
{
    std::vector<uint32_t> changes;
    std::vector<uint32_t> effectIds{0x07000010, 0x07000011, 0};
};

EffectPickerComponent::Actions actionsFor (std::shared_ptr<Recorded> r)
{
    auto entry = [] (uint32_t id, const std::string& name, const std::string& category)
    {
        EffectCatalogue::Entry e;
        e.effectId = id;
        e.name = name;
        e.categoryName = category;
        e.processorLoad = 60.0f;
        return e;
    };

    auto a = EffectPickerComponent::Actions::controller();
    a.listEffects = [entry]
    {
        return std::vector<EffectCatalogue::Entry>{entry (0x07000010, "Chorus", "MOD"),
                                                   entry (0x07000011, "Flanger", "MOD"),
                                                   entry (0x03000010, "Drive", "DRIVE")};
    };
    a.capacity = [] { return (uint16_t)1000; };
    a.canPlace = [] (uint32_t, uint8_t) { return true; };
    a.changeType = [r] (uint8_t, uint32_t id) { r->changes.push_back (id); };
    a.editingEffectIds = [r]() -> std::optional<std::vector<uint32_t>> { return r->effectIds; };
    return a; // closeDialog stays the controller's: every modal component is cancelled
}

class ShellProgramEffectPicker : public testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
    }

    void TearDown() override
    {
        runOnMessageThread ([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
        waitUntil (
            []
            {
                int n = 1;
                runOnMessageThread ([&] { n = juce::ModalComponentManager::getInstance()->getNumModalComponents(); });
                return n == 0;
            });
    }

    /** The picker of the dialog shown now, or null. Message thread. */
    static EffectPickerComponent* shownPicker()
    {
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        auto* window = dynamic_cast<juce::DialogWindow*> (modal);
        return window != nullptr ? dynamic_cast<EffectPickerComponent*> (window->getContentComponent()) : nullptr;
    }

    /** Presses the key on the dialog's window, as the display server's event would. */
    static void press (int keyCode)
    {
        runOnMessageThread (
            [keyCode]
            {
                auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
                ASSERT_NE (modal, nullptr);
                auto* peer = modal->getPeer();
                ASSERT_NE (peer, nullptr);
                peer->handleKeyPress (juce::KeyPress (keyCode));
            });
        flushMessageThread();
    }

    /** The effect ids sent so far (recorded on the message thread). */
    static std::vector<uint32_t> sent (const std::shared_ptr<Recorded>& r)
    {
        std::vector<uint32_t> copy;
        runOnMessageThread ([&] { copy = r->changes; });
        return copy;
    }

    static bool pickerShows()
    {
        bool shows = false;
        runOnMessageThread ([&] { shows = shownPicker() != nullptr && shownPicker()->isShowing(); });
        return shows;
    }
};
} // namespace

TEST_F (ShellProgramEffectPicker, TheDialogIsTheSizeOfThePickerAndTheArrowKeysMoveBetweenTheLists)
{
    auto r = std::make_shared<Recorded>();
    runOnMessageThread (
        [r]
        {
            SonxDialogComponent::show (new EffectPickerComponent (0x07000011, 1, actionsFor (r)),
                                       EffectPickerComponent::dialogTitle, EffectPickerComponent::pickerWidth,
                                       EffectPickerComponent::pickerHeight);
        });
    ASSERT_TRUE (waitUntil (pickerShows, 5000));

    // The category list holds the focus (the window itself passes no key on to the lists).
    ASSERT_TRUE (waitUntil (
        []
        {
            bool focused = false;
            runOnMessageThread ([&] { focused = shownPicker()->getCategoryList().hasKeyboardFocus (true); });
            return focused;
        },
        2000));

    runOnMessageThread (
        []
        {
            auto* picker = shownPicker();
            ASSERT_NE (picker, nullptr);
            auto* window = dynamic_cast<juce::DialogWindow*> (picker->getTopLevelComponent());
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (window->getName(), "Effect Type List");
            EXPECT_EQ (picker->getWidth(), 409);
            EXPECT_EQ (picker->getHeight(), 233);
            EXPECT_EQ (picker->getCategoryList().getSelectedRow(), 1);
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), 1);
            screenshot (*window, "h21-effect-type-list-dialog");
        });

    // Right: the effect list takes the focus and its first row is selected (Chorus, sent).
    press (juce::KeyPress::rightKey);
    ASSERT_TRUE (waitUntil ([&] { return sent (r).size() == 1; }, 2000));
    EXPECT_EQ (sent (r)[0], 0x07000010u);
    runOnMessageThread ([] { EXPECT_TRUE (shownPicker()->getTypeList().hasKeyboardFocus (true)); });

    // Down moves within the effect list; Right again, with the focus there, selects nothing new.
    press (juce::KeyPress::downKey);
    ASSERT_TRUE (waitUntil ([&] { return sent (r).size() == 2; }, 2000));
    EXPECT_EQ (sent (r)[1], 0x07000011u);
    press (juce::KeyPress::rightKey);
    runOnMessageThread ([] { EXPECT_EQ (shownPicker()->getTypeList().getSelectedRow(), 1); });

    // Left: the categories take the focus; Down there picks the next category.
    press (juce::KeyPress::leftKey);
    runOnMessageThread ([] { EXPECT_TRUE (shownPicker()->getCategoryList().hasKeyboardFocus (true)); });
    press (juce::KeyPress::downKey);
    runOnMessageThread (
        []
        {
            auto* picker = shownPicker();
            EXPECT_EQ (picker->getCategoryList().getSelectedRow(), 2);
            EXPECT_EQ (picker->getTypeModel().getNumRows(), 1);
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), -1);
        });
    EXPECT_EQ (sent (r).size(), 2u);

    // The slot becomes the second half of a double-width effect: the picker closes its dialog.
    runOnMessageThread ([r] { r->effectIds = {0x07000010, 1}; });
    EXPECT_TRUE (waitUntil ([] { return !pickerShows(); }, 3000));
}
