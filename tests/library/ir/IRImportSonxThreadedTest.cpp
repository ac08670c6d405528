// The impulse-response import against the real controller and the emulated pedal: the slot
// table of each kind as the controller reads it, three pool IRs loaded into the first user
// slots under their names, and the pedal's refusal of "Analyze IR" shown once with the later
// files left untried.
#include "tests/controller/PedalSession.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/SonxLibraryController.h"
#include "library/ir/IRImport.h"
#include "library/ir/IRListComponent.h"
#include "library/ir/IRPoolStore.h"
#include "library/ir/IRSlotTable.h"

#include "app/SonxDialogComponent.h"
#include "emulator/PedalFault.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;

namespace
{
/** A fresh library root in the temporary folder, removed at the end. */
struct TemporaryLibrary
{
    // The member base already has its path when this body runs, since members are initialised
    // first; only the folder itself is still to be made.
    TemporaryLibrary() { base.createDirectory(); }
    ~TemporaryLibrary() { base.deleteRecursively(); }
    juce::File root() const { return base.getChildFile ("QORV Sonorix"); }
    // getNonexistentChildFile picks a name that is not taken yet, so the recursive delete in the
    // destructor reaches only what this run created.
    juce::File base =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ir-library", "", false);
};

using T = MessageTemplates;
using Kind = PedalProfile::Kind;

/** Reads what the handshake reads of the slots: the effect records and the slot list. */
void readSlots (PedalSession& s)
{
    // run hands back null on failure, and lastError then gives the reason in the test output. The
    // helper returns void because the ASSERT macros need that.
    ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::fxParamInfoCode)), nullptr) << s.cc.lastError;
    // A profile without slots is not asked for its slot list, so the same helper serves both
    // kinds.
    if (s.profile().irSlotCount > 0)
    {
        ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::irInfoCode)), nullptr) << s.cc.lastError;
    }
    // The two replies alone do not end the wait: the effects are polled until each reports its
    // fetch done, because the slot table is built from these records.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            for (const auto* e : s.sonx().effectList.copyEffects())
                if (!e->isFetchDone())
                    return false;
            return true;
        }));
}

// The lambda returns the vector by value, so the caller holds a copy that later changes on the
// pedal leave alone. The refusal test relies on this for its before and after comparison.
std::vector<std::string> pedalNames (PedalSession& s)
{
    return s.pedal().withState ([] (PedalResponder& r) { return r.irNames; });
}
} // namespace

TEST (IRImportSonxThreaded, TheSlotTableHasOneRowPerSlotOfTheEmbeddedKindAndNoneOfTheInterfaceKind)
{
    for (auto kind : {Kind::embedded, Kind::interface})
    {
        SCOPED_TRACE (kind == Kind::embedded ? "embedded" : "interface");
        PedalSession s (kind);
        ASSERT_TRUE (s.cc.connected());
        readSlots (s);

        SonxLibraryController controller (s.sonx());
        IRSlotTable table;
        table.reload (controller.getImpulseResponseSlots());
        // ASSERT rather than EXPECT, because the loop below indexes the pedal's names by row. With
        // an irSlotCount of 0 the table has to be empty and the loop does not run.
        ASSERT_EQ (table.getNumRows(), s.profile().irSlotCount);

        const auto names = pedalNames (s);
        // The pedal's name is cut to its first 9 characters before comparing; substr leaves
        // shorter names whole.
        for (int r = 0; r < table.getNumRows(); ++r)
            EXPECT_EQ (table.getRow (r)->name, names[(size_t)r].substr (0, 9)) << r;

        if (kind == Kind::embedded)
        {
            EXPECT_EQ (table.getFactoryCount(), s.profile().factoryIrCount);
        }
    }
}

