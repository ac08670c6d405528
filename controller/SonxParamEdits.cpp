// Parameter and global-setting edits on the editing patch: knobs, footswitches, effect types,
// inserting, removing and moving units, the tempo and the other global settings, the screen
// window, and the editor's view of one unit.
#include "controller/CommandCodes.h"
#include "controller/EffectView.h"
#include "controller/Sonx.h"
#include "controller/SysExPayloadBuilders.h"

#include "device/DebugLog.h"
#include "device/Timing.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace CommandCodes;

namespace
{
// As the window byte of sendParamCommand, this value clears the request's argument flag, so the
// edit goes out without a window position.
constexpr uint8_t leaveWindow = 255;
// Passed to refreshDisplayParams as the unit; it shares its number with leaveWindow but has
// nothing to do with the window byte.
constexpr uint8_t allUnits = 255;
constexpr uint8_t interfaceFootswitchTarget = 10;
constexpr uint8_t footswitchTarget = 90;
constexpr uint8_t category30Target = 91;
constexpr uint8_t category31Target = 92;
constexpr uint8_t category4FootswitchParam = 17;
constexpr uint32_t placeholderMarkId = 0x0BFFFFF0;
// Knobs per slot in GetEffect. The second half of a two-slot effect starts counting parameters at
// 4, written there as a plain number, so the two must change together.
constexpr int knobCount = 4;

bool isEmbedded (const Sonx& sonx)
{
    return sonx.deviceInfo.deviceWord == DeviceInfo::embeddedKind;
}

// The target byte for edits that address the patch or the pedal as a whole instead of one unit. It
// depends on the device kind, not on the generation that paramVariant looks at.
uint8_t globalTarget (const Sonx& sonx)
{
    return isEmbedded (sonx) ? 100 : 10;
}

/** Writes the window start and the four positions after it into patch values 8 to 12. */
void storeWindow (DevicePatch& patch, uint32_t start)
{
    for (uint32_t i = 0; i < 5; ++i)
        patch.values[DevicePatch::windowFirstSlot + i] = start + i;
}

/** Stores the copy that a global setting keeps in the controller; false for a number
    without a copy. */
bool storeGlobalCopy (DeviceSettings& s, uint8_t param, uint32_t value)
{
    const bool flag = value != 0;
    const auto byte = static_cast<uint8_t> (value & 0xFF);

    switch (param)
    {
        case 2:
            s.tempo = static_cast<uint16_t> (value);
            return true;
        case 10:
            s.categoryRuleA = flag;
            return true;
        case 11:
            s.categoryRuleB = flag;
            return true;
        case 12:
            s.tunerCalibration = byte;
            return true;
        case 13:
            s.tunerType = byte;
            return true;
        case 14:
            s.tunerFlat = byte;
            return true;
        case 15:
            s.autoSave = flag;
            return true;
        case 16:
            s.tunerOutput = byte;
            return true;
        case 17:
            s.monitorBalance = byte;
            return true;
        case 18:
            s.recordingGain = byte;
            return true;
        // Stored as a number but limited to 0 or 1, so a value of 5 is kept as 1.
        case 19:
            s.loopback = flag ? 1 : 0;
            return true;
        case 20:
            s.global20 = byte;
            return true;
        case 21:
            s.global21 = byte;
            return true;
        case 22:
            s.global22 = byte;
            return true;
        case 23:
            s.global23 = byte;
            return true;
        case 24:
            s.global24 = byte;
            return true;
        case 25:
            s.global25 = byte;
            return true;
        case 30:
            s.global30 = flag;
            return true;
        case 31:
            s.global31 = flag;
            return true;
        case 40:
            s.global40 = byte;
            return true;
        case 41:
            s.global41 = byte;
            return true;
        case 50:
            s.global50 = byte;
            return true;
        case 51:
            s.global51 = flag;
            return true;
        case 52:
            s.global52 = flag;
            return true;
        case 53:
            s.global53 = flag;
            return true;
        case 54:
            s.global54 = byte;
            return true;
        case 55:
            s.global55 = flag;
            return true;
        case 56:
            s.global56 = flag;
            return true;
        case 70:
            s.global70 = byte;
            return true;
        case 90:
            s.global90 = byte;
            return true;
        case 91:
            s.global91 = byte;
            return true;
        case 92:
            s.global92 = flag;
            return true;
        case 93:
            s.global93 = byte;
            return true;
        case 94:
            s.global94 = value;
            return true;
        case 95:
            s.global95 = byte;
            return true;
        case 96:
            s.global96 = flag;
            return true;
        case 97:
            s.global97 = value;
            return true;
        // SetGlobalParam ignores this result: a number without a copy is still sent to the pedal.
        default:
            return false;
    }
}

} // namespace

