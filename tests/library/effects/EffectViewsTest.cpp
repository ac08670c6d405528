// The effect page's views off-screen: the list's clicks, menu and drops, its painted rows, the
// info panel's texts and button over the install states, the properties dialog without a
// descriptor, the pool's marks and the page's used-memory display.
#include "library/effects/EffectListComponent.h"
#include "library/effects/EffectListRows.h"
#include "library/effects/EffectPageComponent.h"
#include "library/effects/EffectPoolComponent.h"
#include "library/effects/EffectPoolItem.h"
#include "library/effects/EffectPoolTree.h"
#include "library/effects/EffectPropertiesComponent.h"

#include "support/ConnectedController.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"

#include "controller/CommandCodes.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sonorix::test;

namespace
{
/** A descriptor of the controller's effect list, fetched, with the fields the list shows. */
QmfEffect* installed (const std::string& file, uint32_t id, const std::string& name, uint32_t status,
                      bool favourite = false)
{
    // The descriptor goes into the controller's own list and nothing here takes it out again. The
    // fixtures reuse the same file names, so the fields below are written again on each call to
    // undo what an earlier test changed.
    auto& sonx = testController();
    auto* effect = sonx.effectList.findOrCreate (file, 100);
    effect->id = id;
    effect->name = name;
    // The top byte of the id becomes the group name: 0x02000012 >> 24 is 2, so the type name is
    // "GROUP2". Rows sorted by category therefore follow the ids used here.
    effect->typeName = "GROUP" + std::to_string (id >> 24);
    effect->colour = {200, 40, 40};
    effect->processorLoad = 2.0f;
    effect->status = status;
    effect->favorite = favourite;
    // A snapshot reads only descriptors whose fetch has ended, so without this state the other
    // fields would not reach a record.
    effect->fetchState = QmfEffect::fetchSucceeded;
    return effect;
}

/** The list with its controller and window seams recorded instead of carried out. */
struct RecordingList : EffectListComponent
{
    // A list made this way has no pool, the case in which a drop has to be ignored.
    RecordingList() : EffectListComponent (nullptr) {}
    explicit RecordingList (EffectPoolComponent* pool) : EffectListComponent (pool) {}

    // Only the id is noted and the descriptor stays as it is. When a row shows the new mark after
    // this call, the list has flipped the mark in its own row.
    void requestFavouriteToggle (uint32_t id) override { toggles.push_back (id); }
    void requestLoad (QmfEffect* effect) override { loads.push_back (effect); }
    void requestDelete (uint32_t id) override { deletes.push_back (id); }
    void requestPoolLoad() override { ++poolLoads; }
    // The menu is built at the moment of the call and kept, so its ticks show the row as it was
    // then. Nothing opens and no choice comes back; the tests pass choices in themselves.
    void showPopupMenu (int row) override { menus.push_back ({row, buildMenu (row)}); }
    // The question is recorded and never answered, so choosing the delete entry must leave
    // `deletes` empty.
    void confirmDelete (uint32_t id, const juce::String& message) override { confirmations.push_back ({id, message}); }
    void openPropertiesDialog (uint32_t id) override { properties.push_back (id); }

    std::vector<uint32_t> toggles, deletes, properties;
    std::vector<QmfEffect*> loads;
    std::vector<std::pair<int, juce::PopupMenu>> menus;
    std::vector<std::pair<uint32_t, juce::String>> confirmations;
    int poolLoads = 0;
};

// A single, undragged press with `on` as both the event's component and its originator. The
// position stays at the origin because the tests hand row and column to the list separately; what
// differs between two clicks is the button.
juce::MouseEvent click (juce::Component& on, bool rightButton)
{
    const auto mods = rightButton ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                  : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &on, &on, now, {}, now, 1, false);
}

/** The menu's items as (id, ticked). */
std::vector<std::pair<int, bool>> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, bool>> items;

    // The iterator stands before the first item until next() is called, so next() has to come
    // before each getItem().
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().isTicked);

    return items;
}

// The top byte is the category: 1 for the first id and 2 for the second. Sorting by category thus
// puts the pedal's effect in row 0 and the deleted one in row 1, and the tests below rely on those
// row numbers.
constexpr uint32_t onPedalId = 0x01000011;
constexpr uint32_t deletedId = 0x02000012;

