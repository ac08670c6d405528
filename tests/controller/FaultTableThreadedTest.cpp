// Every device sequence a user starts, against the emulated pedal with one fault rule at the
// sequence's first, middle and last request. Each row (a sequence and a fault) runs in a process
// of its own with the port poll running, and checks four things at each position:
//  1. the sequence ends within its time-outs;
//  2. a success it reports is true on the pedal, and a harmless fault does not fail it;
//  3. afterwards the controller is Connected with its patch list equal to the pedal's memory, or
//     connects again once the pedal is plugged back in;
//  4. no patch or file of the pedal changed that the sequence did not mean to change.
#include "tests/controller/ControllerTestSupport.h"

#include "support/MessageThread.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include "controller/EffectListEntry.h"
#include "device/AppUtils.h"
#include "device/MessageTemplates.h"
#include "device/Timing.h"
#include "emulator/PedalFixture.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

using namespace sonorix::test;
using T = MessageTemplates;
using Kind = PedalProfile::Kind;

namespace
{
// The install, removal and favourite rows name this file in their Touched, and every position
// checks that the pedal still holds it, whatever the sequence did.
constexpr const char* listName = "FLST_SEQ.QT2";
constexpr int settleMs = 20000; // longest wait for the controller to settle or connect

/** What the pedal holds: its patches and its files. */
struct PedalMemory
{
    std::vector<EmulatedPatch> patches;
    std::map<std::string, juce::MemoryBlock> files;
};

// Copies patches and files inside one withState call, so the two halves of the snapshot belong
// together. The result shares nothing with the pedal and can be compared with a later snapshot.
// getFile is dereferenced unchecked because the name has just come from listFiles.
PedalMemory memoryOf (EmulatedPedal& pedal)
{
    return pedal.withState (
        [] (PedalResponder& r)
        {
            PedalMemory m;
            m.patches = r.patches;

            for (const auto& name : r.fileSystem.listFiles())
                m.files[name.toStdString()] = *r.fileSystem.getFile (name.toStdString());

            return m;
        });
}

/** What one sequence may change on the pedal. */
struct Touched
{
    // Zero-based indexes into the pedal's patches, the same numbers the before and after
    // comparison counts through.
    std::set<uint32_t> slots;
    std::set<std::string> files;
    // Skips the comparison of both patches and files. The check that the effect list still exists
    // applies regardless.
    bool everything = false;
};

/** The state a row's sequences share. */
struct Context
{
    Context (Sonx& s, EmulatedPedal& p) : sonx (s), pedal (p) {}

    Sonx& sonx;
    EmulatedPedal& pedal;
    // The fault-free run is 0 and the three fault positions are 1, 2 and 3, so WritePatchOnly
    // writes W0, W1, W2 and W3. A name left by an earlier run therefore cannot pass for the result
    // of a later one.
    int run = 0;        // counts the runs of the sequence, for fresh names and values
    QmfEffectList pool; // descriptors of the modules the install rows send
    // Points at a descriptor that findOrCreate handed out from pool, so pool must live as long as
    // this pointer is used. It stays null until a row makes its module.
    QmfEffect* module = nullptr;
    juce::File localFile; // what the upload and import rows send
    int unit = 0;         // the unit the insert and remove row changes
    // The effect id the last unit change asked for, where 0 means the unit was to be emptied. It
    // is stored here so that holds can compare the pedal with the same target that run chose.
    uint32_t unitTarget = 0;
};

struct Outcome
{
    bool ended = true;      // within the sequence's own bounds
    // Decides which check follows: true makes the test ask holds, false makes it look for an error
    // the program has raised.
    bool succeeded = false; // what the program reported
};

struct Sequence
{
    const char* name;
    Kind kind;
    // When false, rows() leaves out the two file-system status faults for this sequence.
    bool usesFiles;                         // file-system statuses apply
    // When false, rows() leaves out the wrong-CRC fault.
    bool carriesCrc;                        // answers with a CRC-32 the program checks
    // May be empty, so the test checks it before calling. It runs before the fault is added and
    // before the memory snapshot, so what it changes on the pedal is not counted against the
    // sequence.
    std::function<void (Context&)> prepare; // before each run, without faults
    std::function<Outcome (Context&)> run;
    // Asked only after a reported success. Sequences that compare with the pedal inside run, or
    // whose result the later patch-list check covers, simply return true here.
    std::function<bool (Context&)> holds; // the reported success is true on the pedal
    // Called after run, so it can name things that depend on the run, such as the file of the
    // module just installed.
    std::function<Touched (Context&)> touched;
};

bool isConnected (Sonx& sonx)
{
    return sonx.getState() == DeviceState::Connected;
}

// Error counts as settled too, so a connection attempt that fails ends the wait at once instead of
// using up all of settleMs.
bool settled (Sonx& sonx)
{
    const auto s = sonx.getState();
    return s == DeviceState::Connected || s == DeviceState::Error;
}

// Waits until no effect write is queued and none is in progress; looking at one of the two alone
// could end the wait too early. False means the time ran out, which the effect rows report as a
// sequence that did not end.
bool writesFinished (Sonx& sonx)
{
    return waitUntil ([&] { return sonx.pendingEffectWrites.load() == 0 && !Sonx::effectWriteBusy.load(); }, settleMs);
}

std::string pedalName (Context& c, uint32_t slot)
{
    return c.pedal.withState ([slot] (PedalResponder& r) { return r.patches.at (slot).name(); });
}

/** The entry of the pedal's effect list with the id, or nothing. */
std::optional<EffectListEntry> listedOnPedal (Context& c, uint32_t id)
{
    // The file is copied out first and parsed outside withState. A pedal without a list file and a
    // list without the id both give an empty result.
    const auto file = c.pedal.withState ([] (PedalResponder& r) { return r.fileSystem.getFile (listName); });

    if (file)
        for (const auto& e : parseEffectListBlock (*file))
            if (e.id == id)
                return e;

    return std::nullopt;
}

// Fills a block with bytes that depend on position and seed. With seed 5, bytes 0, 1 and 2 are 35,
// 166 and 41. The i >> 8 term keeps the data from repeating every 256 bytes: byte 256 is 36, not
// 35, so a block stored at the wrong offset shows up. Seeds that differ in their low byte give
// different data.
juce::MemoryBlock pattern (size_t n, uint32_t seed)
{
    juce::MemoryBlock block (n, false);
    auto* p = static_cast<uint8_t*> (block.getData());

    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 8)) & 0xFF);

    return block;
}