//==============================================================================
int Sonx::generationIndex() const
{
    return highestSetBit (settings.patchSupport.generationMask);
}

// Takes settingsLock itself, and std::mutex is not recursive, so a caller must not already hold
// it.
int Sonx::moduleGenerationIndex()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return highestSetBit (settings.qmfSupport.generationMask);
}

// Gives the command code that fits the connected generation. For generation index 0 the code comes
// back unchanged; otherwise 0x1A has two hex digits, so 2 is shifted left by 8 bits and the result
// is 0x21A. The code may have at most 15 hex digits, or the shift would reach the width of the
// type.
uint64_t Sonx::paramVariant (uint64_t firstVariantCode) const
{
    if (generationIndex() == 0)
        return firstVariantCode;

    // The second variant's code puts a 2 in front of the first's hex digits.
    int digits = 1;

    // Counting starts at 1, so a code of 0 still counts as one digit and the shift stays at least
    // four bits.
    while ((firstVariantCode >> (4 * digits)) != 0)
        ++digits;

    return firstVariantCode | (uint64_t{2} << (4 * digits));
}

// Moves the knob window by the smallest step that brings the unit into view and returns the new
// start. With start 2 and length 4 the window covers 2 to 5: unit 1 gives start 1, unit 7 gives
// start 4, and unit 3 leaves it where it is. Without an editing patch it returns 0 and reports no
// move. It locks editingPatchMutex, so callers must not hold it.
uint8_t Sonx::followUnit (uint8_t unit, bool& moved)
{
    moved = false;
    const std::lock_guard<std::mutex> guard (editingPatchMutex); // reply handlers rewrite the patch
    auto* patch = getEditingPatch();

    if (patch == nullptr)
        return 0;

    const uint32_t start = patch->values[DevicePatch::windowFirstSlot];
    // A reported size of 0 counts as 1; otherwise start + length - 1 would lie before the start
    // and a unit already in view would move the window.
    const uint32_t length = std::max<uint32_t> (getProductInfoCopy().knobWindowSize, 1);
    uint32_t next = start;

    if (unit < start)
        next = unit;
    else if (unit > start + length - 1)
        next = unit - length + 1;

    // Stored even when the start is unchanged, which also brings the four positions after it back
    // in line.
    storeWindow (*patch, next);
    moved = next != start;
    return static_cast<uint8_t> (next & 0xFF);
}