// Puts four descriptors into the controller and builds a list over them that shows two. The
// component is made, used and destroyed on the message thread, as JUCE requires, while the tests
// themselves run outside it.
struct ListFixture
{
    ListFixture()
    {
        installed ("VWA.QM2", onPedalId, "Alpha", QmfEffect::statusOnDevice);
        installed ("VWB.QM2", deletedId, "Beta", QmfEffect::statusDeleted, true);
        // This descriptor and the next one carry the top bytes 0x1B and 0x1E. They are fetched and
        // on the pedal like the first, so when they are absent from the rows it is their kind that
        // keeps them out, not their state.
        installed ("VWIR.QM2", 0x1B000010, "IR 1", QmfEffect::statusOnDevice);
        installed ("VWRH.QM2", 0x1E000010, "Rhythm", QmfEffect::statusOnDevice);
        runOnMessageThread (
            [this]
            {
                list = std::make_unique<RecordingList>();
                list->setBounds (0, 0, 800, 300);
                // The rows are a copy taken here, so the descriptors have to be in the
                // controller's list before this call.
                list->rebuildRows();
            });
        flushMessageThread(); // the header's asynchronous re-sort
    }

    ~ListFixture()
    {
        // The list is reset here because the unique_ptr would otherwise delete the component on
        // the thread that runs the test.
        runOnMessageThread ([this] { list.reset(); });
    }

    std::unique_ptr<RecordingList> list;
};
} // namespace

TEST (EffectListView, RowsLeaveOutSlotsAndRhythmAndAreSortedByCategory)
{
    ListFixture f;
    runOnMessageThread (
        [&]
        {
            const auto& rows = f.list->getRows();
            // The size is asserted rather than expected because the next lines index both rows. A
            // failed ASSERT leaves the enclosing lambda only, not the test body around it.
            ASSERT_EQ (rows.size(), 2u);
            EXPECT_EQ (rows[0].effectId, onPedalId);
            EXPECT_EQ (rows[1].effectId, deletedId);
            EXPECT_EQ (f.list->getHeader().getSortColumnId(), EffectListRows::categoryColumn);

            // At the columns' own total width each column has its width.
            f.list->setSize (750, 300);
            auto& header = f.list->getHeader();
            // The widths add up to 750, the width set above: 160 + 170 + 96 + 180 + 80 + 64.
            // Column ids start at 1, so widths[0] belongs to column 1.
            const int widths[] = {160, 170, 96, 180, 80, 64};
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (header.getColumnWidth (i + 1), widths[i]) << "column " << i + 1;
            EXPECT_EQ (f.list->getRowHeight(), 56);
            EXPECT_EQ (header.getHeight(), 35);
        });
}

