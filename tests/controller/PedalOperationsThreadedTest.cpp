// Impulse-response import, the factory reset, files that an embedded-kind pedal sends to this
// computer and the power-down answer, against the emulated pedal.
#include "tests/controller/PedalSession.h"

#include "support/MessageThread.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include "device/Timing.h"
#include "emulator/PedalFault.h"
#include "online/Cache.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

// Writes the bytes as a file under the test home and returns its path. The contents are replaced,
// so a name used again holds just the newest data.
juce::File localFile (const std::string& name, const juce::MemoryBlock& data)
{
    const auto file = juce::File (TestEnvironment::home()).getChildFile ("ir-sources").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

/** A WAV file written by a standard audio tool (mono, 16 bit, 100,000 bytes). */
juce::File recordedWav()
{
    // From the source folder the build names, not __FILE__: a compiler cache may make that relative.
    return juce::File (SONORIX_SOURCE_DIR "/tests/controller/fixtures/impulse-response.wav");
}

// Slots count from 0 and the factory ones come first, so their number is also the index of the
// first user slot: with 10 factory slots they are 0 to 9 and this returns 10.
int firstUserSlot (PedalSession& s)
{
    return s.profile().factoryIrCount;
}

// Seven sources go through one session, each into its own slot. The message counts show how far
// the import got, and for an accepted source the pedal's stored copy is compared with the start of
// the local file.
TEST (IrImportThreaded, TheSourceIsSentUpToItsLimitAndAnalysedIntoTheSlot)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    // The seven cases take slots factoryIrCount to factoryIrCount + 6, so the last of these
    // indices must still be below irSlotCount.
    ASSERT_GT (s.profile().irSlotCount, s.profile().factoryIrCount + 6);
    ASSERT_TRUE (recordedWav().existsAsFile());

    struct Case
    {
        const char* what;
        juce::File file;
        bool imported;
    };

    // The sizes 81919, 81920 and 81921 surround the limit. A longer source still counts as
    // imported, because it is cut and not refused; only the empty and the missing file fail. Each
    // generated block has its own seed, so bytes left from an earlier case would show up as a
    // difference.
    const Case cases[] = {
        {"empty", localFile ("empty.wav", {}), false},
        {"one byte", localFile ("one.wav", patternBlock (1, 1)), true},
        {"one below the limit", localFile ("below.wav", patternBlock (81919, 2)), true},
        {"at the limit", localFile ("at.wav", patternBlock (81920, 3)), true},
        {"one above the limit", localFile ("above.wav", patternBlock (81921, 4)), true},
        {"a recorded WAV of 100,000 bytes", recordedWav(), true},
        {"missing", juce::File (TestEnvironment::home()).getChildFile ("no-such.wav"), false},
    };

    int slot = firstUserSlot (s);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The pedal's counters run over the whole session, so each case compares against the
        // values from just before its own upload.
        const auto starts = s.pedal().countReceived (T::startIrLoad);
        const auto analyses = s.pedal().countReceived (T::analyzeIr);
        // The name is longer than the nine characters the pedal keeps. Slot 20 would give
        // IMPORT20LONGNAME, stored as IMPORT20L, so the slot number survives the cut.
        const std::string name = std::string ("IMPORT") + std::to_string (slot) + "LONGNAME";

        // Bits above the slot number are set on purpose: slot 20 is passed as 0xABC0014. The
        // checks below read the plain slot, so the import passes only if those upper bits have no
        // effect on where it lands.
        EXPECT_EQ (s.sonx().uploadImpulseResponse ((uint32_t)slot | 0xABC0000u, c.file, name), c.imported);
        // The load is started even for the empty and the missing file. What marks a failed import
        // is that no analysis request follows.
        EXPECT_EQ (s.pedal().countReceived (T::startIrLoad), starts + 1);
        EXPECT_EQ (s.pedal().countReceived (T::analyzeIr), analyses + (c.imported ? 1 : 0));

        if (c.imported)
        {
            juce::MemoryBlock whole;
            c.file.loadFileAsData (whole);
            // The expected bytes are the file's first 81920 at most: a file of 81921 loses its
            // last byte, a file of one byte stays whole.
            const juce::MemoryBlock expected (whole.getData(), std::min<size_t> (whole.getSize(), 81920));
            // Name and source are copied out in a single withState call, so both come from the
            // same moment of the pedal's state.
            const auto state = s.pedal().withState (
                [&] (PedalResponder& r) { return std::make_pair (r.irNames[(size_t)slot], r.irSources[slot]); });
            EXPECT_EQ (state.first, name.substr (0, 9));
            EXPECT_EQ (state.second, expected);
        }

        // A refused case uses up its slot as well, so no case finds the name or source of the one
        // before it.
        ++slot;
    }
}