/** A module file of this machine that the pedal's support record accepts. */
QmfEffect* makeModule (Context& c, const std::string& fileName, uint32_t id)
{
    const auto data = pattern (900, id);
    const auto folder = juce::File (TestEnvironment::home()).getChildFile ("table-modules");
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    file.replaceWithData (data.getData(), data.getSize());

    auto* effect = c.pool.findOrCreate (fileName, versionToNumber ("1.00"));
    // The generation and target masks are copied from the support record, and the version and
    // revision limits are cleared, so no compatibility rule turns the module down. The test calls
    // this only after the controller has connected.
    const auto& fit = c.sonx.settings.qmfSupport;
    effect->id = id;
    effect->versionText = "1.00";
    effect->filePath = file.getFullPathName().toStdString();
    effect->generationMask = fit.generationMask;
    effect->targetMask = fit.targetMask;
    effect->minVersions = {};
    effect->minRevision = 0;
    return effect;
}

/** Installs the context's module without faults, when the pedal does not hold it. */
void ensureInstalled (Context& c)
{
    // The module is made once per row and reused, so a later run finds what an earlier one
    // installed. After a removal the same descriptor is loaded again.
    if (c.module == nullptr)
        c.module = makeModule (c, "TABLEFX.QM2", 0x08000061);

    const auto entry = listedOnPedal (c, c.module->id);

    // Both sides must agree that the module is installed: the program's status and an active entry
    // in the pedal's own list. After a faulted run they may differ, and then the module is loaded
    // again.
    if (c.module->status == QmfEffect::statusOnDevice && entry.has_value() && entry->active != 0)
        return;

    runOnMessageThread ([&] { c.sonx.loadEffect (c.module); });
    writesFinished (c.sonx);
}

// Makes the given slot the one being edited and returns once the selection's follow-up work is
// done, so that its traffic does not mix with the requests of the run. It sends nothing when the
// slot is already being edited. The slot must exist, since at() throws otherwise.
void ensureEditing (Context& c, uint32_t slot)
{
    if (c.sonx.editingPatchIndex.load() == (int32_t)slot)
        return;

    runOnMessageThread ([&] { c.sonx.SelectEditingPatch (&c.sonx.patches.at (slot), false); });
    waitUntil ([&] { return c.sonx.editingPatchIndex.load() == (int32_t)slot; }, settleMs);
    c.sonx.waitForReplyFollowUps (settleMs);
}

