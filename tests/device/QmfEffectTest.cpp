/*
 * Checks effect descriptors, the lists that hand them out, the process-wide pool behind those
 * lists, the background fetch and the picture made for a descriptor. A test asks a QmfEffectList
 * for a descriptor, which comes from the list itself or the shared pool, then may start a fetch
 * whose end shows in fetchState, or ask for an image. The fetcher and the generation mask source
 * are global hooks, so scoped helpers swap them in and put the old one back. Because the pool
 * outlives a single list, tests use unique names or first make sure that no other list is alive.
 */
#include "device/QmfEffect.h"
#include "device/EffectSeams.h"
#include "device/QmfEffectList.h"
#include "device/QmfEffectRegistry.h"

#include "support/MessageThread.h"
#include "support/TestBmp.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using sonorix::test::runOnMessageThread;
using sonorix::test::waitUntil;

namespace
{
/** Installs an effect fetcher for one test and puts the previous one back. */
struct ScopedFetcher
{
    // The setter returns the fetcher it replaces, so installing and remembering happen in one
    // step. Nested scopes unwind correctly as long as they end in reverse order, which local
    // variables do.
    explicit ScopedFetcher (EffectFetcher f) : previous (setEffectFetcher (std::move (f))) {}
    ~ScopedFetcher() { setEffectFetcher (std::move (previous)); }
    EffectFetcher previous;
};

/** Every test runs without a fetcher unless it installs one, and leaves no fetch running. */
class QmfEffectFixture : public testing::Test
{
protected:
    // An empty function means that no fetcher is installed, the state that
    // WithoutAFetcherAFetchEndsFailed relies on.
    void SetUp() override { previousFetcher = setEffectFetcher ({}); }

    void TearDown() override
    {
        // Has to come before the old fetcher is put back: a fetch thread still running would
        // otherwise reach into the next test and its fetcher.
        EXPECT_TRUE (waitUntil ([] { return QmfEffectRegistry::get().runningFetches() == 0; }, 5000));
        setEffectFetcher (std::move (previousFetcher));
    }

    /** A file name that no other test of this process uses: the pool is shared by the
        whole process. */
    static std::string unique (const std::string& base)
    {
        // Shared by all callers, and atomic so that two threads never get the same number. The
        // number goes at the very end, so pass a base without an extension: "Comp.QM2" would
        // become "Comp.QM2_0", whose base name is plain "Comp" again and no longer unique.
        static std::atomic<int> counter{0};
        return base + "_" + std::to_string (counter++);
    }

