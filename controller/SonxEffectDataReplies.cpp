// The effect-data replies ("FX ..." commands): the pedal's product values, its record of each
// installed effect, its global settings, the edit buffer and the display texts.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"
#include "device/MessageTemplates.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

using namespace CommandCodes;

namespace
{
using T = MessageTemplates;

// Stands for the whole patch when passed to refreshDisplayParams; any other value names the first
// unit to refresh.
constexpr uint8_t allUnits = 255;
constexpr size_t paramGroupSize = 11;
// One unit byte, one index byte, one kind byte, one skipped byte and ten text bytes make up the
// 14.
constexpr size_t displayRecordSize = 14;

// Descriptors made here for the pedal's impulse-response slots, over the whole process.
std::atomic<uint32_t> impulseResponseCount{0};

// Copying the bytes keeps the bit pattern; a pointer cast between the two types would break the
// aliasing rules.
float floatFromBits (uint32_t bits)
{
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

bool remains (const SysExMessage& message, uint32_t pos, size_t n)
{
    // Widening pos before the addition keeps a large offset from wrapping around in 32 bits and
    // passing the test.
    return (size_t)pos + n <= message.body.size();
}

/** The looper state that a display text names; -1 for a text outside the list. */
int looperStateOf (const std::string& text)
{
    // The position in this table is the state number that gets stored, so the order matters: "REC"
    // gives 3 and "STOP" gives 8.
    static const char* const names[] = {"NO_DATA", " ",      "PRECOUNT", "REC", "PLAY",
                                        "ODUB",    "FINISH", "FADE OUT", "STOP"};

    // An empty text counts as state 1, the same as the single space in the table.
    if (text.empty())
        return 1;

    for (int i = 0; i < (int)std::size (names); ++i)
        if (text == names[i])
            return i;

    return -1;
}

// Finds or creates the descriptor for the file name in the record, then replaces its device data
// and parameters. The reads all move the same pos, so their order is the record's layout.
void readParamRecord (Sonx& sonx, const SysExMessage& record)
{
    auto pos = record.payloadOffset();
    const auto fileName = record.getString (pos, 14);
    auto* effect = sonx.effectList.findByFileName (fileName, 0);

    if (effect == nullptr)
    {
        effect = sonx.effectList.findOrCreate (fileName, 100);
        {
            // Status is shared with the effect-list jobs, which change it under this same lock.
            const std::lock_guard<std::mutex> standing (sonx.effectStandingLock);
            effect->status = QmfEffect::statusOnDevice;
        }
        effect->fetchState = QmfEffect::fetchNotStarted;

        if (fileName.rfind ("IR", 0) == 0)
        {
            // The counter yields its value before the increment and is not reset here, so ids stay
            // distinct across reconnections: the third slot seen by the process gets
            // impulseResponseIdBase + 2.
            const auto n = impulseResponseCount.fetch_add (1);
            effect->builtIn = true;
            effect->id = Sonx::impulseResponseIdBase + n;
            effect->typeName = "IR";
            // These bits are the single-precision float closest to 105.01.
            effect->processorLoad = floatFromBits (0x42D2051F);

            if (n != 0)
            {
                effect->generationMask = 12;
                // Bits 0 and 32 are set, matching the two minVersions entries filled in below.
                effect->targetMask = 0x100000001ull;
                effect->minVersions[0] = 0x80;
                effect->minVersions[32] = 0x80;
            }
        }

        // Started last, so the id, type and masks set above are in place before the fetch can look
        // at them.
        effect->fetchAsync();
        debugLog ("Creating QMF %s [0x%X] [cat: %s]", fileName.c_str(), effect->id, effect->typeName.c_str());
    }

    record.getData (pos, 16, effect->deviceData.data());
    effect->deviceDataByte = record.getByte (pos);
    // The same effect is read again whenever the records are requested anew; without the clearing,
    // its parameters would pile up.
    effect->deviceParams.clear();

    // The first group describes the record; each later one is a parameter.
    bool first = true;

    // Only whole groups are read. With 25 bytes left there are two groups, hence one parameter,
    // and the last 3 bytes are ignored.
    while (remains (record, pos, paramGroupSize))
    {
        DeviceParamRecord param;
        param.word0 = record.getUInt16L7 (pos);
        param.word1 = record.getUInt16L7 (pos);
        param.word2 = record.getUInt16L7 (pos);
        param.flags = record.getUInt32L7 (pos);

        if (!first)
            effect->deviceParams.push_back (param);

        first = false;
    }
}

// The fields carry no tags, so the order of the reads alone decides which value lands where. A
// shorter reply ends the reading early, and the settings it does not reach keep their former
// values. The caller holds settingsLock.
void readGlobalData (DeviceSettings& s, const SysExMessage& reply)
{
    auto pos = reply.payloadOffset();
    auto byte = [&] { return reply.getByte (pos); };
    auto flag = [&] { return reply.getByte (pos) != 0; };

    s.tempo = reply.getUInt16L7 (pos);
    s.categoryRuleA = flag();
    s.categoryRuleB = flag();
    s.tunerCalibration = byte();
    s.tunerType = byte();
    s.tunerFlat = byte();
    s.autoSave = flag();
    s.tunerOutput = byte();
    s.monitorBalance = byte();
    s.recordingGain = byte();
    s.loopback = byte();

    // The later fields are taken while the reply holds them.
    auto more = [&] { return (size_t)pos < reply.body.size(); };
    // The tables of pointers list the fields in reply order; moving an entry would shift values
    // between settings. A reply that ends after global22 leaves global23 and everything later
    // untouched.
    uint8_t* bytes[] = {&s.global20, &s.global21, &s.global22, &s.global23, &s.global24, &s.global25};

    for (auto* b : bytes)
    {
        if (!more())
            return;
        *b = byte();
    }

    bool* flags30[] = {&s.global30, &s.global31};
    for (auto* f : flags30)
    {
        if (!more())
            return;
        *f = flag();
    }

    uint8_t* bytes40[] = {&s.global40, &s.global41, &s.global50};
    for (auto* b : bytes40)
    {
        if (!more())
            return;
        *b = byte();
    }

    bool* flags51[] = {&s.global51, &s.global52, &s.global53};
    for (auto* f : flags51)
    {
        if (!more())
            return;
        *f = flag();
    }

    if (!more())
        return;
    s.global54 = byte();

    bool* flags55[] = {&s.global55, &s.global56};
    for (auto* f : flags55)
    {
        if (!more())
            return;
        *f = flag();
    }

    uint8_t* bytes70[] = {&s.global70, &s.globalExtra1, &s.globalExtra2, &s.globalExtra3, &s.globalExtra4};
    for (auto* b : bytes70)
    {
        if (!more())
            return;
        *b = byte();
    }

    if (!more())
        return;
    s.colourTuner = flag();

    uint8_t* bytes90[] = {&s.global90, &s.global91};
    for (auto* b : bytes90)
    {
        if (!more())
            return;
        *b = byte();
    }

    if (!more())
        return;
    s.global92 = flag();
    if (!more())
        return;
    s.global93 = byte();
    if (!more())
        return;
    s.global94 = byte();
    if (!more())
        return;
    s.global95 = byte();
    if (!more())
        return;
    s.global96 = flag();
    if (!more())
        return;
    s.global97 = byte();
}

/** Splits the first five text bytes into a unit code and a unit number: bytes 0x16 to 0x1A
    start a code, "x" switches to the number, spaces are skipped, the first zero ends it. A
    text that does not start with a note byte (a plain value such as "120") has neither. */
void deriveUnit (const SysExMessage& reply, uint32_t textPos, uint32_t& unitCode, uint8_t& unitNumber)
{
    // Cleared before the first test, so a plain value returns with both at zero, which the caller
    // takes as "no unit".
    unitCode = 0;
    unitNumber = 0;
    const auto b0 = reply.byteAt (textPos);

    if (b0 < 0x16 || b0 > 0x1A)
        return;

    unitCode = b0;

    bool number = false;

    // At most four bytes follow the start byte. For 0x16 0x34 0x78 0x33 0x00 the code becomes
    // 0x1634 and the number 3.
    for (uint32_t i = 1; i <= 4; ++i)
    {
        const auto b = reply.byteAt (textPos + i);

        if (b == 0)
            break;

        if (b == 0x20)
            continue;

        if (b == 0x78)
        {
            // An "x" in the fifth byte has no room for a digit after it, so it does not switch to
            // the number.
            if (i < 4)
                number = true;
            continue;
        }

        // Digits build up in decimal and wrap at one byte: "25" gives 2 * 10 + 5 = 25, while "256"
        // gives 0.
        if (number)
            unitNumber = (uint8_t)((unitNumber * 10 + b - 0x30) % 256);
        else
            unitCode = unitCode * 256 + b;
    }
}
} // namespace

//==============================================================================
bool Sonx::fxCommandReceived (Command& command, bool)
{
    if (command.responseCursor == 0 || command.responses.empty())
        return false;

    // The cursor stands one past the latest answer and is limited to the answers held: cursor 3
    // with 2 answers picks index 1.
    const auto& last = command.responses[std::min<size_t> (command.responseCursor, command.responses.size()) - 1];

    // An answer equal to the plain reply template is accepted without reading any values from it.
    if (last == T::get (T::replyCode))
        return true;

    try
    {
        switch (command.id)
        {
            case fxProductInfoCode:
            {
                auto pos = last.payloadOffset();
                const std::lock_guard<std::mutex> guard (identityLock);
                productInfo.dspCapacity = last.getUInt16L7 (pos);
                productInfo.infoByte1 = last.getByte (pos);
                productInfo.knobWindowSize = last.getByte (pos);
                productInfo.tunerVariant = last.getByte (pos);
                break;
            }

            case fxParamInfoCode:
                // Each data reply steps both cursors back, so the command repeats its request
                // until an answer of another kind arrives; that one leaves the cursors alone and
                // lets the command move on.
                if (last == T::get (T::fxParamInfoData))
                {
                    readParamRecord (*this, last);

                    // The next record is asked for with the same message.
                    --command.responseCursor;
                    --command.requestCursor;
                }
                break;

            case fxGlobalDataCode:
            {
                const std::lock_guard<std::mutex> guard (settingsLock);
                readGlobalData (settings, last);
            }
            break;

            // Replies that arrive before the command is completed are passed over; the dump is
            // taken once, from the last answer.
            case editPatchDumpCode:
                if (command.state == CommandState::Completed)
                    handleEditPatchDump (command);
                break;

            case displayParamCode:
            {
                DevicePatch* refreshed = nullptr;
                auto pos = last.payloadOffset();

                while (remains (last, pos, displayRecordSize))
                {
                    const auto unit = last.getByte (pos);

                    {
                        const std::lock_guard<std::mutex> guard (displayParamsLock);

                        // Grows the list so that displayParams[unit] exists for the writes below:
                        // unit 3 on an empty list makes four entries.
                        while (displayParams.size() <= unit)
                            displayParams.emplace_back();
                    }

                    const auto index = last.getByte (pos);
                    const auto kind = last.getByte (pos);
                    ++pos;

                    uint32_t unitCode = 0;
                    uint8_t unitNumber = 0;
                    // The position is passed by value, so pos still stands at the start of the
                    // text when getString reads it.
                    deriveUnit (last, pos, unitCode, unitNumber);
                    const auto text = last.getString (pos, 10);
                    auto* patch = getEditingPatch();

                    // Parameters start at index 2, which is stored as item 0. Index 0 with kind 0
                    // carries the unit's looper state or its on/off switch instead.
                    if (index >= 2 && !text.empty())
                    {
                        const std::lock_guard<std::mutex> guard (displayParamsLock);
                        auto& items = displayParams[unit].items;
                        const size_t i = index - 2u;

                        while (items.size() <= i)
                            items.emplace_back();

                        auto& item = items[i];

                        // The lowest bit of kind tells a name from a value. Kind 5, for example,
                        // stores a name and sets flagB only.
                        if ((kind & 1) != 0)
                        {
                            item.nameText = text;
                            item.flagA = (kind & 2) != 0;
                            item.flagB = (kind & 4) != 0;
                            item.flagC = (kind & 8) != 0;
                        }
                        else
                        {
                            item.valueText = text;
                            item.unitCode = unitCode;
                            item.unitNumber = unitNumber;
                            item.flagA = unitCode != 0;
                        }
                    }
                    else if (index == 0 && kind == 0)
                    {
                        if (patch != nullptr && patch->testSlotBit (unit, patch->values[5]))
                        {
                            const auto state = looperStateOf (text);

                            // A text outside the list gives -1 and leaves the last known looper
                            // state in place.
                            if (state >= 0)
                            {
                                const std::lock_guard<std::mutex> guard (displayParamsLock);
                                displayParams[unit].looperState = (uint32_t)state;
                            }

                            debugLog ("Looper: unit %d, text: %s", (int)unit, text.c_str());
                        }
                        else if (!text.empty() && patch != nullptr && unit < patch->effectIds.size())
                        {
                            // A text that does not start with a number reads as 0 and therefore as
                            // off.
                            const bool on = std::atoi (text.c_str()) != 0;
                            // Both units of a double-width effect lead to the same record: if the
                            // first effect is double-width, units 0 and 1 give effect 0 and unit 2
                            // gives effect 1.
                            const auto effect = unitToEffectIndex (unit);

                            writeEditingPatch (
                                [this, unit, effect, on]
                                {
                                    // Looked up and range-checked anew, because the selection or
                                    // the patch list may have changed since the pointer above was
                                    // read.
                                    auto* editing = getEditingPatch();

                                    if (editing == nullptr || effect >= editing->unitParams.size() ||
                                        unit >= editing->effectIds.size())
                                        return;

                                    // Effect id 1 marks the second half of a double-width effect.
                                    // Its state goes to secondOn, and the first such report also
                                    // goes into the unedited copy, so that a reset does not bring
                                    // back a value the pedal never reported.
                                    if (editing->effectIds[unit] == 1)
                                        takeSecondHalfReport (*editing, unit, effect, on);
                                    else
                                        editing->unitParams[effect].on = on;
                                });
                        }
                    }

                    // runDisplayRefresh sets batch only when a refresh starts from a single unit.
                    // A refresh of all units stays quiet here, and after an edit dump
                    // handleEditPatchDump tells the listeners once at the end.
                    if (patch != nullptr && command.batch && refreshed == nullptr)
                        refreshed = patch;
                }

                if (refreshed != nullptr)
                {
                    // The listeners hear of it later, on their own queues: they get a copy that
                    // stays valid, never a pointer into the list that a disconnection clears.
                    std::shared_ptr<DevicePatch> copy;
                    {
                        const std::lock_guard<std::mutex> guard (editingPatchMutex);
                        copy = std::make_shared<DevicePatch> (*refreshed);
                    }
                    call ([copy] (SonorixDeviceDelegate*& listener) { listener->displayParamsChanged (copy.get()); });
                }
                break;
            }

            default:
                break;
        }
    }
    catch (const std::system_error&)
    {
        // std::system_error derives from std::exception, so this handler has to come before the
        // general one, which would turn the error into a mere false.
        throw; // no follow-up thread could be started: the command layer records it
    }
    catch (const std::exception& e)
    {
        // Values stored before the exception stay stored; only the rest of the reply is lost.
        debugLog ("Error processing command %s : %s", command.name.c_str(), e.what());
        return false;
    }

    return true;
}

// A dump that takeEditDump refuses ends here, with no refresh and no notice. Otherwise the display
// refresh, which sends commands of its own, runs as a follow-up instead of inside the reply
// handling, and the listeners are called after it returns.
void Sonx::handleEditPatchDump (Command& command)
{
    const auto& dump = command.responses[std::min<size_t> (command.responseCursor, command.responses.size()) - 1];

    if (!takeEditDump (dump))
        return;

    startReplyFollowUp ("edit dump",
                        [this]
                        {
                            refreshDisplayParams (allUnits, false);
                            call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
                        });
}