//==============================================================================
const std::vector<Sequence>& sequences()
{
    // Built once and never changed. Row stores indexes into this table, and the test names, the
    // printing and the test body all look the entries up again by index.
    static const std::vector<Sequence> all = {
        {"HandshakeEmbedded",
         Kind::embedded,
         true,
         true,
         {},
         [] (Context& c)
         {
             c.pedal.unplug();
             // The controller must be seen to let go before the pedal is plugged back in.
             // Otherwise the wait below could take the old Connected state for the result of the
             // new handshake.
             const bool gone = waitUntil ([&] { return !c.sonx.isConnected(); }, settleMs);
             c.pedal.plug();
             // Ended: Connected, Error, or let go once the ports vanished.
             const bool ended = gone && waitUntil ([&] { return settled (c.sonx) || !c.pedal.isPlugged(); }, settleMs);
             return Outcome{ended, isConnected (c.sonx)};
         },
         [] (Context&) { return true; },
         [] (Context&) { return Touched{}; }},

        {"HandshakeInterface",
         Kind::interface,
         true,
         true,
         {},
         [] (Context& c)
         {
             // The same steps as for the embedded kind, run on a pedal of the interface kind. Here
             // too the loss of the old connection has to be seen before the pedal returns.
             c.pedal.unplug();
             const bool gone = waitUntil ([&] { return !c.sonx.isConnected(); }, settleMs);
             c.pedal.plug();
             // Ended: Connected, Error, or let go once the ports vanished.
             const bool ended = gone && waitUntil ([&] { return settled (c.sonx) || !c.pedal.isPlugged(); }, settleMs);
             return Outcome{ended, isConnected (c.sonx)};
         },
         [] (Context&) { return true; },
         [] (Context&) { return Touched{}; }},

        {"WritePatchOnly",
         Kind::embedded,
         false,
         false,
         {},
         [] (Context& c)
         {
             // WritePatch gives its result directly, so there is no wait to time and ended is a
             // constant. Only the copy is renamed; the controller's own list is left for the
             // program to update.
             auto patch = c.sonx.getPatchesCopy().at (3);
             patch.name = "W" + std::to_string (c.run);
             return Outcome{true, c.sonx.WritePatch (&patch, false, false, 0, true)};
         },
         [] (Context& c) { return pedalName (c, 3) == "W" + std::to_string (c.run); },
         [] (Context&) {
             return Touched{{3}, {}};
         }},

        {"WritePatchList",
         Kind::interface,
         false,
         false,
         {},
         [] (Context& c)
         {
             std::vector<DevicePatch> list;
             const auto copy = c.sonx.getPatchesCopy();

             for (uint32_t n : {2u, 5u, 8u})
             {
                 auto patch = copy.at (n);
                 patch.name = "L" + std::to_string (c.run) + "-" + std::to_string (n);
                 list.push_back (patch);
             }

             // The promise is shared with the callback, so a callback that arrives after the wait
             // below has given up still sets a live object and not one from a finished stack
             // frame. A plain local promise would break in exactly the slow cases these rows
             // provoke.
             auto outcome = std::make_shared<std::promise<bool>>();
             c.sonx.WritePatch (list, [outcome] (bool written) { outcome->set_value (written); });
             auto done = outcome->get_future();
             const bool ended = done.wait_for (std::chrono::milliseconds (settleMs)) == std::future_status::ready;
             // get() is reached only when the future is ready, so it cannot block past the time
             // limit. A wait that ran out gives false for both values.
             return Outcome{ended, ended && done.get()};
         },
         [] (Context& c)
         {
             // All three slots must carry their names, for example L2-2, L2-5 and L2-8 in run 2. A
             // list written in part but reported as done fails here.
             for (uint32_t n : {2u, 5u, 8u})
                 if (pedalName (c, n) != "L" + std::to_string (c.run) + "-" + std::to_string (n))
                     return false;
             return true;
         },
         [] (Context&) {
             return Touched{{2, 5, 8}, {}};
         }},

        {"WritePatchFiles", Kind::embedded, false, false,
         [] (Context& c)
         {
             // Two patch files of this machine, each a pedal patch renamed for this run.
             const auto copy = c.sonx.getPatchesCopy();
             const auto folder = juce::File (TestEnvironment::home()).getChildFile ("table-patches");
             folder.createDirectory();

             for (uint32_t n : {1u, 9u})
             {
                 auto patch = copy.at (n);
                 // A copied patch still points at the same raw block through its shared pointer.
                 // Without a block of its own, storeNameAndComment would write the new name into
                 // data the controller's patch list uses as well.
                 patch.rawBlock = std::make_shared<juce::MemoryBlock> (*patch.rawBlock);
                 patch.name = "F" + std::to_string (c.run) + "-" + std::to_string (n);
                 patch.storeNameAndComment();
                 folder.getChildFile ("P" + std::to_string (n) + ".qptc")
                     .replaceWithData (patch.rawBlock->getData(), patch.rawBlock->getSize());
             }
         },
         [] (Context& c)
         {
             const auto folder = juce::File (TestEnvironment::home()).getChildFile ("table-patches");
             // The order matters: the files pair up with the slots {1, 9} passed below, P1.qptc
             // with slot 1 and P9.qptc with slot 9.
             std::vector<juce::File> files{folder.getChildFile ("P1.qptc"), folder.getChildFile ("P9.qptc")};
             auto outcome = std::make_shared<std::promise<bool>>();
             c.sonx.WritePatch (files, {1, 9}, [outcome] (bool written) { outcome->set_value (written); });
             auto done = outcome->get_future();
             const bool ended = done.wait_for (std::chrono::milliseconds (settleMs)) == std::future_status::ready;
             return Outcome{ended, ended && done.get()};
         },
         [] (Context& c)
         {
             for (uint32_t n : {1u, 9u})
                 if (juce::String (pedalName (c, n)).trimEnd() !=
                     juce::String ("F" + std::to_string (c.run) + "-" + std::to_string (n)))
                     return false;
             return true;
         },
         [] (Context&) {
             return Touched{{1, 9}, {}};
         }},

        {"Save", Kind::embedded, false, true,
         [] (Context& c)
         {
             // The edited slot is 1 while the store goes to slot 6, so the saved name can reach
             // slot 6 only through the edit buffer.
             ensureEditing (c, 1);
             const auto name = "S" + std::to_string (c.run);
             c.pedal.withState (
                 [&] (PedalResponder& r)
                 {
                     // The name fills ten character places, with blanks after its end: S2 becomes
                     // S2 and eight blanks. This also wipes a longer name held before, and is why
                     // holds trims the name it reads back.
                     for (int i = 0; i < 10; ++i)
                         r.editBuffer.setNameChar (i, i < (int)name.size() ? (uint8_t)name[(size_t)i] : (uint8_t)' ');
                 });
             // The program reads the renamed buffer, as after the pedal's own notice.
             CommandRequest dump (0x6413);
             c.sonx.executeCommand (dump);
             // The program must have taken in the renamed buffer before run saves it.
             c.sonx.waitForReplyFollowUps (settleMs);
         },
         [] (Context& c)
         {
             // Save returns no result, so success is read from the error text, where "-" stands
             // for no error. An error left over from earlier would otherwise be taken for a failed
             // save.
             c.sonx.clearErrors();
             c.sonx.Save (Sonx::SaveCommand::Store, 6);
             return Outcome{true, c.sonx.lastError() == "-"};
         },
         [] (Context& c) { return juce::String (pedalName (c, 6)).trim() == "S" + juce::String (c.run); },
         [] (Context&) {
             return Touched{{6}, {}};
         }},

        {"Selection",
         Kind::embedded,
         false,
         true,
         {},
         [] (Context& c)
         {
             // Even runs pick slot 5 and odd runs slot 7, giving 5, 7, 5, 7 over the four runs.
             // Asking twice for the same slot could find the index already right and prove
             // nothing. The holds function repeats this formula and must stay in step with it.
             const uint32_t target = c.run % 2 == 0 ? 5 : 7;
             runOnMessageThread ([&] { c.sonx.SelectEditingPatch (&c.sonx.patches.at (target), false); });
             // Allows four command time-outs and two seconds on top. A wait that runs out is
             // reported as a failed selection, for which the test then expects an error.
             const bool ended = waitUntil ([&] { return c.sonx.editingPatchIndex.load() == (int32_t)target; },
                                           4 * Timing::get().defaultCommandTimeoutMs + 2000);
             c.sonx.waitForReplyFollowUps (settleMs);
             return Outcome{true, ended};
         },
         [] (Context& c)
         {
             const uint32_t target = c.run % 2 == 0 ? 5 : 7;
             return c.pedal.withState ([] (PedalResponder& r) { return r.selectedPatch; }) == target;
         },
         [] (Context&) { return Touched{}; }},

        {"KnobEdit", Kind::embedded, false, false, [] (Context& c) { ensureEditing (c, 4); },
         [] (Context& c)
         {
             const auto unit = c.sonx.effectToUnitIndex (0, false);
             // Index 2 of the unit's record is the value shown by the program as its first
             // parameter, as the comparison further down relies on.
             const auto held = c.pedal.withState ([unit] (PedalResponder& r) { return r.editBuffer.record (unit)[2]; });
             // Flipping the lowest bit gives a value that always differs from the held one and
             // stays next to it: 4 becomes 5, and the next run turns 5 back into 4.
             c.sonx.effectParamEdit (0, 0, held ^ 1u);
             // The edit is only queued: let it reach the pedal (or fail) before the pedal counts as idle.
             waitUntil (
                 [&] {
                     return c.pedal.withState ([unit] (PedalResponder& r) { return r.editBuffer.record (unit)[2]; }) ==
                            (held ^ 1u);
                 },
                 2 * Timing::get().defaultCommandTimeoutMs);
             // The queue is emptied first and the pedal waited for second. The other way round,
             // the pedal could look idle while an edit still waits in the program.
             waitUntil ([&] { return c.sonx.getCommandManager().isQueueEmpty(); }, settleMs);
             c.pedal.waitUntilIdle (settleMs);
             // The program shows what the pedal holds once its notice (or the read-back) is in.
             const bool agreed = waitUntil (
                 [&]
                 {
                     // Read again on each poll. A fault may keep the edit from arriving, and then
                     // the program has to show the old value; what counts is that both sides
                     // agree, not that the new value got through.
                     const auto held =
                         c.pedal.withState ([unit] (PedalResponder& r) { return r.editBuffer.record (unit)[2]; });
                     // While the pedal is away (ports vanished) the program shows no value at all; the
                     // row's own checks then see it reconnect.
                     if (!isConnected (c.sonx))
                         return true;
                     const auto editing = editingCopy (c.sonx);
                     return !editing.unitParams.empty() && !editing.unitParams[0].params.empty() &&
                            editing.unitParams[0].params[0] == held;
                 },
                 3 * Timing::get().defaultCommandTimeoutMs + 2000);
             EXPECT_TRUE (agreed) << "the program shows a knob value the pedal does not hold";
             // A knob edit reports no result, so the agreement checked above takes the place of a
             // success flag.
             return Outcome{true, true};
         },
         [] (Context&) { return true; }, [] (Context&) { return Touched{}; }},

        {"UnitInsertRemove", Kind::embedded, false, false, [] (Context& c) { ensureEditing (c, 4); },
         [] (Context& c)
         {
             // The first unit that holds no half of a double-width effect; it is filled, emptied and
             // filled again, run by run.
             const auto buffer = c.pedal.withState ([] (PedalResponder& r) { return r.editBuffer; });
             const int units = (int)buffer.unitCount();
             c.unit = 0;
             // An effect id of 1 marks a half of a double-width effect, so neither the unit nor
             // its right neighbour may hold it. With ids 7, 1, 3 the loop passes unit 0 because of
             // its neighbour, passes unit 1 because of itself and stops at unit 2, the last one.
             while (c.unit + 1 < units && (buffer.effectId (c.unit) == 1 || buffer.effectId (c.unit + 1) == 1))
                 ++c.unit;

             // Takes the first effect of the profile that is single width, has a category from 1
             // to 0x19 and is not the one already in the unit, so that inserting it is a real
             // change.
             const EmulatedEffect* insert = nullptr;
             for (const auto& e : c.pedal.getProfile().effects)
                 if (!e.doubleWidth && e.category() >= 1 && e.category() < 0x1A && e.id != buffer.effectId (c.unit))
                 {
                     insert = &e;
                     break;
                 }
             if (insert == nullptr)
                 return Outcome{true, false};

             const auto current = buffer.effectId (c.unit);
             // A filled unit is emptied on odd runs; in all other cases the effect is inserted.
             // When a fault stopped an earlier insert and the unit is still empty, an odd run
             // inserts too, since emptying it would change nothing.
             c.unitTarget = current != 0 && c.run % 2 == 1 ? 0u : insert->id;
             c.sonx.changeEffectType ((uint8_t)c.unit, c.unitTarget, true);

             // The size is checked first because the editing copy may hold no units, for instance
             // while the pedal is away.
             auto programShows = [&] (uint32_t id)
             {
                 const auto editing = editingCopy (c.sonx);
                 return (size_t)c.unit < editing.effectIds.size() && editing.effectIds[(size_t)c.unit] == id;
             };
             // The result is not used: a faulted change may never show. This only gives the change
             // its time before the pedal is compared with the program.
             waitUntil ([&] { return programShows (c.unitTarget); }, 3 * Timing::get().defaultCommandTimeoutMs);
             waitUntil ([&] { return c.sonx.getCommandManager().isQueueEmpty(); }, settleMs);
             c.pedal.waitUntilIdle (settleMs);
             c.sonx.waitForReplyFollowUps (settleMs);

             // The program shows the unit the pedal holds (or nothing while the pedal is away).
             const bool agreed = waitUntil (
                 [&]
                 {
                     if (!isConnected (c.sonx))
                         return true;
                     const auto held =
                         c.pedal.withState ([&] (PedalResponder& r) { return r.editBuffer.effectId (c.unit); });
                     return programShows (held);
                 },
                 3 * Timing::get().defaultCommandTimeoutMs + 2000);
             EXPECT_TRUE (agreed) << "the program shows a unit the pedal does not hold";
             // Success needs a live connection and the requested id on show. Agreement on the old
             // id passes the check above but counts as a failed change.
             return Outcome{true, isConnected (c.sonx) && programShows (c.unitTarget)};
         },
         [] (Context& c) {
             return c.pedal.withState ([&] (PedalResponder& r) { return r.editBuffer.effectId (c.unit); }) ==
                    c.unitTarget;
         },
         [] (Context&) { return Touched{}; }},

        {"EffectInstall", Kind::embedded, true, false,
         [] (Context& c)
         { c.module = makeModule (c, "INST" + std::to_string (c.run) + ".QM2", 0x08000070u + (uint32_t)c.run); },
         [] (Context& c)
         {
             // Each run installs a module of its own, INST0.QM2 with id 0x08000070 up to INST3.QM2
             // with 0x08000073, so none can be on the pedal already from an earlier run.
             runOnMessageThread ([&] { c.sonx.loadEffect (c.module); });
             const bool ended = writesFinished (c.sonx);
             return Outcome{ended, c.module->status == QmfEffect::statusOnDevice};
         },
         [] (Context& c)
         {
             // An install is complete only with both parts in place: an active entry in the effect
             // list and the module's file.
             const auto entry = listedOnPedal (c, c.module->id);
             return entry.has_value() && entry->active != 0 &&
                    c.pedal.withState ([&] (PedalResponder& r)
                                       { return r.fileSystem.getFile (c.module->getQm2FileName()).has_value(); });
         },
         [] (Context& c) {
             return Touched{{}, {listName, c.module->getQm2FileName()}};
         }},

        {"EffectRemoval", Kind::embedded, true, false, [] (Context& c) { ensureInstalled (c); },
         [] (Context& c)
         {
             runOnMessageThread ([&] { c.sonx.deleteEffect (c.module->id); });
             const bool ended = writesFinished (c.sonx);
             // The program's own mark on the descriptor is its report. Whether the file is really
             // gone is left to holds.
             return Outcome{ended, c.module->status == QmfEffect::statusDeleted};
         },
         [] (Context& c)
         {
             return !c.pedal.withState ([&] (PedalResponder& r)
                                        { return r.fileSystem.getFile (c.module->getQm2FileName()).has_value(); });
         },
         [] (Context& c) {
             return Touched{{}, {listName, c.module->getQm2FileName()}};
         }},

        {"EffectFavourite", Kind::embedded, true, false, [] (Context& c) { ensureInstalled (c); },
         [] (Context& c)
         {
             c.sonx.clearErrors();
             runOnMessageThread ([&] { c.sonx.toggleEffectFavorite (c.module->id); });
             const bool ended = writesFinished (c.sonx);
             // Compared here and not in holds, because holds is asked only after a success. The
             // favourite mark has to match the pedal's after a failed toggle as well.
             const auto entry = listedOnPedal (c, c.module->id);
             EXPECT_TRUE (entry.has_value() && (entry->favorite != 0) == c.module->favorite)
                 << "the program's favourite mark differs from the pedal's";
             return Outcome{ended, c.sonx.lastError() == "-"};
         },
         [] (Context&) { return true; },
         [] (Context&) {
             return Touched{{}, {listName}};
         }},

        {"FileWrite", Kind::embedded, true, false,
         [] (Context& c)
         {
             c.localFile = juce::File (TestEnvironment::home()).getChildFile ("table-upload.bin");
             // Seeding with the run number makes each upload different, so a TABLE.BIN left by the
             // run before does not match the data expected now.
             const auto data = pattern (2000, (uint32_t)c.run);
             c.localFile.replaceWithData (data.getData(), data.getSize());
         },
         [] (Context& c)
         {
             // uploadFile can fail by returning false or by throwing; both end up as false here.
             bool sent = false;
             try
             {
                 sent = c.sonx.uploadFile ("TABLE.BIN", c.localFile.getFullPathName().toStdString());
             }
             catch (const std::exception&)
             {
             }
             return Outcome{true, sent};
         },
         [] (Context& c)
         {
             // Both sides are optional values, so a missing file compares as unequal and needs no
             // check of its own.
             return c.pedal.withState ([] (PedalResponder& r) { return r.fileSystem.getFile ("TABLE.BIN"); }) ==
                    std::optional<juce::MemoryBlock> (pattern (2000, (uint32_t)c.run));
         },
         [] (Context&) {
             return Touched{{}, {"TABLE.BIN"}};
         }},

        {"FileRead", Kind::embedded, true, true,
         [] (Context& c)
         { c.pedal.withState ([] (PedalResponder& r) { r.fileSystem.putFile ("READ.BIN", pattern (1700, 5)); }); },
         [] (Context& c)
         {
             try
             {
                 const auto read = c.sonx.findAndReadDeviceFile ("READ.BIN");
                 // A missing result and wrong bytes both count as failure. The expected data is
                 // built with the same length and seed that prepare put on the pedal.
                 return Outcome{true, read != nullptr && read->args.data == pattern (1700, 5)};
             }
             catch (const std::exception&)
             {
                 return Outcome{true, false};
             }
         },
         [] (Context&) { return true; }, [] (Context&) { return Touched{}; }},

        {"ImpulseResponseImport", Kind::embedded, true, false,
         [] (Context& c)
         {
             c.localFile = juce::File (TestEnvironment::home()).getChildFile ("table-ir.wav");
             // The content is the byte pattern, not sound. The row needs data that changes from
             // run to run.
             const auto data = pattern (3000, (uint32_t)c.run);
             c.localFile.replaceWithData (data.getData(), data.getSize());
         },
         [] (Context& c)
         {
             // With N factory responses the indexes 0 to N - 1 are theirs, so index N is the first
             // slot after them.
             const auto slot = (uint32_t)c.pedal.getProfile().factoryIrCount;
             const bool imported = c.sonx.uploadImpulseResponse (slot, c.localFile, "IR" + std::to_string (c.run));
             return Outcome{true, imported};
         },
         [] (Context& c)
         {
             const auto slot = (size_t)c.pedal.getProfile().factoryIrCount;
             return c.pedal.withState ([slot] (PedalResponder& r) { return r.irNames.at (slot); }) ==
                    "IR" + std::to_string (c.run);
         },
         [] (Context&) {
             return Touched{{}, {"SOURCE.WAV"}};
         }},

        {"FactoryReset", Kind::interface, false, false,
         [] (Context& c) { c.pedal.withState ([] (PedalResponder& r) { r.patches[0] = r.patches[1]; }); },
         [] (Context& c)
         {
             // Counted beforehand so that the result can tell a reset the pedal received from a
             // controller that stayed Connected because none was sent.
             const auto resets = c.pedal.countReceived (T::allInitialize);
             runOnMessageThread ([&] { c.sonx.AllInitialize(); });
             // The controller must leave Connected before the next wait begins, or that wait would
             // end at once on the state from before the reset. Running out of these two seconds is
             // no failure in itself, since a fault may keep the reset from starting.
             waitUntil ([&] { return c.sonx.getState() != DeviceState::Connected; }, 2000);
             // Ended: Connected or Error after the reset, or let go once the ports vanished (the
             // reconnection's requests to a pedal that is gone each wait out their time-out).
             const bool ended = waitUntil (
                 [&] {
                     return (settled (c.sonx) && c.sonx.getState() != DeviceState::AllInitializing) ||
                            !c.pedal.isPlugged();
                 },
                 Timing::get().respondenceWaitMs + settleMs);
             return Outcome{ended, isConnected (c.sonx) && c.pedal.countReceived (T::allInitialize) > resets};
         },
         [] (Context& c)
         {
             // A fresh responder with the same profile supplies the factory patch to compare with.
             // prepare has overwritten patch 0 with patch 1, so the two match again only if the
             // reset restored it.
             const auto factory = PedalResponder (c.pedal.getProfile()).patches.at (0);
             return c.pedal.withState ([] (PedalResponder& r) { return r.patches.at (0); }) == factory;
         },
         [] (Context&)
         {
             Touched t;
             t.everything = true;
             return t;
         }},
    };

    return all;
}

