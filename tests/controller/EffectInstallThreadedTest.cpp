// Installing, removing and marking effect modules through the user operations, against the
// emulated pedal: the writes run on their own threads one at a time, and the pedal's list and
// files match what the controller holds afterwards.
#include "tests/controller/EffectListFixture.h"
#include "tests/controller/PedalSession.h"

#include "support/MessageThread.h"
#include "support/TestEnvironment.h"

#include "controller/EffectListEntry.h"
#include "device/AppUtils.h"
#include "device/Timing.h"
#include "emulator/PedalFault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace sonorix::test;

namespace
{
using T = MessageTemplates;
constexpr const char* listName = pedalListName;

// Gives the module the pedal's own generation and target masks and no minimum version or revision,
// so compatibility does not hold an install back and a test sees only the effect of the write
// itself.
void makeFit (QmfEffect& effect, const SupportInfo& pedal)
{
    effect.generationMask = pedal.generationMask;
    effect.targetMask = pedal.targetMask;
    effect.minVersions = {};
    effect.minRevision = 0;
}

/** A module as the server's catalogue lists it, with its local file (and icon). */
struct Module
{
    QmfEffect* effect = nullptr;
    juce::MemoryBlock data;
    juce::MemoryBlock icon;
};

// The same bytes are kept in the returned Module and written below the test home, and filePath
// points at that copy. A test can therefore compare what arrives on the pedal with data, byte for
// byte. The id's top byte is the category of the list block, so 0x1A000011 belongs to category
// 0x1A.
Module makeModule (QmfEffectList& pool, const SupportInfo& pedal, const std::string& fileName, uint32_t id, size_t size,
                   bool withIcon)
{
    Module m;
    m.data = patternBlock (size, id);
    const auto folder = juce::File (TestEnvironment::home()).getChildFile ("install-modules");
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    file.replaceWithData (m.data.getData(), m.data.getSize());

    // The descriptor comes from the pool and Module only points to it, so the pool has to outlive
    // the Module. The version text set below has to agree with the number used as the key here.
    m.effect = pool.findOrCreate (fileName, versionToNumber ("1.00"));
    m.effect->id = id;
    m.effect->versionText = "1.00";
    m.effect->filePath = file.getFullPathName().toStdString();
    makeFit (*m.effect, pedal);

    if (withIcon)
    {
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>";
        m.icon = juce::MemoryBlock (svg.data(), svg.size());
        const auto iconFile = folder.getChildFile (fileName + ".svg");
        iconFile.replaceWithData (m.icon.getData(), m.icon.getSize());
        m.effect->svgPath = iconFile.getFullPathName().toStdString();
    }

    return m;
}

// Waits for two things: this session's counter of queued writes and the busy flag, which is static
// and so shared by all sessions. The result is false when the wait runs out, so callers have to
// check it before they read the pedal.
bool writesFinished (Sonx& sonx)
{
    return waitUntil ([&] { return sonx.pendingEffectWrites.load() == 0 && !Sonx::effectWriteBusy.load(); }, 15000);
}

/** Samples the pedal while writes run: the most files it had open at once. */
class OpenFileSampler
{
public:
    // Sampling starts with construction and goes on until finish(). The thread holds a reference
    // to the pedal, so the pedal has to outlive the sampler.
    explicit OpenFileSampler (EmulatedPedal& pedal)
        : thread (
              [this, &pedal]
              {
                  while (!stop)
                  {
                      const auto open =
                          pedal.withState ([] (PedalResponder& r) { return r.fileSystem.openHandleCount(); });
                      // Only this thread writes the maximum, so a separate load and store are
                      // enough. It is atomic because finish() reads it from another thread.
                      most = std::max (most.load(), open);
                      std::this_thread::sleep_for (std::chrono::microseconds (200));
                  }
              })
    {
    }

    // Call it once, before the sampler is destroyed: destroying a std::thread that is still
    // joinable ends the program, and a second join throws. Joining before the return makes the
    // last sample part of the result.
    int finish()
    {
        stop = true;
        thread.join();
        return most;
    }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> most{0};
    // Declared last because members are initialised in this order: the thread starts running in
    // the constructor and reads stop and most at once.
    std::thread thread;
};

struct InstallSession : PedalSession
{
    // Support info is read first because makeModule copies its masks, then the pedal's list is
    // loaded so that installs have something to change. EXPECT is used since gtest's ASSERT macros
    // contain a return that a constructor does not accept.
    InstallSession()
    {
        EXPECT_TRUE (readSupport());
        EXPECT_NO_THROW (sonx().getFxParamInfo());
    }
};

TEST (EffectInstallThreaded, SeveralModulesInstallAndGoAgainWithThePedalsListMatching)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    const auto& pedal = s.sonx().settings.qmfSupport;
    QmfEffectList pool;