    // Held from SetUp to TearDown, which moves it back.
    EffectFetcher previousFetcher;
};

using QmfEffectDescriptor = QmfEffectFixture;
using QmfEffectListLookup = QmfEffectFixture;
using QmfEffectFetch = QmfEffectFixture;

TEST_F (QmfEffectDescriptor, ANewDescriptorIsEmptyAndNew)
{
    QmfEffect e;
    EXPECT_EQ (e.status, QmfEffect::statusNew);
    EXPECT_EQ (e.fetchState.load(), QmfEffect::fetchNotStarted);
    // Done means ended, either way. A fetch that has not started counts as little as one that is
    // still running.
    EXPECT_FALSE (e.isFetchDone());
    EXPECT_EQ (e.id, 0u);
    EXPECT_EQ (e.version, 0u);
    EXPECT_TRUE (e.fileName.empty());
    EXPECT_EQ (e.pictureData, nullptr);
    EXPECT_EQ (e.image, nullptr);
    EXPECT_TRUE (std::all_of (e.minVersions.begin(), e.minVersions.end(), [] (uint8_t v) { return v == 0; }));
    EXPECT_TRUE (std::all_of (e.deviceData.begin(), e.deviceData.end(), [] (uint8_t v) { return v == 0; }));
    EXPECT_FALSE (e.builtIn);
    EXPECT_FALSE (e.favorite);
}

// A name that is not empty wins; otherwise the file name is used up to its last dot. Trimming
// comes last: " Comp .QM2" becomes " Comp " and then "Comp". A name of blanks still counts as a
// name, so it trims to an empty string and does not fall back to the file name.
TEST_F (QmfEffectDescriptor, NamesComeFromTheNameOrTheFileName)
{
    struct Case
    {
        const char* name;
        const char* fileName;
        // Passed to getName; false keeps tabs, blanks and line ends as they are.
        bool trimmed;
        const char* expected;
    };

    const Case cases[] = {
        {" \tBooster \n", "Boost.QM2", true, "Booster"},
        {" \tBooster \n", "Boost.QM2", false, " \tBooster \n"},
        {"", "Comp.QM2", false, "Comp"},
        {"", "Comp.QM2", true, "Comp"},
        {"", " Comp .QM2", true, "Comp"},
        {"", "Comp", false, "Comp"},
        {"", "My.Comp.QM2", false, "My.Comp"},
        {"", "", true, ""},
        {"   ", "Comp.QM2", true, ""},
        {"Drive", "", false, "Drive"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("name '") + c.name + "' file '" + c.fileName + "'");
        QmfEffect e;
        e.name = c.name;
        e.fileName = c.fileName;
        EXPECT_EQ (e.getName (c.trimmed), c.expected);
    }
}

// The base name is cut at the last dot, so "a.b.c" gives "a.b" and ".hidden" gives nothing, while
// a text without a dot stays whole. A name that is not empty takes the place of the file name
// before the cut.
TEST_F (QmfEffectDescriptor, BaseAndPedalFileNames)
{
    struct Case
    {
        const char* fileName;
        const char* name;
        const char* baseName;
        const char* qm2;
    };

    const Case cases[] = {
        {"Comp.dat", "", "Comp", "Comp.QM2"},
        {"Comp", "", "Comp", "Comp.QM2"},
        {"Comp.QM2", "", "Comp", "Comp.QM2"},
        {"a.b.c", "", "a.b", "a.b.QM2"},
        {".hidden", "", "", ".QM2"},
        {"Comp.QM2", "Other.zip", "Other", "Comp.QM2"},
        {"Comp.QM2", "Plain", "Plain", "Comp.QM2"},
        {"", "", "", ".QM2"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("file '") + c.fileName + "' name '" + c.name + "'");
        EXPECT_EQ (QmfEffect::getBaseName (c.fileName, c.name), c.baseName);
        QmfEffect e;
        // Only the file name is set here, so the qm2 column follows from it alone: the case with
        // the name "Other.zip" still expects "Comp.QM2".
        e.fileName = c.fileName;
        EXPECT_EQ (e.getQm2FileName(), c.qm2);
    }
}

// A descriptor is identified by base name and version, across lists. The extension plays no part,
// so asking for ".ZIP" finds what ".QM2" created.
TEST_F (QmfEffectListLookup, FindOrCreateSharesOneDescriptorPerNameAndVersion)
{
    const auto comp = unique ("Comp");
    QmfEffectList first, second;
    bool created = false;

    auto* a = first.findOrCreate (comp + ".QM2", 5, &created);
    ASSERT_NE (a, nullptr);
    EXPECT_TRUE (created);
    EXPECT_EQ (a->fileName, comp + ".QM2");
    EXPECT_EQ (a->version, 5u);

    // Set to true beforehand so that the false expected below proves the call writes the flag also
    // when it finds an existing descriptor.
    created = true;
    auto* b = second.findOrCreate (comp + ".QM2", 5, &created);
    EXPECT_EQ (b, a);
    EXPECT_FALSE (created);

    // Asked again, the list does not hold it twice.
    EXPECT_EQ (second.findOrCreate (comp + ".ZIP", 5, &created), a);
    EXPECT_FALSE (created);
    EXPECT_EQ (second.effects, std::vector<QmfEffect*>{a});
    EXPECT_EQ (first.effects, std::vector<QmfEffect*>{a});

    // Another version of the same name is another descriptor, appended behind the one the list
    // already holds.
    auto* six = second.findOrCreate (comp + ".QM2", 6, &created);
    EXPECT_TRUE (created);
    EXPECT_NE (six, a);
    EXPECT_EQ (six->version, 6u);
    EXPECT_EQ (second.effects, (std::vector<QmfEffect*>{a, six}));

    // Version 0 takes any version; the pool is searched in creation order.
    EXPECT_EQ (first.findOrCreate (comp, 0, nullptr), a);
}

// Base names must be equal as a whole: a query one character longer or shorter finds nothing, even
// with version 0. A version other than 0 must match exactly, so version 6 finds neither 5 nor 7.
TEST_F (QmfEffectListLookup, FindByFileNameMatchesBaseNamesAndVersions)
{
    const auto name = unique ("Comp");
    // The second list stays empty until the end of the test, where it shows what a lookup through
    // the pool does to a list.
    QmfEffectList owner, other;
    auto* v5 = owner.findOrCreate (name + ".QM2", 5, nullptr);
    auto* v7 = owner.findOrCreate (name + ".QM2", 7, nullptr);

    struct Case
    {
        std::string query;
        uint64_t version;
        QmfEffect* expected;
    };

    const Case cases[] = {
        {name + ".QM2", 5, v5},
        {name + ".ZIP", 5, v5},
        {name, 5, v5},
        {name, 7, v7},
        {name, 0, v5}, // the first of the own list, whatever its version
        {name, 6, nullptr},
        {name + "X", 0, nullptr},
        {name.substr (0, name.size() - 1), 0, nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query + " v" + std::to_string (c.version));
        EXPECT_EQ (owner.findByFileName (c.query, c.version), c.expected);
    }

    // An empty query matches every descriptor: the own list's first.
    EXPECT_EQ (owner.findByFileName ("", 0), v5);

    // A pool hit is appended to the own list, once.
    EXPECT_TRUE (other.effects.empty());
    // The first call has to go to the pool; the second finds the descriptor in the list's own
    // entries, so nothing is appended again.
    EXPECT_EQ (other.findByFileName (name + ".QM2", 7), v7);
    EXPECT_EQ (other.findByFileName (name, 7), v7);
    EXPECT_EQ (other.effects, std::vector<QmfEffect*>{v7});

    // Now the own list answers first, though v5 comes first in the pool.
    EXPECT_EQ (other.findByFileName (name, 0), v7);
}

TEST_F (QmfEffectListLookup, GetByIdSearchesTheOwnListOnlyFindByIdThePoolToo)
{
    QmfEffectList owner, other;
    // The sum lies between 0x01000000 and 0x01FFFFFF, so it can't equal 0, the id of a new
    // descriptor. The hash of a unique name makes a clash with other ids in the pool unlikely.
    const uint32_t id = 0x01000000u + (uint32_t)(std::hash<std::string>{}(unique ("id")) & 0xFFFFFF);

    auto* a = owner.findOrCreate (unique ("Drive") + ".QM2", 3, nullptr);
    auto* b = owner.findOrCreate (unique ("Drive") + ".QM2", 4, nullptr);
    // Both descriptors get the same id on purpose: only the version and the order of the list can
    // then tell them apart.
    a->id = id;
    b->id = id;
    b->version = 4;

    // With two matches the first in list order wins. getById takes no version and leaves the list
    // as it is, so the other list stays empty after a miss.
    EXPECT_EQ (owner.getById (id), a);
    EXPECT_EQ (other.getById (id), nullptr);
    EXPECT_TRUE (other.effects.empty());

    // The version picks the second descriptor from the pool and the hit joins the list, which is
    // why getById finds it on the next line.
    EXPECT_EQ (other.findById (id, 4), b);
    EXPECT_EQ (other.getById (id), b);
    EXPECT_EQ (other.findById (id, 0), b); // own list first
    EXPECT_EQ (other.findById (id, 3), a);
    EXPECT_EQ (other.effects, (std::vector<QmfEffect*>{b, a}));
    EXPECT_EQ (other.findById (id, 9), nullptr);
    // Flipping bit 23 gives a different id within the same range, for example 0x01800000 for
    // 0x01000000, which no descriptor was given.
    EXPECT_EQ (other.findById (id ^ 0x00800000u, 0), nullptr);
}

TEST_F (QmfEffectListLookup, CopiesHoldTheSamePointers)
{
    QmfEffectList original;
    auto* a = original.findOrCreate (unique ("Amp"), 1, nullptr);

    QmfEffectList copy (original);
    EXPECT_EQ (copy.effects, original.effects);

    QmfEffectList assigned;
    // Gives the target an entry of its own first, to show that assignment replaces the entries and
    // does not merge them.
    assigned.findOrCreate (unique ("Cab"), 1, nullptr);
    assigned = original;
    EXPECT_EQ (assigned.copyEffects(), std::vector<QmfEffect*>{a});

    // The copies are lists of their own.
    auto* b = copy.findOrCreate (unique ("Reverb"), 1, nullptr);
    EXPECT_EQ (copy.effects, (std::vector<QmfEffect*>{a, b}));
    EXPECT_EQ (original.effects, std::vector<QmfEffect*>{a});
}

// Lists don't own descriptors, the pool does, and it is emptied when the count of living lists
// falls to 0.
TEST_F (QmfEffectListLookup, TheLastListAliveReleasesThePool)
{
    auto& registry = QmfEffectRegistry::get();
    // The exact counts below hold only if this test owns every list in the process, so it is
    // skipped otherwise. With no list alive the pool is empty and plain names will do.
    if (registry.instances.load() != 0)
        GTEST_SKIP() << "another list of this process is alive";

    auto first = std::make_unique<QmfEffectList>();
    auto second = std::make_unique<QmfEffectList>();
    auto* a = first->findOrCreate ("Amp.QM2", 1, nullptr);
    second->findOrCreate ("Cab.QM2", 1, nullptr);
    ASSERT_EQ (registry.poolSize(), 2u);
    ASSERT_EQ (registry.instances.load(), 2);

    // The descriptor was created through this list, yet it has to outlive it because a second list
    // still keeps the pool.
    first.reset();
    EXPECT_EQ (registry.poolSize(), 2u);
    EXPECT_EQ (second->findByFileName ("Amp", 1), a); // still alive, still in the pool
    EXPECT_EQ (a->fileName, "Amp.QM2");

    second.reset();
    EXPECT_EQ (registry.instances.load(), 0);
    EXPECT_EQ (registry.poolSize(), 0u);

    // A new list starts a new pool.
    QmfEffectList fresh;
    bool created = false;
    // The same name and version existed before the pool was released, so created being true shows
    // that nothing was carried over.
    fresh.findOrCreate ("Amp.QM2", 1, &created);
    EXPECT_TRUE (created);
}

TEST_F (QmfEffectFetch, WithoutAFetcherAFetchEndsFailed)
{
    QmfEffectList list;
    auto* e = list.findOrCreate (unique ("Comp") + ".QM2", 5, nullptr);

    // Without a fetcher the call must still lead to an end state, or whoever waits for isFetchDone
    // would wait forever.
    e->fetchAsync();
    ASSERT_TRUE (waitUntil ([e] { return e->isFetchDone(); }, 5000));
    EXPECT_EQ (e->fetchState.load(), QmfEffect::fetchFailed);

    // A failed fetch is not tried again, even once a fetcher exists.
    std::atomic<int> calls{0};
    ScopedFetcher fetcher (
        [&] (QmfEffect&)
        {
            ++calls;
            return true;
        });
    e->fetchAsync();
    // Checked without waiting: a restarted fetch would already show as running when fetchAsync
    // returns.
    EXPECT_EQ (e->fetchState.load(), QmfEffect::fetchFailed);
    EXPECT_EQ (calls.load(), 0);
}

// A state set by the fetcher stands. If it sets none, its return value decides: true ends as
// fetched, false as failed. An exception of whatever type ends as failed and must not leave the
// fetch thread, where it would terminate the process.
TEST_F (QmfEffectFetch, AFetchEndsFetchedOrFailedWhateverTheFetcherDoes)
{
    struct Case
    {
        const char* name;
        EffectFetcher fetcher;
        // The state expected once the fetch is done, whether the fetcher or its caller set it.
        uint32_t finalState;
    };

    const Case cases[] = {
        {"setsFetched",
         [] (QmfEffect& e)
         {
             e.id = 0x01000001;
             e.fetchState = QmfEffect::fetchSucceeded;
             return true;
         },
         QmfEffect::fetchSucceeded},
        {"setsFailed",
         [] (QmfEffect& e)
         {
             e.fetchState = QmfEffect::fetchFailed;
             return false;
         },
         QmfEffect::fetchFailed},
        {"trueWithoutState", [] (QmfEffect&) { return true; }, QmfEffect::fetchSucceeded},
        {"falseWithoutState", [] (QmfEffect&) { return false; }, QmfEffect::fetchFailed},
        {"throwsStdException",
         [] (QmfEffect&) -> bool { throw std::runtime_error ("Unable to download - no connection"); },
         QmfEffect::fetchFailed},
        {"throwsAnythingElse", [] (QmfEffect&) -> bool { throw 42; }, QmfEffect::fetchFailed},
    };

    QmfEffectList list;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedFetcher fetcher (c.fetcher);
        // Each case needs a new descriptor, since a fetch that has ended is not started again.
        auto* e = list.findOrCreate (unique (c.name), 1, nullptr);
        e->fetchAsync();
        ASSERT_TRUE (waitUntil ([e] { return e->isFetchDone(); }, 5000));
        EXPECT_EQ (e->fetchState.load(), c.finalState);
        // Wait for the thread itself before the next case replaces the fetcher.
        ASSERT_TRUE (waitUntil ([] { return QmfEffectRegistry::get().runningFetches() == 0; }, 5000));
    }
}

