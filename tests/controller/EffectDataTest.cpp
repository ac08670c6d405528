// The effect-data replies against the emulated pedal: product values, the pedal's record of
// each installed effect, its global settings, the edit buffer and the display texts; and
// replies shaped by hand where the pedal's own would not show an edge.
#include "tests/controller/PedalSession.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
// The last two bytes of a code show up in the messages: editDumpCode 0x6413 goes out as 0x64,
// 0x13. The handmade replies to 0x6411, 0x640A and 0x6402 carry 0x10, 0x09 and 0x01 instead, one
// below the request.
constexpr uint64_t productInfoCode = 0x6411, paramInfoCode = 0x6404, globalDataCode = 0x640A;
constexpr uint64_t editDumpCode = 0x6413, displayCode = 0x6402;

TEST (EffectDataThreaded, ProductValuesAndGlobalSettingsFillTheControllerRecords)
{
    auto profile = PedalFixture::getDefault().profile (PedalProfile::Kind::embedded);

    // A distinct value for every setting the reply carries.
    const std::vector<int> flags{10, 11, 15, 30, 31, 51, 52, 53, 55, 56, 92, 96};
    const std::vector<int> bytes{12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                 25, 40, 41, 50, 54, 70, 90, 91, 93, 94, 95, 97};
    // The tempo is set by itself because it is in neither list; on the wire it takes two seven-bit
    // groups where the other settings take one byte.
    profile.globals[2] = 123;
    for (auto p : flags)
        profile.globals[p] = 1;
    // Parameter 12 holds 13 and parameter 97 holds 98, so within this list a field filled from a
    // neighbouring position shows a wrong number, and every value still fits into seven bits.
    for (auto p : bytes)
        profile.globals[p] = (uint32_t)p + 1;

    // The profile must be complete before the session is built from it; the expectations below
    // read the same local object.
    PedalSession s (profile);
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NE (s.cc.run (ConnectedController::request (productInfoCode)), nullptr) << s.cc.lastError;
    ASSERT_NE (s.cc.run (ConnectedController::request (globalDataCode)), nullptr) << s.cc.lastError;

    const auto& info = s.sonx().productInfo;
    EXPECT_EQ (info.dspCapacity, profile.dspCapacity);
    EXPECT_EQ (info.infoByte1, profile.infoByte1);
    EXPECT_EQ (info.knobWindowSize, profile.knobWindowSize);
    EXPECT_EQ (info.tunerVariant, profile.tunerVariant);

    const auto& g = s.sonx().settings;
    // Each entry pairs a parameter number with a reader for its field. The readers turn fields of
    // different types into uint32_t, so one loop can compare them all; a flag that is set reads as
    // 1. A setting added to the lists above needs an entry here too, or it goes unchecked.
    const std::vector<std::pair<int, std::function<uint32_t()>>> fields{
        {2, [&] { return g.tempo; }},           {10, [&] { return g.categoryRuleA; }},
        {11, [&] { return g.categoryRuleB; }},  {12, [&] { return g.tunerCalibration; }},
        {13, [&] { return g.tunerType; }},      {14, [&] { return g.tunerFlat; }},
        {15, [&] { return g.autoSave; }},       {16, [&] { return g.tunerOutput; }},
        {17, [&] { return g.monitorBalance; }}, {18, [&] { return g.recordingGain; }},
        {19, [&] { return g.loopback; }},       {20, [&] { return g.global20; }},
        {21, [&] { return g.global21; }},       {22, [&] { return g.global22; }},
        {23, [&] { return g.global23; }},       {24, [&] { return g.global24; }},
        {25, [&] { return g.global25; }},       {30, [&] { return g.global30; }},
        {31, [&] { return g.global31; }},       {40, [&] { return g.global40; }},
        {41, [&] { return g.global41; }},       {50, [&] { return g.global50; }},
        {51, [&] { return g.global51; }},       {52, [&] { return g.global52; }},
        {53, [&] { return g.global53; }},       {54, [&] { return g.global54; }},
        {55, [&] { return g.global55; }},       {56, [&] { return g.global56; }},
        {70, [&] { return g.global70; }},       {90, [&] { return g.global90; }},
        {91, [&] { return g.global91; }},       {92, [&] { return g.global92; }},
        {93, [&] { return g.global93; }},       {94, [&] { return g.global94; }},
        {95, [&] { return g.global95; }},       {96, [&] { return g.global96; }},
        {97, [&] { return g.global97; }},
    };

    for (const auto& f : fields)
        EXPECT_EQ (f.second(), profile.globals[f.first]) << "parameter " << f.first;

    // The colour tuner has no parameter number of its own: it is expected to follow the tuner
    // variant of the product values, where anything but zero means true.
    EXPECT_EQ (g.colourTuner, profile.tunerVariant != 0);
}

