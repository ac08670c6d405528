// The effect picker: its catalogue (categories in first-met order, the stable sort, installed
// effects only, the load text and its rounding), what a selection sends, the close check, and
// the picker's drawing. The lists are fed by a recorded stand-in for the controller.
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/ScreenshotSupport.h"

#include "editor/EffectCatalogue.h"
#include "editor/EffectPickerComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonorix::test;

namespace
{
using Entry = EffectCatalogue::Entry;

// Only the id, name and category vary in most tests. The defaults describe an effect that gets
// listed: install state 0 is the one state the catalogue keeps, and a load of 10 against a
// capacity of 100 reads as "10%".
Entry entry (uint32_t id, const std::string& name, const std::string& category, float load = 10.0f,
             uint32_t installState = 0)
{
    Entry e;
    e.effectId = id;
    e.name = name;
    e.categoryName = category;
    e.processorLoad = load;
    e.installState = installState;
    return e;
}

// Reads only the direct children, in tree order. The same helper therefore gives the category
// names when passed the root and the effect names when passed one category.
std::vector<std::string> names (const juce::ValueTree& node)
{
    std::vector<std::string> out;
    for (auto child : node)
        out.push_back (child["name"].toString().toStdString());
    return out;
}

/** What the picker sent and closed, over a fixed effect list. */
struct Recorder
{
    // The picker gets a copy through listEffects, so a test fills this before it constructs the
    // picker.
    std::vector<Entry> effects;
    uint16_t capacity = 100;
    std::vector<uint32_t> disabled; // ids that canPlace refuses
    // One id per slot, with 0 for an empty slot. An empty optional means there is no editing
    // patch, which is a different case from a patch with no units.
    std::optional<std::vector<uint32_t>> effectIds = std::vector<uint32_t>{0x07000010, 0x03000010, 0};
    std::vector<std::pair<uint8_t, uint32_t>> changes;
    int closes = 0;

    // Each callback captures this and reads the fields when it is called. The recorder must stay
    // at its address and outlive the picker, so the tests declare it before the picker.
    EffectPickerComponent::Actions actions()
    {
        EffectPickerComponent::Actions a;
        a.listEffects = [this] { return effects; };
        a.capacity = [this] { return capacity; };
        // The slot is ignored: refusal depends on the id alone.
        a.canPlace = [this] (uint32_t id, uint8_t)
        { return std::find (disabled.begin(), disabled.end(), id) == disabled.end(); };
        a.changeType = [this] (uint8_t slot, uint32_t id) { changes.emplace_back (slot, id); };
        a.editingEffectIds = [this] { return effectIds; };
        a.closeDialog = [this] { ++closes; };
        return a;
    }
};

std::vector<Entry> sampleEffects()
{
    // With the "Gone" entry left out for its install state, the rows are BYPASS, MOD and DRIVE.
    // MOD sorts to Chorus A, Chorus B, Flanger, so Flanger is category row 1, effect row 2, and
    // Drive is category row 2, effect row 0. The selections and pixel positions in the later tests
    // rely on these rows.
    return {entry (0x07000020, "Chorus B", "MOD"), entry (0x03000010, "Drive", "DRIVE"),
            entry (0x07000010, "Chorus A", "MOD LATER"), entry (0x07000030, "Flanger", "MOD", 12.4f),
            entry (0x05000010, "Gone", "FILTER", 10.0f, 1)};
}
} // namespace