/** A gate that fetch threads wait at until the test opens it; bounded, so nothing hangs. */
struct Gate
{
    // Opening is final: the flag stays set, so a thread that arrives later passes at once. Setting
    // it under the mutex keeps a waiter from missing the change between its check and its sleep.
    void open()
    {
        std::lock_guard<std::mutex> guard (lock);
        opened = true;
        changed.notify_all();
    }

    // Returns true once the gate is open and false if ten seconds pass first. The condition
    // handles both spurious wake-ups and a gate opened before the wait began.
    bool waitOpen()
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (10), [this] { return opened; });
    }

    // Guards opened, which the test thread writes and the fetch threads read.
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
};

using QmfEffectFetchThreaded = QmfEffectFixture;

// Eight threads make 50 calls each, so 400 requests compete for one fetch. The closed gate keeps
// that fetch from ending while they arrive.
TEST_F (QmfEffectFetchThreaded, FetchAsyncCalledManyTimesFetchesOnce)
{
    Gate gate;
    std::atomic<int> calls{0};
    ScopedFetcher fetcher (
        [&] (QmfEffect& e)
        {
            // Counted before the gate and before the state is set, so the count is complete once
            // the fetch is seen as done.
            ++calls;
            gate.waitOpen();
            e.fetchState = QmfEffect::fetchSucceeded;
            return true;
        });

    QmfEffectList list;
    auto* e = list.findOrCreate (unique ("Comp"), 5, nullptr);

    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back (
            [e]
            {
                for (int k = 0; k < 50; ++k)
                    e->fetchAsync();
            });
    for (auto& t : callers)
        t.join();

    // Holds even if the fetch thread has not reached the fetcher yet: fetchAsync has to mark the
    // descriptor as running before it returns, which is also what turns the other callers away.
    EXPECT_EQ (e->fetchState.load(), QmfEffect::fetchRunning);
    EXPECT_FALSE (e->isFetchDone());
    gate.open();
    ASSERT_TRUE (waitUntil ([e] { return e->isFetchDone(); }, 5000));
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (e->fetchState.load(), QmfEffect::fetchSucceeded);
}