TEST (EffectDataThreaded, AGlobalDataReplyOfTwelveBytesSetsTheFirstElevenSettingsOnly)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    auto& g = s.sonx().settings;
    // These values mark fields beyond the reach of the short reply. global20 comes directly after
    // loopback, the last setting carried, and global97 is the last of all, so both must come
    // through unchanged.
    g.global20 = 77;
    g.global97 = 78;
    g.colourTuner = true;

    // Tempo 300 in two groups, then ten one-byte settings, the last (loopback) 9.
    const std::vector<uint8_t> reply{0x52, 0x00, 0x6E, 0x64, 0x09, 300 & 0x7F, 300 >> 7, 1, 0, 3, 4, 5, 1, 6, 7, 8, 9};
    ASSERT_NE (runWithReplacedAnswer (s.cc, ConnectedController::request (globalDataCode), T::fxGlobalDataRequest,
                                      sysEx (reply)),
               nullptr)
        << s.cc.lastError;

    EXPECT_EQ (g.tempo, 300);
    EXPECT_TRUE (g.categoryRuleA);
    EXPECT_FALSE (g.categoryRuleB);
    EXPECT_EQ (g.tunerCalibration, 3);
    EXPECT_TRUE (g.autoSave);
    EXPECT_EQ (g.loopback, 9);
    EXPECT_EQ (g.global20, 77);
    EXPECT_EQ (g.global97, 78u);
    EXPECT_TRUE (g.colourTuner);
}

TEST (EffectDataThreaded, ParameterInformationDescribesEveryInstalledEffectWithoutItsFirstGroup)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    // Both counters are read before the request and subtracted afterwards, so anything the pedal
    // received while connecting does not disturb the numbers.
    const auto starts = s.pedal().countReceived (T::fxParamInfoRequest);
    const auto nexts = s.pedal().countReceived (T::fxParamInfoNext);

    ASSERT_NE (s.cc.run (ConnectedController::request (paramInfoCode)), nullptr) << s.cc.lastError;

    const auto& effects = s.profile().effects;
    EXPECT_EQ (s.pedal().countReceived (T::fxParamInfoRequest) - starts, 1);
    // One record per installed effect, then one per impulse-response slot, then the end.
    EXPECT_EQ (s.pedal().countReceived (T::fxParamInfoNext) - nexts, (int)effects.size() + s.profile().irSlotCount + 1);

    for (const auto& e : effects)
    {
        auto* effect = s.sonx().effectList.findByFileName (e.fileName, 0);
        // This stops the test on a missing effect, since the pointer is dereferenced next; the
        // size check does the same for the indexing in the loop.
        ASSERT_NE (effect, nullptr) << e.fileName;
        ASSERT_EQ (effect->deviceParams.size(), e.paramMax.size()) << e.fileName;

        for (size_t i = 0; i < e.paramMax.size(); ++i)
        {
            EXPECT_EQ (effect->deviceParams[i].word0, e.paramMax[i]) << e.fileName << " " << i;
            EXPECT_EQ (effect->deviceParams[i].word2, e.paramMax[i]) << e.fileName << " " << i;
        }

        // The load is rounded to the nearest whole number and capped at 127, the most a seven-bit
        // byte can hold: 12.6 becomes 13 and 200 becomes 127.
        EXPECT_EQ (effect->deviceDataByte, (uint8_t)std::min (127, (int)(e.load + 0.5f))) << e.fileName;
        // Only the lowest seven bits of the id are expected here: an id of 0x03000010 leaves 0x10.
        EXPECT_EQ (effect->deviceData[0], e.id & 0x7F) << e.fileName;
        EXPECT_EQ (effect->status, QmfEffect::statusOnDevice) << e.fileName;
    }
}

