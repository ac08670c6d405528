// The patch pool panel over the real controller and the embedded emulated pedal, end to end:
// files dropped become a group, which is renamed, loses a patch to the top level by a drop and
// is deleted; "Undo" from the menu brings it back with its files, and a new panel over the same
// library shows the same tree. "Copy to Device" writes a pool patch into the selected slot; an
// incompatible patch is drawn dark and is not copied.
#include "tests/controller/ControllerTestSupport.h"
#include "tests/library/LibraryTestSupport.h"

#include "support/ImageProbe.h"

#include "library/SonxLibraryController.h"
#include "library/patches/PatchGroupPropertiesComponent.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/PatchPoolRules.h"
#include "library/patches/UndoHistory.h"

#include "app/SonorixLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;

namespace
{
constexpr uint64_t patchInfoCode = 0x44, patchLoadCode = 0x46, supportPatchCode = 0x48, supportQmfCode = 0x55;
constexpr int waitMs = 5000;

// Group names such as "New Patch Group 1" contain spaces, so a bar separates the names here.
juce::String namesOf (const juce::ValueTree& node)
{
    juce::StringArray names;
    for (const auto& child : node)
        names.add (child.getProperty ("name").toString());
    return names.joinIntoString (" | ");
}
} // namespace

// The parts run in order and share one tree: a drop makes the group, the rename, move, delete and
// undo work on it, and the device copy uses the loose patch that the move left behind. A changed
// step shifts the child indexes used later on.
TEST (PatchPoolSonxThreaded, TheIssueScenarioOnTheEmbeddedPedal)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    sonx.editingPatchIndex = -1;
    sonx.inEditorPage = false;
    // The requests run one after another, each to its reply, before the values they bring are
    // read. A null reply ends the test with the controller's last error.
    for (auto code : {patchInfoCode, supportPatchCode, supportQmfCode})
        ASSERT_NE (cc.run (ConnectedController::request (code)), nullptr) << cc.lastError;
    EXPECT_EQ (sonx.getPatchUnitCount(), 11) << "the unit byte is the embedded pedal's slot count";

    // Emptied first, so that the count of 8 below proves that these eight loads filled the list.
    sonx.patches.clear();
    for (uint32_t n = 0; n < 8; ++n)
    {
        uint32_t bank = 0, row = 0, column = 0;
        splitPatchNumber (sonx.patchLayout, n, &bank, &row, &column);
        // Each number travels as two 7-bit bytes, low part first: 130 would be sent as 2 and 1,
        // since 130 = 1 * 128 + 2.
        ASSERT_NE (cc.run (ConnectedController::withFixed (
                       patchLoadCode, {(uint8_t)(bank & 0x7F), (uint8_t)(bank >> 7), (uint8_t)(row & 0x7F),
                                       (uint8_t)(row >> 7), (uint8_t)(column & 0x7F), (uint8_t)(column >> 7)})),
                   nullptr)
            << cc.lastError;
    }
    ASSERT_EQ (sonx.getPatchesCopy().size(), 8u);

    // Three pedal patches as files outside the library, one of them with a capital extension,
    // and one that this pedal cannot hold (another generation).
    TemporaryLibrary library;
    const auto outside = library.base.getChildFile ("downloads");
    juce::StringArray dropped;
    for (int i = 0; i < 3; ++i)
    {
        auto patch = sonx.getPatchesCopy()[(size_t)i];
        patch.name = "Drop" + std::to_string (i);
        // Must follow the rename and come before writing, so that the file carries the new name
        // that the tree shows after the drop.
        patch.storeNameAndComment();
        // The files are d0.qptc, B.QPTC and d2.qptc, so their sorted order differs from the order
        // they are made in, and the capital extension has to pass the file filter.
        dropped.add (writeBlock (outside.getChildFile (i == 1 ? "B.QPTC" : "d" + juce::String (i) + ".qptc"), patch)
                         .getFullPathName());
    }
    PatchBlockBuilder foreign;
    foreign.name = "Foreign";
    foreign.generationMask = 1;
    foreign.effectIds = {0, 0, 0};
    DevicePatch foreignPatch;
    ASSERT_TRUE (parsePatchBlock (foreign.build(), foreignPatch));
    const auto foreignFile = writeBlock (outside.getChildFile ("foreign.qptc"), foreignPatch);

    SonxLibraryController controller (sonx);
    // Declared out here because several message-thread blocks use the same panel. JUCE components
    // must be made, used and destroyed on that thread, hence the explicit resets. An ASSERT inside
    // such a lambda leaves the lambda only, not the test.
    std::unique_ptr<PatchPoolComponent> panel;
    juce::String treeAfterUndo;
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            panel = std::make_unique<PatchPoolComponent> (controller, library.root(), library.legacy());
            auto root = panel->getStore().getRoot();
            ASSERT_TRUE (panel->rootItem->isInterestedInFileDrag (dropped));
            panel->rootItem->filesDropped (dropped, 0);
            ASSERT_EQ (root.getNumChildren(), 1);
            auto group = root.getChild (0);
            EXPECT_EQ (group.getProperty ("name").toString(), "New Patch Group 1");
            // Sorted by path without regard to case, B.QPTC comes before d0.qptc and d2.qptc, so
            // Drop1 leads although it was passed second.
            EXPECT_EQ (namesOf (group), "Drop1 | Drop0 | Drop2") << "natural order of the paths";

            // Rename it in its properties.
            {
                // The editor works on the same node as the tree, so the new name is visible
                // through group as soon as the edits are applied.
                PatchGroupPropertiesComponent properties (group);
                properties.getNameEditor().setText ("Gig");
                EXPECT_TRUE (properties.applyEdits());
            }
            EXPECT_EQ (group.getProperty ("name").toString(), "Gig");

            // Drag one patch to the top level.
            panel->findItemFor (group)->setOpen (true);
            panel->getTreeView().clearSelectedItems();
            panel->findItemFor (group.getChild (2))->setSelected (true, true);
            // The details carry just a description string and no nodes; which patch moves is
            // decided by the tree's selection. That is why the selection is cleared and set first.
            juce::DragAndDropTarget::SourceDetails details ("PatchPoolItem", &panel->getTreeView(), {});
            // Index 1 is the place after the group, so Drop2 becomes a loose patch behind "Gig".
            panel->rootItem->itemDropped (details, 1);
            EXPECT_EQ (namesOf (root), "Gig | Drop2");

            // Delete the group from its menu, then "Undo" from the menu.
            const auto before = treeBytes (root);
            // Counted before the delete, to show that undo brings back the files as well as the
            // nodes.
            const auto patchFiles =
                library.root().getChildFile ("Patches").getNumberOfChildFiles (juce::File::findFiles, "*.qptc");
            panel->getTreeView().clearSelectedItems();
            panel->findItemFor (group)->setSelected (true, true);
            // Result 2 deletes, 3 undoes and 1 copies to the device. These numbers tie the test to
            // the menu's item ids and must change along with them.
            panel->findItemFor (group)->handleMenuResult (2);
            EXPECT_EQ (namesOf (root), "Drop2");
            // The group's own item went with the group, so undo is asked of the remaining patch.
            // It acts on the history, not on the item it is called from.
            panel->findItemFor (root.getChild (0))->handleMenuResult (3);
            EXPECT_EQ (treeBytes (root), before);
            EXPECT_EQ (library.root().getChildFile ("Patches").getNumberOfChildFiles (juce::File::findFiles, "*.qptc"),
                       patchFiles);
            for (const auto& child : root.getChild (0))
                EXPECT_TRUE (panel->getStore().fileOf (child).existsAsFile());
            treeAfterUndo = root.toXmlString();

            // A new panel over the same library shows the same tree.
            panel.reset();
            panel = std::make_unique<PatchPoolComponent> (controller, library.root(), library.legacy());
            EXPECT_EQ (panel->getStore().getRoot().toXmlString(), treeAfterUndo);
            EXPECT_TRUE (panel->getStore().getRoot().getChild (0).getChild (0).isValid());
        }));

    // "Copy to Device" into slot 5, then the incompatible patch, which stays off the pedal.
    const auto slotFiveBefore = cc.pedal().withState ([] (PedalResponder& r) { return r.patches.at (5).name(); });
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            // A single file dropped on the top level becomes a loose patch and not a group. At
            // index 0 it pushes the others down, giving Foreign, Gig, Drop2, which is why Drop2 is
            // child 2 below.
            panel->rootItem->filesDropped ({foreignFile.getFullPathName()}, 0);
            auto root = panel->getStore().getRoot();
            auto* foreignItem = panel->findItemFor (root.getChild (0));
            ASSERT_NE (foreignItem, nullptr);
            EXPECT_EQ (foreignItem->getNode().getProperty ("name").toString(), "Foreign");
            EXPECT_FALSE (foreignItem->isCompatible);
            const auto menu = PatchPoolRules::menuFor (controller.getState(), PatchPoolRules::NodeKind::patch, false, 5,
                                                       foreignItem->isCompatible, true);
            EXPECT_FALSE (menu.copyToDevice);
            const auto image = paintInto (300, 26,
                                          [&] (juce::Graphics& g)
                                          {
                                              // The background differs from the dark colour
                                              // counted below, so every pixel that matches was
                                              // painted by the item itself.
                                              g.fillAll (juce::Colour (41, 47, 57));
                                              foreignItem->paintItem (g, 300, 26);
                                          });
            int dark = 0;
            for (int y = 0; y < 26; ++y)
                for (int x = 0; x < 300; ++x)
                    dark += image.getPixelAt (x, y).getARGB() == juce::Colour (20, 20, 20).getARGB();
            EXPECT_GT (dark, 0) << "drawn dark";

            // Set directly in place of a click on a device row; both copy attempts below aim at
            // this slot.
            panel->selectedDeviceSlot = 5;
            // The menu would have this entry disabled, so calling the handler directly shows that
            // it checks compatibility for itself.
            foreignItem->handleMenuResult (1); // re-tested, refused
            auto* loose = panel->findItemFor (root.getChild (2));
            ASSERT_NE (loose, nullptr);
            EXPECT_EQ (loose->getNode().getProperty ("name").toString(), "Drop2");
            EXPECT_TRUE (loose->isCompatible);
            loose->handleMenuResult (1);
        }));
    // The copy goes on after the handler has returned, so the pedal's own state is polled. Waiting
    // out here leaves the message thread free meanwhile.
    EXPECT_TRUE (waitUntil (
        [&] { return cc.pedal().withState ([] (PedalResponder& r) { return r.patches.at (5).name(); }) == "Drop2"; },
        waitMs))
        << "was " << slotFiveBefore;
    // Both sides must come to rest before the error list is read, or an error from a late message
    // would be missed.
    ASSERT_TRUE (cc.pedal().waitUntilIdle (waitMs));
    ASSERT_TRUE (sonx.waitForReplyFollowUps (waitMs));
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});

    ASSERT_TRUE (runOnMessageThread ([&] { panel.reset(); }));
}