// Emptying the pool must not destroy a descriptor that a fetch thread is still writing to; the
// fetch has to keep it alive until it ends.
TEST_F (QmfEffectFetchThreaded, ReleasingThePoolDuringAFetchKeepsTheDescriptorForTheFetch)
{
    auto& registry = QmfEffectRegistry::get();
    if (registry.instances.load() != 0)
        GTEST_SKIP() << "another list of this process is alive";

    // The first gate tells the test that the fetcher has started, the second holds the fetcher
    // until the list is gone.
    Gate entered, gate;
    std::atomic<bool> wrote{false};
    ScopedFetcher fetcher (
        [&] (QmfEffect& e)
        {
            entered.open();
            gate.waitOpen();
            // Touches the descriptor after the last list is gone: the sanitizers see any
            // use after free here.
            e.description = std::string (64, 'x');
            // Adding an element, like the 64 characters above, which exceed the inline buffer of
            // common std::string implementations, makes the descriptor allocate memory instead of
            // merely changing bytes in place.
            e.parameters.push_back ({"Gain", "How much", false, true});
            e.fetchState = QmfEffect::fetchSucceeded;
            wrote = true;
            return true;
        });

    {
        QmfEffectList list;
        list.findOrCreate ("Slow.QM2", 1, nullptr)->fetchAsync();
        // Never fetched, so the pool holds both kinds of descriptor when it is released: one in
        // use by a fetch and one idle.
        list.findOrCreate ("Idle.QM2", 1, nullptr);
        // Without this wait the block could end before the fetcher runs, and the release would not
        // fall into the middle of the fetch.
        ASSERT_TRUE (entered.waitOpen());
    }

    // The pool is empty although one fetch still runs, so the descriptor in use no longer counts
    // as part of it.
    EXPECT_EQ (registry.poolSize(), 0u);
    EXPECT_EQ (registry.runningFetches(), 1u);
    gate.open();
    // Polls the registry and not the descriptor, because the test may not touch the descriptor
    // once the last list is gone.
    ASSERT_TRUE (waitUntil ([&] { return registry.runningFetches() == 0; }, 5000));
    EXPECT_TRUE (wrote.load());
}