// Scrolls the window until the unit is visible and returns how far the start moved, negative
// towards the front. Unlike followUnit it allows for flagged effects, which take up more slots
// than one window position. The result is relative to the start before the call, so SetBypass
// reads that start first.
int32_t Sonx::scrollScreenWindow (uint8_t unit)
{
    const std::lock_guard<std::mutex> guard (editingPatchMutex); // reply handlers rewrite the patch
    auto* patch = getEditingPatch();

    if (patch == nullptr)
        return 0;

    const auto flagged = patch->values[DevicePatch::category4Slot];
    const int start = static_cast<int> (patch->values[DevicePatch::windowFirstSlot]);
    const int length = getProductInfoCopy().knobWindowSize;
    int end = start;

    // Walks from the start to the last slot the window shows. A flagged slot is passed together
    // with the slot after it, and with one more if that is a continuation, so it uses up a single
    // window position. With no flags, start 0 and length 3 the walk ends at slot 2.
    for (int i = 0; i < length - 1; ++i)
    {
        if (patch->testSlotBit (end, flagged))
        {
            ++end;

            if (patch->isContinuationSlot (end))
                ++end;
        }

        ++end;
    }

    int shift = 0;

    if (start > unit)
    {
        shift = unit - start;
    }
    else if (end < unit)
    {
        // Each unflagged slot between the window's end and the unit costs one step. With the end
        // at 2 and unit 4, slots 2 and 3 give a shift of 2, so the window 0 to 2 becomes 2 to 4.
        for (int position = end; position < unit; ++position)
            if (!patch->testSlotBit (position, flagged))
                ++shift;
    }

    storeWindow (*patch, static_cast<uint32_t> (start + shift));
    return shift;
}

//==============================================================================
void Sonx::sendParamCommand (uint8_t window, uint8_t unit, uint8_t param, uint32_t value, uint64_t code, bool queue,
                             std::function<void()> onStart)
{
    auto* command = getCommandManager().findCommand (code);

    if (command == nullptr)
    {
        debugLog ("ERROR: no parameter command 0x%llX", (unsigned long long)code);
        return;
    }

    // The request carries its values: the command takes them as its arguments when the worker
    // starts it, so edits waiting in the ring never share one set.
    CommandRequest request;
    request.id = code;
    request.carriesArguments = true;
    request.argumentBytes[0] = window;
    request.argumentBytes[1] = unit;
    request.argumentBytes[2] = param;
    request.argument = value;
    request.argumentFlag = window != leaveWindow;

    // Set only for a non-empty callback, because calling an empty std::function throws.
    if (onStart)
        request.prepare = [onStart = std::move (onStart)] (Command&) { onStart(); };

    // An exception from executeCommand is let through on purpose of the direct callers:
    // changeEffectType relies on it to notice a missing answer.
    if (queue)
        queueCommand (request);
    else
        executeCommand (request);
}

// Sends one setting through the scroll or the footswitch message, in the variant for the
// generation. A direct send that fails is logged and not passed on, so callers cannot see whether
// the pedal took the value.
void Sonx::sendParamScrollOrFsw (uint8_t target, uint8_t param, uint32_t value, bool queue, bool scroll)
{
    CommandRequest request;
    request.id = paramVariant (scroll ? paramScrollCode : paramFswCode);
    fillParameterBytes (request, target, param, value);

    if (queue)
    {
        // Every setting is its own message: a newer one for another parameter must not
        // complete this one unsent, on any kind.
        request.noCoalesce = true;
        queueCommand (request);
        return;
    }

    try
    {
        executeCommand (request);
    }
    catch (const std::exception& e)
    {
        debugLog ("Parameter message not confirmed: %s", e.what());
    }
}

// Sends a change of the patch's structure and waits for it; the setGlobalParam jobs run it off the
// caller's thread. A false result means the pedal did not confirm, and then no refresh is started.
bool Sonx::effectParamChange (uint32_t value, uint8_t param, uint8_t target, bool notify)
{
    CommandRequest request;
    request.id = paramVariant (paramChangeCode);
    fillParameterBytes (request, target, param, value);

    try
    {
        executeCommand (request);
    }
    catch (const std::exception& e)
    {
        debugLog ("Parameter change not confirmed: %s", e.what());
        return false;
    }

    if (notify)
    {
        // The refresh is a job of its own, so a true result says that the change was confirmed,
        // not that the display texts are up to date. The texts are requested before the listener
        // is told, so the order matters.
        startJob ("Refreshing after a parameter change",
                  [this]
                  {
                      refreshDisplayParams (allUnits, false);
                      callSync ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
                  });
    }

    return true;
}