    // A new category, one that exists, and a module of several chunks.
    auto a = makeModule (pool, pedal, "INSTALLA.QM2", 0x1A000011, 700, true);
    // 3 * 760 + 5 makes 2285 bytes. This is also the module that is later removed and loaded
    // again.
    auto b = makeModule (pool, pedal, "INSTALLB.QM2", 0x08000031, 3 * 760 + 5, false);
    auto c = makeModule (pool, pedal, "INSTALLCLONGNAME.QM2", 0x08000032, 1200, true);
    const auto before = pedalList (s);

    OpenFileSampler sampler (s.pedal());
    // Set by hand so that the check after the calls shows the installs clearing it, whatever value
    // the session left behind.
    s.sonx().paramInfoValid = true;
    runOnMessageThread (
        [&]
        {
            // Both entry points are called back to back, so the single load has to line up behind
            // the pair instead of running beside it.
            s.sonx().loadEffects ({a.effect, b.effect});
            s.sonx().loadEffect (c.effect);
            EXPECT_GE (s.sonx().pendingEffectWrites.load(), 1u); // counted before the threads run
        });
    EXPECT_FALSE (s.sonx().paramInfoValid.load());
    ASSERT_TRUE (writesFinished (s.sonx()));
    // The sampler is stopped only after the writes have ended, so the maximum covers all three
    // installs.
    EXPECT_LE (sampler.finish(), 1) << "two files were written at once";

    auto after = pedalList (s);
    EXPECT_EQ (after.size(), before.size() + 3);

    for (auto* m : {&a, &b, &c})
    {
        const auto* entry = entryWithId (after, m->effect->id);
        ASSERT_NE (entry, nullptr) << m->effect->fileName;
        EXPECT_EQ (entry->active, 1);
        EXPECT_EQ (m->effect->status, QmfEffect::statusOnDevice);
        // Compares pointers: the controller's list has to hold the very descriptor that was passed
        // in, not an equal copy.
        EXPECT_EQ (s.sonx().effectList.getById (m->effect->id), m->effect);
        // The name field of an entry has 13 bytes. INSTALLCLONGNAME.QM2 is therefore listed and
        // stored as INSTALLCLONGN, while INSTALLA.QM2 with its 12 characters stays whole.
        const auto deviceName = m->effect->getQm2FileName().substr (0, 13);
        EXPECT_EQ (entry->getFileName(), deviceName);
        EXPECT_EQ (s.pedalFile (deviceName), std::optional<juce::MemoryBlock> (m->data)) << deviceName;
    }

    // On the pedal the icon takes the module's name with .svg in place of .QM2, although the local
    // file is called INSTALLA.QM2.svg.
    EXPECT_EQ (s.pedalFile ("INSTALLA.svg"), std::optional<juce::MemoryBlock> (a.icon));
    EXPECT_EQ (s.sonx().effectListFile, *s.pedalFile (listName));
    EXPECT_TRUE (s.listener.waitFor ("effectListChanged", 2));

    // Removing one and marking another: entries stay listed, the removed module goes.
    runOnMessageThread (
        [&]
        {
            // Both changes are queued in one go. The mark has to be made on a list that already
            // carries the removal, or one of the two would be lost.
            s.sonx().deleteEffect (b.effect->id);
            s.sonx().toggleEffectFavorite (a.effect->id);
        });
    ASSERT_TRUE (writesFinished (s.sonx()));
    after = pedalList (s);
    ASSERT_NE (entryWithId (after, b.effect->id), nullptr);
    EXPECT_EQ (entryWithId (after, b.effect->id)->active, 0);
    EXPECT_FALSE (s.pedalFile ("INSTALLB.QM2").has_value());
    EXPECT_EQ (b.effect->status, QmfEffect::statusDeleted);
    EXPECT_EQ (entryWithId (after, a.effect->id)->favorite, 1);
    EXPECT_TRUE (a.effect->favorite);
    EXPECT_EQ (s.sonx().effectListFile, *s.pedalFile (listName));

    // Loading the removed one again restores its entry in place.
    runOnMessageThread ([&] { s.sonx().loadEffect (b.effect); });
    ASSERT_TRUE (writesFinished (s.sonx()));
    after = pedalList (s);
    // Still three more than at the start: the inactive entry is switched on again, and no second
    // entry with the same id is added.
    EXPECT_EQ (after.size(), before.size() + 3);
    EXPECT_EQ (entryWithId (after, b.effect->id)->active, 1);
    EXPECT_EQ (s.pedalFile ("INSTALLB.QM2"), std::optional<juce::MemoryBlock> (b.data));
}