TEST_F (QmfEffectFetchThreaded, ManyFetchesRunAtOnceAndAllEnd)
{
    std::atomic<int> calls{0};
    ScopedFetcher fetcher (
        [&] (QmfEffect& e)
        {
            // Written before the state: a reader that sees the atomic state as ended then also
            // sees this text. In the reverse order the check at the end of the test would be a
            // data race.
            e.typeName = "Dynamics";
            // The atomic increment gives each fetch its own number from 0 to 99, so 50 succeed and
            // 50 fail. Which ones depends on the order in which the threads run.
            e.fetchState = (calls++ % 2 == 0) ? QmfEffect::fetchSucceeded : QmfEffect::fetchFailed;
            return e.fetchState == QmfEffect::fetchSucceeded;
        });

    QmfEffectList list;
    std::vector<QmfEffect*> effects;
    for (int i = 0; i < 100; ++i)
        effects.push_back (list.findOrCreate (unique ("Many"), 1, nullptr));
    for (auto* e : effects)
        e->fetchAsync();

    ASSERT_TRUE (waitUntil (
        [&] { return std::all_of (effects.begin(), effects.end(), [] (QmfEffect* e) { return e->isFetchDone(); }); },
        10000));
    EXPECT_EQ (calls.load(), 100);
    // Readers may read what the fetch filled once it is done.
    for (auto* e : effects)
        EXPECT_EQ (e->typeName, "Dynamics");
}