TEST (EffectListView, TheClickMatrix)
{
    // One click and the number of calls it must lead to. The four counts cover the recorded
    // actions a click can start, so a case also fails when a click does something extra.
    struct Case
    {
        const char* what;
        int row;
        int column;
        bool right;
        bool doubleClick;
        size_t toggles, loads, menus, properties;
    };

    // Row 0 is on the pedal and no favourite, row 1 listed but not held (state 1) and a favourite.
    const Case cases[] = {
        {"plain click on Effect of a state-1 row loads", 1, 2, false, false, 0, 1, 0, 0},
        {"right click there opens the menu without loading", 1, 2, true, false, 0, 0, 1, 0},
        {"plain click on Effect of an installed row does nothing", 0, 2, false, false, 0, 0, 0, 0},
        {"plain click on Fav toggles", 0, 6, false, false, 1, 0, 0, 0},
        {"right click on Fav toggles and opens the menu", 0, 6, true, false, 1, 0, 1, 0},
        {"right click on Category opens the menu", 0, 1, true, false, 0, 0, 1, 0},
        {"double click on Fav opens nothing", 0, 6, false, true, 0, 0, 0, 0},
        {"double click on Comment opens the properties", 1, 4, false, true, 0, 0, 0, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new fixture for each case writes the descriptors again and starts with empty
        // recordings, so a mark flipped in one case does not carry over into the next.
        ListFixture f;
        runOnMessageThread (
            [&]
            {
                auto& list = *f.list;

                // A double click comes after the click of its first press.
                if (c.doubleClick)
                {
                    // The first press of a double click acts like any plain click, so on Fav it
                    // flips the mark and records a toggle. That toggle is cleared here, and the
                    // counts below then cover the second press alone.
                    list.cellClicked (c.row, c.column, click (list, false));
                    list.toggles.clear();
                }

                // Read after the first press of a double click, not before it. On Fav in row 0 the
                // mark goes from false to true with that press, and the double click must then
                // leave it at true.
                const bool favouriteBefore = list.getRows()[static_cast<size_t> (c.row)].favourite;

                if (c.doubleClick)
                    list.cellDoubleClicked (c.row, c.column, click (list, false));
                else
                    list.cellClicked (c.row, c.column, click (list, c.right));

                EXPECT_EQ (list.toggles.size(), c.toggles);
                EXPECT_EQ (list.loads.size(), c.loads);
                EXPECT_EQ (list.menus.size(), c.menus);
                EXPECT_EQ (list.properties.size(), c.properties);
                EXPECT_EQ (list.getLastClickedRow(), c.row);

                const auto& row = list.getRows()[static_cast<size_t> (c.row)];
                // A recorded toggle has to show in the row straight away: a click on Fav in row 0
                // turns false into true. In the cases without a toggle the mark must stay as it
                // was.
                EXPECT_EQ (row.favourite, c.toggles > 0 ? !favouriteBefore : favouriteBefore)
                    << "the row shows the new mark at once";

                if (c.loads > 0)
                {
                    EXPECT_EQ (list.loads[0]->id, row.effectId);
                }

                if (c.properties > 0)
                {
                    EXPECT_EQ (list.properties[0], row.effectId);
                }

                if (c.menus > 0)
                {
                    EXPECT_EQ (list.menus[0].first, c.row);
                    const auto items = itemsOf (list.menus[0].second);
                    ASSERT_EQ (items.size(), 3u);
                    // For a right click on Fav the order matters: the toggle comes first and the
                    // menu is built afterwards. Row 0 starts without a mark, so its menu must
                    // already be ticked.
                    EXPECT_EQ (items[0], std::make_pair (1, row.favourite)) << "the tick shows the new value";
                    // The middle entry depends on the install state: the deleted row 1 offers id 2
                    // and row 0, on the pedal, offers id 3. With three items in all, a menu never
                    // holds both.
                    EXPECT_EQ (items[1].first, row.installState == QmfEffect::statusDeleted ? 2 : 3);
                    EXPECT_EQ (items[2].first, 4);
                }
            });
    }
}

TEST (EffectListView, MenuChoicesAndTheirRowsGone)
{
    ListFixture f;
    runOnMessageThread (
        [&]
        {
            auto& list = *f.list;
            // The count is set after the fixture has built its rows, and the delete question
            // further down must still report 3 patches.
            testController().effectList.getById (onPedalId)->useCount = 3;

            list.menuItemChosen (EffectListComponent::favouriteItem, 0);
            EXPECT_EQ (list.toggles, std::vector<uint32_t>{onPedalId});
            EXPECT_TRUE (list.getRows()[0].favourite);

            // Loading hands over the descriptor itself, while the other entries work with the id.
            // Row 1 is the deleted effect, the state in which the menu offers this entry.
            list.menuItemChosen (EffectListComponent::loadItem, 1);
            ASSERT_EQ (list.loads.size(), 1u);
            EXPECT_EQ (list.loads[0]->id, deletedId);

            // Choosing delete only asks. The id and the finished text go to the confirmation, and
            // the delete request stays unmade.
            list.menuItemChosen (EffectListComponent::deleteItem, 0);
            ASSERT_EQ (list.confirmations.size(), 1u);
            EXPECT_EQ (list.confirmations[0].first, onPedalId);
            EXPECT_EQ (list.confirmations[0].second, "Are you sure you want to delete Alpha?\nAlpha Usage: 3 Patches");

            // Makes row 1 the last clicked row before its properties are opened. A plain click on
            // the category column adds no toggle, which the count at the end of the test depends
            // on.
            list.cellClicked (1, 1, click (list, false));
            list.menuItemChosen (EffectListComponent::propertiesItem, 1);
            EXPECT_EQ (list.properties, std::vector<uint32_t>{deletedId});

            // A row that went meanwhile (the rows were rebuilt while the menu was open).
            EffectListComponent::menuCallback (EffectListComponent::favouriteItem, &list, 7);
            // Zero is JUCE's result for a menu closed without a choice. Neither this call nor the
            // one for row 7, beyond the two rows, may add to the single toggle made at the start.
            EffectListComponent::menuCallback (0, &list, 0);
            EXPECT_EQ (list.toggles.size(), 1u);
            EXPECT_TRUE (list.deletes.empty()) << "nothing is deleted before the confirmation";
        });
}

TEST (EffectListView, TheConfirmationTextInBothLanguages)
{
    // The flag chooses the word order: true puts the name after the question, false puts it in
    // front. The usage line is the same in both, and a count of 0 is still written out.
    EXPECT_EQ (EffectListComponent::deleteConfirmationText ("Chorus", 0, true),
               "Are you sure you want to delete Chorus?\nChorus Usage: 0 Patches");
    EXPECT_EQ (EffectListComponent::deleteConfirmationText ("Chorus", 12, false),
               "Chorus Are you sure you want to delete\nChorus Usage: 12 Patches");
}

TEST (EffectListView, OnlyPoolItemsAreTakenAndADropLoadsOnce)
{
    ListFixture f;
    runOnMessageThread (
        [&]
        {
            // The pool is declared before the list that is given its address, so it outlives the
            // list when the lambda ends.
            EffectPoolComponent pool;
            RecordingList list (&pool);
            list.setBounds (0, 0, 800, 300);
            list.rebuildRows();
            // Gives the drop a selection to clear; the check for zero selected rows further down
            // would prove nothing without it.
            list.selectRow (0);

            // The two sources differ in their description string alone, so that string is what the
            // list has to judge by. Neither has a source component.
            const juce::DragAndDropTarget::SourceDetails patch (juce::var ("PatchPoolItem"), nullptr, {});
            const juce::DragAndDropTarget::SourceDetails effect (juce::var ("EffectPoolItem"), nullptr, {});

            EXPECT_FALSE (list.isInterestedInDragSource (patch));
            EXPECT_FALSE (list.isDragHovering());
            // The drop is delivered although the list has declined the source, so itemDropped has
            // to check the description itself instead of relying on isInterestedInDragSource.
            list.itemDropped (patch);
            EXPECT_EQ (list.poolLoads, 0);

            ASSERT_TRUE (list.isInterestedInDragSource (effect));
            list.itemDragEnter (effect);
            EXPECT_TRUE (list.isDragHovering());
            // The pixel tested is at the left edge, halfway down the 300-pixel list. Its alpha is
            // set to full before the comparison, so only red, green and blue count.
            const auto hovering = list.createComponentSnapshot (list.getLocalBounds());
            EXPECT_EQ (hovering.getPixelAt (0, 150).withAlpha (1.0f), juce::Colour (0, 255, 255))
                << "the frame around the list";

            // No itemDragExit follows the drop, so itemDropped itself has to end the hovering
            // state and take the frame away.
            list.itemDropped (effect);
            EXPECT_EQ (list.poolLoads, 1);
            EXPECT_FALSE (list.isDragHovering());
            EXPECT_EQ (list.getNumSelectedRows(), 0);

            // Without a pool a drop is ignored.
            f.list->itemDropped (effect);
            EXPECT_EQ (f.list->poolLoads, 0);
        });
}

TEST (EffectListView, RowsArePaintedInTheirEffectsColourWithTheSelectionFrame)
{
    ListFixture f;
    runOnMessageThread (
        [&]
        {
            auto& list = *f.list;
            list.selectRow (1);
            const auto image = list.createComponentSnapshot (list.getLocalBounds());
            // Rows start right below the header. With a header of 35 and rows of 56 pixels, row 0
            // begins at y = 35 and row 1 at y = 91.
            const int top0 = EffectListComponent::headerHeight;
            const int top1 = top0 + EffectListComponent::rowHeight;
            const juce::Colour base (200, 40, 40);
            // The descriptor's colour is toned down differently for even and odd rows, and the odd
            // ones come out darker. The factors must match those of the painting code.
            const auto even = base.withMultipliedSaturation (0.85f).withMultipliedBrightness (0.74f);
            const auto odd = base.withMultipliedSaturation (0.8f).withMultipliedBrightness (0.5f);

            // Column 1's background right of the colour bar, and the 4-pixel gap at its right.
            const int right = list.getHeader().getColumnPosition (0).getRight();
            // A patch of 4 by 4 pixels, all 16 of which must have the background colour. In the
            // selected row 1 the patch starts 4 pixels down instead of 2, clear of the selection
            // frame.
            EXPECT_EQ (countColour (image, {25, top0 + 2, 4, 4}, even, 3), 16);
            EXPECT_EQ (countColour (image, {25, top1 + 4, 4, 4}, odd, 3), 16);
            // The last background pixels are right - 6 and right - 5, and the gap covers right - 4
            // to right - 1. Testing both sides pins the edge exactly. At the bottom the gap starts
            // at 56 - 4 = 52.
            EXPECT_EQ (countColour (image, {right - 6, top0 + 10, 2, 2}, even, 3), 4);
            EXPECT_EQ (countColour (image, {right - 4, top0 + 10, 4, 2}, even, 3), 0) << "a 4-pixel gap to the right";
            EXPECT_EQ (countColour (image, {25, top0 + 52, 4, 4}, even, 3), 0) << "a 4-pixel gap at the bottom";
            EXPECT_EQ (image.getPixelAt (0, top1 + 20).withAlpha (1.0f), juce::Colour (0, 255, 255));
            EXPECT_EQ (countColour (image, {0, top0 + 20, 2, 2}, juce::Colour (0, 255, 255), 0), 0)
                << "an unselected row has no frame";
            // The bar shows the descriptor's colour without the row's toning: 8 by 20 pixels give
            // 160.
            EXPECT_EQ (countColour (image, {12, top0 + 10, 8, 20}, base, 0), 160) << "the category bar";
        });
}

//==============================================================================
namespace
{
/** The embedded pedal connected with a model record of its own word: four modules. */
struct DescribedPedal
{
    DescribedPedal() : cc (PedalProfile::Kind::embedded)
    {
        // What the pedal's modules must fit ("Support QMF").
        EXPECT_NE (cc.run (ConnectedController::request (CommandCodes::supportQmfCode)), nullptr) << cc.lastError;
        // The model record is keyed by the device word as eight upper-case hexadecimal digits. A
        // word of 0x1A2B, for example, becomes "1a2b", then "00001a2b", then "00001A2B".
        const auto word = juce::String::toHexString (static_cast<int> (cc.controller().getDeviceWord()))
                              .paddedLeft ('0', 8)
                              .toUpperCase();
        const auto list = R"({"models": [{"modelId": ")" + word + R"(", "modelName": "Views", "effects": [
            {"fileName": "VIEW_A.QM2", "typename": "Amber", "version": "1.00", "type": "01000041"},
            {"fileName": "VIEW_B.QM2", "typename": "Basil", "version": "1.00", "type": "01000042"},
            {"fileName": "VIEW_C.QM2", "typename": "Cedar", "version": "1.00", "type": "02000043"},
            {"fileName": "VIEW_D.QM2", "typename": "Dune", "version": "1.00", "type": "03000044"}]}]})";
        EXPECT_TRUE (ServerConnection::getInstance().processServerInfo (list, false));
        auto* description = cc.controller().getDeviceDescription();

        if (description == nullptr)
        {
            // A constructor cannot use ASSERT, so it records the failure and returns with
            // `effects` empty. The tests check for four effects first and stop there.
            ADD_FAILURE() << "no description";
            return;
        }

        // The vector holds pointers, so the writes below change the descriptors that the panel and
        // the pool show, not private copies.
        effects = description->effects.copyEffects();
        // One entry per module of the record above, in the same order. The loop runs over the
        // modules, so a module added there needs a group here as well.
        const char* groups[] = {"COMP", "COMP", "MOD", ""};

        for (size_t i = 0; i < effects.size(); ++i)
        {
            auto* e = effects[i];
            // The ids run from 0x01000041 to 0x01000044 and replace the types given in the record,
            // so all four share the top byte 1. The pool still shows three groups, which makes the
            // type name the thing it groups by.
            e->id = 0x01000041u + static_cast<uint32_t> (i);
            e->typeName = groups[i];
            e->description = "About " + e->name;
            e->versionText = "1.0" + std::to_string (i);
            e->status = static_cast<uint32_t> (i); // 0 on the pedal, 1 deleted, 2 new, 3 incompatible
            // Full masks and zero minimums let the modules fit the pedal, so at first the status
            // alone tells them apart. A test can then make one incompatible by raising a single
            // minimum.
            e->generationMask = 0xFFFFFFFF;
            e->targetMask = ~0ull;
            e->minVersions = {};
            e->minRevision = 0;
        }
    }

    ConnectedController cc;
    std::vector<QmfEffect*> effects;
};