TEST (EffectInstallThreaded, IdsThePedalDoesNotListChangeNothing)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    const auto listBefore = s.pedalFile (listName);
    // Counting file opens also catches a rewrite of the list with identical bytes, which comparing
    // its contents alone would miss.
    const auto writesBefore = s.pedal().countReceived (T::fsOpen);

    runOnMessageThread (
        [&]
        {
            s.sonx().deleteEffect (0x7F0000EE);
            s.sonx().toggleEffectFavorite (0x7F0000EE);
            s.sonx().setEffectFavorite (0x7F0000EE, true);
            // Checked inside the same callback: nothing was queued, so there is no write to wait
            // for and the pedal can be compared straight away.
            EXPECT_EQ (s.sonx().pendingEffectWrites.load(), 0u);
        });

    EXPECT_EQ (s.pedalFile (listName), listBefore);
    EXPECT_EQ (s.pedal().countReceived (T::fsOpen), writesBefore);
}

TEST (EffectInstallThreaded, AFullDiskMidModuleLeavesThatModuleOffAndTheNextOneStillGoes)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    const auto& pedal = s.sonx().settings.qmfSupport;
    QmfEffectList pool;
    // 4 * 760 makes 3040 bytes, enough for a second chunk to exist and meet the fault. The 300
    // bytes of the other module follow once the fault is used up.
    auto big = makeModule (pool, pedal, "DISKFULL.QM2", 0x08000041, 4 * 760, false);
    auto small = makeModule (pool, pedal, "AFTERFUL.QM2", 0x08000042, 300, false);
    const auto before = pedalList (s);

    // The pedal refuses the second chunk of the first module for lack of space.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 1, 1));
    runOnMessageThread ([&] { s.sonx().loadEffects ({big.effect, small.effect}); });
    ASSERT_TRUE (writesFinished (s.sonx()));

    EXPECT_TRUE (s.listener.waitFor ("fileLimitExceeded 0"));
    EXPECT_FALSE (s.pedalFile ("DISKFULL.QM2").has_value());
    EXPECT_NE (big.effect->status, QmfEffect::statusOnDevice);
    const auto after = pedalList (s);
    // The failed module must not be listed even as inactive, so the list grows by one entry, not
    // two.
    EXPECT_EQ (entryWithId (after, big.effect->id), nullptr);
    ASSERT_NE (entryWithId (after, small.effect->id), nullptr);
    EXPECT_EQ (after.size(), before.size() + 1);
    EXPECT_EQ (s.pedalFile ("AFTERFUL.QM2"), std::optional<juce::MemoryBlock> (small.data));
    EXPECT_EQ (s.sonx().pendingEffectWrites.load(), 0u);
}

/** Installs one module through the user operation; the module, or null when it did not
    reach the pedal's list. */
QmfEffect* installOne (InstallSession& s, QmfEffectList& pool, const std::string& fileName, uint32_t id)
{
    auto m = makeModule (pool, s.sonx().settings.qmfSupport, fileName, id, 300, false);
    runOnMessageThread ([&] { s.sonx().loadEffect (m.effect); });

    // The wait comes first in the condition, so the list is not read while a write may still be
    // changing it.
    if (!writesFinished (s.sonx()) || entryWithId (pedalList (s), id) == nullptr)
        return nullptr;

    return m.effect->status == QmfEffect::statusOnDevice ? m.effect : nullptr;
}