using QmfEffectListThreaded = QmfEffectFixture;

// Eight threads go through the same 40 names three times, 960 requests in all, and only the first
// request for a name may create a descriptor.
TEST_F (QmfEffectListThreaded, ConcurrentListsShareOneDescriptorPerModule)
{
    constexpr int threads = 8;
    constexpr int names = 40;
    const auto prefix = unique ("Shared");

    QmfEffectList keeper; // keeps the pool alive while the workers' lists come and go
    // Sized before the threads start and never resized after that. Each worker appends to its own
    // inner vector, so no lock is needed.
    std::vector<std::vector<QmfEffect*>> seen (threads);
    std::atomic<int> createdCount{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back (
            [&, t]
            {
                // Holds the workers back until all have been started, so that their first requests
                // overlap as much as possible.
                while (!go.load())
                    std::this_thread::yield();

                for (int round = 0; round < 3; ++round)
                {
                    QmfEffectList mine;
                    QmfEffectList copy;
                    for (int k = 0; k < names; ++k)
                    {
                        // Each thread starts at another name.
                        const int n = (k + t * 7) % names;
                        // The factor 7 spreads the starting points: threads 0 to 7 begin at names
                        // 0, 7, 14, 21, 28, 35, 2 and 9. Each still visits every name once per
                        // round.
                        bool created = false;
                        auto* e = mine.findOrCreate (prefix + "_" + std::to_string (n) + ".QM2", 1, &created);
                        if (created)
                            ++createdCount;
                        // One round is enough for comparing pointers, as keeper prevents the pool
                        // from being released between rounds.
                        if (round == 0)
                            seen[(size_t)t].push_back (e);

                        EXPECT_EQ (mine.findByFileName (prefix + "_" + std::to_string (n), 1), e);
                        EXPECT_EQ (mine.getById (e->id), mine.effects.front()); // ids are all 0 here
                        // Copies a growing list while other threads use the pool. Assignment
                        // replaces the entries, so the copy ends with 40 and not with a sum over
                        // all steps.
                        copy = mine;
                    }
                    EXPECT_EQ (mine.copyEffects().size(), (size_t)names);
                    EXPECT_EQ (copy.effects.size(), (size_t)names);
                }
            });
    }

    go = true;
    for (auto& w : workers)
        w.join();

    // A larger count would mean that two threads both missed a name in the pool and both created
    // it.
    EXPECT_EQ (createdCount.load(), names);

    std::set<QmfEffect*> distinct;
    for (const auto& v : seen)
        distinct.insert (v.begin(), v.end());
    EXPECT_EQ (distinct.size(), (size_t)names);

    for (int n = 0; n < names; ++n)
    {
        // This list has no entries of its own at first, so the hits come from the pool and must be
        // the pointers the workers saw.
        auto* e = keeper.findByFileName (prefix + "_" + std::to_string (n) + ".QM2", 1);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (distinct.count (e), 1u);
    }
}
//==============================================================================
/** Answers the generation mask the test gives, and puts the previous source back. */
struct ScopedGenerationMask
{
    // The source holds the mask by value, so it depends on nothing but itself for as long as it is
    // installed.
    explicit ScopedGenerationMask (uint32_t mask) : previous (setQmfGenerationMaskSource ([mask] { return mask; })) {}
    ~ScopedGenerationMask() { setQmfGenerationMaskSource (std::move (previous)); }
    QmfGenerationMaskSource previous;
};

// Generation masks on both sides of index 2.
constexpr uint32_t generationIndex0 = 0x1;
// The highest set bit gives the index in the name: 0x3 has bits 0 and 1, 0x4 only bit 2, and 0x3C
// bits 2 to 5.
constexpr uint32_t generationIndex1 = 0x3;
constexpr uint32_t generationIndex2 = 0x4;
constexpr uint32_t generationIndex5 = 0x3C;

/** 30 x 24: the left third green only (green 255: transparent), the middle third magenta
    (green 0: opaque white), the right third mid grey. Red and blue never match green, so
    the picture shows which component is read. */