TEST (EffectDataThreaded, ImpulseResponseSlotsBecomeBuiltInEffectsNumberedInTheOrderTheyAppear)
{
    auto profile = PedalFixture::getDefault().profile (PedalProfile::Kind::embedded);
    // Builds a minimal installed effect with a single parameter whose maximum is 10. The version
    // text and the type name, which repeats the file name, are filler that the expectations below
    // do not rely on.
    const auto extra = [] (uint32_t id, const char* name)
    {
        EmulatedEffect e;
        e.id = id;
        e.fileName = name;
        e.typeName = name;
        e.version = "1.00";
        e.paramMax = {10};
        return e;
    };
    profile.effects.push_back (extra (0x1B000001, "IR03.QM2"));
    profile.effects.push_back (extra (0x1B000002, "IR04.QM2"));
    // The counterexample: its name contains "IR" but does not begin with it, and its id has 0x0C
    // instead of 0x1B in the top byte, so it must not be turned into a built-in effect.
    profile.effects.push_back (extra (0x0C000001, "DRIR.QM2"));

    PedalSession s (profile);
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NE (s.cc.run (ConnectedController::request (paramInfoCode)), nullptr) << s.cc.lastError;

    auto* first = s.sonx().effectList.findByFileName ("IR03.QM2", 0);
    auto* second = s.sonx().effectList.findByFileName ("IR04.QM2", 0);
    auto* notIr = s.sonx().effectList.findByFileName ("DRIR.QM2", 0);
    ASSERT_TRUE (first != nullptr && second != nullptr && notIr != nullptr);

    EXPECT_TRUE (first->builtIn);
    EXPECT_EQ (first->typeName, "IR");
    EXPECT_FLOAT_EQ (first->processorLoad, 105.01f);
    // The new ids follow the order in which the slots appear in the replies, and not the ids the
    // pedal reported. The top byte stays 0x1B, as the next check shows.
    EXPECT_EQ (second->id, first->id + 1);
    EXPECT_EQ (second->id >> 24, 0x1Bu);

    // The first of the process carries no compatibility values; every later one does.
    if (first->id == 0x1B000010)
    {
        EXPECT_EQ (first->generationMask, 0u);
        EXPECT_EQ (first->targetMask, 0u);
    }

    EXPECT_EQ (second->generationMask, 12u);
    // Bits 0 and 32 are set, which are the same two positions whose minimum versions are checked
    // next. The generation mask of 12 has bits 2 and 3 set.
    EXPECT_EQ (second->targetMask, 0x100000001ull);
    EXPECT_EQ (second->minVersions[0], 0x80);
    EXPECT_EQ (second->minVersions[32], 0x80);

    EXPECT_FALSE (notIr->builtIn);
    EXPECT_NE (notIr->id >> 24, 0x1Bu);
}