struct RecordingPool : EffectPoolComponent
{
    // Each request is kept as a list of its own, so a test can check both how many requests were
    // made and the order of the modules within one.
    void requestLoad (const std::vector<QmfEffect*>& list) override { loads.push_back (list); }
    std::vector<std::vector<QmfEffect*>> loads;
};
} // namespace

TEST (EffectInfoPanelView, TheEnableTableOverTheInstallStatesAndALookupMiss)
{
    DescribedPedal pedal;
    ASSERT_EQ (pedal.effects.size(), 4u);
    runOnMessageThread (
        [&]
        {
            EffectPoolInfoComponent panel (nullptr);
            panel.setBounds (0, 0, 300, EffectPoolInfoComponent::panelHeight);
            EXPECT_FALSE (panel.getLoadButton().isVisible()) << "nothing is shown before the first module";

            // Indexed by install state: 0 is on the pedal already and 3 is incompatible, so
            // neither can be loaded; 1 (deleted) and 2 (new) can.
            const bool enabled[] = {false, true, true, false};

            for (size_t state = 0; state < 4; ++state)
            {
                SCOPED_TRACE (state);
                const auto* e = pedal.effects[state];
                panel.setEffect (static_cast<int> (e->id));
                // The brackets stay even when the type name is empty, so the title of the fourth
                // module ends in " []".
                EXPECT_EQ (panel.getState().title, juce::String (e->name) + " [" + e->typeName + "]");
                EXPECT_EQ (panel.getDescriptionLabel().getText(), juce::String (e->description));
                EXPECT_EQ (panel.getVersionLabel().getText(), juce::String (e->versionText));
                EXPECT_TRUE (panel.getLoadButton().isVisible());
                EXPECT_TRUE (panel.getDescriptionLabel().isVisible());
                EXPECT_EQ (panel.getLoadButton().isEnabled(), enabled[state]);
            }

            // No module with that id: the id is kept, the texts of the last one stay.
            panel.setEffect (0x7F000001);
            EXPECT_EQ (panel.getState().effectId, 0x7F000001);
            // "1.03" is the version text of the last module shown, index 3. A lookup miss replaces
            // the id and disables the button but leaves the labels alone.
            EXPECT_EQ (panel.getVersionLabel().getText(), "1.03");
            EXPECT_TRUE (panel.getLoadButton().isVisible());
            EXPECT_FALSE (panel.getLoadButton().isEnabled());

            // Without an owner a refresh resets; so does -1.
            panel.refresh();
            EXPECT_EQ (panel.getState().title, "Effect Info");
            EXPECT_FALSE (panel.getLoadButton().isVisible());
            EXPECT_FALSE (panel.getVersionLabel().isVisible());

            const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
            EXPECT_EQ (image.getPixelAt (150, 100), juce::Colour (41, 47, 57));
            EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (54, 66, 79));
        });
}

