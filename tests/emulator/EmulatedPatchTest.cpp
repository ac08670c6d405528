// The emulated pedal's patch memory and the fixture description it is built from.

#include "emulator/EmulatedPatch.h"
#include "emulator/PedalFixture.h"

#include "device/DevicePatch.h"
#include "device/MidiPortNames.h"
#include "device/PatchCodec.h"

#include "tests/support/PatchBlockBuilder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Returned by value, so a test may alter its profile without touching the shared default fixture.
PedalProfile embedded()
{
    return PedalFixture::getDefault().profile (PedalProfile::Kind::embedded);
}

PedalProfile interfaceKind()
{
    return PedalFixture::getDefault().profile (PedalProfile::Kind::interface);
}

/** A patch of the embedded profile with these ids in its first slots and a looper mask. */
EmulatedPatch patchWith (const std::vector<uint32_t>& ids, uint32_t looperMask = 0)
{
    // The block takes both masks from the profile because check() refuses a patch with a foreign
    // generation or capability, and the edit tests expect check() to pass afterwards.
    auto profile = embedded();
    sonorix::test::PatchBlockBuilder b;
    b.generationMask = profile.patchGenerationMask;
    b.capabilityMask = profile.patchCapabilityMask;
    b.name = "Edit me";
    b.effectIds = ids;
    // Pads the list to the pedal's full slot count, so four given ids still make a patch of 11
    // units, the last seven of them empty.
    b.effectIds.resize ((size_t)profile.effectSlots, 0);
    b.englishComment = std::string ("c");
    std::vector<sonorix::test::PatchBlockBuilder::Record> records;

    for (size_t s = 0; s < b.effectIds.size(); ++s)
    {
        sonorix::test::PatchBlockBuilder::Record r;
        // Slots with a non-zero id are on, and that includes the continuation id 1 behind a
        // double-width effect.
        r.on = b.effectIds[s] != 0;
        r.effectId = b.effectIds[s];
        // Marks each record with the slot it started in: slot 3 gets 13. After an edit the mark
        // shows whether the record travelled with its id.
        r.params[0] = (uint32_t)(10 + s);
        records.push_back (r);
    }

    b.records = records;
    // Bit s of the mask stands for slot s, so 0b1000 says that slot 3 holds a looper. The caller
    // must keep the mask in step with the ids.
    b.values[DevicePatch::looperSlots] = looperMask;
    return EmulatedPatch (b.build());
}

// Reads as many ids as the patch has units now, so the list gets shorter after a removal. Callers
// that compare only the first slots resize it.
std::vector<uint32_t> idsOf (const EmulatedPatch& p)
{
    std::vector<uint32_t> ids;

    for (int s = 0; s < (int)p.unitCount(); ++s)
        ids.push_back (p.effectId (s));

    return ids;
}
} // namespace