TEST (EffectCatalogue, CategoriesKeepTheOrderTheirFirstEffectIsMetInAndEffectsSortStably)
{
    // Categories 7, 3, 7: BYPASS, then the first category-7 effect's second name, then category 3's.
    const auto tree =
        EffectCatalogue::build ({entry (0x07000020, "Chorus B", "MOD"), entry (0x03000010, "Drive", "DRIVE"),
                                 entry (0x07000010, "Chorus A", "MOD LATER"),
                                 // Same id below the top byte as Chorus B: the list order stays between the two.
                                 entry (0x07000020, "Chorus B2", "MOD"), entry (0x0700000F, "Vibe", "MOD")},
                                100, [] (uint32_t) { return true; });

    ASSERT_TRUE (tree.hasType ("Effects"));
    // The category is the top byte of the id, so 0x07000020 falls in 7. Its name comes from the
    // first effect met there, which is why "MOD LATER" does not appear.
    EXPECT_EQ (names (tree), (std::vector<std::string>{"BYPASS", "MOD", "DRIVE"}));
    EXPECT_TRUE (tree.getChild (0).hasType ("0"));
    EXPECT_TRUE (tree.getChild (1).hasType ("7"));
    EXPECT_TRUE (tree.getChild (2).hasType ("3"));
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);
    // Ordered by id within the category: 0x0F, 0x10, then the two entries with 0x20 in the order
    // they were given. An unstable sort could swap those last two.
    EXPECT_EQ (names (tree.getChild (1)), (std::vector<std::string>{"Vibe", "Chorus A", "Chorus B", "Chorus B2"}));

    const auto effect = tree.getChild (2).getChild (0);
    EXPECT_TRUE (effect.hasType ("Drive"));
    // The id is read back as a 64-bit integer, wide enough for any unsigned 32-bit id without a
    // sign change.
    EXPECT_EQ ((juce::int64)effect["effectId"], 0x03000010);
    EXPECT_EQ (effect["load"].toString(), "10%");
    EXPECT_TRUE ((bool)effect["enabled"]);
}

TEST (EffectCatalogue, OnlyInstalledEffectsAreListedAndCategoryZeroStaysBypass)
{
    const auto tree = EffectCatalogue::build (
        {entry (0x05000010, "Deleted", "FILTER", 1.0f, 1), entry (0x05000011, "New", "FILTER", 1.0f, 2),
         entry (0x05000012, "Incompatible", "FILTER", 1.0f, 3), entry (0x00000002, "Thru", "NOT BYPASS"),
         entry (0x08000010, "Delay", "DELAY")},
        100, [] (uint32_t id) { return id != 0x08000010; });

    // Category 5 has three effects, but their states are 1, 2 and 3, so no FILTER row is made. Id
    // 0x00000002 has a top byte of 0 and joins the BYPASS row that is already there, leaving its
    // own category name unused.
    EXPECT_EQ (names (tree), (std::vector<std::string>{"BYPASS", "DELAY"}));
    EXPECT_EQ (names (tree.getChild (0)), (std::vector<std::string>{"Thru"}));
    // A refused effect stays in the list and is only marked as not enabled.
    EXPECT_FALSE ((bool)tree.getChild (1).getChild (0)["enabled"]);
}

TEST (EffectCatalogue, LoadTextRoundsHalvesUpAndShowsNoShareWithoutCapacity)
{
    struct Case
    {
        float load;
        uint16_t capacity;
        const char* text;
    };
    // 12.5 is exact in a float, so that row tests a true half: rounding halves to even would give
    // 12%. 456 of 1000 is 45.6% and rounds up, 454 is 45.4% and rounds down. A capacity of 0 gives
    // "--" even for a load of 0, and so does a load that is not a number.
    const Case cases[] = {
        {12.4f, 100, "12%"},   {12.5f, 100, "13%"},   {0.0f, 100, "0%"},
        {456.0f, 1000, "46%"}, {454.0f, 1000, "45%"}, {800.0f, 800, "100%"},
        {12.5f, 0, "--"},      {0.0f, 0, "--"},       {std::numeric_limits<float>::quiet_NaN(), 100, "--"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (EffectCatalogue::loadText (c.load, c.capacity), juce::String (c.text))
            << c.load << " of " << c.capacity;
}

TEST (EffectCatalogue, FindGivesTheFirstCategoryHoldingTheIdOrTheFirstRow)
{
    const auto tree = EffectCatalogue::build (sampleEffects(), 100, [] (uint32_t) { return true; });
    // The pair is the category row, then the effect row within it. An id that is not found gives
    // (0, 0), the BYPASS row.
    EXPECT_EQ (EffectCatalogue::find (tree, 0x07000030), std::make_pair (1, 2));
    EXPECT_EQ (EffectCatalogue::find (tree, 0x03000010), std::make_pair (2, 0));
    EXPECT_EQ (EffectCatalogue::find (tree, 0), std::make_pair (0, 0)) << "an empty slot";
    EXPECT_EQ (EffectCatalogue::find (tree, 0x05000010), std::make_pair (0, 0)) << "not installed";
}

//==============================================================================
TEST (EffectPickerComponent, OpensOnTheSlotsEffectAndSendsNothingForIt)
{
    Recorder r;
    r.effects = sampleEffects();
    std::unique_ptr<EffectPickerComponent> picker;

    runOnMessageThread (
        [&]
        {
            picker = std::make_unique<EffectPickerComponent> (0x07000030, 4, r.actions());
            EXPECT_EQ (picker->getWidth(), 409);
            EXPECT_EQ (picker->getHeight(), 233);
            // The lists leave a 10 pixel gap, from x 190 to 200, and both end at y 233, the
            // picker's full height. The effect list ends at 408, one pixel short of the width.
            EXPECT_EQ (picker->getCategoryList().getBounds(), juce::Rectangle<int> (10, 10, 180, 223));
            EXPECT_EQ (picker->getTypeList().getBounds(), juce::Rectangle<int> (200, 10, 208, 223));
            EXPECT_EQ (picker->getCategoryList().getRowHeight(), 20);
            EXPECT_EQ (picker->getTypeList().getRowHeight(), 20);
            EXPECT_EQ (picker->getCategoryList().getSelectedRow(), 1);
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), 2);
            EXPECT_EQ (picker->getTypeModel().getNumRows(), 3);
        });

    // The opening selections' notices do not reach the picker later either.
    flushMessageThread();
    // The check is repeated after the flush because a selection made in the constructor could
    // still have had a notice queued. The picker is also destroyed here, on the message thread.
    runOnMessageThread (
        [&]
        {
            EXPECT_TRUE (r.changes.empty());
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), 2);
            picker.reset();
        });
}