//==============================================================================
void Sonx::effectParamEdit (uint8_t effect, uint8_t param, uint32_t value)
{
    const auto code = paramVariant (paramEditCode);
    const bool embedded = isEmbedded (*this);
    const auto unit = effectToUnitIndex (effect, false);
    // Without an editing patch there is no window to follow: the embedded kind then sends window 0
    // and the others send no window at all.
    uint8_t window = embedded ? 0 : leaveWindow;

    if (getEditingPatch() != nullptr)
    {
        bool moved = false;
        const auto start = followUnit (unit, moved);

        // The embedded kind always takes the window message before the value.
        if (embedded || moved)
            window = start;
    }

    // The pedal's notice is awaited from the moment the edit goes out, not from when it was
    // queued: a queue held up (behind a time-out's quiet line, or a busy link) must not make a
    // confirmed edit look lost.
    const auto paramByte = static_cast<uint8_t> (param + 2);
    sendParamCommand (window, unit, paramByte, value, code, true,
                      [this, unit, paramByte, value] { expectParameterEcho (unit, paramByte, value); });
}

//==============================================================================
void Sonx::expectParameterEcho (uint8_t unit, uint8_t param, uint32_t value)
{
    const std::lock_guard<std::mutex> guard (parameterEchoLock);
    parameterEchoes[static_cast<uint16_t> ((unit << 8) | param)] = {std::chrono::steady_clock::now(), value};

    if (parameterEchoWatched)
        return;

    try
    {
        startReplyFollowUp ("parameter echoes", [this] { watchParameterEchoes(); });
        // Set only after the start succeeded, so after a failure the next edit tries again. The
        // watcher needs the lock held here for its first check, so it cannot reset the flag before
        // it is set.
        parameterEchoWatched = true;
    }
    catch (const std::exception& e)
    {
        debugLog ("Knob edits are not watched: %s", e.what());
    }
}

void Sonx::confirmParameterEcho (uint8_t unit, uint8_t param, uint32_t value)
{
    // Only the notice of the last value sent confirms: an earlier one may come while that is
    // still on its way.
    const std::lock_guard<std::mutex> guard (parameterEchoLock);
    const auto it = parameterEchoes.find (static_cast<uint16_t> ((unit << 8) | param));

    // If 10 and then 20 were sent, the notice for 10 leaves the entry in place and the notice for
    // 20 removes it. A notice without an entry is ignored.
    if (it != parameterEchoes.end() && it->second.second == value)
        parameterEchoes.erase (it);
}

// Drops the pending entries whatever their values; the watcher then finds the map empty and ends
// on its next pass.
void Sonx::confirmAllParameterEchoes()
{
    const std::lock_guard<std::mutex> guard (parameterEchoLock);
    parameterEchoes.clear();
}

// Runs as a follow-up task while echoes are outstanding, checking about every 20 ms. An entry
// older than twice the default command time-out makes it read the edit buffer back, after which it
// goes on with whatever edits were started meanwhile.
void Sonx::watchParameterEchoes()
{
    using Clock = std::chrono::steady_clock;
    const auto patience = std::chrono::milliseconds (2 * Timing::get().defaultCommandTimeoutMs);
    constexpr auto step = std::chrono::milliseconds (20);

    for (;;)
    {
        bool overdue = false;
        uint16_t key = 0;
        {
            const std::lock_guard<std::mutex> guard (parameterEchoLock);

            if (parameterEchoes.empty() || shuttingDown || getState() != DeviceState::Connected)
            {
                parameterEchoes.clear();
                // Cleared under the same lock as the emptiness check. An edit registered before
                // the check keeps this watcher alive, and one registered after it sees the flag
                // down and starts a new watcher, so no edit is left unwatched.
                parameterEchoWatched = false;
                return;
            }

            for (const auto& [k, sent] : parameterEchoes)
                if (Clock::now() - sent.first > patience)
                {
                    overdue = true;
                    // With several overdue entries the last one in the map's order is kept; it
                    // serves only the log line.
                    key = k;
                }

            // One read-back covers the whole edit buffer, so entries that are not overdue yet are
            // dropped too and do not trigger a second one.
            if (overdue)
                parameterEchoes.clear();
        }

        if (!overdue)
        {
            std::this_thread::sleep_for (step);
            continue;
        }

        // The pedal may hold the new value or the old one: its edit buffer tells.
        debugLog ("The pedal did not confirm the change of unit %d, parameter %d: its edit buffer is read back",
                  key >> 8, (key & 0xFF) - 2);
        // Done outside the lock: an edit that starts meanwhile calls expectParameterEcho, which
        // would otherwise wait for as long as the dump takes.
        readEditBufferBack();
    }
}