TEST (IRImportSonxThreaded, ThreePoolIRsDraggedToTheFirstUserRowReachTheSlotsWithTheirNames)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    readSlots (s);
    SonxLibraryController controller (s.sonx());

    TemporaryLibrary library;
    // The store takes this undo manager in its constructor, so it is declared first and destroyed
    // after the store. The temporary library stands before both, so its folder goes last.
    juce::UndoManager undo (10, 1);
    IRPoolStore pool (library.root(), undo);
    ASSERT_TRUE (pool.open().wasOk());
    juce::String group;
    const auto drop = library.base.getChildFile ("drop");
    // The third file has exactly 81,920 bytes, the largest size the WAV check accepts, and a name
    // longer than 9 characters, so one import covers both limits.
    pool.addFiles ({writeFile (drop, "Cab A.wav", wavBytes (2000)), writeFile (drop, "Cab B.wav", wavBytes (3000)),
                    writeFile (drop, "Room Long Name.wav", wavBytes (81920))},
                   -1, group);

    std::unique_ptr<IRListComponent> list;
    runOnMessageThread (
        [&]
        {
            list = std::make_unique<IRListComponent> (controller);
            list->reloadRows();
        });

    // The drop on the lower half of the first user row: its slot, as many IRs as rows remain.
    const auto& table = list->getTable();
    // The y here counts from the top of the rows, without the header. 40 lies past the middle of a
    // 56-pixel row (28), so the nearest boundary is the one below the first user row, and the
    // target is the row above that boundary. With 50 factory rows: y 2840, boundary 51, slot 50.
    const int first = table.firstTargetSlot (table.insertionIndexAt (table.getFactoryCount() * 56 + 40, 56, true));
    ASSERT_EQ (first, s.profile().factoryIrCount);

    IRImportJob job;
    job.firstSlot = first;
    // One call fills both the files and their names from the pool's first group. The last argument
    // caps the number at the rows from the target slot to the end of the table.
    pool.getSelectedIRFiles ({pool.getRoot().getChild (0)}, job.files, job.names, table.getNumRows() - first);
    ASSERT_EQ (job.files.size(), 3u);
    ASSERT_TRUE (IRImport::check (job.files).empty());

    // The empty last argument means that no stop request is polled, so the job runs through all
    // three files. It runs on the test's own thread, and the outcome is complete on return.
    const auto outcome = IRImport::run (job, controller, {});
    EXPECT_EQ (outcome.loaded, 3);
    EXPECT_FALSE (outcome.failed);

    const auto names = pedalNames (s);
    EXPECT_EQ (names[(size_t)first], "Cab A");
    EXPECT_EQ (names[(size_t)first + 1], "Cab B");
    EXPECT_EQ (names[(size_t)first + 2], "Room Long");
    // The size of the stored source shows that the largest file arrived whole, not just its name.
    EXPECT_EQ (s.pedal().withState ([&] (PedalResponder& r) { return r.irSources[first + 2].getSize(); }), 81920u);

    runOnMessageThread (
        [&]
        {
            // The import went past the list, straight to the controller, so the list has to reload
            // before its cells can show the new names.
            list->reloadRows();
            EXPECT_EQ (list->getCellText (3, first), "Cab A");
            EXPECT_EQ (list->getCellText (3, first + 2), "Room Long");
            // The list is a component, so it is destroyed on the message thread, like it was made,
            // and before the controller it refers to.
            list.reset();
        });
}

TEST (IRImportSonxThreaded, ARefusedAnalysisShowsOneErrorAndLeavesTheLaterFilesUntried)
{
    // The refusal is shown in a dialog window, which needs a display.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    readSlots (s);
    SonxLibraryController controller (s.sonx());
    const auto before = pedalNames (s);

    TemporaryLibrary library;
    const auto drop = library.base.getChildFile ("drop");
    const juce::StringArray files{writeFile (drop, "One.wav", wavBytes (500)).getFullPathName(),
                                  writeFile (drop, "Two.wav", wavBytes (500)).getFullPathName(),
                                  writeFile (drop, "Three.wav", wavBytes (500)).getFullPathName()};

    // The fault is set only after the slots were read, so the setup runs undisturbed and the
    // refusal meets the first import.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::analyzeIr, 1));
    // The count runs over the whole session, so the value before the drop is kept and the check
    // below compares the difference.
    const auto starts = s.pedal().countReceived (T::startIrLoad);

    std::unique_ptr<IRListComponent> list;
    runOnMessageThread (
        [&]
        {
            list = std::make_unique<IRListComponent> (controller);
            list->setBounds (0, 0, 1000, 600);
            list->reloadRows();
            // Here y is relative to the list component, so the 35-pixel header is added to the row
            // offset that the previous test used alone.
            const int y = 35 + s.profile().factoryIrCount * 56 + 40;
            // The enter event comes before the drop as in a real drag; it is what gives the list
            // its drop index and drag count.
            list->fileDragEnter (files, 300, y);
            list->filesDropped (files, 300, y);
        });
    // Waiting happens on the test thread, so the message thread stays free for what the job posts
    // to it. The first flush serves those messages, the second what they posted in turn.
    ASSERT_TRUE (list->waitForJobs (20000));
    flushMessageThread();
    flushMessageThread();

    // One start for three dropped files: One.wav was begun and its analysis refused, and neither
    // Two.wav nor Three.wav was begun.
    EXPECT_EQ (s.pedal().countReceived (T::startIrLoad), starts + 1);
    EXPECT_EQ (pedalNames (s), before);

    runOnMessageThread (
        [&]
        {
            auto* modal = juce::ModalComponentManager::getInstance();
            // Exactly one modal component: a notice for each dropped file would give three.
            ASSERT_EQ (modal->getNumModalComponents(), 1);
            auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (0));
            ASSERT_NE (window, nullptr);
            auto* notice = dynamic_cast<SonxDialogComponent*> (window->getContentComponent());
            ASSERT_NE (notice, nullptr);
            EXPECT_EQ (notice->getMessage(), "Invalid IR data.");
            // The notice is dismissed before the list goes. Modal components finish
            // asynchronously, so the flush after this block lets the window close before the
            // session ends.
            modal->cancelAllModalComponents();
            list.reset();
        });
    flushMessageThread();
}