// When the pedal reports a write error during the transfer, the upload must stop before the
// analysis. The slot then keeps its name, and the listener and the error text both report the
// failure.
TEST (IrImportThreaded, ASourceThatDoesNotFitIsNotAnalysed)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    const auto slot = firstUserSlot (s);
    const auto nameBefore = s.pedal().withState ([&] (PedalResponder& r) { return r.irNames[(size_t)slot]; });
    const auto analyses = s.pedal().countReceived (T::analyzeIr);

    // The fault has to be in place before the upload starts, since it acts on the answers to the
    // file data messages.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 2, 1));
    EXPECT_FALSE (
        s.sonx().uploadImpulseResponse ((uint32_t)slot, localFile ("full.wav", patternBlock (5000, 9)), "FULL"));

    EXPECT_EQ (s.pedal().countReceived (T::analyzeIr), analyses);
    EXPECT_TRUE (s.listener.waitFor ("fileLimitExceeded 0"));
    EXPECT_EQ (s.sonx().lastError(), "Error: unable to write [SOURCE.WAV], out of space");
    EXPECT_EQ (s.pedal().withState ([&] (PedalResponder& r) { return r.irNames[(size_t)slot]; }), nameBefore);
    // The partly written source must not remain on the pedal after the failure.
    EXPECT_FALSE (s.pedalFile ("SOURCE.WAV").has_value());
}

TEST (IrImportThreaded, RenamingCutsTheNameAndUpdatesTheSlotList)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    const auto slot = (uint32_t)firstUserSlot (s);
    ASSERT_TRUE (s.sonx().uploadImpulseResponse (slot, localFile ("rename.wav", patternBlock (64, 5)), "FIRST"));
    // The controller's list must reach the slot before the rename, because the new name is stored
    // in and read from irSlots[slot]. A size of slot + 1 makes that the last valid index.
    s.sonx().settings.irSlots.resize (slot + 1);

    // Twelve characters go in and nine remain. The call shortens the caller's string too, so the
    // variable, the controller's list and the pedal must all agree on RENAMEDTW.
    std::string name = "RENAMEDTWELV";
    EXPECT_TRUE (s.sonx().analyzeImpulseResponse (slot, name));
    EXPECT_EQ (name, "RENAMEDTW");
    EXPECT_EQ (s.sonx().settings.irSlots[slot].name, "RENAMEDTW");
    EXPECT_EQ (s.pedal().withState ([&] (PedalResponder& r) { return r.irNames[slot]; }), "RENAMEDTW");

    // A factory slot is refused by the pedal.
    std::string factoryName = "NOPE";
    EXPECT_FALSE (s.sonx().analyzeImpulseResponse (0, factoryName));
}

//==============================================================================
void installServerLists()
{
    StandInServer server;
    ASSERT_TRUE (ServerConnection::getInstance().processModelVersion (
        server.archiveFile ("ModelVersion6.lst").loadFileAsString(), false, true));
    ASSERT_TRUE (ServerConnection::getInstance().processServerInfo (
        server.archiveFile ("AllQMF6.lst").loadFileAsString(), false));
}

// Runs a whole factory reset: the pedal returns to its factory patches, the controller reads them
// again, and only the emulation backups in AppData are removed.
TEST (FactoryResetThreaded, ThePedalIsResetAndReadAgain)
{
    installServerLists();
    PedalSession s (Kind::interface);
    ASSERT_TRUE (s.cc.connected());

    // Something to lose: a changed patch on the pedal and emulation backups in both places.
    s.pedal().withState ([] (PedalResponder& r) { r.patches[0] = r.patches[1]; });
    // Only the first entry has both the backup prefix and the AppData place. The second differs in
    // its place and the third in its name, so a deletion that looked at just one of the two would
    // be caught.
    Cache::Save ("_Emulation_Backup_TEST", juce::String ("old"), Cache::AppData);
    Cache::Save ("_Emulation_Backup_KEEP", juce::String ("kept"), Cache::PatchBackup);
    Cache::Save ("Other_File", juce::String ("kept"), Cache::AppData);
    // A fresh responder of the same profile holds the untouched patches, which gives the reset
    // something to be compared with.
    const auto factoryPatch = PedalResponder (s.profile()).patches[0].getBlock();

    s.listener.clear();
    runOnMessageThread ([&] { s.sonx().AllInitialize(); });
    // The session is already Connected, so the start of the reset must be seen first. Waiting for
    // Connected straight away would succeed before anything had happened.
    ASSERT_TRUE (waitUntil ([&] { return s.sonx().getState() == DeviceState::AllInitializing; }, 2000));
    // Error ends the wait as well, so a failed reset shows its error text at once instead of using
    // up the 20 seconds.
    ASSERT_TRUE (waitUntil (
        [&] { return s.sonx().getState() == DeviceState::Connected || s.sonx().getState() == DeviceState::Error; },
        20000));

    EXPECT_EQ (s.sonx().getState(), DeviceState::Connected) << s.sonx().lastError();
    EXPECT_EQ (s.pedal().countReceived (T::allInitialize), 1);
    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.patches[0].getBlock(); }), factoryPatch);
    EXPECT_EQ (s.sonx().patches.size(), (size_t)s.profile().patchLayout.patchCount);
    EXPECT_FALSE (Cache::Exists ("_Emulation_Backup_TEST", Cache::AppData));
    EXPECT_TRUE (Cache::Exists ("_Emulation_Backup_KEEP", Cache::PatchBackup));
    EXPECT_TRUE (Cache::Exists ("Other_File", Cache::AppData));
    EXPECT_TRUE (s.sonx().enabled.load());
}