TEST (EffectDataThreaded, AnEditDumpIsAcknowledgedThenDecodedIntoTheEditingPatchAndRefreshed)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    ASSERT_NE (s.cc.run (ConnectedController::request (0x44)), nullptr) << s.cc.lastError; // "Patch Info"
    ASSERT_NO_THROW (s.sonx().loadAllPatches());
    ASSERT_FALSE (s.sonx().patches.empty());
    // Index 0 has to agree with the pedal's patches[0], from which the edit buffer is filled in
    // each round.
    s.sonx().editingPatchIndex = 0;

    struct Case
    {
        const char* what;
        bool modified; // the pedal's edit buffer differs from its stored patch: dump flag 0
    };

    // Both rounds share one session, so the marker name, the recorded events and the transcript
    // are all reset at the start of each; a leftover event from the first round would otherwise
    // satisfy the wait in the second.
    for (const auto& c : {Case{"edited on the pedal", true}, Case{"as stored", false}})
    {
        s.pedal().withState (
            [&] (PedalResponder& r)
            {
                r.editBuffer = r.patches[0];
                // Changing one character of the name is enough to make the edit buffer differ from
                // the stored patch.
                if (c.modified)
                    r.editBuffer.setNameChar (0, 'Z');
            });
        // A marker that shows whether the unedited copy was replaced. A dump that matches the
        // stored patch overwrites it, while one with changes must leave it alone, since the edit
        // buffer is then no longer the unedited state.
        s.sonx().uneditedPatch.name = "OTHER";
        s.listener.clear();
        s.pedal().setTranscriptEnabled (true);
        s.pedal().clearTranscript();

        ASSERT_NE (s.cc.run (ConnectedController::request (editDumpCode)), nullptr) << s.cc.lastError;
        ASSERT_TRUE (s.listener.waitFor ("editingPatchChanged")) << c.what;
        // The display requests are sent by the follow-up work after the dump has been decoded, so
        // reading the transcript before that ends could miss some of them.
        ASSERT_TRUE (s.sonx().waitForReplyFollowUps (2000));

        const auto expectedName = s.pedal().withState ([] (PedalResponder& r) { return r.editBuffer.name(); });
        EXPECT_EQ (s.sonx().getEditingPatch()->name, expectedName) << c.what;
        EXPECT_EQ (s.sonx().uneditedPatch.name, c.modified ? "OTHER" : expectedName) << c.what;

        // The dump request, the acknowledgement, then one display request per unit.
        const auto sent = transcriptBodies (s.pedal(), true);
        // Besides protecting the two index reads, this keeps the unsigned subtraction of 2 further
        // down from wrapping round.
        ASSERT_GE (sent.size(), 2u) << c.what;
        EXPECT_EQ (sent[0], (std::vector<uint8_t>{0x52, 0x00, 0x6E, 0x64, 0x13})) << c.what;
        EXPECT_EQ (sent[1], (std::vector<uint8_t>{0x52, 0x00, 0x6E, 0x00, 0x00})) << c.what;
        EXPECT_EQ ((uint32_t)sent.size() - 2, s.sonx().getEditingPatch()->unitCount) << c.what;
    }
}

//==============================================================================
std::vector<uint8_t> displayRecord (uint8_t unit, uint8_t index, uint8_t kind, const std::string& text)
{
    // A record is always 14 bytes long: unit, index, kind, a zero, then ten bytes of text. Shorter
    // text is filled up with zeros and longer text is cut, so "Gain" gives four letters and six
    // zeros.
    std::vector<uint8_t> r{unit, index, kind, 0};

    for (size_t i = 0; i < 10; ++i)
        r.push_back (i < text.size() ? (uint8_t)text[i] : 0);

    return r;
}

std::shared_ptr<const CommandResult> runDisplayReply (PedalSession& s, uint8_t unit, bool batch,
                                                      const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> reply{0x52, 0x00, 0x6E, 0x64, 0x01};

    for (const auto& r : records)
        reply.insert (reply.end(), r.begin(), r.end());

    // The flag belongs to the command itself and not to the single request, so it stays as it was
    // last set. For that reason it is written on each call, before the command runs.
    s.sonx().getCommandManager().findCommand (displayCode)->batch = batch;
    auto request = ConnectedController::withFixed (displayCode, {0, unit, unit, 0});
    // Tests here send the same request several times in a row; without this, one of them could be
    // merged with another and its reply would not be processed by itself.
    request.noCoalesce = true;
    return runWithReplacedAnswer (s.cc, request, T::displayParamRequest, sysEx (reply));
}