//==============================================================================
struct FaultKind
{
    const char* name;
    PedalFault::Kind kind;
    int32_t value; // for delay: in command time-outs / 4
    // True means the program has to cope: the test then demands success and not merely a reported
    // failure.
    bool harmless;
};

const FaultKind faultKinds[] = {
    {"NoReply", PedalFault::Kind::noReply, 0, false},
    {"RefusingCode", PedalFault::Kind::resultCode, 1, false},
    {"FsStatusMinus3", PedalFault::Kind::fsStatus, -3, false},
    {"FsStatusMinus4", PedalFault::Kind::fsStatus, -4, false},
    {"WrongCrc", PedalFault::Kind::corruptCrc, 0, false},
    {"LateAnswer", PedalFault::Kind::delay, 6, false},
    {"SlightlyLate", PedalFault::Kind::delay, 1, true},
    {"SlowAnswer", PedalFault::Kind::slowReply, 1, true},
    {"StrayBefore", PedalFault::Kind::strayBefore, 0, true},
    {"StrayAfter", PedalFault::Kind::strayAfter, 0, true},
    {"PortsVanish", PedalFault::Kind::vanish, 0, false},
};

struct Row
{
    // Indexes into sequences() and faultKinds, which keeps a row small and lets its name and its
    // content come from the same entries.
    size_t sequence;
    size_t fault;
};