TEST (FactoryResetThreaded, WithoutTheRespondenceTheListenersHearAgainBeforeError)
{
    PedalSession s (Kind::interface);
    ASSERT_TRUE (s.cc.connected());
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, T::allInitialize));

    // Forgets the state changes from connecting, so that the two counted below can only come from
    // the reset.
    s.listener.clear();
    runOnMessageThread ([&] { s.sonx().AllInitialize(); });
    // The controller gives up only after its own respondence wait, so the test allows that time
    // and three seconds more.
    ASSERT_TRUE (
        waitUntil ([&] { return s.sonx().getState() == DeviceState::Error; }, Timing::get().respondenceWaitMs + 3000));

    EXPECT_EQ (s.sonx().lastError(), "All Initialize timed out!");
    EXPECT_TRUE (s.sonx().enabled.load());
    // AllInitializing and Error were both announced: the Error after the listeners came back.
    EXPECT_TRUE (s.listener.waitFor ("deviceStateChanged", 2));
    // After the timeout the controller holds no patches, whereas a successful reset ends with the
    // full patchCount.
    EXPECT_TRUE (s.sonx().patches.empty());
}

// A refusal differs from a missing reply: the pedal answers with code 3, the error text carries
// that code, and neither the patches nor the connection are touched.
TEST (FactoryResetThreaded, ARefusedResetEndsInErrorAndIsNotTakenForDone)
{
    PedalSession s (Kind::interface);
    ASSERT_TRUE (s.cc.connected());
    s.pedal().withState ([] (PedalResponder& r) { r.patches[0] = r.patches[1]; });
    // Taken after the change, so that the final comparison tells a kept patch from one that was
    // reset.
    const auto changedPatch = s.pedal().withState ([] (PedalResponder& r) { return r.patches[0].getBlock(); });
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::resultCode, T::allInitialize, 3));

    runOnMessageThread ([&] { s.sonx().AllInitialize(); });
    ASSERT_TRUE (waitUntil ([&] { return s.sonx().getState() == DeviceState::Error; }, 5000));

    EXPECT_EQ (s.sonx().lastError(), "ERROR in command response : All Initialize - reply code 3");
    EXPECT_TRUE (s.sonx().enabled.load());
    // The single identity request belongs to the first connection; a second one would mean that
    // the controller had connected again.
    EXPECT_EQ (s.pedal().countReceived (T::identityRequest), 1) << "no reconnection after a refused reset";
    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.patches[0].getBlock(); }), changedPatch);
}

//==============================================================================
juce::File receivedFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("QORV K927");
}

/** The pedal offers a file and the controller takes it; false when the exchange did not end. */
bool offerFile (PedalSession& s, const std::string& name, const juce::MemoryBlock& data)
{
    // The count is read before the offer goes out, because a short transfer could end before the
    // wait begins and would then be missed.
    const auto done = s.pedal().countReceived (T::updaterDone);
    const auto message = s.pedal().withState ([&] (PedalResponder& r) { return r.fileSender.offer (name, data); });
    s.pedal().sendRaw (message);
    return waitUntil ([&] { return s.pedal().countReceived (T::updaterDone) > done; }, 4000);
}