// Asks the pedal for its edit buffer. A failure is reported and not thrown, so the watcher and the
// type-change job that call it carry on.
void Sonx::readEditBufferBack()
{
    try
    {
        CommandRequest dump;
        dump.id = editPatchDumpCode;
        executeCommand (dump);
    }
    catch (const std::exception& e)
    {
        report (std::string ("ERROR reading the edit buffer back : ") + e.what());
    }
}

// Keeps the controller's copy and queues the message. Tempo has its own path: an unchanged value
// is neither sent nor announced, and a changed one also raises an event. Other settings are sent
// even if the value is the same.
void Sonx::SetGlobalParam (uint8_t param, uint32_t value)
{
    const auto target = globalTarget (*this);

    if (param == 2)
    {
        {
            const std::lock_guard<std::mutex> guard (settingsLock);
            if (value == settings.tempo)
                return;

            // The lock covers the comparison and the store, and is released before the message is
            // queued and the listener called, so a listener may take it again.
            settings.tempo = static_cast<uint16_t> (value);
        }
        sendParamScrollOrFsw (target, 2, value, true, true);
        call ([] (SonorixDeviceDelegate*& listener) { listener->deviceEvent (4); });
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        storeGlobalCopy (settings, param, value);
    }
    sendParamScrollOrFsw (target, param, value, true, true);
}

// Changes a value that belongs to the patch itself. Type 0 is the level, and types 57 to 61 map to
// five consecutive patch values, so 59 is the third of them. Other types are logged and dropped.
void Sonx::patchChange (uint8_t type, int32_t value)
{
    auto* patch = getEditingPatch();

    if (patch == nullptr)
        return;

    size_t index = 0;

    if (type == 0)
        index = DevicePatch::patchLevel;
    else if (type >= 57 && type <= 61)
        index = static_cast<size_t> (DevicePatch::patchChangeFirst + type - 57);
    else
    {
        debugLog ("Invalid PatchChange type - %d", (int)type);
        return;
    }

    // A negative value keeps its bit pattern, so -1 is compared, stored and sent as 0xFFFFFFFF.
    const auto stored = static_cast<uint32_t> (value);

    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex); // reply handlers rewrite the patch

        if (patch->values[index] == stored)
            return;

        patch->values[index] = stored;
    }

    sendParamScrollOrFsw (globalTarget (*this), type, stored, true, true);
}

//==============================================================================
void Sonx::setGlobalParam7Async (uint8_t position)
{
    startJob ("Inserting a unit", [this, position]
              { effectParamChange (effectToUnitIndex (position, false), 7, globalTarget (*this), true); });
}

void Sonx::setGlobalParam8Async (uint8_t effect)
{
    // Resolved before the job starts, so the job removes the unit that the index meant at the time
    // of the call.
    const auto unit = effectToUnitIndex (effect, false);

    startJob ("Removing a unit", [this, unit] { effectParamChange (unit, 8, globalTarget (*this), true); });
}

void Sonx::setGlobalParam9Async (uint8_t source, uint8_t destination)
{
    if (source == destination)
        return;

    // Both ends travel in one value, seven bits each, with the destination on top: moving unit 2
    // to unit 5 sends 5 * 128 + 2 = 642. The mask keeps the source from spilling into the
    // destination's bits.
    const uint32_t from = effectToUnitIndex (source, false) & 127;
    const uint32_t to = effectToUnitIndex (destination, false) & 127;
    const uint8_t target = generationIndex() != 0 ? 100 : 10;

    startJob ("Moving a unit", [this, from, to, target] { effectParamChange (to * 128 + from, 9, target, true); });
}