// Pairs every sequence with every fault that can apply to it. Of the eleven faults, WritePatchOnly
// gets eight, because it uses no files and carries no CRC; FileRead gets all eleven.
std::vector<Row> rows()
{
    std::vector<Row> all;

    for (size_t s = 0; s < sequences().size(); ++s)
        for (size_t f = 0; f < std::size (faultKinds); ++f)
        {
            const auto& q = sequences()[s];
            const auto kind = faultKinds[f].kind;

            if (kind == PedalFault::Kind::fsStatus && !q.usesFiles)
                continue;
            if (kind == PedalFault::Kind::corruptCrc && !q.carriesCrc)
                continue;

            all.push_back ({s, f});
        }

    return all;
}

void PrintTo (const Row& row, std::ostream* os)
{
    *os << sequences()[row.sequence].name << " with " << faultKinds[row.fault].name;
}

// Gives names such as Save_WrongCrc. GoogleTest accepts only letters, digits and underscores here
// and wants each name once, so new table entries need distinct names without spaces or hyphens.
std::string rowName (const testing::TestParamInfo<Row>& info)
{
    return std::string (sequences()[info.param.sequence].name) + "_" + faultKinds[info.param.fault].name;
}

// Loads the model and effect lists from the local server's archive, and has to run before the
// controller is initialized. It returns void because the ASSERT macros need that.
void installLists()
{
    StandInServer server;
    ASSERT_TRUE (ServerConnection::getInstance().processModelVersion (
        server.archiveFile ("ModelVersion6.lst").loadFileAsString(), false, true));
    ASSERT_TRUE (ServerConnection::getInstance().processServerInfo (
        server.archiveFile ("AllQMF6.lst").loadFileAsString(), false));
}