TEST (EffectInstallThreaded, AFavouriteMarkFollowsThePedalAndTheListIsNeverLost)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    QmfEffectList pool;
    auto* effect = installOne (s, pool, "FAVOUR.QM2", 0x08000051);
    ASSERT_NE (effect, nullptr);
    const auto timeout = Timing::get().defaultCommandTimeoutMs;

    struct Case
    {
        const char* what;
        PedalFault fault;
        bool taken; // the pedal ends up with the new mark
    };

    // Marks carry over from case to case. Starting unmarked, the two failures leave the mark off,
    // the three taken cases turn it on, off and on, and the last failure leaves it on. The late
    // answer comes after a quarter of the command timeout, so it still counts as an answer.
    const Case cases[] = {
        {"every open of the list unanswered", PedalFault::make (PedalFault::Kind::noReply, T::fsOpen, 0, 0, -1), false},
        {"every chunk of the list refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -3, 0, -1),
         false},
        {"the close refused once", PedalFault::make (PedalFault::Kind::fsStatus, T::fsClose, -3), true},
        {"a slightly late answer", PedalFault::make (PedalFault::Kind::delay, T::fileData, timeout / 4), true},
        {"a stray message first", PedalFault::make (PedalFault::Kind::strayBefore, T::fsOpen), true},
        {"the ports vanish at the open", PedalFault::vanishAt (1, T::fsOpen), false}, // last: the link stays down
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool before = effect->favorite;
        // Empties the error text, which then reads "-", so an error found afterwards belongs to
        // this case and not to an earlier one.
        s.sonx().clearErrors();
        s.pedal().addFault (c.fault);

        runOnMessageThread ([&] { s.sonx().toggleEffectFavorite (effect->id); });
        ASSERT_TRUE (writesFinished (s.sonx()));
        // Faults with a count of -1 do not run out by themselves and would reach into the next
        // case. The wait lets a delayed answer pass before the list is read.
        s.pedal().clearFaults();
        ASSERT_TRUE (s.pedal().waitUntilIdle (2000));

        const auto list = pedalList (s);
        // pedalList gives no entries when the file is missing, and the installed module should be
        // listed in every case, so an empty result means the list is gone.
        ASSERT_FALSE (list.empty()) << "the pedal lost its effect list";
        const auto* entry = entryWithId (list, effect->id);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->favorite != 0, c.taken ? !before : before);
        // Ties the program to the pedal and not to the request: after a failed write the
        // descriptor has to show the old mark again.
        EXPECT_EQ (effect->favorite, entry->favorite != 0) << "the program shows a mark the pedal does not hold";

        if (!c.taken)
        {
            EXPECT_NE (s.sonx().lastError(), "-") << "the failure was not reported";
        }
    }
}

TEST (EffectInstallThreaded, AModuleThePedalKeepsOnRemovalStaysListed)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    QmfEffectList pool;
    auto* effect = installOne (s, pool, "KEPT.QM2", 0x08000052);
    ASSERT_NE (effect, nullptr);
    const auto listBefore = s.pedalFile (listName);
    const auto moduleBefore = s.pedalFile (effect->getQm2FileName());
    ASSERT_TRUE (moduleBefore.has_value());

    // The pedal answers the removal of the file with an error, so the module stays. The status,
    // the file and every byte of the list must then be as they were before the call.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fsUnlink, -5));
    runOnMessageThread ([&] { s.sonx().deleteEffect (effect->id); });
    ASSERT_TRUE (writesFinished (s.sonx()));

    EXPECT_EQ (effect->status, QmfEffect::statusOnDevice);
    EXPECT_EQ (s.pedalFile (effect->getQm2FileName()), moduleBefore);
    EXPECT_EQ (s.pedalFile (listName), listBefore);
    EXPECT_NE (s.sonx().lastError().find ("ERROR removing " + effect->getQm2FileName()), std::string::npos)
        << s.sonx().lastError();

    // Without the fault the removal goes through.
    s.pedal().clearFaults();
    runOnMessageThread ([&] { s.sonx().deleteEffect (effect->id); });
    ASSERT_TRUE (writesFinished (s.sonx()));
    EXPECT_EQ (effect->status, QmfEffect::statusDeleted);
    EXPECT_FALSE (s.pedalFile (effect->getQm2FileName()).has_value());
    ASSERT_NE (entryWithId (pedalList (s), effect->id), nullptr);
    EXPECT_EQ (entryWithId (pedalList (s), effect->id)->active, 0);
}

TEST (EffectInstallThreaded, APedalWithoutAnEffectListIsReadAsAnEmptyOne)
{
    InstallSession s;
    ASSERT_TRUE (s.cc.connected());
    // Takes the file away inside the emulated file system, without the controller taking part. The
    // session has already read a list, so the empty copy checked below shows that the old contents
    // were dropped.
    s.pedal().withState ([] (PedalResponder& r) { r.fileSystem.unlink (listName); });
    s.sonx().clearErrors();

    EXPECT_NO_THROW (s.sonx().getFxParamInfo());
    EXPECT_TRUE (s.sonx().effectListFile.isEmpty());
    EXPECT_NE (s.sonx().lastError().find ("no effect list"), std::string::npos) << s.sonx().lastError();

    // A read that fails for another reason still fails.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::noReply, T::fsFind));
    // A lookup answered with "not there" is tolerated, but a lookup without an answer says nothing
    // about the list and must not pass for an empty one.
    EXPECT_THROW (s.sonx().getFxParamInfo(), std::runtime_error);
}
} // namespace