TEST (FileReceptionThreaded, FilesLandInTheFolderOfTheirKindAndNeverOutsideIt)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());

    struct Case
    {
        std::string sent;
        juce::File expected;
        size_t size;
    };

    const auto base = receivedFolder();
    // The extension chooses the folder in either letter case: qm2 goes to Sonx, svg to
    // EffectIcons, anything else to the base folder. Directory parts with either kind of slash are
    // dropped, so ../../EV.QM2 becomes Sonx/EV.QM2. The sizes include 0, 1, exactly 760 and 1523,
    // which is two times 760 and three bytes more.
    const Case cases[] = {
        {"DRIVE.QM2", base.getChildFile ("Sonx/DRIVE.QM2"), 2 * 760 + 3},
        {"drive2.qm2", base.getChildFile ("Sonx/drive2.qm2"), 10},
        {"DRIVE.SVG", base.getChildFile ("EffectIcons/DRIVE.SVG"), 500},
        {"NOTES.TXT", base.getChildFile ("NOTES.TXT"), 760},
        {"NOEXTENSION", base.getChildFile ("NOEXTENSION"), 1},
        {"EMPTY.TXT", base.getChildFile ("EMPTY.TXT"), 0},
        {"../../EV.QM2", base.getChildFile ("Sonx/EV.QM2"), 40},
        {"..\\..\\x.svg", base.getChildFile ("EffectIcons/x.svg"), 40},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sent);
        const auto data = patternBlock (c.size, (uint32_t)c.sent.size());
        ASSERT_TRUE (offerFile (s, c.sent, data));
        juce::MemoryBlock stored;
        EXPECT_TRUE (c.expected.existsAsFile());
        EXPECT_TRUE (c.expected.loadFileAsData (stored));
        // Compared as vectors because one of the files is empty.
        EXPECT_EQ (bytesOf (stored), bytesOf (data));
        EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSender.outcomes.back(); }), 0u);
    }

    // Nothing was written beside or above the folder.
    EXPECT_FALSE (base.getParentDirectory().getChildFile ("EV.QM2").exists());
    // Two steps up from the Sonx folder end beside the base folder, and two steps up from the base
    // folder end one level higher, so both places are checked.
    EXPECT_FALSE (base.getParentDirectory().getParentDirectory().getChildFile ("EV.QM2").exists());

    // A file of the same name is replaced, not appended to.
    const auto shorter = patternBlock (7, 99);
    // The first case left 1523 bytes under this name; afterwards exactly the 7 new ones must
    // remain.
    ASSERT_TRUE (offerFile (s, "DRIVE.QM2", shorter));
    juce::MemoryBlock stored;
    base.getChildFile ("Sonx/DRIVE.QM2").loadFileAsData (stored);
    EXPECT_EQ (stored, shorter);
}

// Checks both sides of the idle timeout: it must end a reception that has stopped, yet must not
// limit the total time of one that still moves.
TEST (FileReceptionThreaded, APedalThatFallsSilentFreesTheWorkerAndASlowOneIsNotCut)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    const auto idle = Timing::get().fileReceptionIdleTimeoutMs;

    // Silent after its first chunk: the reception gives up and the next request runs.
    const auto done = s.pedal().countReceived (T::updaterDone);
    const auto message = s.pedal().withState (
        [&] (PedalResponder& r)
        {
            // Set in the same call that prepares the offer, so the limit applies before the
            // controller can ask for data.
            r.fileSender.silentAfterChunks = 1;
            return r.fileSender.offer ("STALL.QM2", patternBlock (3 * 760, 3));
        });
    s.pedal().sendRaw (message);
    // A second data block message shows that the controller has gone past the first chunk and is
    // now waiting for one that will not come.
    ASSERT_TRUE (waitUntil ([&] { return s.pedal().countReceived (T::fsDataBlock) >= 2; }, 2000));
    // This request can run only once the stalled reception has let go of the worker. The unchanged
    // updaterDone count then shows that the broken transfer was not reported as finished.
    EXPECT_NE (s.cc.run (ConnectedController::withFixed (0x6, {0})), nullptr) << s.cc.lastError;
    EXPECT_EQ (s.pedal().countReceived (T::updaterDone), done);

    s.pedal().withState (
        [] (PedalResponder& r)
        {
            // Clears the abandoned transfer and lifts the limit of one chunk, since the next offer
            // must run to its end.
            r.fileSender.reset();
            r.fileSender.silentAfterChunks = -1;
        });

    // Every answer late by more than half the bound, the whole transfer longer than it.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::fsResult, idle * 2 / 3, 0, -1));
    const auto slow = patternBlock (4 * 760, 4);
    ASSERT_TRUE (offerFile (s, "SLOW.QM2", slow));
    juce::MemoryBlock stored;
    receivedFolder().getChildFile ("Sonx/SLOW.QM2").loadFileAsData (stored);
    EXPECT_EQ (stored, slow);
}

// The pedal starts this exchange; the test asks the controller for nothing and just waits for its
// answer to arrive.
TEST (PowerDownThreaded, ThePedalsNoticeIsAnswered)
{
    PedalSession s (Kind::embedded);
    ASSERT_TRUE (s.cc.connected());
    s.pedal().requestPowerDown();
    EXPECT_TRUE (waitUntil ([&] { return s.pedal().countReceived (T::hwPowerdownDone) == 1; }, 2000));
}
} // namespace