//==============================================================================
namespace
{
class PatchPoolSonxKindsThreaded : public testing::TestWithParam<PedalProfile::Kind>
{
};
} // namespace

// Each kind's pedal holds its own patches and refuses one of the other generation; the panel
// marks and paints them so. With SONORIX_SCREENSHOTS set, the panel is written there.
TEST_P (PatchPoolSonxKindsThreaded, PedalPatchesReadCompatibleAndAnotherGenerationDark)
{
    ConnectedController cc (GetParam());
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    for (auto code : {patchInfoCode, supportPatchCode, supportQmfCode})
        ASSERT_NE (cc.run (ConnectedController::request (code)), nullptr) << cc.lastError;
    const int slots = GetParam() == PedalProfile::Kind::embedded ? 11 : 9;
    EXPECT_EQ (sonx.getPatchUnitCount(), slots) << "the unit byte is the pedal's slot count";

    PatchBlockBuilder own, foreign, tooLong;
    // own takes the masks the connected pedal reports, so it fits whichever kind is under test.
    // The other two start as copies of it and differ in one respect besides the name, so each
    // refusal has a single cause.
    own.name = "Own";
    own.generationMask = sonx.getSettingsCopy().patchSupport.generationMask;
    own.capabilityMask = sonx.getSettingsCopy().patchSupport.targetMask;
    own.effectIds = {0, 0, 0};
    foreign = own;
    foreign.name = "Foreign";
    // The complement shares no bit with the pedal's mask, whatever its value.
    foreign.generationMask = ~own.generationMask;
    tooLong = own;
    tooLong.name = "TooLong";
    // One effect more than the pedal has slots: 12 for the embedded kind, 10 for the other.
    tooLong.effectIds = std::vector<uint32_t> ((size_t)slots + 1, 0);

    std::vector<DevicePatch> records (3);
    ASSERT_TRUE (parsePatchBlock (own.build(), records[0]));
    ASSERT_TRUE (parsePatchBlock (foreign.build(), records[1]));
    ASSERT_TRUE (parsePatchBlock (tooLong.build(), records[2]));

    TemporaryLibrary library;
    SonxLibraryController controller (sonx);
    // Declared before the panel, so that it is destroyed after it even when the test ends early; a
    // look and feel must outlive the components using it.
    std::unique_ptr<SonorixLookAndFeel> lookAndFeel;
    std::unique_ptr<PatchPoolComponent> panel;
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            lookAndFeel = std::make_unique<SonorixLookAndFeel>();
            panel = std::make_unique<PatchPoolComponent> (controller, library.root(), library.legacy());
            panel->setLookAndFeel (lookAndFeel.get());
            panel->setSize (360, 480);
            std::vector<DevicePatch*> pointers{&records[0], &records[1], &records[2]};
            juce::String name;
            ASSERT_TRUE (panel->addGroup (pointers, -1, false, name).wasOk());
            const auto group = panel->getStore().getRoot().getChild (0);
            panel->findItemFor (group)->setOpen (true);

            juce::String marks;
            for (const auto& child : group)
                marks << (panel->findItemFor (child)->isCompatible ? "c" : "i");
            // Own fits, Foreign fails on its generation and TooLong on its length: a matching
            // generation alone is not enough.
            EXPECT_EQ (marks, "cii");
        }));
    // Lets messages posted while the panel was built be handled before the next block takes the
    // snapshot.
    ASSERT_TRUE (flushMessageThread());
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
            int dark = 0;
            // The rows start at 48 and are 26 high. Group and Own fill the first two, so y runs
            // from 100 to 151, over Foreign and TooLong only; dark pixels elsewhere can't satisfy
            // the check.
            for (int y = 48 + 2 * 26; y < 48 + 4 * 26; ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    dark += image.getPixelAt (x, y).getARGB() == juce::Colour (20, 20, 20).getARGB();
            EXPECT_GT (dark, 0) << "the two refused patches are drawn dark";

            if (const auto* folder = std::getenv ("SONORIX_SCREENSHOTS"))
            {
                const auto file = juce::File (folder).getChildFile (
                    juce::String ("patch-pool-") +
                    (GetParam() == PedalProfile::Kind::embedded ? "embedded" : "interface") + ".png");
                // juce::FileOutputStream appends to an existing file, so an old picture has to go
                // first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
            // Detached before either object is destroyed; then the panel goes first and the look
            // and feel last.
            panel->setLookAndFeel (nullptr);
            panel.reset();
            lookAndFeel.reset();
        }));
}

INSTANTIATE_TEST_SUITE_P (Kinds, PatchPoolSonxKindsThreaded,
                          testing::Values (PedalProfile::Kind::embedded, PedalProfile::Kind::interface), pedalKindName);
