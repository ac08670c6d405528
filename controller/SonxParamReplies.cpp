// The parameter side of the patch reply handler: the pedal's parameter notices, the knob-window
// and value messages of the parameter commands, their edit dumps and the edit buffer that the
// pedal sends on its own.
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/DebugLog.h"
#include "device/MessageTemplates.h"

#include <array>

namespace
{
using T = MessageTemplates;

// Passed to refreshDisplayParams after a dump has replaced the whole editing patch. It also caps
// the neighbour refresh in handleParameterNotice: unit 253 may refresh 254, but unit 254 must not
// step on to 255, which would no longer name a single unit.
constexpr uint8_t allUnits = 255;

/** Recounts the effects' use across the patches (under the patch lock, which the recount takes). */
void recountEffectUse (Sonx& sonx)
{
    sonx.countFxUsage (false);
}

/** The pedal's pseudo-units of the parameter message. */
uint8_t globalUnitOf (bool embedded)
{
    // Pseudo-units share the unit byte with the effect units, so the number's meaning depends on
    // the device kind. Unit 10 is global on other kinds, but on the embedded kind it falls through
    // to the effect-unit branch.
    return embedded ? 100 : 10;
}

// With this unit, the notice's parameter byte is a character position in the patch name and the
// value is the character.
uint8_t nameUnitOf (bool embedded)
{
    return embedded ? 95 : 9;
}

// Here the parameter byte holds the unit to switch. On other kinds 90 has no special meaning and
// is handled as an effect unit.
constexpr uint8_t embeddedSwitchUnit = 90; // the embedded kind's on/off by device unit

/** The announcement that a notice of a global setting sends. */
struct GlobalNotice
{
    // Becomes the code that handleParameterNotice sends at its end, and that happens only for lead
    // byte 0.
    int deviceEvent = 0;      // 0 = none
    // Unlike deviceEvent, this announcement goes out whatever the lead byte is.
    bool modeChanged = false; // deviceModeChanged 0
    bool known = true;
};

// Keeps the low eight bits, so 300 is stored as 44.
uint8_t low (uint32_t value)
{
    return static_cast<uint8_t> (value & 0xFF);
}
} // namespace

//==============================================================================
void Sonx::writeEditingPatch (const std::function<void()>& write)
{
    // Restores the flag on every way out, exceptions included.
    struct Inconsistent
    {
        std::atomic<bool>& flag;
        const bool previous;

        // The exchange reads the old value and clears the flag in one atomic step, so no other
        // thread's change can slip in between.
        explicit Inconsistent (std::atomic<bool>& f) : flag (f), previous (f.exchange (false)) {}
        ~Inconsistent() { flag = previous; }
    };

    // Declared before the lock, so the flag is already false while this thread waits for the
    // mutex, and it is restored only after the mutex has been released. Swapping the two
    // declarations would reverse both.
    const Inconsistent inconsistent (editingPatchConsistent);
    // The mutex is not recursive: a write callback must not call writeEditingPatch or lock
    // editingPatchMutex again, or the thread blocks on itself.
    const std::lock_guard<std::mutex> guard (editingPatchMutex);
    write();
}

//==============================================================================
bool Sonx::takeEditDump (const SysExMessage& dump)
{
    // Each read moves pos forward, so the reads must stay in message order.
    uint32_t pos = dump.payloadOffset();
    const uint8_t flag = dump.getByte (pos);
    // Read only to step over the field; pos then stands at the start of the packed block.
    dump.getUInt16L7 (pos);

    // Leaves before any echo is confirmed or anything is stored. The false result makes
    // handleParameterCommand skip its follow-up and keep the command's tag.
    if (getEditingPatch() == nullptr)
        return false;

    confirmAllParameterEchoes();

    // The trailing five bytes are not checked.
    writeEditingPatch (
        [this, &dump, pos]
        {
            // Looked up again because the check above ran without the lock. The size of -1 turns
            // off the CRC comparison in decodePackedPatchBlock, which then also accepts a body too
            // short to hold a packed block and leaves the patch as it was.
            if (auto* patch = getEditingPatch())
                decodePackedPatchBlock (dump, pos, *patch, -1);
        });

    // Must follow the decode, so that the stored state is taken from the new contents. It also
    // runs after writeEditingPatch has released its lock.
    if (flag != 0)
        storeUneditedPatch(); // the dump is the pedal's stored state

    return true;
}