//==============================================================================
TEST (PedalFixture, DefaultDescriptionHoldsBothKindsAsTheProgramFindsThem)
{
    auto& fixture = PedalFixture::getDefault();

    struct Expected
    {
        PedalProfile::Kind kind;
        uint32_t deviceWord;
        int slots;
    };

    // The kinds differ in slot count, 11 against 9, and in the unit number that addresses the
    // global parameters, 100 against 10.
    for (auto& e : {Expected{PedalProfile::Kind::embedded, 0x6E001300, 11},
                    Expected{PedalProfile::Kind::interface, 0x6E001000, 9}})
    {
        auto p = fixture.profile (e.kind);
        EXPECT_EQ (p.deviceWord, e.deviceWord);
        EXPECT_EQ (p.effectSlots, e.slots);
        EXPECT_EQ (p.globalUnit(), e.kind == PedalProfile::Kind::embedded ? 100 : 10);

        // The MIDI manager finds the pedal by a row of the built-in name table.
        bool inputFound = false, outputFound = false;

        for (auto& row : midiPortNames)
        {
            // A row counts as a match when it occurs anywhere inside the port name. Both
            // directions must match some row, though not necessarily the same one.
            inputFound = inputFound || p.inputPortName.contains (row);
            outputFound = outputFound || p.outputPortName.contains (row);
        }

        EXPECT_TRUE (inputFound && outputFound) << p.inputPortName;

        // The handshake looks the device word up in the server's model list.
        ASSERT_NE (fixture.findModel (p.deviceWord), nullptr);
        // Safe to dereference because the ASSERT before it has ended the test if the model is not
        // listed.
        EXPECT_EQ (fixture.findModel (p.deviceWord)->modelName, p.modelName);
        EXPECT_FALSE (p.effects.empty());

        // insert() reports false in its second member for a value already present, so the two sets
        // find duplicate ids and duplicate file names in one pass.
        std::set<uint32_t> ids;
        std::set<std::string> files;

        for (auto& effect : p.effects)
        {
            EXPECT_TRUE (ids.insert (effect.id).second) << "duplicate id " << effect.id;
            EXPECT_TRUE (files.insert (effect.fileName).second) << effect.fileName;
            // The same limit of 13 characters that the parser enforces; the malformed cases below
            // include a name of 14.
            EXPECT_LE (effect.fileName.size(), 13u);
            EXPECT_LE (effect.version.size(), 4u);
        }
    }

    // Both variants of the parameter commands are exercised by the two kinds.
    EXPECT_NE (fixture.profile (PedalProfile::Kind::embedded).capabilityIndex(),
               fixture.profile (PedalProfile::Kind::interface).capabilityIndex());

    // Only the interface kind emulates another model. The model it starts with and each one it can
    // switch to must be found in the model list.
    auto iface = fixture.profile (PedalProfile::Kind::interface);
    ASSERT_NE (fixture.findModel (iface.emulatedModel), nullptr) << "the emulated model is listed";

    for (auto m : iface.emulatableModels)
        EXPECT_NE (fixture.findModel (m), nullptr) << std::hex << m;
}

