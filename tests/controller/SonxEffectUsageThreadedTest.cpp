// The recount of effect use over the pedal's patches, through the device description that
// the server connection holds for the connected model.
#include "tests/controller/ControllerTestSupport.h"

#include "support/RecordingDelegate.h"

#include "online/ServerConnection.h"

#include <gtest/gtest.h>

using namespace sonorix::test;

namespace
{
// The first three match the hexadecimal type strings in the catalogue below, which is what lets a
// patch's effect id find its catalogue entry. The last appears under no model there.
constexpr uint32_t comp = 0x01000010, drive = 0x03000010, chorus = 0x06000010, unknown = 0x0F0000FF;
constexpr uint32_t otherModel = 0x6E000F00, unlistedModel = 0x6E000E00; // neither is the interface pedal's word

/** The server's catalogue for the tests, processed once per process: the embedded pedal's
    model with three effects, and one more model that an interface pedal can emulate. */
ServerModelRecord* describedModel (uint32_t modelId)
{
    // The initialiser of a function-local static runs once, on the first call, so the tests in one
    // process share these records. A status, use count or mask set on an effect stays set for
    // later tests, so each test sets the values it depends on before it recounts.
    static const bool processed = []
    {
        auto& server = ServerConnection::getInstance();
        server.processServerInfo (R"({"models": [
            {"modelId": "6E001300", "modelName": "Vireo", "effects": [
                {"fileName": "COMP.QM2", "version": "1.10", "type": "01000010"},
                {"fileName": "DRIVE.QM2", "version": "1.20", "type": "03000010"},
                {"fileName": "CHORUS.QM2", "version": "1.10", "type": "06000010"}]},
            {"modelId": "6E000F00", "modelName": "Other", "effects": [
                {"fileName": "DRIVE.QM2", "version": "1.20", "type": "03000010"}]}]})",
                                  false);

        // Nothing fetches the module files here: the ids are the ones the catalogue announces.
        for (auto id : {0x6E001300u, otherModel})
            if (auto* record = server.findModel (id))
                for (auto* effect : record->effects.copyEffects())
                    effect->id = effect->expectedId;

        return true;
    }();
    (void)processed;
    // Null for a model the catalogue does not list, so callers check the result before using it.
    return ServerConnection::getInstance().findModel (modelId);
}

// Builds a patch with one unit per id, where 0 stands for an empty unit and still counts: {comp,
// 0, comp, drive} gives a unitCount of 4. The size is read from the patch because ids has already
// been moved from.
DevicePatch patchWith (std::vector<uint32_t> ids)
{
    DevicePatch p;
    p.effectIds = std::move (ids);
    p.unitCount = (uint32_t)p.effectIds.size();
    return p;
}

// Returns the first match, or null. It relies on describedModel having copied expectedId into id.
QmfEffect* effectWithId (ServerModelRecord& record, uint32_t id)
{
    for (auto* e : record.effects.copyEffects())
        if (e->id == id)
            return e;
    return nullptr;
}