std::vector<uint8_t> maskBmp()
{
    return sonorix::test::makeBmp (30, 24, 24, false,
                                   [] (int x, int) -> uint32_t
                                   {
                                       if (x < 10)
                                           return 0x00FF00;
                                       if (x < 20)
                                           return 0xFF00FF;
                                       // Green is 0x80, so the alpha value becomes 255 - 128 =
                                       // 127. Reading red or blue by mistake would give 255 - 32 =
                                       // 223.
                                       return 0x208020;
                                   });
}

void setPicture (QmfEffect& e, const std::vector<uint8_t>& bmp)
{
    // Bytes and size are separate fields. They agree here, and the tests of broken pictures then
    // change one without the other.
    e.pictureData = std::make_shared<const std::vector<uint8_t>> (bmp);
    e.pictureSize = bmp.size();
}

juce::File writeSvg (const std::string& name, const std::string& text)
{
    // Gives an absolute path, which svgPath needs: a relative one yields no picture. Existing
    // content is replaced, so files from an earlier run don't matter.
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String (name));
    EXPECT_TRUE (file.replaceWithText (juce::String (text)));
    return file;
}

// At 40 x 20 it differs in size from the 80 x 64 mask, so the width alone tells which source a
// picture came from.
const char* const redSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" "
                           "viewBox=\"0 0 40 20\"><rect x=\"0\" y=\"0\" width=\"40\" height=\"20\" "
                           "fill=\"#FF0000\"/></svg>";

/** Calls getImage on the message thread, where the program calls it. */
std::shared_ptr<juce::Image> imageOf (QmfEffect& e)
{
    std::shared_ptr<juce::Image> result;
    EXPECT_TRUE (runOnMessageThread ([&] { result = e.getImage(); }));
    return result;
}

using QmfEffectPicture = QmfEffectFixture;

// The bitmap is used below generation index 2 even if an SVG path is set, and from index 2 on if
// there is no SVG. Each side grows by 8/3: 30 becomes 80 and 24 becomes 64.
TEST_F (QmfEffectPicture, TheBmpBecomesAGreyAlphaMaskEightThirdsLarger)
{
    const auto svg = writeSvg ("picture-red.svg", redSvg);

    struct Case
    {
        const char* name;
        uint32_t generationMask;
        bool withSvg;
    };

    const Case cases[] = {
        {"noSupportRecord", 0, true},
        {"generation0", generationIndex0, true},
        {"generation1", generationIndex1, true},
        {"generation2WithoutSvg", generationIndex2, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedGenerationMask generation (c.generationMask);
        QmfEffect e;
        setPicture (e, maskBmp());
        if (c.withSvg)
            e.svgPath = svg.getFullPathName().toStdString();

        const auto image = imageOf (e);
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->getWidth(), 80);
        EXPECT_EQ (image->getHeight(), 64);
        EXPECT_EQ (e.image, image);

        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 80; ++x)
            {
                // Checks every pixel, including those blended at the borders, so the scaling must
                // not bring any colour back.
                const auto p = image->getPixelAt (x, y);
                ASSERT_EQ (p.getRed(), p.getGreen()) << x << ", " << y;
                ASSERT_EQ (p.getRed(), p.getBlue()) << x << ", " << y;
            }
        }

        // Well inside each third (the rescaling blends only near the borders).
        const auto transparent = image->getPixelAt (12, 30);
        EXPECT_EQ (transparent.getAlpha(), 0);
        EXPECT_EQ (transparent.getRed(), 0);

        // The thirds now meet near x = 26.7 and x = 53.3. The samples at 12, 40 and 68 go back to
        // source columns 4.5, 15 and 25.5, far from both borders.
        const auto opaque = image->getPixelAt (40, 30);
        EXPECT_EQ (opaque.getAlpha(), 255);
        EXPECT_EQ (opaque.getRed(), 255);

        const auto grey = image->getPixelAt (68, 30);
        EXPECT_EQ (grey.getAlpha(), 255 - 0x80);
        // The tolerance allows for rounding, as JUCE keeps ARGB pixels multiplied by alpha: grey
        // 127 at alpha 127 is held as about 63, which can read back as 126.
        EXPECT_NEAR (grey.getRed(), 255 - 0x80, 1);
    }
}

// The bitmap is set as well, so a red picture of 40 x 20 proves that the SVG takes precedence and
// keeps its own size.
TEST_F (QmfEffectPicture, FromGenerationTwoTheSvgPictureIsShown)
{
    const auto svg = writeSvg ("picture-red-2.svg", redSvg);

    for (const uint32_t mask : {generationIndex2, generationIndex5})
    {
        SCOPED_TRACE (mask);
        ScopedGenerationMask generation (mask);
        QmfEffect e;
        setPicture (e, maskBmp());
        e.svgPath = svg.getFullPathName().toStdString();

        const auto image = imageOf (e);
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->getWidth(), 40);
        EXPECT_EQ (image->getHeight(), 20);
        EXPECT_EQ (image->getPixelAt (20, 10), juce::Colour (0xFFFF0000));
    }
}