/** Brings the controller back to Connected: plugs a vanished pedal back in, or unplugs and plugs
    one that the controller left in Error. */
bool reconnect (Context& c)
{
    if (!c.pedal.isPlugged())
    {
        // Waits for the controller to notice the loss before the ports return, so that it starts a
        // new connection and does not keep the old one.
        waitUntil ([&] { return !c.sonx.isConnected(); }, settleMs);
        c.pedal.plug();
    }
    else if (!waitUntil ([&] { return isConnected (c.sonx); }, 500))
    {
        c.pedal.unplug();
        waitUntil ([&] { return !c.sonx.isConnected(); }, settleMs);
        c.pedal.plug();
    }

    // Connected alone is not enough: the patch list must also have its full number of entries,
    // because the checks that follow compare it slot by slot.
    return waitUntil ([&] { return isConnected (c.sonx) && c.sonx.patches.size() == c.sonx.patchLayout.patchCount; },
                      settleMs);
}

class FaultTableThreaded : public testing::TestWithParam<Row>
{
};

// One controller and one pedal serve the fault-free run and all three fault positions. Each
// position therefore starts from what the previous one left, and a failed ASSERT ends the row,
// since later positions would have no sound starting point.
TEST_P (FaultTableThreaded, EndsInTimeSaysWhatFailedKeepsThePedalsMemoryAndStaysUsable)
{
    const auto& sequence = sequences()[GetParam().sequence];
    const auto& fault = faultKinds[GetParam().fault];
    const auto timeout = Timing::get().defaultCommandTimeoutMs;

    installLists();
    auto& sonx = testController();
    auto pedal = EmulatedPedal::create (sequence.kind, controllerPorts());
    Context c (sonx, *pedal);
    sonx.Initialize();

    // Shuts the controller down on every way out, including the early return of a failed ASSERT.
    // It is declared after the pedal and the context, so it is destroyed before them, and the
    // controller stops while the pedal it talks to still exists.
    struct Stopper
    {
        Sonx& sonx;
        ~Stopper()
        {
            sonx.shutdown();
            EXPECT_TRUE (sonx.finishConnectionWork (10000));
            EXPECT_TRUE (sonx.waitForReplyFollowUps (10000));
        }
    } stopper{sonx};

    ASSERT_TRUE (
        waitUntil ([&] { return isConnected (sonx) && sonx.patches.size() == sonx.patchLayout.patchCount; }, settleMs))
        << sonx.lastError();
    ASSERT_TRUE (sonx.waitForReplyFollowUps (settleMs));

    // A run without faults gives the sequence's requests and shows that it works.
    if (sequence.prepare)
        sequence.prepare (c);

    pedal->setTranscriptEnabled (true);
    // Clears what was recorded before, so that the transcript holds only the requests of the
    // sequence itself, from which the fault positions are taken.
    pedal->clearTranscript();
    const auto clean = sequence.run (c);
    ASSERT_TRUE (clean.ended && clean.succeeded) << "the sequence fails without faults: " << sonx.lastError();
    ASSERT_TRUE (pedal->waitUntilIdle (settleMs));
    const auto requests = requestsOf (*pedal);
    pedal->setTranscriptEnabled (false);
    // Also protects the index arithmetic below: with no requests, size() - 1 would wrap round to a
    // huge number.
    ASSERT_FALSE (requests.empty());
    ASSERT_TRUE (reconnect (c));

    // Seven requests give positions 0, 3 and 6. Two give 0, 1 and 1, and a single request is hit
    // three times.
    const size_t positions[] = {0, requests.size() / 2, requests.size() - 1};
    const char* positionNames[] = {"first", "middle", "last"};

    for (size_t p = 0; p < 3; ++p)
    {
        // The fault is aimed at a template and its occurrence, not at a position in the traffic,
        // so a message of another template in between does not shift it.
        const auto [trigger, occurrence] = requests[positions[p]];
        SCOPED_TRACE (std::string (positionNames[p]) + " request (template " + std::to_string (trigger) + ")");
        // Raised before prepare, so that preparation and run use the same new names and values.
        ++c.run;

        if (sequence.prepare)
            sequence.prepare (c);

        // The pedal and the controller both have to be at rest before the snapshot. A write still
        // on its way from prepare would otherwise look like a change made by the sequence.
        ASSERT_TRUE (pedal->waitUntilIdle (settleMs));
        ASSERT_TRUE (sonx.waitForReplyFollowUps (settleMs));
        const auto before = memoryOf (*pedal);
        // Both error stores are emptied, because the check for a reported failure reads both and
        // an old entry would pass for a new report.
        sonx.clearErrors();
        sonx.getCommandManager().clearErrors();

        // Delays scale with the command time-out. With a time-out of 1000 ms, LateAnswer waits 6 *
        // 1000 / 4 = 1500 ms and misses it, while SlightlyLate waits 250 ms and makes it. A slow
        // reply takes 100 ms per message. Other kinds use the table's value as it stands, such as
        // the status -3.
        int32_t value = fault.value;
        if (fault.kind == PedalFault::Kind::delay)
            value = fault.value * timeout / 4;
        else if (fault.kind == PedalFault::Kind::slowReply)
            value = timeout / 10; // per message of the answer

        // Added last, after preparation and snapshot, so that only the sequence and what follows
        // from it can meet the fault.
        pedal->addFault (PedalFault::make (fault.kind, trigger, value, occurrence));

        // 1. It ends within its time-outs.
        const auto outcome = sequence.run (c);
        EXPECT_TRUE (outcome.ended) << "the sequence did not end";

        // Said before anything else happens (a reconnection that follows starts a new error
        // list); on a loaded machine the report may trail the sequence's end by a little.
        const auto saidNow = [&]
        {
            // Any of four signs counts as telling the user: an error on the controller, one on the
            // command manager, the Error state, or a pedal that is visibly gone.
            return sonx.lastError() != "-" || sonx.getCommandManager().lastError() != "-" ||
                   sonx.getState() == DeviceState::Error || !pedal->isPlugged();
        };
        const bool said = outcome.succeeded ? saidNow() : waitUntil (saidNow, settleMs);
        // Kept for the failure message, since the waits below may let the controller move on to
        // another state.
        const auto stateAfter = sonx.getState();
        // The faults stay in place until the controller has settled and all traffic has ended, so
        // that late effects still belong to this position. They are cleared before reconnect,
        // which has to work without them.
        waitUntil ([&] { return settled (sonx) || !sonx.isConnected(); }, settleMs);
        pedal->waitUntilIdle (settleMs);
        sonx.waitForReplyFollowUps (settleMs);
        pedal->clearFaults();

        // 2. A reported success is true on the pedal; a harmless fault fails nothing.
        if (outcome.succeeded)
        {
            // Asked before reconnect, which may unplug the pedal and start a new connection.
            EXPECT_TRUE (sequence.holds (c)) << "reported as done, but the pedal does not hold it";
        }
        else
        {
            EXPECT_TRUE (said) << "failed without saying so (" << deviceStateName (stateAfter) << ")";
        }

        if (fault.harmless)
        {
            EXPECT_TRUE (outcome.succeeded) << "a harmless fault failed the sequence: " << sonx.lastError();
        }

        // 4. Nothing changed on the pedal that the sequence did not mean to change.
        const auto after = memoryOf (*pedal);
        const auto touched = sequence.touched (c);

        if (!touched.everything)
        {
            for (uint32_t n = 0; n < before.patches.size() && n < after.patches.size(); ++n)
            {
                if (touched.slots.count (n) == 0)
                {
                    EXPECT_TRUE (before.patches[n] == after.patches[n]) << "patch " << n << " changed";
                }
            }

            for (const auto& [name, data] : before.files)
                if (touched.files.count (name) == 0)
                {
                    // A file that is gone and a file with other contents both count as changed.
                    const auto it = after.files.find (name);
                    EXPECT_TRUE (it != after.files.end() && it->second == data) << "file " << name << " changed";
                }
        }

        EXPECT_TRUE (after.files.count (listName) != 0) << "the pedal lost its effect list";

        // 3. Connected and usable with the pedal's patches, or connected again once plugged back.
        ASSERT_TRUE (reconnect (c)) << "not connected again: " << deviceStateName (sonx.getState()) << ", "
                                    << sonx.lastError();
        ASSERT_TRUE (sonx.waitForReplyFollowUps (settleMs));
        ASSERT_TRUE (pedal->waitUntilIdle (settleMs));

        // The slot being edited shows the pedal's edit buffer.
        const auto memory = memoryOf (*pedal);
        const auto editBuffer = pedal->withState ([] (PedalResponder& r) { return r.editBuffer; });
        // Read after reconnect, because a new connection may have chosen another slot to edit than
        // the one before it.
        const auto editing = sonx.editingPatchIndex.load();
        const auto listedPatches = sonx.getPatchesCopy();
        ASSERT_EQ (listedPatches.size(), memory.patches.size());

        for (size_t n = 0; n < listedPatches.size(); ++n)
        {
            // The edited slot is compared with the edit buffer, because unsaved changes exist only
            // there. If slot 4 is being edited, entry 4 has to match the buffer and every other
            // entry the stored patch.
            const auto& held = (int32_t)n == editing ? editBuffer : memory.patches[n];
            // Trailing blanks are dropped on both sides, since names may be padded to a fixed
            // length.
            EXPECT_EQ (juce::String (listedPatches[n].name).trimEnd(), juce::String (held.name()).trimEnd())
                << "slot " << n << (((int32_t)n == editing) ? " (edited)" : "");
            EXPECT_EQ (listedPatches[n].effectIds.size(), held.unitCount()) << "slot " << n;
        }

        EXPECT_NE (sonx.getCommandManager().findCommand (0x44), nullptr);
    }

    // A late answer meets no later exchange, so the program never sends what the pedal does not expect.
    EXPECT_EQ (pedal->getProtocolErrors(), std::vector<std::string>{});
}

// rows() is evaluated while GoogleTest registers the tests, before any controller or pedal exists.
// The tables may therefore store functions that use them but must not call them while being built.
INSTANTIATE_TEST_SUITE_P (Rows, FaultTableThreaded, testing::ValuesIn (rows()), rowName);
} // namespace