TEST (EffectPoolView, TheTreeItsMarksTheSelectionAndTheDeleteKey)
{
    DescribedPedal pedal;
    ASSERT_EQ (pedal.effects.size(), 4u);
    // Kept outside the steps because it has to live across several runs of the message thread. It
    // is still created and destroyed inside them.
    std::unique_ptr<RecordingPool> pool;
    // A ValueTree is a handle to shared data, so `root` sees later changes to the same tree. After
    // a full rebuild the test asks the pool for its tree again.
    juce::ValueTree root;
    // The area of a visible row, counted from 0 at the top: x runs from 8 to the pool's right edge
    // at 300, and y starts at 48 and grows by one item height per row.
    auto rowArea = [] (int row) { return juce::Rectangle<int> (8, 48 + row * EffectPoolItem::itemHeight, 292, 26); };
    // The tree view lays its rows out asynchronously: each step lets the message thread run.
    auto step = [] (const std::function<void()>& body)
    {
        runOnMessageThread (body);
        flushMessageThread();
    };

    step (
        [&]
        {
            pool = std::make_unique<RecordingPool>();
            pool->setBounds (0, 0, 300, 600);
            pool->rebuildTree();
            root = pool->getTree();
            ASSERT_TRUE (root.isValid());
            // Here the device word is written in decimal, unlike the hexadecimal model id of the
            // server record.
            EXPECT_EQ (root[EffectPoolTree::nameProperty].toString(), juce::String (testController().getDeviceWord()));
            // "COMP" (id 1) with Amber and Basil, "MOD" (id 2) with Cedar, "<unknown>" (id 3) with Dune.
            ASSERT_EQ (root.getNumChildren(), 3);
            EXPECT_EQ (root.getChild (0)[EffectPoolTree::nameProperty].toString(), "COMP");
            EXPECT_EQ (root.getChild (2)[EffectPoolTree::nameProperty].toString(), "<unknown>");

            auto& tree = pool->getTreeView();
            ASSERT_EQ (tree.getNumRowsInTree(), 3) << "the groups, closed";
            // Opening COMP adds its two modules as rows 1 and 2, which moves MOD from row 1 to row
            // 3. That is why row 3 is opened next; with Cedar below it the tree has 3 + 2 + 1 = 6
            // rows.
            tree.getItemOnRow (0)->setOpen (true);
            tree.getItemOnRow (3)->setOpen (true);
            ASSERT_EQ (tree.getNumRowsInTree(), 6);
        });
    // An ASSERT that fails inside a step leaves only that step's lambda, so the pool is checked
    // again here before later steps use it.
    ASSERT_NE (pool, nullptr);

    step (
        [&]
        {
            // Rows: COMP, Amber (on the pedal), Basil (deleted), MOD, Cedar (new), <unknown>.
            const auto image = pool->createComponentSnapshot (pool->getLocalBounds());
            // The checks ask for at least one pixel of the exact colour, since the number of
            // pixels depends on how the row is drawn.
            EXPECT_GT (countColour (image, rowArea (1), juce::Colour (169, 169, 169), 0), 0);
            EXPECT_GT (countColour (image, rowArea (2), juce::Colour (244, 215, 90), 0), 0);
            EXPECT_GT (countColour (image, rowArea (4), juce::Colours::white, 0), 0);
            EXPECT_GT (countColour (image, rowArea (3), juce::Colour (244, 215, 90), 0), 0) << "the NEW badge of MOD";
            // Basil's row just below uses the same yellow for a deleted module, so this also shows
            // that a deleted module does not give its group the badge.
            EXPECT_EQ (countColour (image, rowArea (0), juce::Colour (244, 215, 90), 0), 0) << "COMP has nothing new";
            EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (54, 66, 79));

            // An incompatible module is drawn (20,20,20) and keeps its "new" mark.
            pedal.effects[2]->minRevision = 255;
            // This updates the marks on the nodes that are already there, so `root` sees the
            // change. Cedar's status is still 2 (new) and only its fit has changed, which is why
            // both flags are set.
            pool->effectListChanged();
            const auto cedar = root.getChild (1).getChild (0);
            EXPECT_TRUE (cedar.hasProperty (EffectPoolTree::incompatibleFlag));
            EXPECT_TRUE (cedar.hasProperty (EffectPoolTree::newFlag));
        });

    step (
        [&]
        {
            const auto after = pool->createComponentSnapshot (pool->getLocalBounds());
            EXPECT_GT (countColour (after, rowArea (4), juce::Colour (20, 20, 20), 0), 0);
            EXPECT_GT (countColour (after, rowArea (3), juce::Colour (244, 215, 90), 0), 0) << "MOD keeps its badge";

            // A group and two modules selected: the two modules, the lower one first.
            auto& tree = pool->getTreeView();
            // With false as the second argument each call adds to the selection; true would first
            // deselect the other rows.
            tree.getItemOnRow (0)->setSelected (true, false);
            tree.getItemOnRow (1)->setSelected (true, false);
            tree.getItemOnRow (4)->setSelected (true, false);
            EXPECT_EQ (pool->getInfoPanel().getState().effectId, static_cast<int> (pedal.effects[2]->id))
                << "the panel shows the module selected last";
            EXPECT_TRUE (pool->isEffectSelected (static_cast<int> (pedal.effects[0]->id)));
            // Rows 0, 1 and 4 are selected. Row 4 gives Cedar and row 1 gives Amber, while the
            // group in row 0 adds nothing, not even its unselected module Basil.
            pool->loadSelectedToDevice();
            ASSERT_EQ (pool->loads.size(), 1u);
            EXPECT_EQ (pool->loads[0], (std::vector<QmfEffect*>{pedal.effects[2], pedal.effects[0]}));

            // Delete takes Amber out until the next rebuild.
            tree.clearSelectedItems();
            // Amber has to be the only row selected, or the Delete key would take Cedar as well.
            tree.getItemOnRow (1)->setSelected (true, true);
            EXPECT_TRUE (pool->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
            EXPECT_EQ (root.getChild (0).getNumChildren(), 1);
            pool->effectListChanged();
            EXPECT_EQ (root.getChild (0).getNumChildren(), 1) << "an effect-list change brings nothing back";
            // Delete together with Shift is a different key press: it is reported as not handled,
            // so it can go on to other components.
            EXPECT_FALSE (
                pool->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
            pool->rebuildTree();
            EXPECT_EQ (pool->getTree().getChild (0).getNumChildren(), 2);
            // Done inside the step so that the pool is destroyed on the message thread and not at
            // the end of the test body.
            pool.reset();
        });
}

TEST (EffectPropertiesView, AMissingDescriptorGivesAnEmptyDialog)
{
    runOnMessageThread (
        [&]
        {
            EffectPropertiesComponent content (0x7F0000FE);
            // No dialog window surrounds the content, so it gets its size here. JUCE calls
            // resized() from setSize, so the children have their places before the bounds are
            // checked.
            content.setSize (EffectPropertiesComponent::dialogWidth, EffectPropertiesComponent::dialogHeight);
            EXPECT_TRUE (content.getTitleLabel().getText().isEmpty());
            EXPECT_TRUE (content.getDescriptionLabel().getText().isEmpty());
            EXPECT_FALSE (content.getPicture().isVisible());
            EXPECT_EQ (content.getNumRows(), 0);
            EXPECT_EQ (content.getOkButton().getBounds(), juce::Rectangle<int> (245, 295, 44, 26));
            content.getOkButton().triggerClick(); // no dialog around it: nothing happens
            const auto image = content.createComponentSnapshot (content.getLocalBounds());
            EXPECT_EQ (image.getPixelAt (300, 20), juce::Colour (28, 32, 38));
            EXPECT_EQ (image.getPixelAt (200, 116), juce::Colour (54, 66, 80)) << "the line above the list";
            EXPECT_EQ (image.getPixelAt (144, 200), juce::Colour (54, 66, 80)) << "the line beside the picture";
        });
    flushMessageThread();
}

TEST (EffectPageView, UsedMemoryAndItsBar)
{
    testController(); // made over the emulated pedals' ports before the page asks for it
    // Counts the bar's used and free pixels along its middle row. For a height of 600 the label
    // starts at 568 and ends at 581, the bar starts at 585, and the row read is y = 588.
    auto barOf = [] (const juce::Image& image, int width, int height)
    {
        // The bar: x from width - 150, 120 wide, 4 below the label's bottom, 7 high.
        const int y = height - 32 + 13 + 4 + 3;
        int used = 0, free = 0;

        for (int x = width - 150; x < width - 30; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Both colours are compared exactly. A pixel of any other colour counts for neither
            // part, so a bar that is too short or has a gap gives a sum below 120 and fails the
            // comparison.
            used += p == juce::Colour (33, 145, 175) ? 1 : 0;
            free += p == juce::Colour (30, 97, 134) ? 1 : 0;
        }

        return std::make_pair (used, free);
    };

    runOnMessageThread (
        [&]
        {
            EffectPageComponent page;
            page.setBounds (0, 0, 1000, 600);
            const auto image = page.createComponentSnapshot (page.getLocalBounds());
            EXPECT_EQ (page.getMemoryLabel().getBounds(), juce::Rectangle<int> (850, 568, 120, 13));
            EXPECT_EQ (page.getMemoryLabel().getText(), "Used Memory 0%");
            EXPECT_EQ (barOf (image, 1000, 600), std::make_pair (0, 120)) << "not connected";
            // The pool is 256 wide against the right edge (744 + 256 = 1000) and leaves the bottom
            // 40 pixels to the memory display. The info panel takes its lowest 188 pixels.
            EXPECT_EQ (page.getPool().getBounds(), juce::Rectangle<int> (744, 0, 256, 560));
            EXPECT_EQ (page.getPool().getInfoPanel().getBounds(), juce::Rectangle<int> (0, 560 - 188, 256, 188));
        });

    // Connected only now, because the first page has to be drawn without a pedal to show 0% and an
    // all-free bar.
    ConnectedController cc (PedalProfile::Kind::embedded);
    // The request has to be answered before the file space is read, since the numbers copied below
    // come from that answer.
    ASSERT_NE (cc.run (ConnectedController::request (CommandCodes::ffsSpaceCode)), nullptr) << cc.lastError;
    const auto [total, free] = cc.controller().getFileSpaceCopy();
    ASSERT_GT (total, 0u);
    // The expected values come from UsedMemory, so this part checks that the page shows its
    // result, not the arithmetic behind it.
    const auto memory = UsedMemory::of (true, total, free);

    runOnMessageThread (
        [&]
        {
            EffectPageComponent page;
            page.setBounds (0, 0, 900, 500);
            const auto image = page.createComponentSnapshot (page.getLocalBounds());
            // The percentage is rounded to a whole number: a fraction of 0.374 gives 37.4 and the
            // text "Used Memory 37%". With the default rounding mode nearbyint takes exact halves
            // to the even neighbour, so 12.5 becomes 12.
            EXPECT_EQ (page.getMemoryLabel().getText(),
                       "Used Memory " + juce::String (static_cast<int> (std::nearbyint (memory.fraction * 100.0f))) +
                           "%");
            EXPECT_EQ (barOf (image, 900, 500), std::make_pair (memory.usedWidth(), memory.freeWidth()));
        });
}