TEST (PedalFixture, MalformedDescriptionsAreRefusedWithTheirReason)
{
    auto text = PedalFixture::findDefaultFile().loadFileAsString();
    ASSERT_TRUE (text.isNotEmpty());
    // The unchanged text has to parse first. Otherwise a refusal further down would not prove that
    // the edit caused it.
    EXPECT_NO_THROW (PedalFixture::parse (text));

    struct Case
    {
        const char* what;
        // The first occurrence of "from" is replaced by "to", which gives a description with one
        // defect.
        juce::String from, to;
        const char* reason;
    };

    // Each row breaks one rule. The device word 6E009300 holds the byte 93, which is above 7F and
    // so does not fit a MIDI data byte; COMPRESSOR.QM2 has 14 characters, one more than allowed.
    // The last column is a part of the message that must name the cause.
    const std::vector<Case> cases{
        {"not JSON", "{", "{{", "not JSON"},
        {"hex id", "\"id\": \"01000010\"", "\"id\": \"01G00010\"", "hexadecimal"},
        {"device word byte", "\"deviceWord\": \"6E001300\"", "\"deviceWord\": \"6E009300\"", "cannot send"},
        {"long file name", "\"fileName\": \"COMP.QM2\"", "\"fileName\": \"COMPRESSOR.QM2\"", "longer than 13"},
        {"param count", "\"paramCount\": 4", "\"paramCount\": 5", "paramCount"},
        {"slots", "\"effectSlots\": 11", "\"effectSlots\": 0", "out of range"},
        {"missing layout", "\"patchLayout\"", "\"patchLayoutX\"", "patchLayout"},
    };

    for (auto& c : cases)
    {
        // If the fixture text no longer held the searched words, the replacement would change
        // nothing and the case would test the valid description.
        ASSERT_TRUE (text.contains (c.from)) << c.what;
        auto broken = text.replaceFirstOccurrenceOf (c.from, c.to);

        try
        {
            PedalFixture::parse (broken);
            // Reached only when parse() returns without throwing, which means the defect went
            // unnoticed.
            ADD_FAILURE() << c.what << " was accepted";
        }
        catch (const std::runtime_error& e)
        {
            // Looks for a fragment instead of the whole message, so the wording around it may
            // change. An exception of another type is not caught here and fails the test through
            // the framework.
            EXPECT_NE (std::string (e.what()).find (c.reason), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

//==============================================================================
TEST (EmulatedPatch, FactoryPatchesDecodeAndFitThePedal)
{
    // Every patch number of both kinds is built, checked by the emulator's own rules and then
    // decoded by the program's parser, so the two views of the format must agree.
    for (auto profile : {embedded(), interfaceKind()})
    {
        for (uint32_t n = 0; n < profile.patchLayout.patchCount; ++n)
        {
            auto patch = EmulatedPatch::makeFactory (profile, n);
            EXPECT_EQ (patch.check (profile), "") << n;
            // A block may be shorter than the layout's block size but must not exceed it, since
            // that is the size used for transfers.
            EXPECT_LE (patch.getBlock().getSize(), profile.patchLayout.blockSize) << n;

            DevicePatch decoded;
            ASSERT_TRUE (parsePatchBlock (patch.getBlock(), decoded)) << n;
            // Every tenth patch is an empty one: numbers 9, 19, 29 and so on carry the name
            // "Empty", the others their own number.
            EXPECT_EQ (decoded.name, n % 10 == 9 ? "Empty" : "Patch " + std::to_string (n));
            EXPECT_EQ (decoded.generationMask, profile.patchGenerationMask);
            ASSERT_EQ (decoded.effectIds.size(), (size_t)profile.effectSlots);

            for (int s = 0; s < profile.effectSlots; ++s)
            {
                auto id = decoded.effectIds[(size_t)s];

                if (id == 1)
                {
                    // Id 1 marks the second half of a double-width effect, so it cannot stand in
                    // slot 0. The check also keeps the index s - 1 below from wrapping.
                    ASSERT_GT (s, 0);
                    auto* wide = profile.findEffect (decoded.effectIds[(size_t)s - 1]);
                    ASSERT_NE (wide, nullptr);
                    EXPECT_TRUE (wide->doubleWidth) << "a continuation follows a double-width effect";
                }
                else if (id != 0)
                {
                    auto* e = profile.findEffect (id);
                    ASSERT_NE (e, nullptr) << "only installed effects";
                    // Bit s has to agree with the category in both directions: a looper without
                    // its bit fails, and so does a bit on an effect that is no looper.
                    EXPECT_EQ (((decoded.values[DevicePatch::looperSlots] >> s) & 1) != 0, e->category() == 0x1F);
                    EXPECT_EQ (((decoded.values[DevicePatch::rhythmSlots] >> s) & 1) != 0, e->category() == 0x1E);
                }
            }

            EXPECT_EQ (decoded.values[DevicePatch::windowFirstSlot], 0u);
            EXPECT_EQ (EmulatedPatch::makeFactory (profile, n), patch) << "deterministic";
        }
    }
}

TEST (EmulatedPatch, CheckRefusesBlocksThePedalCannotStore)
{
    auto profile = embedded();
    // All the broken blocks start from this valid one, so the refusal can come only from the one
    // change made to it.
    auto good = EmulatedPatch::makeFactory (profile, 1).getBlock();

    // Works on a fresh copy at each call, so the changes of different cases never add up.
    auto withU32 = [&] (size_t offset, uint32_t value)
    {
        auto b = good;
        writeUInt32 (value, static_cast<uint8_t*> (b.getData()) + offset);
        return b;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        const char* reason;
    };

    auto truncated = good;
    // 30 bytes end before offset 0x24, where the chunk search of a later test begins, so the
    // header itself is incomplete.
    truncated.setSize (30);
    // The length field claims one byte more than the block holds.
    auto overlong = withU32 (PatchBlockLayout::lengthOffset, (uint32_t)good.getSize() + 1);
    auto noEdtb = good;
    auto edtbAt = std::string (static_cast<const char*> (good.getData()), good.getSize()).find ("EDTB");
    // Without this check a missing tag would send the memcpy below to a wild offset.
    ASSERT_NE (edtbAt, std::string::npos);
    // Overwrites the four tag letters in place; size and length field stay right, and only the
    // chunk can no longer be found.
    std::memcpy (static_cast<uint8_t*> (noEdtb.getData()) + edtbAt, "XDTB", 4);

    // Twelve units are one more than the 11 slots of the embedded kind. The two mask rows use
    // values that differ from the profile's.
    const std::vector<Case> cases{
        {"truncated header", truncated, "PTCF"},
        {"length beyond data", overlong, "exceeds"},
        {"too many units", withU32 (PatchBlockLayout::unitCountOffset, 12), "unit count"},
        {"no EDTB", noEdtb, "EDTB"},
        {"foreign generation", withU32 (PatchBlockLayout::generationMaskOffset, 0x10), "generation"},
        {"foreign capability", withU32 (PatchBlockLayout::capabilityMaskOffset, 0x4), "capability"},
    };

    for (auto& c : cases)
    {
        auto reason = EmulatedPatch (c.block).check (profile);
        EXPECT_NE (reason.find (c.reason), std::string::npos) << c.what << ": \"" << reason << "\"";
    }
}

TEST (EmulatedPatch, UnitEditsMoveIdsRecordsAndSlotMasksTogether)
{
    // Using the start row A, W, 1, L, the cases cover a single-width effect, a pair that must stay
    // together and an effect whose slot is also recorded in a mask.
    const uint32_t A = 0x01000010, W = 0x04000030, L = 0x1F000010; // W is double-width, L a looper
    const auto profile = embedded();

    struct Case
    {
        const char* what;
        std::function<bool (EmulatedPatch&)> edit;
        // What the edit must return. A refused edit must also leave the whole block as it was.
        bool applies;
        std::vector<uint32_t> ids; // the first slots afterwards
        uint32_t looperMask;
        uint32_t units = 11; // a removal shortens the patch
    };

    // All cases start from A, W, 1, L with mask 0b1000. Removing slot 0 shifts L from slot 3 to 2,
    // so the mask becomes 0b100 and 10 units remain. Removing W takes its continuation too: L
    // lands in slot 1, the mask is 0b10 and 9 units remain. A move's target is the index after the
    // unit was taken out, so moving W to 2 gives A, L, W, 1.
    const std::vector<Case> cases{
        {"remove the first", [] (EmulatedPatch& p) { return p.removeUnit (0); }, true, {W, 1, L, 0}, 0b100, 10},
        {"remove the wide one", [] (EmulatedPatch& p) { return p.removeUnit (1); }, true, {A, L, 0, 0}, 0b10, 9},
        {"insert with room grows",
         [] (EmulatedPatch& p) { return p.removeUnit (0) && p.insertEmptyUnit (0, 11); },
         true,
         {0, W, 1, L},
         0b1000},
        {"insert at the end with room",
         [] (EmulatedPatch& p) { return p.removeUnit (0) && p.insertEmptyUnit (10, 11); },
         true,
         {W, 1, L, 0},
         0b100},
        {"insert before the looper",
         [] (EmulatedPatch& p) { return p.insertEmptyUnit (3); },
         true,
         {A, W, 1, 0, L},
         0b10000},
        {"insert inside the wide one",
         [] (EmulatedPatch& p) { return p.insertEmptyUnit (2); },
         false,
         {A, W, 1, L},
         0b1000},
        {"move the looper first", [] (EmulatedPatch& p) { return p.moveUnit (3, 0); }, true, {L, A, W, 1}, 0b1},
        {"move the wide one last", [] (EmulatedPatch& p) { return p.moveUnit (1, 2); }, true, {A, L, W, 1}, 0b10},
        {"wide effect before a used slot",
         [&] (EmulatedPatch& p) { return p.setEffect (0, profile.findEffect (W)); },
         false,
         {A, W, 1, L},
         0b1000},
        {"a continuation is no slot of its own",
         [&] (EmulatedPatch& p) { return p.setEffect (2, nullptr); },
         false,
         {A, W, 1, L},
         0b1000},
        {"the wide one leaves",
         [&] (EmulatedPatch& p) { return p.setEffect (1, profile.findEffect (A)); },
         true,
         {A, A, 0, L},
         0b1000},
    };

    for (auto& c : cases)
    {
        // A new patch for each case; the copy beside it serves to prove that refused edits change
        // nothing.
        auto patch = patchWith ({A, W, 1, L}, 0b1000);
        auto before = patch;
        EXPECT_EQ (c.edit (patch), c.applies) << c.what;

        auto ids = idsOf (patch);
        // Cuts the list to the slots the case names; the ones behind them are not compared.
        ids.resize (c.ids.size());
        EXPECT_EQ (ids, c.ids) << c.what;
        EXPECT_EQ (patch.value (DevicePatch::looperSlots), c.looperMask) << c.what;

        if (!c.applies)
        {
            EXPECT_EQ (patch, before) << c.what << " changed the block";
        }

        // Records travel with their ids: the first parameter was 10 + the original slot.
        for (int s = 0; s < (int)patch.unitCount(); ++s)
        {
            if (patch.effectId (s) == L)
            {
                // Index 2 of a record is the first parameter. L began in slot 3, so its mark is 10
                // + 3 = 13 wherever it stands now.
                EXPECT_EQ (patch.record (s)[2], 13u) << c.what;
            }
        }

        EXPECT_EQ (patch.unitCount(), c.units) << c.what;
        EXPECT_EQ (patch.check (profile), "") << c.what;
        DevicePatch decoded;
        EXPECT_TRUE (parsePatchBlock (patch.getBlock(), decoded)) << c.what;
        // The program's parser must see the new unit count as well, not only the emulator's
        // accessor.
        EXPECT_EQ (decoded.effectIds.size(), c.units) << c.what;
    }
}

TEST (EmulatedPatch, EditsKeepChunksTheyDoNotKnowAndTheBlockSize)
{
    auto profile = embedded();
    sonorix::test::PatchBlockBuilder b;
    b.generationMask = profile.patchGenerationMask;
    b.capabilityMask = profile.patchCapabilityMask;
    b.name = "Keep";
    b.effectIds = {0x01000010, 0x03000010, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A tag the editing code has no use for. Its eight bytes must come through all the edits below
    // unchanged.
    b.extraChunks.push_back ({makeChunkTag ("XTRA"), {1, 2, 3, 4, 5, 6, 7, 8}});
    EmulatedPatch patch (b.build());
    auto size = patch.getBlock().getSize();

    auto* drive = profile.findEffect (0x03000010);
    ASSERT_NE (drive, nullptr);
    EXPECT_TRUE (patch.setParam (1, 3, 77));
    EXPECT_TRUE (patch.setOn (0, false));
    EXPECT_TRUE (patch.setNameChar (0, 'k'));
    EXPECT_TRUE (patch.setEffect (2, profile.findEffect (0x04000030))); // double-width into two empty slots
    // The row is drive, W, 1, 0 once the first unit is taken out, and the unit goes back in at
    // index 4. The drive thereby moves to slot 0 and W to slot 1.
    EXPECT_TRUE (patch.moveUnit (0, 4));
    EXPECT_TRUE (patch.setValue (DevicePatch::patchLevel, 90));

    EXPECT_EQ (patch.getBlock().getSize(), size);
    uint32_t length = 0;
    // Searches the edited block itself, not the decoded patch, because the point is that the raw
    // bytes survive.
    auto* extra = findChunk (patch.getBlock(), 0x24, makeChunkTag ("XTRA"), length);
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (std::vector<uint8_t> (extra, extra + length), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    DevicePatch decoded;
    ASSERT_TRUE (parsePatchBlock (patch.getBlock(), decoded));
    EXPECT_EQ (decoded.name, "keep");
    EXPECT_EQ (decoded.effectIds, (std::vector<uint32_t>{0x03000010, 0x04000030, 1, 0, 0x01000010, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ (decoded.unitParams.size(), 10u); // the wide effect is one unit for two slots
    // The value was written to unit 1 before the move; it is found in unit 0 because the record
    // followed the effect.
    EXPECT_EQ (decoded.unitParams[0].params[3], 77u);
    // Units are counted without continuations: unit 0 is slot 0, unit 1 covers slots 1 and 2, unit
    // 2 is slot 3 and unit 3 is slot 4.
    EXPECT_FALSE (decoded.unitParams[3].on) << "the first effect, switched off, moved to slot 4";
    EXPECT_EQ (decoded.values[DevicePatch::patchLevel], 90u);
}