// The index is an effect index unless indexIsUnit says that it is already a unit. The edit runs in
// a job because it waits for the pedal's answer.
void Sonx::changeEffectType (uint8_t index, uint32_t effectId, bool indexIsUnit)
{
    startJob ("Changing an effect type",
              [this, index, effectId, indexIsUnit]
              {
                  const auto unit = indexIsUnit ? index : effectToUnitIndex (index, false);
                  bool moved = false;
                  const auto start = followUnit (unit, moved);

                  // The window byte is the start itself, so the window message goes first. The
                  // pedal answers with its edit buffer; the job waits for that answer (behind the
                  // edits queued before it). Without it the pedal may hold either type, so its
                  // edit buffer is read back and the program shows what the pedal holds.
                  try
                  {
                      sendParamCommand (start, unit, 1, effectId, paramVariant (paramTypeChangeCode), false);
                  }
                  catch (const std::exception& e)
                  {
                      debugLog ("The pedal did not confirm the type change of unit %d: %s", (int)unit, e.what());
                      readEditBufferBack();
                  }
              });
}

//==============================================================================
void Sonx::setEffectEnabled (uint8_t unit, uint32_t value, int32_t category, bool queue)
{
    auto* patch = getEditingPatch();

    if (isEmbedded (*this))
    {
        if (patch == nullptr)
            return;

        // SetBypass takes an effect index and a half, so the unit is split here and put together
        // again there.
        const auto effect = unitToEffectIndex (unit);
        const bool secondHalf = patch->isContinuationSlot (unit);
        SetBypass (effect, secondHalf, value, category);
        return;
    }

    if (generationIndex() == 0)
    {
        uint8_t window = 0;
        uint8_t param = static_cast<uint8_t> (unit + 3);

        if (patch != nullptr)
        {
            bool moved = false;
            window = followUnit (unit, moved);
            // Counted from the window start with an offset of 3: unit 5 in a window starting at 3
            // gives parameter 5.
            param = static_cast<uint8_t> (unit - window + 3);
        }

        sendParamCommand (window, interfaceFootswitchTarget, param, value, paramEditCode, true);
        return;
    }

    uint8_t window = 0;

    if (patch != nullptr)
    {
        bool moved = false;
        window = followUnit (unit, moved);
    }

    if (category == 0x1E || category == 0x1F)
    {
        // These two categories have a target each and take the absolute unit number, not its place
        // in the window.
        sendParamScrollOrFsw (category == 0x1E ? category30Target : category31Target, unit, value, false, false);
        return;
    }

    uint8_t param =
        category == 4 ? category4FootswitchParam : static_cast<uint8_t> (patch != nullptr ? unit - window : unit);
    sendParamCommand (window, footswitchTarget, param, value, paramVariant (paramEditCode), queue);
}

// Embedded route of setEffectEnabled. Category 4 uses its fixed parameter and leaves the window
// where it is; other categories scroll the window first and send the unit's place in it.
void Sonx::SetBypass (uint8_t effect, bool secondHalf, uint32_t value, int32_t category)
{
    if (!isEmbedded (*this))
    {
        debugLog ("ERROR: SetBypass not implemented for !Embedded");
        return;
    }

    auto* patch = getEditingPatch();

    if (patch == nullptr)
        return;

    const auto unit = static_cast<int> (effectToUnitIndex (effect, false)) + (secondHalf ? 1 : 0);
    // Read before scrollScreenWindow, which overwrites this value and returns only the distance
    // moved; read afterwards, the shift would be counted twice.
    const auto start = static_cast<int> (patch->values[DevicePatch::windowFirstSlot]);
    uint8_t window = static_cast<uint8_t> (start);
    uint8_t param = category4FootswitchParam;

    if (category != 4)
    {
        const int shifted = start + scrollScreenWindow (static_cast<uint8_t> (unit));
        const int flagged = patch->firstFlaggedSlot();
        const int length = getProductInfoCopy().knobWindowSize;
        int position = unit;

        // A flagged effect inside the window fills three slots but one position, so units behind
        // it count two less. With start 0, length 3 and slot 0 flagged, unit 4 becomes position 2,
        // the last one shown.
        if (flagged >= 0 && shifted <= flagged && flagged <= shifted + length - 1 && unit > flagged)
            position = unit - 2;

        param = static_cast<uint8_t> ((position - shifted) & 0xFF);
        window = static_cast<uint8_t> (shifted & 0xFF);
    }

    sendParamCommand (window, footswitchTarget, param, value, paramVariant (paramEditCode), true);
}