//==============================================================================
void Sonx::handleParameterNotice (const SysExMessage& notice)
{
    // The payload is three single bytes (lead, unit, parameter) followed by a 32-bit value in
    // 7-bit form. Each read advances pos, so their order is the message layout.
    uint32_t pos = notice.payloadOffset();
    const uint8_t lead = notice.getByte (pos);
    const uint8_t unit = notice.getByte (pos);
    const uint8_t param = notice.getByte (pos);
    const uint32_t value = notice.getUInt32L7 (pos);

    debugLog ("Change param received (%d): module %d, paramNum %d, value: %d", (int)lead, (int)unit, (int)param,
              (int)value);

    const bool embedded = deviceInfo.deviceWord == DeviceInfo::embeddedKind;
    // Zero means no deviceEvent at the end. The branches below set it, and a branch that leaves it
    // at zero updates state without that announcement.
    int code = 0;

    // Runs before the branches write to the patch. Global notices are left out, and their one echo
    // case, the tempo, is recognised by its lead byte instead.
    if (unit != globalUnitOf (embedded))
        confirmParameterEcho (unit, param, value);

    if (unit == globalUnitOf (embedded))
    {
        // A tempo notice with lead byte 1 is the pedal's echo of our own change.
        if (param == 2 && lead == 1)
            return;

        GlobalNotice outcome;
        // Held to the end of this branch, including the cases that call writeEditingPatch. The
        // lock order is therefore settingsLock first, then editingPatchMutex; taking them the
        // other way round elsewhere could deadlock. The final deviceEvent is sent after this lock
        // is released.
        const std::lock_guard<std::mutex> settingsGuard (settingsLock);
        auto& s = settings;

        switch (param)
        {
            case 0:
                writeEditingPatch (
                    [this, value]
                    {
                        if (auto* patch = getEditingPatch())
                            patch->values[DevicePatch::patchLevel] = value;
                    });
                outcome.deviceEvent = 2;
                break;

            // The value is the first slot of the knob window, and the four slots after it follow
            // in sequence, wrapping at 256: a value of 254 gives 254, 255, 0, 1, 2.
            // handleParameterCommand sends the window under this same parameter number.
            case 1:
                writeEditingPatch (
                    [this, value]
                    {
                        if (auto* patch = getEditingPatch())
                            for (uint32_t i = 0; i < 5; ++i)
                                patch->values[DevicePatch::windowFirstSlot + i] = (value + i) % 256;
                    });
                outcome.deviceEvent = 10;
                break;

            case 2:
                // Keeps the low sixteen bits of the value.
                s.tempo = static_cast<uint16_t> (value);
                outcome.deviceEvent = 4;
                break;
            case 10:
                s.categoryRuleA = value != 0;
                outcome.deviceEvent = 6;
                break;
            case 11:
                s.categoryRuleB = value != 0;
                outcome.deviceEvent = 6;
                break;
            case 12:
                s.tunerCalibration = low (value);
                outcome.modeChanged = true;
                break;
            case 13:
                s.tunerType = low (value);
                outcome.modeChanged = true;
                break;
            case 14:
                s.tunerFlat = low (value);
                outcome.modeChanged = true;
                break;
            case 15:
                s.autoSave = value != 0;
                outcome.deviceEvent = 5;
                break;
            case 16:
                s.tunerOutput = low (value);
                outcome.modeChanged = true;
                break;
            case 17:
                s.monitorBalance = low (value);
                outcome.modeChanged = true;
                break;
            case 18:
                s.recordingGain = low (value);
                outcome.modeChanged = true;
                break;
            case 19:
                s.loopback = low (value);
                outcome.modeChanged = true;
                break;
            // From here to case 70 the values are stored without any announcement: neither
            // deviceEvent nor modeChanged is set.
            case 20:
                s.global20 = low (value);
                break;
            case 21:
                s.global21 = low (value);
                break;
            case 22:
                s.global22 = low (value);
                break;
            case 23:
                s.global23 = low (value);
                break;
            case 24:
                s.global24 = low (value);
                break;
            case 25:
                s.global25 = low (value);
                break;
            case 30:
                s.global30 = value != 0;
                break;
            case 31:
                s.global31 = value != 0;
                break;
            case 40:
                s.global40 = low (value);
                break;
            case 41:
                s.global41 = low (value);
                break;
            case 50:
                s.global50 = low (value);
                break;
            case 51:
                s.global51 = value != 0;
                break;
            case 52:
                s.global52 = value != 0;
                break;
            case 53:
                s.global53 = value != 0;
                break;
            case 54:
                s.global54 = low (value);
                break;
            case 55:
                s.global55 = value != 0;
                break;
            case 56:
                s.global56 = value != 0;
                break;

            // The five numbers map onto consecutive patch values from patchChangeFirst on: 57
            // gives offset 0, 59 offset 2 and 61 offset 4. These belong to the editing patch
            // rather than to the settings, hence the write through writeEditingPatch.
            case 57:
            case 58:
            case 59:
            case 60:
            case 61:
                writeEditingPatch (
                    [this, param, value]
                    {
                        if (auto* patch = getEditingPatch())
                            patch->values[static_cast<size_t> (DevicePatch::patchChangeFirst + param - 57)] = value;
                    });
                break;

            case 70:
                s.global70 = low (value);
                break;
            case 80:
                s.global80 = static_cast<uint16_t> (value);
                outcome.deviceEvent = 6;
                break;
            case 90:
                s.global90 = low (value);
                outcome.deviceEvent = 13;
                break;
            case 91:
                s.global91 = low (value);
                outcome.deviceEvent = 13;
                break;
            case 92:
                s.global92 = value != 0;
                outcome.deviceEvent = 13;
                break;
            case 93:
                s.global93 = low (value);
                outcome.deviceEvent = 14;
                break;
            case 94:
                s.global94 = value;
                outcome.deviceEvent = 14;
                break;
            case 95:
                s.global95 = low (value);
                outcome.deviceEvent = 14;
                break;
            case 96:
                s.global96 = value != 0;
                outcome.deviceEvent = 14;
                break;
            case 97:
                s.global97 = value;
                outcome.deviceEvent = 14;
                break;

            default:
                outcome.known = false;
                debugLog ("Warning: PrmChange::Other case not handled!");
                break;
        }

        if (outcome.modeChanged)
            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceModeChanged (0); });

        // Handed out of the branch so that the event is sent below, once settingsGuard has gone.
        code = outcome.deviceEvent;
    }
    else if (embedded && unit == embeddedSwitchUnit)
    {
        // This branch leaves code at zero, so a switch notice of this form updates the record but
        // sends no deviceEvent.
        writeEditingPatch (
            [this, unit, param, value]
            {
                auto* patch = getEditingPatch();

                if (patch == nullptr)
                    return;

                // The unit to look up comes from the parameter byte; the unit byte just holds 90
                // here.
                const auto e = unitToEffectIndex (param);

                if (e >= patch->unitParams.size())
                {
                    debugLog ("Warning: PrmChange received for invalid index (mod: %d, param: %d)!", (int)unit,
                              (int)param);
                    return;
                }

                // A unit other than the record's first names the second half of a wide effect.
                if (effectToUnitIndex (e, false) != param)
                {
                    // Both halves of a wide effect share one record. If units 4 and 5 map to the
                    // same record and its first unit is 4, a notice for 5 lands here and one for 4
                    // sets on instead.
                    patch->unitParams[e].secondOn = value != 0;
                    // Called while editingPatchMutex is held, so it must not take that mutex
                    // itself.
                    secondHalfSwitched (param);
                }
                else
                    patch->unitParams[e].on = value != 0;
            });
    }
    else if (unit == nameUnitOf (embedded))
    {
        // Set inside the locked write and read after it, so that the listeners are called without
        // editingPatchMutex held and not at all when there is no editing patch.
        bool changed = false;
        writeEditingPatch (
            [this, param, value, &changed]
            {
                auto* patch = getEditingPatch();

                if (patch == nullptr)
                    return;

                const auto c = static_cast<char> (low (value));

                // A position inside the name overwrites that character. A position past the end
                // appends one character without padding: for the name "AB", position 5 puts the
                // character at index 2.
                if (param < patch->name.size())
                    patch->name[param] = c;
                else
                    patch->name.push_back (c);

                changed = true;
            });

        if (changed)
        {
            call ([] (SonorixDeviceDelegate*& listener) { listener->patchesChanged(); });
            code = 8;
        }
    }
    else
    {
        // An effect unit of the editing patch.
        DevicePatch* switched = nullptr;
        // Decided under the lock and acted on after it. refreshDisplayParams waits for the pedal,
        // and doing that inside the write would hold up other users of the patch.
        bool refresh = false, refreshNext = false;

        writeEditingPatch (
            [&]
            {
                auto* patch = getEditingPatch();

                if (patch == nullptr)
                    return;

                const auto e = unitToEffectIndex (unit);
                const bool known = e < patch->unitParams.size();

                // Parameter 0 is the on/off switch and effect parameters start at 2. Number 1
                // matches neither branch, so nothing is written or announced for it.
                if (param >= 2)
                {
                    // Shifts the pedal's numbering to the record's: parameter 2 is params[0],
                    // parameter 5 is params[3].
                    const auto p = static_cast<size_t> (param - 2);

                    if (known && p < patch->unitParams[e].params.size())
                    {
                        patch->unitParams[e].params[p] = value;
                        // A double-width effect also occupies the next unit, whose display values
                        // are then refreshed as well.
                        refreshNext = patch->unitParams[e].doubleWidth;
                        refresh = true;
                    }
                    else
                    {
                        debugLog ("Warning: PrmChange received for invalid index (mod: %d, param: %d)!", (int)unit,
                                  (int)p);
                    }

                    code = 1;
                }
                else if (param == 0)
                {
                    if (!known)
                    {
                        debugLog ("Warning: PrmChange received for invalid index (mod: %d, param: %d)!", (int)unit,
                                  (int)param);
                        return;
                    }

                    auto& record = patch->unitParams[e];

                    // Tested before the ordinary switch because it returns early: a rhythm unit
                    // gets no display refresh and no event, since switched and code stay unset.
                    if (patch->testSlotBit (unit, patch->values[DevicePatch::rhythmSlots]))
                    {
                        record.on = !record.on; // the rhythm unit toggles, whatever the value
                        return;
                    }

                    // An effect id of 1 marks a unit as the second half of a wide effect. The size
                    // test comes first so that a unit beyond the list counts as a first half
                    // instead of being read out of range.
                    const bool secondHalf = unit < patch->effectIds.size() && patch->effectIds[unit] == 1;

                    if (secondHalf)
                    {
                        record.secondOn = value != 0;
                        secondHalfSwitched (unit);
                    }
                    else
                        record.on = value != 0;

                    switched = patch;
                    code = 16;
                }
            });

        // The refreshes wait for the pedal, so they run on threads of their own.
        if (refreshNext && unit < allUnits - 1)
            startReplyFollowUp ("display refresh",
                                [this, unit] { refreshDisplayParams (static_cast<uint8_t> (unit + 1), false); });

        if (refresh)
            startReplyFollowUp ("display refresh", [this, unit] { refreshDisplayParams (unit, false); });

        if (switched != nullptr)
        {
            // The refresh runs before the copy is made, so the listeners get a patch with the
            // refreshed display values.
            startReplyFollowUp ("unit switch",
                                [this, unit, switched]
                                {
                                    refreshDisplayParams (unit, false);
                                    // A copy for the listeners, as with every later announcement.
                                    std::shared_ptr<DevicePatch> copy;
                                    {
                                        // Held for the copy alone, neither during the wait for the
                                        // pedal nor while listeners are called.
                                        const std::lock_guard<std::mutex> guard (editingPatchMutex);
                                        copy = std::make_shared<DevicePatch> (*switched);
                                    }
                                    // The shared pointer is captured by value, which keeps the
                                    // copy alive for as long as the callback exists, even after
                                    // this thread's body has ended.
                                    call ([copy] (SonorixDeviceDelegate*& listener)
                                          { listener->displayParamsChanged (copy.get()); });
                                });
        }
    }

    // With any other lead byte the state above is still updated, but this event is held back.
    // patchesChanged, deviceModeChanged and displayParamsChanged do not depend on the lead byte.
    if (code != 0 && lead == 0)
        call ([code] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (code); });
}