/** A patch of drive, looper and a double-width amplifier, as the editing patch. */
void useEditingPatch (Sonx& sonx)
{
    DevicePatch patch;
    // The amplifier takes up units 2 and 3, with the 1 in slot 3 standing for its second half, yet
    // it has a single entry in unitParams. Unit numbers and unitParams indices therefore part ways
    // after it: unit 3 belongs to unitParams[2].
    patch.effectIds = {0x03000010, 0x1F000010, 0x04000030, 1, 0, 0, 0, 0, 0, 0, 0};
    patch.unitCount = 11;
    patch.unitParams.resize (3);
    patch.unitParams[0].effectId = 0x03000010;
    patch.unitParams[1].effectId = 0x1F000010;
    patch.unitParams[2].effectId = 0x04000030;
    patch.unitParams[2].doubleWidth = true;
    // One bit per unit: 1u << 1 marks unit 1, where the looper sits in effectIds.
    patch.values[DevicePatch::looperSlots] = 1u << 1;
    sonx.patches = {patch};
    sonx.editingPatchIndex = 0;
}

TEST (EffectDataThreaded, DisplayTextsAreStoredByUnitAndParameterWithTheirUnitCodes)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    // Starting with two slots forces the reply for unit 5 to enlarge the list to six.
    s.sonx().displayParams.assign (2, {});

    // Parameter texts start at index 2, so index n lands in items[n - 2]: "Gain" at 2 goes to item
    // 0 and "Hi" at 6 to item 4. Index 5 is left out and must give an empty item 3, and index 1
    // must not appear among the items. In the string literals the hex escape ends at the x or the
    // m, neither of which is a hex digit.
    ASSERT_NE (runDisplayReply (s, 5, false,
                                {displayRecord (5, 2, 1 | 2 | 8, "Gain"), displayRecord (5, 3, 0, "\x17x12"),
                                 displayRecord (5, 4, 0, "\x16ms"), displayRecord (5, 6, 0, "Hi"),
                                 displayRecord (5, 1, 0, "Ignored"), displayRecord (5, 7, 1, "")}),
               nullptr)
        << s.cc.lastError;

    const auto& slots = s.sonx().displayParams;
    ASSERT_EQ (slots.size(), 6u);
    const auto& items = slots[5].items;
    ASSERT_EQ (items.size(), 5u); // up to index 6; the empty name at index 7 adds nothing

    EXPECT_EQ (items[0].nameText, "Gain");
    EXPECT_TRUE (items[0].flagA);
    EXPECT_FALSE (items[0].flagB);
    EXPECT_TRUE (items[0].flagC);

    EXPECT_EQ (items[1].valueText, "\x17x12");
    EXPECT_EQ (items[1].unitCode, 0x17u);
    // The number is read from the digits in the text: the bytes are 0x17, 'x', '1', '2', which
    // gives 12.
    EXPECT_EQ (items[1].unitNumber, 12);
    EXPECT_TRUE (items[1].flagA);

    // Here the code is built from all three bytes, 0x16, 'm' (0x6D) and 's' (0x73), joined from
    // the highest byte down. No digits follow, so the number is 0.
    EXPECT_EQ (items[2].unitCode, 0x166D73u);
    EXPECT_EQ (items[2].unitNumber, 0);

    EXPECT_TRUE (items[3].nameText.empty() && items[3].valueText.empty());
    EXPECT_EQ (items[4].valueText, "Hi");
    EXPECT_EQ (items[4].unitCode, 0u) << "a text that does not start with a note byte is a plain value";
    EXPECT_FALSE (items[4].flagA);
}