//==============================================================================
bool Sonx::GetEffect (EffectView& view, uint8_t unit, int32_t patchIndex)
{
    const int32_t index = patchIndex == -1 ? editingPatchIndex.load() : patchIndex;

    // A copy taken under the patch lock: the reply handlers rewrite the patch while a view asks.
    DevicePatch patch;
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex);

        if (index < 0 || static_cast<size_t> (index) >= patches.size())
        {
            debugLog ("Error in GetEffect: invalid patch index [%d]", (int)index);
            return false;
        }

        patch = patches[static_cast<size_t> (index)];
    }

    const auto effect = unitToEffectIndex (unit);

    // Resolved per effect so that an effect the controller does not know keeps its place.
    if (effect >= patch.unitParams.size())
    {
        debugLog ("Error in GetEffect: <patch.unitParams.size() [%d] <= effectIx [%d]>", (int)patch.unitParams.size(),
                  (int)effect);
        return false;
    }

    const auto& record = patch.unitParams[effect];
    const uint32_t id = record.effectId;
    // Id 0 means an empty place and takes the bypass entry. An id missing from the list falls back
    // to the invalid entry.
    QmfEffect* fx = id == 0 ? &bypassEffect : effectList.findById (id, 0);
    const bool unresolved = fx == nullptr;

    if (unresolved)
        fx = &invalidEffect;

    const bool embedded = isEmbedded (*this);
    const bool continuation = patch.isContinuationSlot (unit);

    view.name = fx->getName (false);
    view.secondName = fx->typeName;
    // An unknown effect keeps the id from the patch, so its category, the top byte, still comes
    // out right: 0x04000010 gives 4.
    view.effectId = unresolved ? id : fx->id;
    view.category = view.effectId >> 24;
    view.effectIndex = effect;
    view.unitIndex = unit;
    view.footswitchShown = !(embedded && continuation && view.category == 4);
    view.on = record.on;
    view.secondOn = record.secondOn;

    const auto& v = patch.values;
    uint32_t flags = 0;

    if (patch.isEmptySlot (unit))
        flags |= EffectView::emptySlot;
    if (patch.testSlotBit (unit, v[0]))
        flags |= EffectView::overflowFirst;
    if (patch.testSlotBit (unit, v[1]))
        flags |= EffectView::overflowSecond;
    if (patch.testSlotBit (unit, v[2]) || unresolved)
        flags |= EffectView::missingEffect;
    if (patch.testSlotBit (unit, v[6]))
        flags |= EffectView::playDisplay;
    if ((fx->infoFlags & 0x1) != 0)
        flags |= EffectView::faderStyle;
    // The second half of a two-slot effect takes the mark from the slot before it, so both halves
    // are treated alike.
    if (patch.testSlotBit (unit, v[5]) || (continuation && unit > 0 && patch.testSlotBit (unit - 1, v[5])))
        flags |= EffectView::looper;
    if ((fx->infoFlags & 0x4) != 0)
        flags |= EffectView::abEffect;
    if (patch.isCategory0BInactive (unit))
        flags |= EffectView::category0BInactive;
    if (view.effectId == placeholderMarkId)
        flags |= EffectView::placeholderEffect;

    view.flags = flags;

    // The display state of a two-slot effect is read at its first slot: for a continuation at unit
    // 5 that is unit 4.
    const int textUnit = unit - (continuation ? 1 : 0);

    // A copy: the reply handler grows the list (and moves its records) while this reads it.
    std::optional<DisplaySlot> textsCopy;
    {
        const std::lock_guard<std::mutex> guard (displayParamsLock);

        if (unit < displayParams.size())
        {
            textsCopy = displayParams[unit];

            if (textUnit >= 0)
                view.displayState = displayParams[static_cast<size_t> (textUnit)].looperState;
        }
    }
    const DisplaySlot* texts = textsCopy.has_value() ? &*textsCopy : nullptr;

    view.isA = !view.secondOn;

    // For these effects the reported display state replaces the on flag copied from the patch
    // record.
    if ((flags & EffectView::looper) != 0)
        view.on = view.displayState > 1 && view.displayState != 8;

    const auto& descriptors = fx->deviceParams;
    const int descriptorCount = static_cast<int> (descriptors.size());
    // Grows to four knobs but never shrinks, so a view that already holds more keeps them.
    view.knobs.resize (std::max<size_t> (view.knobs.size(), knobCount));

    for (int k = 0; k < knobCount; ++k)
    {
        // Works out which parameter knob k controls. The second half starts at 4, and the steps
        // below correct this for the A/B side and for specially placed parameters.
        int n = k + (continuation ? 4 : 0);

        // On the B side the numbering skips the parameters flagged 0x1000: with three of them, the
        // first knob shows parameter 3.
        if ((flags & EffectView::abEffect) != 0 && !view.isA)
            n += static_cast<int> (std::count_if (descriptors.begin(), descriptors.end(),
                                                  [] (const DeviceParamRecord& d) { return (d.flags & 0x1000) != 0; }));

        // Takes off one for each 0x8000 parameter at the head of the list. With one such
        // parameter, the last knob of the first half shows it instead of parameter 3, so the
        // second half begins at 0 + 4 - 1 = 3.
        if (continuation)
            for (const auto& d : descriptors)
            {
                if ((d.flags & 0x8000) == 0)
                    break;
                --n;
            }

        // The last knob can be claimed by a flagged parameter, with a separate bit for each half.
        // The first match replaces the number worked out above; without a match that number
        // stands.
        if (k == 3)
        {
            const uint32_t bit = continuation ? 0x10000 : 0x8000;

            for (int i = 0; i < descriptorCount; ++i)
                if ((descriptors[static_cast<size_t> (i)].flags & bit) != 0)
                {
                    n = i;
                    break;
                }
        }

        // The display reply keeps the texts of parameter p at item p, so knob k reads item k.
        auto& knob = view.knobs[static_cast<size_t> (k)];
        const auto textIndex = static_cast<size_t> (k);

        if (texts != nullptr && texts->items.size() > textIndex)
        {
            const auto& item = texts->items[textIndex];
            knob.name = item.nameText;
            knob.text = item.valueText;
            knob.noteCode = item.unitCode;
            knob.multiplier = item.unitNumber;
            knob.largeText = item.flagA;
            knob.inverted = item.flagB;
            knob.pedalMark = item.flagC;
        }

        knob.paramNumber = static_cast<uint8_t> (n & 0xFF);
        knob.isTempo = n >= 0 && patch.isTempoParam (unit, static_cast<uint8_t> (n));

        if (n >= 0 && n < descriptorCount)
        {
            knob.descriptor = descriptors[static_cast<size_t> (n)];

            if (knob.isTempo)
            {
                // The tempo comes from the global settings, not from the patch record, and its
                // text replaces the one from the display reply.
                knob.value = settings.tempo;
                knob.text = std::to_string (settings.tempo);
            }
            else if (static_cast<size_t> (n) < record.params.size())
            {
                knob.value = record.params[static_cast<size_t> (n)];
            }
        }
        else
        {
            // A knob without a parameter gets this name even if the display reply supplied
            // another.
            knob.name = "Dummy";
        }
    }

    return true;
}