// A failed attempt must leave the image empty, so that a later call tries again once the file or
// the bytes are usable.
TEST_F (QmfEffectPicture, NothingIsStoredUntilAPictureCanBeMade)
{
    ScopedGenerationMask generation (generationIndex2);
    const auto svgFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("late.svg");
    // A file left by an earlier run would make the first case find a picture where none is
    // expected.
    svgFile.deleteFile();

    struct Case
    {
        const char* name;
        // Prepares a descriptor from which no picture can be made; repair then removes just that
        // obstacle on the same descriptor.
        std::function<void (QmfEffect&)> brokenPicture;
        std::function<void (QmfEffect&)> repair;
    };

    const Case cases[] = {
        {"svgFileMissing", [&] (QmfEffect& e) { e.svgPath = svgFile.getFullPathName().toStdString(); },
         [&] (QmfEffect&) { writeSvg ("late.svg", redSvg); }},
        {"svgFileNotAPicture",
         [&] (QmfEffect& e)
         { e.svgPath = writeSvg ("garbage.svg", "<svg but not quite").getFullPathName().toStdString(); },
         [&] (QmfEffect&) { writeSvg ("garbage.svg", redSvg); }},
        {"svgOfNoSize",
         [&] (QmfEffect& e) {
             e.svgPath =
                 writeSvg ("empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>").getFullPathName().toStdString();
         },
         [&] (QmfEffect&) { writeSvg ("empty.svg", redSvg); }},
        {"svgPathRelative", [] (QmfEffect& e) { e.svgPath = "SVG/relative.svg"; },
         [&] (QmfEffect& e) { e.svgPath = writeSvg ("relative.svg", redSvg).getFullPathName().toStdString(); }},
        {"bmpNotDecodable",
         [] (QmfEffect& e)
         {
             auto bmp = maskBmp();
             // Breaks the "BM" signature that every BMP file starts with, while all sizes stay
             // right.
             bmp[0] = 'X';
             setPicture (e, bmp);
         },
         [] (QmfEffect& e) { setPicture (e, maskBmp()); }},
        {"bmpSizeCutsThePixels",
         [] (QmfEffect& e)
         {
             setPicture (e, maskBmp());
             // All bytes are there, but the stated size ends one short of the last pixel. The
             // stated size has to be respected.
             e.pictureSize -= 1;
         },
         [] (QmfEffect& e) { e.pictureSize += 1; }},
        {"bmpSizeLargerThanTheBytes",
         [] (QmfEffect& e)
         {
             auto bmp = maskBmp();
             // The reverse case: one byte is really gone while the stated size claims more than
             // there is. The smaller of the two limits must count.
             bmp.resize (bmp.size() - 1);
             setPicture (e, bmp);
             e.pictureSize += 1000; // must not be read past the bytes there are
         },
         [] (QmfEffect& e) { setPicture (e, maskBmp()); }},
        {"noPictureAtAll", [] (QmfEffect&) {}, [] (QmfEffect& e) { setPicture (e, maskBmp()); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QmfEffect e;
        c.brokenPicture (e);
        EXPECT_EQ (imageOf (e), nullptr);
        EXPECT_EQ (e.image, nullptr);
        // Asking a second time shows that a failure gives the same answer again and leaves nothing
        // half made behind.
        EXPECT_EQ (imageOf (e), nullptr);

        c.repair (e);
        const auto image = imageOf (e);
        ASSERT_NE (image, nullptr);
        EXPECT_TRUE (image->isValid());
    }
}

// The mask decides only when the picture is first made. After that the stored image is returned,
// even if a new mask would choose the SVG.
TEST_F (QmfEffectPicture, OnceMadeThePictureStaysWhateverPedalConnects)
{
    const auto svg = writeSvg ("picture-red-3.svg", redSvg);
    QmfEffect e;
    setPicture (e, maskBmp());
    e.svgPath = svg.getFullPathName().toStdString();

    // Kept across both scopes, so the comparison below is between two living objects and equality
    // means the very same image, not an equal one.
    std::shared_ptr<juce::Image> first;
    {
        ScopedGenerationMask generation (generationIndex1);
        first = imageOf (e);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getWidth(), 80);
    }
    {
        ScopedGenerationMask generation (generationIndex2);
        EXPECT_EQ (imageOf (e), first);
    }
}
} // namespace