TEST (EffectDataThreaded, OnlyASingleUnitRefreshAnnouncesItsTextsOncePerReply)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    useEditingPatch (s.sonx());

    const std::vector<std::vector<uint8_t>> records{displayRecord (0, 2, 1, "Gain"), displayRecord (0, 3, 0, "10")};

    ASSERT_NE (runDisplayReply (s, 0, true, records), nullptr) << s.cc.lastError;
    ASSERT_TRUE (s.listener.waitFor ("displayParamsChanged"));
    // The same records with batch off must add no announcement. The run between two announcing
    // ones shows this, because the total has to stop at 2. Each reply carries two records, so the
    // total also shows one announcement per reply and not one per record.
    ASSERT_NE (runDisplayReply (s, 0, false, records), nullptr) << s.cc.lastError;
    ASSERT_NE (runDisplayReply (s, 0, true, records), nullptr) << s.cc.lastError;
    ASSERT_TRUE (s.listener.waitFor ("displayParamsChanged", 2));
    // Everything already posted is delivered before the count is read, so a surplus announcement
    // would still be seen.
    ASSERT_TRUE (flushMessageThread());
    EXPECT_EQ (s.listener.count ("displayParamsChanged"), 2);
}

TEST (EffectDataThreaded, UnitTextsSwitchUnitsOnAndOffAndNameTheLooperState)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    useEditingPatch (s.sonx());

    struct Case
    {
        const char* what;
        uint8_t unit;
        std::string text;
        bool on;         // unit 0 (drive) or unit 3 (the amplifier's second half)
        int looperState; // unit 1; -1 when the case does not touch it
    };

    // The cases run in this order on one patch and build on each other. "no digits" follows a case
    // that left the unit on, so the switch to off is visible, and "WHAT" must keep the 8 that
    // "STOP" set. " +2" counts as on because it reads as a number other than zero.
    const Case cases[] = {
        {"on", 0, "1", true, -1},
        {"off", 0, "0", false, -1},
        {"leading blanks and a sign", 0, " +2", true, -1},
        {"no digits", 0, "on", false, -1},
        {"second half on", 3, "1", true, -1},
        {"play", 1, "PLAY", false, 4},
        {"stop", 1, "STOP", false, 8},
        {"unknown text keeps the state", 1, "WHAT", false, 8},
        {"empty text", 1, "", false, 1},
    };

    for (const auto& c : cases)
    {
        // Index 0 addresses the unit as a whole, its on/off state or the looper's state, in
        // contrast to the parameter texts from index 2 upwards.
        ASSERT_NE (runDisplayReply (s, c.unit, false, {displayRecord (c.unit, 0, 0, c.text)}), nullptr) << c.what;
        auto* patch = s.sonx().getEditingPatch();
        ASSERT_NE (patch, nullptr);

        if (c.looperState >= 0)
            EXPECT_EQ (s.sonx().displayParams[1].looperState, (uint32_t)c.looperState) << c.what;
        else if (c.unit == 3)
            EXPECT_EQ (patch->unitParams[2].secondOn, c.on) << c.what;
        else
            EXPECT_EQ (patch->unitParams[0].on, c.on) << c.what;
    }

    // The text for unit 3 may touch only the second half of the amplifier; the first half, unit 2,
    // got no text and must still be off.
    EXPECT_FALSE (s.sonx().getEditingPatch()->unitParams[2].on);
    EXPECT_TRUE (s.sonx().editingPatchConsistent.load());
}

TEST (EffectDataThreaded, AReplyTooShortForItsFieldsIsLoggedAndLeavesTheEarlierFields)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    // Cleared because connecting may already have filled the record, and the zero expected below
    // must not depend on that.
    s.sonx().productInfo = {};

    // "FX Product Info" with its 14-bit capacity cut to one byte.
    LogCapture log;
    // The capacity needs two seven-bit bytes but only 0x05 follows the header. The failure is
    // looked for in the log, not in the returned result, and the field must stay 0 instead of
    // taking a value made from half its bytes.
    runWithReplacedAnswer (s.cc, ConnectedController::request (productInfoCode), T::fxProductInfoRequest,
                           sysEx ({0x52, 0x00, 0x6E, 0x64, 0x10, 0x05}));
    EXPECT_FALSE (log.startingWith ("Error processing command FX Product Info : ").empty());
    EXPECT_EQ (s.sonx().productInfo.dspCapacity, 0);
}
} // namespace