//==============================================================================
void Sonx::handleParameterCommand (Command& command, bool reply)
{
    // Without a reply, the call prepares the bytes of the message about to be sent; with one, it
    // processes what has arrived.
    if (!reply)
    {
        // Only the commands that send the knob-window message first come here.
        const bool embedded = deviceInfo.deviceWord == DeviceInfo::embeddedKind;

        // Moving the cursor here also changes which bytes are filled in below: position 0 is the
        // knob-window message and later positions carry the value.
        if (!command.args.flag && command.requestCursor == 0)
            command.requestCursor = 1; // the window did not move: the value message alone

        // The window message addresses the global pseudo-unit, parameter 1, with bytes[0] as the
        // first slot. The value message takes its unit from bytes[1] and its parameter from
        // bytes[2].
        if (command.requestCursor == 0)
            fillParameterBytes (command.ownRequest, globalUnitOf (embedded), 1, command.args.bytes[0]);
        else
            fillParameterBytes (command.ownRequest, command.args.bytes[1], command.args.bytes[2], command.args.value);

        return;
    }

    // The cursor stands one past the last matched response, so 0 means no match yet. Without this
    // check the subtraction below would wrap round and index far outside the list.
    if (command.responseCursor == 0 || command.responseCursor > command.responses.size())
        return;

    const auto& dump = command.responses[command.responseCursor - 1];

    // Parameter notices need no handling here: patchCommandReceived has already passed them to
    // handleParameterNotice before calling this method.
    if (!(dump == MessageTemplates::get (T::editPatchDump)))
        return;

    if (!takeEditDump (dump))
        return;

    // Runs on its own thread because the refresh waits for the pedal. The order inside matters:
    // display values and use counts are brought up to date before listeners hear of the changed
    // patch.
    startReplyFollowUp ("parameter",
                        [this]
                        {
                            refreshDisplayParams (allUnits, false);
                            recountEffectUse (*this);
                            callSync ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
                        });

    // Reached only when the dump was taken and the follow-up started. startReplyFollowUp throws if
    // no thread is available, and the tag then keeps its value.
    command.tag = 0;
}

// Needs a matched response: the cursor must be at least 1, which patchCommandReceived ensures by
// checking the last reply first. Unlike takeEditDump, this confirms no parameter echoes and leaves
// the flag to the follow-up.
void Sonx::handleEditBufferNotice (Command& command)
{
    const auto& dump = command.responses[command.responseCursor - 1];
    uint32_t pos = dump.payloadOffset();
    const uint8_t flag = dump.getByte (pos);
    dump.getUInt16L7 (pos);

    if (getEditingPatch() == nullptr)
        return;

    // The decode finishes before the follow-up starts, so the thread needs neither the dump nor
    // the command, whose responses may change by then; it captures the flag by value.
    writeEditingPatch (
        [this, &dump, pos]
        {
            if (auto* patch = getEditingPatch())
                decodePackedPatchBlock (dump, pos, *patch, -1);
        });

    startReplyFollowUp ("patch change",
                        [this, flag]
                        {
                            refreshDisplayParams (allUnits, false);

                            if (flag != 0)
                                ResetCurrentPatchToUnedited();

                            recountEffectUse (*this);
                            // Sent last, after the refresh, any reset and the recount, so
                            // listeners that read the patch on this event find the results of
                            // those steps.
                            call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (11); });
                        });
}