TEST (EffectPickerComponent, AnEnabledRowChangesTheSlotsEffectAndADisabledOneSendsNothing)
{
    Recorder r;
    r.effects = sampleEffects();
    r.disabled = {0x07000020};
    std::unique_ptr<EffectPickerComponent> picker;

    // Each step selects on the message thread; the models' change notices follow as messages.
    const auto step = [&] (std::function<void (EffectPickerComponent&)> action)
    {
        // The selection and the flush are separate steps, so the notices a selection posts have
        // been handled before the next expectations run.
        runOnMessageThread ([&] { action (*picker); });
        flushMessageThread();
    };

    // Slot 0x105 does not fit in 8 bits. The change sent further down carries 0x05.
    runOnMessageThread ([&] { picker = std::make_unique<EffectPickerComponent> (0x07000010, 0x105, r.actions()); });
    flushMessageThread();

    step ([] (EffectPickerComponent& p) { p.getTypeList().selectRow (1); }); // Chorus B, dimmed
    runOnMessageThread (
        [&]
        {
            EXPECT_TRUE (r.changes.empty());
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), 1) << "the list still marks it";
            EXPECT_EQ (picker->getTypeModel().selectedRow, 0) << "the model keeps the last effect chosen";
        });

    step ([] (EffectPickerComponent& p) { p.getTypeList().selectRow (2); }); // Flanger
    runOnMessageThread (
        [&]
        {
            // Exactly one change in total also shows that the refused Chorus B was not sent late.
            ASSERT_EQ (r.changes.size(), 1u);
            EXPECT_EQ (r.changes[0], std::make_pair ((uint8_t)0x05, (uint32_t)0x07000030)) << "the slot's low 8 bits";
        });

    // Another category lists its effects with none selected; nothing is sent.
    step ([] (EffectPickerComponent& p) { p.getCategoryList().selectRow (2); });
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (picker->getTypeModel().getNumRows(), 1);
            // ListBox reports -1 when no row is selected.
            EXPECT_EQ (picker->getTypeList().getSelectedRow(), -1);
            EXPECT_EQ (r.changes.size(), 1u);
        });

    // BYPASS has no effects here: the list is empty.
    step ([] (EffectPickerComponent& p) { p.getCategoryList().selectRow (0); });
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (picker->getTypeModel().getNumRows(), 0);
            picker.reset();
        });
}

