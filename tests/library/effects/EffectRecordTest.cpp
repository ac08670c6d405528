// Snapshots of descriptor lists: only descriptors whose fetch has ended are read, in list
// order, with the trimmed name and the compatibility against the pedal's support record.
#include "library/effects/EffectRecord.h"

#include "device/QmfEffectList.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
/** A module file name no other test of the process uses (the descriptor pool is shared). */
std::string uniqueName (const std::string& base)
{
    static std::atomic<int> counter{0};
    return "EffectRecordTest_" + base + "_" + std::to_string (counter++) + ".QM2";
}

SupportInfo pedalSupport()
{
    SupportInfo s;
    s.generationMask = 0x4;
    s.targetMask = 0x1;
    s.versions[0] = 5;
    s.revision = 2;
    return s;
}

void requireRunnable (QmfEffect& e, uint8_t minVersion)
{
    e.generationMask = 0x4;
    e.targetMask = 0x1;
    e.minVersions[0] = minVersion;
    e.minRevision = 1;
}
} // namespace

TEST (EffectRecord, SnapshotReadsOnlyFetchedDescriptorsInListOrder)
{
    QmfEffectList list;
    auto* fetched = list.findOrCreate (uniqueName ("Chorus"), 1);
    auto* running = list.findOrCreate (uniqueName ("Delay"), 1);
    auto* failed = list.findOrCreate (uniqueName ("Wah"), 1);
    auto* notStarted = list.findOrCreate (uniqueName ("Amp"), 1);

    fetched->id = 0x04000003;
    fetched->name = "  Chorus ";
    fetched->typeName = "MOD";
    fetched->description = "Wide";
    fetched->versionText = "1.20";
    fetched->processorLoad = 12.5f;
    fetched->useCount = 4;
    fetched->status = QmfEffect::statusDeleted;
    fetched->favorite = true;
    fetched->colour = {1, 2, 3};
    fetched->parameters = {{"Depth", "How deep", true, false}};
    requireRunnable (*fetched, 3);
    fetched->fetchState = QmfEffect::fetchSucceeded;

    running->fetchState = QmfEffect::fetchRunning;
    failed->id = 0x01000001; // a failed fetch has ended: what it left is read
    failed->fetchState = QmfEffect::fetchFailed;
    notStarted->id = 0x02000001;

    const auto pedal = pedalSupport();
    const auto records = EffectRecord::snapshotOf (list, &pedal);
    ASSERT_EQ (records.size(), 2u);

    const auto& r = records[0];
    EXPECT_EQ (r.id, 0x04000003u);
    EXPECT_EQ (r.category(), 4u);
    EXPECT_EQ (r.displayName, "  Chorus ");
    EXPECT_EQ (r.name, "Chorus");
    EXPECT_EQ (r.categoryName, "MOD");
    EXPECT_EQ (r.description, "Wide");
    EXPECT_EQ (r.versionText, "1.20");
    EXPECT_FLOAT_EQ (r.power, 12.5f);
    EXPECT_EQ (r.useCount, 4u);
    EXPECT_EQ (r.installState, QmfEffect::statusDeleted);
    EXPECT_TRUE (r.favourite);
    EXPECT_EQ (r.colour.green, 2);
    EXPECT_TRUE (r.compatible);
    ASSERT_EQ (r.parameters.size(), 1u);
    EXPECT_EQ (r.parameters[0].explanation, "How deep");

    EXPECT_EQ (records[1].id, 0x01000001u);
    EXPECT_FALSE (records[1].compatible); // requires nothing the pedal offers

    // The records are copies: later changes of the descriptor do not reach them.
    fetched->status = QmfEffect::statusOnDevice;
    EXPECT_EQ (r.installState, QmfEffect::statusDeleted);
}

TEST (EffectRecord, CompatibilityAgainstThePedal)
{
    QmfEffect runnable, tooNew;
    requireRunnable (runnable, 5);
    requireRunnable (tooNew, 6);
    const auto pedal = pedalSupport();

    EXPECT_TRUE (EffectRecord::of (runnable, &pedal).compatible);
    EXPECT_FALSE (EffectRecord::of (tooNew, &pedal).compatible);
    EXPECT_TRUE (EffectRecord::of (tooNew, nullptr).compatible); // no pedal record to test against
}

TEST (EffectRecord, FindByIdGivesTheFirst)
{
    std::vector<EffectRecord> records (3);
    records[0].id = 7;
    records[1].id = 9;
    records[1].name = "first";
    records[2].id = 9;
    records[2].name = "second";

    EXPECT_EQ (EffectRecord::findById (records, 9)->name, "first");
    EXPECT_FALSE (EffectRecord::findById (records, 8).has_value());
    EXPECT_FALSE (EffectRecord::findById ({}, 7).has_value());
}