TEST (SonxEffectUsageThreaded, CountsEffectUnitsAndFlagsEffectsThePedalLacks)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    auto* model = describedModel (0x6E001300);
    ASSERT_NE (model, nullptr);
    // The controller must use the very record changed below, or the statuses and masks set here
    // would not reach the recount.
    ASSERT_EQ (sonx.getDeviceDescription(), model);

    auto* compEffect = effectWithId (*model, comp);
    auto* driveEffect = effectWithId (*model, drive);
    auto* chorusEffect = effectWithId (*model, chorus);
    ASSERT_TRUE (compEffect && driveEffect && chorusEffect);

    // The lookups are made for what they leave behind: one list entry for each file name and
    // version, as the size check confirms.
    for (auto* e : {compEffect, driveEffect, chorusEffect})
        sonx.effectList.findByFileName (e->fileName, e->version);
    ASSERT_EQ (sonx.effectList.effects.size(), 3u);

    // Drive is the one effect used in the patches whose status is not on-device, so it is the one
    // that should be flagged.
    compEffect->status = QmfEffect::statusOnDevice;
    driveEffect->status = QmfEffect::statusDeleted;
    chorusEffect->status = QmfEffect::statusOnDevice;

    // Comp in units 0 and 2 of one patch; an empty unit; an effect the description lacks.
    sonx.patches = {patchWith ({comp, 0, comp, drive}), patchWith ({drive, unknown}), patchWith ({})};
    // A leftover flag on a patch without units shows that the recount empties old lists as well as
    // filling new ones.
    sonx.patches[2].flaggedEffectIds = {42};

    RecordingDelegate listener;
    Registration registration (sonx, listener);
    sonx.countFxUsage (false);

    // Units are counted, not patches: comp scores 2 from a single patch, drive 2 from one unit in
    // each of two patches.
    EXPECT_EQ (compEffect->useCount, 2u);
    EXPECT_EQ (driveEffect->useCount, 2u);
    EXPECT_EQ (chorusEffect->useCount, 0u);
    EXPECT_EQ (sonx.patches[0].flaggedEffectIds, (std::vector<uint32_t>{drive}));
    // The unknown id shares this patch but is not flagged, since flagging needs an entry in the
    // description.
    EXPECT_EQ (sonx.patches[1].flaggedEffectIds, (std::vector<uint32_t>{drive}));
    EXPECT_TRUE (sonx.patches[2].flaggedEffectIds.empty());
    EXPECT_EQ (driveEffect->status, QmfEffect::statusDeleted) << "no compatibility test was asked for";
    EXPECT_TRUE (listener.waitFor ("effectListChanged", 1));

    // With the test: the pedal offers generations 1 and 2, targets 0 and 1 at version 2.
    SupportInfo offered;
    // Masks hold one bit per number: 0x6 is bits 1 and 2, 0x3 is bits 0 and 1. Comp passes with
    // 0x2 & 0x6 = 0x2, a shared target 0 and version 2 against a minimum of 2. Drive shares the
    // generation but needs 5 where 2 is offered. Chorus fails at once, as 0x1 & 0x6 = 0.
    offered.generationMask = 0x6;
    offered.targetMask = 0x3;
    offered.versions[0] = offered.versions[1] = 2;
    offered.revision = 2;
    sonx.settings.qmfSupport = offered;

    compEffect->generationMask = 0x2; // fits
    compEffect->targetMask = 0x1;
    compEffect->minVersions[0] = 2;
    driveEffect->generationMask = 0x2; // needs newer versions of both targets
    driveEffect->targetMask = 0x3;
    driveEffect->minVersions[0] = driveEffect->minVersions[1] = 5;
    chorusEffect->generationMask = 0x1; // another generation
    chorusEffect->targetMask = 0x1;

    sonx.countFxUsage (true);
    EXPECT_EQ (compEffect->status, QmfEffect::statusOnDevice);
    EXPECT_EQ (driveEffect->status, QmfEffect::statusIncompatible);
    EXPECT_EQ (chorusEffect->status, QmfEffect::statusIncompatible);
    // Chorus is now incompatible too, but no patch uses it, so no list gains its id.
    EXPECT_TRUE (sonx.patches[2].flaggedEffectIds.empty());
    EXPECT_EQ (sonx.patches[0].flaggedEffectIds, (std::vector<uint32_t>{drive}));
    // The listener's count runs on from the first recount, hence 2.
    EXPECT_TRUE (listener.waitFor ("effectListChanged", 2));

    sonx.patches.clear();
}