TEST (EffectPickerComponent, ClosesOnceItsSlotIsNoLongerAUnitOfItsOwn)
{
    struct Case
    {
        std::optional<std::vector<uint32_t>> ids;
        bool closes;
        const char* why;
    };
    // The picker below is opened on slot 2, so the third id decides each case. A missing third id
    // closes it as well, while a missing patch leaves it open.
    const std::vector<Case> cases{
        {std::vector<uint32_t>{0x07000010, 0x03000010, 0}, false, "an empty slot of the patch"},
        {std::vector<uint32_t>{0x07000010, 0x03000010, 0x08000010}, false, "another effect in the slot"},
        {std::vector<uint32_t>{0x07000010, 0x03000010, 1}, true, "second half of a double-width effect"},
        {std::vector<uint32_t>{0x07000010, 0x03000010}, true, "fewer units"},
        {std::vector<uint32_t>{}, true, "no units"},
        {std::nullopt, false, "no editing patch"},
    };

    for (const auto& c : cases)
    {
        Recorder r;
        r.effects = sampleEffects();
        r.effectIds = c.ids;

        runOnMessageThread (
            [&]
            {
                EffectPickerComponent picker (0x03000010, 2, r.actions());
                EXPECT_TRUE (picker.isTimerRunning());
                EXPECT_EQ (picker.getTimerInterval(), 500);
                // Called directly, so the test need not wait 500 ms. The picker lives and dies
                // inside this one message-thread call, so its real timer cannot fire in between
                // and the close count is exactly 0 or 1.
                picker.timerCallback();
            });

        EXPECT_EQ (r.closes, c.closes ? 1 : 0) << c.why;
    }
}

TEST (EffectPickerComponent, TheControllersCloseCancelsTheModalDialog)
{
    // A plain component rather than a picker, which shows that the controller's close acts on
    // whatever is modal.
    auto modal = std::make_unique<juce::Component>();
    runOnMessageThread (
        [&]
        {
            modal->enterModalState (false);
            // The count must start at 1, or the later 0 would prove nothing. On failure ASSERT
            // leaves only this lambda, before the close is called.
            ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
            EffectPickerComponent::Actions::controller().closeDialog();
        });
    // JUCE completes a modal dismissal asynchronously, so it is given time to finish before the
    // component is deleted.
    flushMessageThread();
    runOnMessageThread (
        [&]
        {
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            modal.reset();
        });
}

TEST (EffectPickerComponent, PaintsThePanelTheSeparatorAndTheSelectedRows)
{
    Recorder r;
    r.effects = sampleEffects();
    r.disabled = {0x07000020};

    runOnMessageThread (
        [&]
        {
            EffectPickerComponent picker (0x07000030, 1, r.actions());
            const auto image = screenshot (picker, "effect-picker");

            const juce::Colour panel (41, 47, 57), line (45, 66, 80), selected (54, 66, 80);
            // Alpha is forced to opaque so that only the colour is compared. The first point is in
            // the outer margin, the second in the gap between the separator and the effect list.
            EXPECT_EQ (image.getPixelAt (4, 4).withAlpha ((uint8_t)255), panel);
            EXPECT_EQ (image.getPixelAt (195, 100).withAlpha ((uint8_t)255), panel);
            // The strip runs from y 8 to 217, which is the height of 233 less 16. More than 200 of
            // its 209 pixels must match.
            EXPECT_GT (countPixels (image, line, 4, {190, 8, 1, 209}), 200) << "the separator";
            EXPECT_EQ (countPixels (image, line, 4, {190, 222, 1, 10}), 0) << "it ends 16 above the bottom";

            // The selected category (row 1) and effect (row 2) are filled right of their texts.
            EXPECT_GT (countPixels (image, selected, 3, {10 + 150, 10 + 20 + 2, 20, 16}), 250);
            // Effect row 2 starts at y 50, as 10 plus two rows of 20. The 20 by 16 sample sits 2
            // pixels inside the row and holds 320 pixels, of which over 250 must match.
            EXPECT_GT (countPixels (image, selected, 3, {200 + 180, 10 + 40 + 2, 20, 16}), 250);
            // The same columns in the unselected BYPASS row, to show that the fill belongs to the
            // selection alone.
            EXPECT_EQ (countPixels (image, selected, 3, {10 + 150, 10 + 2, 20, 16}), 0);
        });
}