TEST (SonxEffectUsageThreaded, MarksThePatchesThePedalCannotHold)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    const auto saved = sonx.settings.patchSupport;

    // The pedal takes generations 1 and 2, targets 0 and 1, and at most 11 units.
    SupportInfo offered;
    offered.generationMask = 0x6;
    offered.targetMask = 0x3;
    // For patches, revision acts as the unit limit.
    offered.revision = 11;
    sonx.settings.patchSupport = offered;

    struct Case
    {
        const char* what;
        uint32_t generations;
        uint64_t capabilities;
        uint8_t units;
        bool supported;
    };

    // Each failing row breaks one rule only, so a wrong result points to that rule: 12 > 11, then
    // 0x1 & 0x6 = 0, then 0x4 & 0x3 = 0. The second row sits on the limit, with 11 units allowed
    // out of 11.
    const Case cases[] = {
        {"fits", 0x2, 0x1, 3, true},
        {"as many units as the pedal holds", 0x4, 0x2, 11, true},
        {"one unit more than the pedal holds", 0x2, 0x1, 12, false},
        {"no shared generation", 0x1, 0x1, 3, false},
        {"no shared capability", 0x2, 0x4, 3, false},
    };

    sonx.patches.clear();

    for (const auto& c : cases)
    {
        auto p = patchWith ({comp});
        p.generationMask = c.generations;
        p.capabilityMask = c.capabilities;
        // The limit is tested against this byte, not against unitCount, which patchWith has set to
        // 1 in every case.
        p.unitCountByte = c.units;
        p.unsupported = c.supported ? 1 : 0; // the opposite, so that the recount must set it
        sonx.patches.push_back (p);
    }

    RecordingDelegate listener;
    Registration registration (sonx, listener);
    // Patches are marked even when no effect compatibility test is requested.
    sonx.countFxUsage (false);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        // The direct query and the stored mark must agree; the mark has the opposite sense.
        EXPECT_EQ (sonx.isPatchSupported (sonx.patches[i]), cases[i].supported);
        EXPECT_EQ (sonx.patches[i].unsupported, cases[i].supported ? 0 : 1);
    }

    EXPECT_TRUE (listener.waitFor ("effectListChanged", 1));
    sonx.settings.patchSupport = saved;
    sonx.patches.clear();
}

TEST (SonxEffectUsageThreaded, WithoutADeviceDescriptionNothingCountsAndNothingIsMarked)
{
    // The server lists no record for this pedal (nor for a model it emulates).
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    auto* model = describedModel (otherModel);
    ASSERT_NE (model, nullptr);
    auto* driveEffect = effectWithId (*model, drive);
    ASSERT_NE (driveEffect, nullptr);

    // The description follows the emulated model here, and this one is missing from the catalogue,
    // so the lookup yields null although the server does hold other records.
    sonx.emulatedModel = unlistedModel;
    ASSERT_EQ (sonx.getDeviceDescription(), nullptr);

    sonx.effectList.findByFileName (driveEffect->fileName, driveEffect->version);
    sonx.patches = {patchWith ({drive, drive})};
    // The old flag and the count of 7 make the reset visible. With a description, the two drive
    // units would have counted as 2.
    sonx.patches[0].flaggedEffectIds = {drive};
    driveEffect->useCount = 7;
    driveEffect->status = QmfEffect::statusNew;
    sonx.settings.qmfSupport = SupportInfo(); // would make every effect incompatible

    RecordingDelegate listener;
    Registration registration (sonx, listener);
    sonx.countFxUsage (true);

    EXPECT_EQ (driveEffect->useCount, 0u);
    EXPECT_TRUE (sonx.patches[0].flaggedEffectIds.empty());
    // The compatibility test was requested, yet the status survives, because without a description
    // no effect is judged.
    EXPECT_EQ (driveEffect->status, QmfEffect::statusNew);
    // Listeners are told even when nothing could be counted, since old counts and flags may have
    // been cleared.
    EXPECT_TRUE (listener.waitFor ("effectListChanged", 1));

    sonx.emulatedModel = 0xFF;
    sonx.patches.clear();
}
} // namespace
