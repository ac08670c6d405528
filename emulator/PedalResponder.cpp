/*
 * Plays the pedal's side of the MIDI conversation. The constructor builds patches, files and names
 * from a profile; handle() then finds the first host template that fits a message and passes it to
 * the channel or SysEx handler, which changes the shared state and returns the reply messages.
 * File transfers span several messages: a data answer leaves ackAnswer set, and the host's
 * acknowledgement draws the next step. Edits go to editBuffer and reach the stored patches by a
 * save, or by auto-save when another patch is selected. Breaches of protocol are collected as text
 * and do not stop the conversation.
 */
#include "emulator/PedalResponder.h"

#include "emulator/EmulatedUpdater.h"

#include "device/Crc32.h"
#include "device/DebugLog.h"
#include "device/DevicePatch.h"
#include "device/MessageTemplates.h"
#include "device/SysExPacking.h"

#include <algorithm>
#include <stdexcept>

namespace
{
using Bytes = std::vector<uint8_t>;
using T = MessageTemplates;

// Largest file chunk in unpacked bytes. Read requests and incoming file data are both held to it.
constexpr uint32_t maxChunk = 760;
// Name under which the constructor stores the output of buildEffectList().
constexpr const char* effectListName = "FLST_SEQ.QT2";

// Writes 14 bits as two 7-bit groups, low group first, because SysEx data bytes must stay below
// 0x80. 300 becomes 0x2C 0x02. Bits above the fourteenth are dropped without notice, so callers
// must keep values at or below 16383.
void u16L7 (Bytes& out, uint32_t v)
{
    out.push_back ((uint8_t)(v & 0x7F));
    out.push_back ((uint8_t)((v >> 7) & 0x7F));
}

// Writes 32 bits as five bytes, low group first: four groups of 7 bits, then the top 4 bits. The
// last byte is at most 0x0F and needs no mask.
void u32L7 (Bytes& out, uint32_t v)
{
    for (int shift = 0; shift < 28; shift += 7)
        out.push_back ((uint8_t)((v >> shift) & 0x7F));

    out.push_back ((uint8_t)(v >> 28));
}

// Signed counterpart of u32L7. The last byte is taken from the signed value, so the sign fills all
// its seven bits: -100 becomes 0x1C 0x7F 0x7F 0x7F 0x7F, where u32L7 would end in 0x0F.
void i32L7 (Bytes& out, int32_t v)
{
    auto u = (uint32_t)v;

    for (int shift = 0; shift < 28; shift += 7)
        out.push_back ((uint8_t)((u >> shift) & 0x7F));

    out.push_back ((uint8_t)((v >> 28) & 0x7F));
}

// Writes 64 bits as ten bytes, low group first: nine groups of 7 bits cover 63 bits, and the tenth
// byte holds the one that is left.
void u64L7 (Bytes& out, uint64_t v)
{
    for (int shift = 0; shift < 63; shift += 7)
        out.push_back ((uint8_t)((v >> shift) & 0x7F));

    out.push_back ((uint8_t)(v >> 63));
}

// Writes exactly width bytes: longer text is cut, shorter text is filled with zeros. Text that
// fills the field has no terminator, so a reader must go by the width.
void textField (Bytes& out, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out.push_back (i < text.size() ? (uint8_t)(text[i] & 0x7F) : (uint8_t)0);
}

// Starts a message body with the three lead bytes that replies here share, so the command begins
// at index 3. With a two-byte command the data begins at index 5, which is why the handlers read
// from body[5]. The identity reply has lead bytes of its own and does not use this.
Bytes header (std::initializer_list<uint8_t> commandBytes)
{
    Bytes b{0x52, 0x00, 0x6E};
    b.insert (b.end(), commandBytes.begin(), commandBytes.end());
    return b;
}

// createSysExMessage adds the 0xF0 and 0xF7 framing itself, so the body must not contain them.
juce::MidiMessage sysEx (const Bytes& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

void appendPacked (Bytes& out, const juce::MemoryBlock& packed)
{
    auto* p = static_cast<const uint8_t*> (packed.getData());
    out.insert (out.end(), p, p + packed.getSize());
}

// Prints at most the first 64 bytes and marks the cut with " ...", so an error about a patch or
// file block stays readable.
std::string hex (const uint8_t* data, size_t size)
{
    return juce::String::toHexString (data, (int)std::min<size_t> (size, 64), 1).toStdString() +
           (size > 64 ? " ..." : "");
}

std::string hexOf (const juce::MidiMessage& m)
{
    return hex (m.getRawData(), (size_t)m.getRawDataSize());
}

/** The templates the host may send, by index. */
const std::vector<int>& hostTemplateIndexes()
{
    // Order matters: classify() and handle() stop at the first template that fits. A new template
    // that could also fit another one's messages must be placed with that in mind, and it needs a
    // case in handleSysEx(), else it is merely noted.
    static const std::vector<int> indexes{T::replyCode,
                                          T::identityRequest,
                                          T::enterAsyncMode,
                                          T::exitAsyncMode,
                                          T::enterSyncMode,
                                          T::exitSyncMode,
                                          T::disableAudio,
                                          T::enableAudio,
                                          T::disableUi,
                                          T::enableUi,
                                          T::supportQmfRequest,
                                          T::supportPatchRequest,
                                          T::fsAcknowledge,
                                          T::fsResult,
                                          T::fsDataBlock,
                                          T::fsInfoRead,
                                          T::fsGetDescriptor,
                                          T::fsFind,
                                          T::fsFindContinue,
                                          T::fsOpen,
                                          T::fsReadRequest,
                                          T::fileData,
                                          T::fsClose,
                                          T::fsSpace,
                                          T::fsUnlink,
                                          T::fsFlush,
                                          T::fxProductInfoRequest,
                                          T::fxParamInfoRequest,
                                          T::fxParamInfoNext,
                                          T::fxGlobalDataRequest,
                                          T::editPatchDumpRequest,
                                          T::displayParamRequest,
                                          T::patchInfoRequest,
                                          T::patchLoadRequest,
                                          T::patchData,
                                          T::patchSelect,
                                          T::patchGetSelected,
                                          T::bankSelectMsb,
                                          T::bankSelectLsb,
                                          T::programChange,
                                          T::paramMessage,
                                          T::paramMessage2,
                                          T::patchSaveRequest,
                                          T::enterTuner,
                                          T::leaveTuner,
                                          T::emulationModelRequest,
                                          T::emulationModelSend,
                                          T::emulationModelSubReady,
                                          T::emulationModelSubCheckRequest,
                                          T::resetMachine,
                                          T::allInitialize,
                                          T::versionRequest,
                                          T::enterStartupMode,
                                          T::exitStartupMode,
                                          T::songlistNameRequest,
                                          T::songlistName,
                                          T::irInfoRequest,
                                          T::appScreenChange,
                                          T::pedalCalibration,
                                          T::patchDelete,
                                          T::bankDelete,
                                          T::startIrLoad,
                                          T::analyzeIr,
                                          T::allInitDone,
                                          T::hwPowerdownDone,
                                          T::updaterDone};
    return indexes;
}

/** Offsets of the "FX Global Data" reply's one-byte fields, by parameter number. */
const std::vector<std::pair<int, int>>& globalDataBytes()
{
    // Each pair is the offset in the reply, then the parameter number. Offsets 0 and 1 hold the
    // tempo and 34 the tuner flag, which the request handler fills itself; offsets 30 to 33 have
    // no source and stay zero.
    static const std::vector<std::pair<int, int>> fields{
        {2, 10},  {3, 11},  {4, 12},  {5, 13},  {6, 14},  {7, 15},  {8, 16},  {9, 17},  {10, 18},
        {11, 19}, {12, 20}, {13, 21}, {14, 22}, {15, 23}, {16, 24}, {17, 25}, {18, 30}, {19, 31},
        {20, 40}, {21, 41}, {22, 50}, {23, 51}, {24, 52}, {25, 53}, {26, 54}, {27, 55}, {28, 56},
        {29, 70}, {35, 90}, {36, 91}, {37, 92}, {38, 93}, {39, 94}, {40, 95}, {41, 96}, {42, 97}};
    return fields;
}

// The highest offset in the table above is 42, so the reply body needs 43 bytes. Raise this with
// any field added beyond it.
constexpr int globalDataSize = 43;

/** The range a global setting accepts; false for a parameter without a stored setting. */
bool globalRange (int param, uint32_t& lowest, uint32_t& highest)
{
    // The two lists together name the same parameters as globalDataBytes(). A field added there
    // needs an entry in one of them, because applyParameter() stores a parameter that is in
    // neither without a range check.
    static const std::vector<int> flags{10, 11, 15, 19, 30, 31, 51, 52, 53, 55, 56, 92, 96};
    static const std::vector<int> bytes{12, 13, 14, 16, 17, 18, 20, 21, 22, 23, 24, 25,
                                        40, 41, 50, 54, 70, 90, 91, 93, 94, 95, 97};
    lowest = 0;

    if (param == 2)
    {
        // The upper limit of 250 does not fit one 7-bit byte, so the global-data reply carries
        // this parameter in two: 250 travels as 0x7A 0x01.
        lowest = 40;
        highest = 250;
        return true;
    }

    if (param == 80)
    {
        // The largest number two 7-bit groups can hold. This parameter has no field in the
        // global-data reply.
        highest = 16383;
        return true;
    }

    if (std::find (flags.begin(), flags.end(), param) != flags.end())
    {
        highest = 1;
        return true;
    }

    if (std::find (bytes.begin(), bytes.end(), param) != bytes.end())
    {
        highest = 127; // travels as one byte in the global-data reply
        return true;
    }

    return false;
}

std::string svgIcon (const EmulatedEffect& e)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\"><title>" + e.typeName +
           "</title><rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"8\"/></svg>\n";
}

juce::MemoryBlock blockOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}
} // namespace

//==============================================================================
PedalResponder::PedalResponder (PedalProfile p) : fileSystem (p.totalSpace, p.maxFiles), profile (std::move (p))
{
    // Each responder keeps its own template copies, since matching a message stores the captured
    // bytes in them.
    for (auto index : hostTemplateIndexes())
        hostTemplates.emplace_back (index, MessageTemplates::get ((size_t)index));

    // The index in this list is the patch number, and its size is the bound that later number
    // checks use.
    for (uint32_t n = 0; n < profile.patchLayout.patchCount; ++n)
        patches.push_back (EmulatedPatch::makeFactory (profile, n));

    editBuffer = patches.empty() ? EmulatedPatch::makeEmpty (profile) : patches.front();
    // Working copies: settings and the emulated model change in these members, while the profile
    // keeps the starting values that restoreFactoryState() builds from.
    globals = profile.globals;
    emulatedModel = profile.emulatedModel;

    fileSystem.putFile (effectListName, buildEffectList (profile.effects));

    for (auto& e : profile.effects)
    {
        fileSystem.putFile (e.fileName, buildModuleFile (e));

        // An icon file needs both the effect's own flag and a module generation mask whose highest
        // set bit is 2 or above.
        if (e.svg && highestSetBit (profile.qmfSupport.generationMask) >= 2)
            fileSystem.putFile (e.iconFileName(), blockOf (svgIcon (e)));
    }

    // Factory slots come first and are all named. Of the user slots the first half is named and
    // the rest left empty, so both states can be seen. With 10 slots of which 4 are factory, the
    // names end in F01 to F04 and U01 to U03, then three are empty.
    const int userSlots = profile.irSlotCount - profile.factoryIrCount;

    for (int i = 0; i < profile.irSlotCount; ++i)
    {
        // Numbering starts again at 01 for the user slots.
        auto number =
            juce::String (i < profile.factoryIrCount ? i + 1 : i - profile.factoryIrCount + 1).paddedLeft ('0', 2);

        if (i < profile.factoryIrCount)
            irNames.push_back (profile.irNamePrefix + " F" + number.toStdString());
        else if (i - profile.factoryIrCount < userSlots / 2)
            irNames.push_back (profile.irNamePrefix + " U" + number.toStdString());
        else
            irNames.emplace_back();
    }

    for (int i = 0; i < profile.songCount; ++i)
        songNames.push_back ("Song " + juce::String (i + 1).paddedLeft ('0', 3).toStdString());
}

// Records a breach of protocol by the host and lets the conversation go on. What reply the host
// gets, if any, is left to the caller.
void PedalResponder::error (const std::string& text)
{
    debugLog ("Emulated pedal: protocol error: %s", text.c_str());
    protocolErrors.push_back (text);
}

// Records a request that the responder does not act out, kept apart from protocol errors. "All
// Initialize" is noted here as well, although it is carried out and answered.
void PedalResponder::note (const std::string& text)
{
    unansweredRequests.push_back (text);
}

bool PedalResponder::isEditBufferModified() const
{
    // The range test comes first so that a pedal with no patches does not index the empty list; it
    // then counts as modified. Edit dumps sent as replies report the result as flag 0 for modified
    // and 1 for unmodified.
    return selectedPatch >= patches.size() || editBuffer != patches[selectedPatch];
}

void PedalResponder::select (uint32_t number)
{
    // An unknown number changes nothing and raises no error here; callers that want one check
    // beforehand.
    if (number >= patches.size())
        return;

    // With auto-save on, the pedal keeps the edits of the patch it leaves.
    if (number != selectedPatch && globals[15] != 0 && isEditBufferModified() && selectedPatch < patches.size())
        patches[selectedPatch] = editBuffer;

    // Must come after the auto-save above, which still needs the old number. Selecting the current
    // patch again reloads it and so drops unsaved edits, even with auto-save on.
    selectedPatch = number;
    editBuffer = patches[number];
}

// Turns bank, row and column into a patch number. With 10 patches per bank and 5 per row, bank 2,
// row 1, column 1 gives 20 + 5 + 1 = 26. When the result is false, number may be untouched or out
// of range and must not be used.
bool PedalResponder::validNumber (uint32_t bank, uint32_t row, uint32_t column, uint32_t& number) const
{
    auto& l = profile.patchLayout;

    // Row and column must stay inside their own bank. With 10 per bank and 5 per row, row 2 would
    // otherwise silently address the first row of the next bank. A layout with zero sizes is
    // refused too.
    if (l.patchesPerBank == 0 || l.patchesPerRow == 0 || column >= l.patchesPerRow ||
        row * (uint32_t)l.patchesPerRow + column >= l.patchesPerBank)
        return false;

    number = bank * l.patchesPerBank + row * l.patchesPerRow + column;
    return number < patches.size();
}

// Ends whatever was in progress on the wire: open files, the outgoing transfer, a pending
// acknowledgement, the effect listing and the file search. Patches, the edit buffer, settings and
// mode flags survive, as they belong to the pedal and not to the connection.
void PedalResponder::linkLost()
{
    fileSystem.closeAll();
    fileSender.reset();
    failedWrites.clear();
    ackAnswer = AckAnswer::none;
    pendingReadChunk.reset();
    fxParamInfoCursor = -1;
    findOpen = false;
    openFailed = false;
}

//==============================================================================
int PedalResponder::classify (const juce::MidiMessage& message)
{
    // Matching captures into the copies; handle() matches again before it reads them.
    for (auto& t : hostTemplates)
        if (t.second.matches (message))
            return t.first;

    return -1;
}

// Answers one host message and may change the pedal's state. An answer without messages is normal
// for requests the pedal takes silently. A message that fits no template is recorded as an error
// and also gets no reply.
PedalResponder::Answer PedalResponder::handle (const juce::MidiMessage& message, const Overrides& overrides)
{
    Answer answer;

    if (message.getRawDataSize() == 1 && message.getRawData()[0] >= 0xF8)
        return answer; // real-time bytes (MIDI clock and the like) carry no request

    for (auto& t : hostTemplates)
    {
        if (!t.second.matches (message))
            continue;

        // Set and counted before the handler runs, so a message that turns out malformed is still
        // attributed to its template.
        answer.requestTemplate = t.first;
        ++receivedCounts[t.first];

        try
        {
            // For a channel message only its last byte matters: the controller value or the
            // program number.
            Answer a = t.second.isSysEx ? handleSysEx (t.first, t.second, overrides)
                                        : handleChannel (t.first, t.second.byteAt (t.second.templateSize - 1));
            a.requestTemplate = t.first;
            return a;
        }
        catch (const std::exception& e)
        {
            // An exception from a handler becomes a protocol error and an empty answer. Changes
            // the handler made before it threw are not undone.
            error ("malformed message " + hexOf (message) + ": " + e.what());
            return answer;
        }
    }

    error ("unexpected request: " + hexOf (message));
    return answer;
}

// Builds the short status reply. Code 0 means accepted; the handlers here refuse with 1 for an
// impulse-response analysis, 7 for unusable patch or song data, 8 for a bad patch CRC and 10 for
// an invalid patch number.
PedalResponder::Answer PedalResponder::replyCode (int code) const
{
    Answer a;
    a.messages.push_back (sysEx (header ({0x00, (uint8_t)(code & 0x7F)})));
    return a;
}

// Status values can be negative, such as -100 for a bad chunk CRC, hence the signed encoding.
juce::MidiMessage PedalResponder::fsStatusMessage (int status) const
{
    auto b = header ({0x60, 0x03});
    i32L7 (b, status);
    return sysEx (b);
}

// Wraps the payload of a file-system answer that the host must acknowledge. Callers set ackAnswer
// along with it, otherwise the acknowledgement would be reported as an error.
juce::MidiMessage PedalResponder::fsDataAnswer (uint8_t code, const Bytes& payload) const
{
    auto b = header ({0x60, 0x04, code, 0x00, 0x00});
    b.insert (b.end(), payload.begin(), payload.end());
    return sysEx (b);
}

// Announces a patch as bank select high, bank select low and program change, where the bank counts
// rows. With 4 patches per row, patch 515 is row 128, column 3, so the values are 1, 0 and 3.
// handleChannel() does the reverse sum.
std::vector<juce::MidiMessage> PedalResponder::bankAndProgram (uint32_t number) const
{
    auto perRow = std::max<uint32_t> (1, profile.patchLayout.patchesPerRow);
    auto q = number / perRow;
    return {juce::MidiMessage::controllerEvent (1, 0, (int)((q >> 7) & 0x7F)),
            juce::MidiMessage::controllerEvent (1, 32, (int)(q & 0x7F)),
            juce::MidiMessage::programChange (1, (int)(number % perRow))};
}

// Splits the number back into bank, row and column and sends the stored patch with its CRC. With
// 10 per bank and 5 per row, 27 becomes 2, 1, 2. A number beyond the stored patches is sent as an
// empty patch.
juce::MidiMessage PedalResponder::buildPatchData (uint32_t number, bool corruptCrc) const
{
    const auto size = profile.patchLayout.blockSize;
    const auto& l = profile.patchLayout;
    // The lower bound of 1 keeps the divisions below defined for a layout whose sizes are zero.
    auto perBank = std::max<uint32_t> (1, l.patchesPerBank);
    auto perRow = std::max<uint32_t> (1, l.patchesPerRow);

    auto b = header ({0x45});
    u16L7 (b, number / perBank);
    u16L7 (b, (number % perBank) / perRow);
    u16L7 (b, (number % perBank) % perRow);
    u16L7 (b, size);

    uint32_t crc = 0;
    auto wire = (number < patches.size() ? patches[number] : EmulatedPatch::makeEmpty (profile))
                    .withProcessingMarks (profile)
                    .toWireBlock (size);
    // encodeSysExPayload sets crc while packing, so the CRC can only be appended after this step.
    appendPacked (b, encodeSysExPayload (wire, size, crc));
    // Flipping one bit makes sure the CRC differs from the right one, which lets a test see how
    // the host reacts to a damaged block.
    u32L7 (b, corruptCrc ? crc ^ 1u : crc);
    return sysEx (b);
}

// Sends the working patch, not the stored one. The patch number travels as one 14-bit value here,
// unlike the bank, row and column of a patch reply.
juce::MidiMessage PedalResponder::buildEditDump (uint8_t flag, bool corruptCrc) const
{
    const auto size = profile.patchLayout.blockSize;
    auto b = header ({0x64, 0x12, (uint8_t)(flag & 0x7F)});
    u16L7 (b, selectedPatch);

    uint32_t crc = 0;
    appendPacked (b, encodeSysExPayload (editBuffer.withProcessingMarks (profile).toWireBlock (size), size, crc));
    u32L7 (b, corruptCrc ? crc ^ 1u : crc);
    return sysEx (b);
}

//==============================================================================
PedalResponder::Answer PedalResponder::handleChannel (int index, uint8_t value)
{
    // Bank bytes are only remembered; the program change that follows makes the selection. They
    // stay in force, so a later program change alone picks from the same bank.
    Answer a;

    if (index == T::bankSelectMsb)
        bankMsb = value;
    else if (index == T::bankSelectLsb)
        bankLsb = value;
    else
    {
        // Reverse of bankAndProgram(): with 4 patches per row, bank bytes 1 and 0 and program 3
        // give 4 * 128 + 3 = 515. The program is not limited to the row, so program 5 lands in the
        // row after.
        auto number = std::max<uint32_t> (1, profile.patchLayout.patchesPerRow) * (bankMsb * 128u + bankLsb) + value;

        if (number >= patches.size())
        {
            // The selection stays as it was and the host gets no reply.
            error ("program change selects patch " + std::to_string (number) + " of " +
                   std::to_string (patches.size()));
            return a;
        }

        select (number);
        // The pedal confirms by sending the selection back in the same form.
        a.messages = bankAndProgram (number);
    }

    return a;
}

PedalResponder::Answer PedalResponder::handleSysEx (int index, const SysExMessage& m, const Overrides& o)
{
    // A forced result code replaces the whole request: no handler runs and no state changes.
    if (o.resultCode)
        return replyCode (*o.resultCode);

    Answer a;
    auto& body = m.body;
    auto send = [&a] (const Bytes& b) { a.messages.push_back (sysEx (b)); };

    switch (index)
    {
        case T::replyCode: // the host's acknowledgement of an edit dump, or "Respondence Send"
        case T::hwPowerdownDone:
        case T::updaterDone:
            return a;

        case T::identityRequest:
        {
            // The device word goes out highest byte first with each byte cut to 7 bits, so
            // 0x6E001300 is sent as 6E 00 13 00. The firmware text follows it.
            Bytes b{0x7E, 0x00, 0x06, 0x02, 0x52};

            for (int shift = 24; shift >= 0; shift -= 8)
                b.push_back ((uint8_t)((profile.deviceWord >> shift) & 0x7F));

            textField (b, profile.firmwareVersion, 4);
            send (b);
            return a;
        }

        case T::enterAsyncMode:
            asyncMode = true;
            return replyCode (0);
        case T::exitAsyncMode:
            // The one mode switch in this group that gets no reply.
            asyncMode = false;
            return a;
        case T::enterSyncMode:
            syncMode = true;
            return replyCode (0);
        case T::exitSyncMode:
            syncMode = false;
            return replyCode (0);
        case T::disableAudio:
            audioEnabled = false;
            return replyCode (0);
        case T::enableAudio:
            audioEnabled = true;
            return replyCode (0);
        case T::disableUi:
            uiEnabled = false;
            return replyCode (0);
        case T::enableUi:
            uiEnabled = true;
            return replyCode (0);
        case T::enterStartupMode:
            startupMode = true;
            return replyCode (0);
        case T::exitStartupMode:
            startupMode = false;
            return replyCode (0);
        // These four are acknowledged and change nothing.
        case T::emulationModelSubReady:
        case T::pedalCalibration:
        case T::startIrLoad:
        case T::allInitDone:
            return replyCode (0);

        case T::analyzeIr:
        {
            // Slot in two 7-bit groups, the name in 9 bytes; the source must be there.
            if (body.size() != 5 + 2 + 9)
            {
                error ("Analyze IR: " + std::to_string (body.size()) + " bytes");
                return replyCode (1);
            }

            // Slots count from 0 with the factory slots first, so a user slot's index is at least
            // factoryIrCount.
            const auto slot = (int)(body[5] | (body[6] << 7));
            const auto source = fileSystem.getFile ("SOURCE.WAV");

            // Factory slots cannot be overwritten, and the sound file must already have been
            // transferred. These refusals answer with code 1 but are not recorded as protocol
            // errors.
            if (slot < profile.factoryIrCount || slot >= (int)irNames.size() || !source)
                return replyCode (1);

            std::string name;

            // The name ends at its first zero byte, or fills all 9 bytes without one.
            for (size_t i = 7; i < body.size() && body[i] != 0; ++i)
                name.push_back ((char)body[i]);

            irNames[(size_t)slot] = name;
            irSources[slot] = *source;
            return replyCode (0);
        }

        case T::appScreenChange:
            appScreen = body[5];
            return replyCode (0);

        case T::supportQmfRequest:
        {
            auto b = header ({0x54});
            auto& s = profile.qmfSupport;
            u32L7 (b, s.generationMask);
            u64L7 (b, s.targetMask);

            // The 64 version bytes as one stream of 7-bit groups, lowest bit first: 74 bytes.
            for (int group = 0; group < 74; ++group)
            {
                uint8_t g = 0;

                for (int bit = 0; bit < 7; ++bit)
                {
                    auto k = group * 7 + bit;

                    // 74 groups hold 518 bits but the versions only 512, so this test leaves the
                    // last six bits zero. Bit 9 of the stream, for example, is bit 1 of
                    // versions[1] and travels as bit 2 of group 1.
                    if (k < 512 && ((s.versions[(size_t)(k / 8)] >> (k % 8)) & 1) != 0)
                        g |= (uint8_t)(1 << bit);
                }

                b.push_back (g);
            }

            b.push_back (s.revision);
            send (b);
            return a;
        }

        case T::supportPatchRequest:
        {
            auto b = header ({0x47});
            u32L7 (b, profile.patchSupport.generationMask);
            u64L7 (b, profile.patchSupport.targetMask);
            b.push_back (profile.patchSupport.revision);
            send (b);
            return a;
        }

        case T::fsAcknowledge:
        case T::fsInfoRead:
        case T::fsGetDescriptor:
        case T::fsFind:
        case T::fsFindContinue:
        case T::fsOpen:
        case T::fsReadRequest:
        case T::fileData:
        case T::fsClose:
        case T::fsSpace:
        case T::fsUnlink:
        case T::fsFlush:
            return handleFileSystem (index, m, o);

        case T::fsResult:
        case T::fsDataBlock:
        {
            // Both messages are the host's side of a transfer that fileSender runs. Without one
            // under way they have nothing to refer to and are only noted.
            if (!fileSender.busy())
            {
                note ("Rewrite Effects message " + hex (body.data(), body.size()));
                return a;
            }

            const std::vector<uint8_t> bytes (body.begin(), body.end());
            a.messages = index == T::fsResult ? fileSender.handleResult (bytes, protocolErrors)
                                              : fileSender.handleDataBlock (bytes, protocolErrors);
            return a;
        }

        case T::fxProductInfoRequest:
        {
            auto b = header ({0x64, 0x10});
            u16L7 (b, profile.dspCapacity);
            b.push_back (profile.infoByte1);
            b.push_back (profile.knobWindowSize);
            b.push_back (profile.tunerVariant);
            send (b);
            return a;
        }

        case T::fxParamInfoRequest:
            // Starts the listing; each following "next" request then takes one record and moves
            // the cursor on.
            fxParamInfoCursor = 0;
            return replyCode (0);

        case T::fxParamInfoNext:
            return handleFxParamInfoNext();

        case T::fxGlobalDataRequest:
        {
            Bytes data ((size_t)globalDataSize, 0);
            // A setting the profile does not list is created as 0 by this lookup, and is then
            // reported as 0.
            auto tempo = globals[2];
            data[0] = (uint8_t)(tempo & 0x7F);
            data[1] = (uint8_t)((tempo >> 7) & 0x7F);

            for (auto& f : globalDataBytes())
                data[(size_t)f.first] = (uint8_t)(globals[f.second] & 0x7F);

            data[34] = profile.tunerVariant != 0 ? 1 : 0; // the colour tuner

            auto b = header ({0x64, 0x09});
            b.insert (b.end(), data.begin(), data.end());
            send (b);
            return a;
        }

        case T::editPatchDumpRequest:
            a.messages.push_back (buildEditDump (isEditBufferModified() ? 0 : 1, o.corruptCrc));
            return a;

        case T::displayParamRequest:
            return handleDisplayParam (m);

        case T::patchInfoRequest:
        {
            auto& l = profile.patchLayout;
            auto b = header ({0x43});
            u16L7 (b, l.patchCount);
            u16L7 (b, l.blockSize);
            u16L7 (b, l.patchesPerBank);
            u16L7 (b, l.patchesPerRow);
            b.push_back (l.numberingMode);

            for (auto* part : {&l.bank, &l.row, &l.column})
            {
                b.push_back (part->offset);
                b.insert (b.end(), part->digits.begin(), part->digits.end());
            }

            send (b);
            return a;
        }

        case T::patchLoadRequest:
        case T::patchDelete:
        {
            const size_t at = m.wildcards.front(); // after one command byte (load) or two (delete)
            // Bank, row and column each take two bytes, low group first.
            auto bank = (uint32_t)(body[at] | (body[at + 1] << 7));
            auto row = (uint32_t)(body[at + 2] | (body[at + 3] << 7));
            auto column = (uint32_t)(body[at + 4] | (body[at + 5] << 7));
            uint32_t number = 0;

            if (!validNumber (bank, row, column, number))
            {
                error ("patch number out of range: bank " + std::to_string (bank) + ", row " + std::to_string (row) +
                       ", column " + std::to_string (column));
                return replyCode (10);
            }

            if (index == T::patchDelete)
            {
                patches[number] = EmulatedPatch::makeEmpty (profile);

                // The edit buffer must follow the emptied patch. It would otherwise count as
                // modified, and auto-save could write the deleted patch back when the selection
                // changes.
                if (number == selectedPatch)
                    editBuffer = patches[number];
            }

            // A deletion is answered like a load: the host receives the now empty patch.
            a.messages.push_back (buildPatchData (number, o.corruptCrc));
            return a;
        }

        case T::patchData:
            return handlePatchData (m, o);

        case T::patchSelect:
        {
            // Places a whole patch in the edit buffer without storing it. The size, the CRC and
            // the content are checked in that order, and the buffer is replaced only when all
            // hold. The host gets no reply in either case.
            auto pos = m.payloadOffset();
            auto rest = (uint32_t)body.size() - pos;
            const auto size = (uint32_t)profile.patchLayout.blockSize;

            // The test for 5 must stand first, as rest is unsigned and rest - 5 would wrap around
            // to a huge length.
            if (rest < 5 || rest - 5 != packedSysEx7BitSize (size))
            {
                error ("\"Patch Select\" carries " + std::to_string (rest) + " data bytes, not the packed " +
                       std::to_string (size) + "-byte block and its CRC");
                return a;
            }

            juce::MemoryBlock block (size, true);
            unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), body.data() + pos, rest - 5, size);
            auto crcPos = (uint32_t)body.size() - 5;
            auto crc = m.getUInt32L7 (crcPos);

            // The CRC covers the unpacked block, so unpacking has to happen before this
            // comparison.
            if (crc != crc32NoFinalXor (block.getData(), size))
            {
                error ("\"Patch Select\" block with a bad CRC");
                return a;
            }

            EmulatedPatch patch (block);
            auto problem = patch.check (profile);

            if (!problem.empty())
            {
                error ("\"Patch Select\" block refused: " + problem);
                return a;
            }

            editBuffer = patch;
            return a;
        }

        case T::patchGetSelected:
            a.messages = bankAndProgram (selectedPatch);
            return a;

        case T::paramMessage:
        case T::paramMessage2:
            return handleParameter (index, m, o);

        case T::patchSaveRequest:
        {
            uint32_t number = 0;

            // Here bank, row and column are single bytes, and the three bytes after them must be
            // zero.
            if (body[8] != 0 || body[9] != 0 || body[10] != 0 || !validNumber (body[5], body[6], body[7], number))
            {
                error ("\"Patch Save\" to an invalid patch: " + hex (body.data() + 5, 6));
                return replyCode (10);
            }

            patches[number] = editBuffer;
            // Set directly and not through select(), which with auto-save on could first write the
            // edits into the patch being left. Since the buffer was just stored under this number,
            // it now counts as unmodified.
            selectedPatch = number;
            a.messages.push_back (buildPatchData (number, o.corruptCrc));

            for (auto& msg : bankAndProgram (number))
                a.messages.push_back (msg);

            return a;
        }

        case T::enterTuner:
        case T::leaveTuner:
            tunerOn = (index == T::enterTuner);
            send (header ({0x64, (uint8_t)(tunerOn ? 0x0B : 0x0C)}));
            return a;

        case T::emulationModelRequest:
        {
            // The embedded kind leaves this request unanswered.
            if (profile.isEmbedded())
            {
                error ("\"Emulation Model\" asked of a pedal that emulates no model");
                return a;
            }

            auto b = header ({0x58, 0x01});

            for (int shift = 24; shift >= 0; shift -= 8)
                b.push_back ((uint8_t)((emulatedModel >> shift) & 0x7F));

            send (b);
            return a;
        }

        case T::emulationModelSubCheckRequest:
            send (header ({0x58, 0x06, (uint8_t)(emulationNeedsRestore ? 1 : 0)}));
            return a;

        case T::emulationModelSend:
            // The pedal announces with "Respondence" that it has taken the model.
            if (takeEmulatedModel())
                a.messages.push_back (respondence (0));
            return a;

        case T::resetMachine:
            // Only recorded; the state is kept and the host gets no reply.
            note ("Reset Maschine");
            return a;

        case T::allInitialize:
            // The pedal announces with "Respondence" that it is back in its factory state.
            note ("All Initialize");
            restoreFactoryState();
            a.messages.push_back (respondence (0));
            return a;

        case T::bankDelete:
            // Only recorded; the stored patches stay and the host gets no reply.
            note ("Bank Delete");
            return a;

        case T::versionRequest:
        {
            auto b = header ({0x64, 0x15});
            textField (b, profile.systemVersion, 4);
            textField (b, profile.presetVersion, 4);
            textField (b, profile.panelVersion, 4);
            send (b);
            return a;
        }

        case T::songlistNameRequest:
        {
            auto first = (uint32_t)(body[5] | (body[6] << 7));
            auto count = (uint32_t)(body[7] | (body[8] << 7));
            // A range that runs past the list is cut and not refused. Asking for 5 names from 98
            // on a pedal with 100 songs gives an end of 100, so names 98 and 99 are sent.
            auto end = std::min<uint32_t> (first + count, (uint32_t)songNames.size());
            auto b = header ({0x64, 0x19, 0x01});

            if (first >= end)
            {
                u16L7 (b, 1); // an empty range: last below first
                u16L7 (b, 0);
            }
            else
            {
                u16L7 (b, first);
                u16L7 (b, end - 1);
            }

            b.push_back ((uint8_t)profile.songNameLength);

            for (auto i = first; i < end; ++i)
                textField (b, songNames[i], (size_t)profile.songNameLength);

            send (b);
            return a;
        }

        case T::songlistName:
        {
            uint32_t pos = m.payloadOffset();
            pos += 1; // flag
            auto first = m.getUInt16L7 (pos);
            auto last = m.getUInt16L7 (pos);
            auto n = m.getByte (pos);

            // The order of the tests matters: last must not be below first before their difference
            // gives the number of names.
            if (n == 0 || last < first || pos + (uint32_t)(last - first + 1) * n > body.size())
            {
                error ("\"Songlist Name Set\" whose names do not fit its length");
                return replyCode (7);
            }

            if (last >= songNames.size())
            {
                error ("\"Songlist Name Set\" names song " + std::to_string (last) + " of " +
                       std::to_string (songNames.size()));
                return replyCode (7);
            }

            // Both checks come before this loop, so a refused message leaves the names as they
            // were.
            for (uint32_t i = first; i <= last; ++i)
                songNames[i] = m.getString (pos, n);

            return replyCode (0);
        }

        case T::irInfoRequest:
        {
            auto b = header ({0x64, 0x1B, 0x01});
            u16L7 (b, (uint32_t)irNames.size());
            u16L7 (b, (uint32_t)profile.factoryIrCount);

            // Seven words mark the used slots, one bit each, for up to 224 slots. Slot 33 is bit 1
            // of word 1. An empty name means a free slot.
            for (int w = 0; w < 7; ++w)
            {
                uint32_t mask = 0;

                for (int bit = 0; bit < 32; ++bit)
                {
                    auto slot = (size_t)(w * 32 + bit);

                    if (slot < irNames.size() && !irNames[slot].empty())
                        mask |= 1u << bit;
                }

                u32L7 (b, mask);
            }

            // Free slots are sent too, as nine zero bytes, so that a name's position tells its
            // slot.
            for (auto& name : irNames)
                textField (b, name, 9);

            send (b);
            return a;
        }

        default:
            note ("template " + std::to_string (index));
            return a;
    }
}

//==============================================================================
PedalResponder::Answer PedalResponder::handleFileSystem (int index, const SysExMessage& m, const Overrides& o)
{
    // Most successful requests run in two steps: a data answer now, and the status once the host
    // acknowledges. Errors, close, unlink and the continued find are answered with a status at
    // once.
    Answer a;
    auto& body = m.body;
    auto status = [&a, this] (int s) { a.messages.push_back (fsStatusMessage (s)); };

    // A file handle is copied as raw bytes; callers pass the offset at which it lies in the body.
    auto handleAt = [&body] (size_t offset)
    {
        EmulatedFileSystem::Handle h{};

        for (size_t i = 0; i < h.size(); ++i)
            h[i] = body[offset + i];

        return h;
    };

    // Each handle is listed once only, because closing a file removes a single entry. A second one
    // would stay behind and could spoil a later file with the same handle.
    auto markFailed = [this] (const EmulatedFileSystem::Handle& h)
    {
        if (std::find (failedWrites.begin(), failedWrites.end(), h) == failedWrites.end())
            failedWrites.push_back (h);
    };

    // A forced status replaces the operation, which is not carried out. A file chunk lost this way
    // marks its handle, so that closing discards the incomplete file. Flush is left out because
    // its reply is not a status message.
    if (o.fsStatus && index != T::fsFlush)
    {
        if (index == T::fileData)
            markFailed (handleAt (5));

        ackAnswer = AckAnswer::none;
        status (*o.fsStatus);
        return a;
    }

    switch (index)
    {
        case T::fsAcknowledge:
            // What an acknowledgement draws depends on the data answer before it. A read takes the
            // longest path: the length is sent, the first acknowledgement draws the bytes, and the
            // second draws the closing status.
            switch (ackAnswer)
            {
                case AckAnswer::none:
                    error ("file-system acknowledgement with no data answer before it");
                    return a;

                case AckAnswer::status:
                    ackAnswer = AckAnswer::none;
                    status (0);
                    return a;

                case AckAnswer::readData:
                {
                    Bytes payload;
                    auto n = (uint32_t)pendingReadChunk.getSize();
                    u16L7 (payload, n);
                    juce::MemoryBlock packed;
                    uint32_t crc = 0;
                    encodeSysExPayload (pendingReadChunk.getData(), n, packed, crc);
                    appendPacked (payload, packed);
                    u32L7 (payload, o.corruptCrc ? crc ^ 1u : crc);
                    a.messages.push_back (fsDataAnswer (0x22, payload));
                    // The chunk is sent once. The next acknowledgement gets the status, and
                    // further data needs a new read request.
                    pendingReadChunk.reset();
                    ackAnswer = AckAnswer::status;
                    return a;
                }
            }

            return a;

        case T::fsInfoRead:
        {
            Bytes payload;
            // The payload starts with the number of words, then sends them in the order 2, 0, 1,
            // 3, which is not the order the profile keeps them in.
            u16L7 (payload, 4);
            u16L7 (payload, profile.infoWords[2]);
            u16L7 (payload, profile.infoWords[0]);
            u16L7 (payload, profile.infoWords[1]);
            u16L7 (payload, profile.infoWords[3]);
            a.messages.push_back (fsDataAnswer (0x11, payload));
            ackAnswer = AckAnswer::status;
            return a;
        }

        case T::fsGetDescriptor:
        {
            Bytes payload;
            u16L7 (payload, 3);
            payload.insert (payload.end(), 4, 0);

            for (auto w : profile.descriptorWords)
                u32L7 (payload, w);

            a.messages.push_back (fsDataAnswer (0x02, payload));
            ackAnswer = AckAnswer::status;
            return a;
        }

        case T::fsSpace:
        {
            Bytes payload;
            // Two values follow: the total and the free space.
            u16L7 (payload, 2);
            u32L7 (payload, fileSystem.totalSpace());
            u32L7 (payload, fileSystem.freeSpace());
            a.messages.push_back (fsDataAnswer (0x29, payload));
            ackAnswer = AckAnswer::status;
            return a;
        }

        case T::fsFind:
        {
            uint32_t pos = 7;
            auto name = m.getString (pos, 13);
            auto file = fileSystem.getFile (name);

            if (!file)
            {
                // A failed search is answered at once and leaves nothing to continue.
                findOpen = false;
                status (EmulatedFileSystem::notFound);
                return a;
            }

            Bytes payload (6, 0);
            textField (payload, name, 13);
            payload.push_back (0);
            payload.push_back (0);
            u32L7 (payload, (uint32_t)file->getSize());
            a.messages.push_back (fsDataAnswer (0x25, payload));
            ackAnswer = AckAnswer::status;
            findOpen = true;
            return a;
        }

        case T::fsFindContinue:
            // A search finds one name at most, so continuing it just ends it with status 0. A
            // stray continuation is recorded but gets the same answer.
            if (!findOpen)
                error ("\"FFS Find\" continued with no find under way");

            findOpen = false;
            status (0);
            return a;

        case T::fsOpen:
        {
            uint32_t pos = 15;
            auto mode = body[5];

            if (body.size() < 15 + 13)
            {
                error ("file open without its 13-byte name: " + hex (body.data(), body.size()));
                status (EmulatedFileSystem::badParameter);
                return a;
            }

            auto name = m.getString (pos, 13);
            int result = 0;
            auto handle = fileSystem.open (name, mode, result);

            // Remembered for fsClose, where closing after a refused open is tolerated.
            openFailed = !handle;

            if (!handle)
            {
                // Only a bad open mode counts as a protocol error. Other refusals are ordinary
                // outcomes that the status alone reports.
                if (result == EmulatedFileSystem::badParameter)
                    error ("file open with mode " + std::to_string (mode) + " for \"" + name + "\"");

                status (result);
                return a;
            }

            Bytes payload;
            u16L7 (payload, 0);
            payload.insert (payload.end(), handle->begin(), handle->end());
            a.messages.push_back (fsDataAnswer (0x20, payload));
            ackAnswer = AckAnswer::status;
            return a;
        }

        case T::fsReadRequest:
        {
            auto handle = handleAt (5);
            uint32_t pos = 10;
            auto length = m.getUInt32L7 (pos);

            // A zero length is refused as well as one above the chunk limit, and both leave the
            // file unread.
            if (length == 0 || length > maxChunk)
            {
                error ("read of " + std::to_string (length) + " bytes; chunks hold 1 to 760");
                status (EmulatedFileSystem::badParameter);
                return a;
            }

            juce::MemoryBlock chunk;
            auto result = fileSystem.read (handle, length, chunk);

            if (result != EmulatedFileSystem::ok)
            {
                if (result == EmulatedFileSystem::notFound)
                    error ("read with an unknown handle " + hex (handle.data(), handle.size()));

                ackAnswer = AckAnswer::none;
                status (result);
                return a;
            }

            // The first answer carries only the length really read, which may differ from the
            // length asked for. The bytes wait in pendingReadChunk until the host acknowledges.
            Bytes payload;
            u16L7 (payload, 0);
            u32L7 (payload, (uint32_t)chunk.getSize());
            a.messages.push_back (fsDataAnswer (0x22, payload));
            pendingReadChunk = chunk;
            ackAnswer = AckAnswer::readData;
            return a;
        }

        case T::fileData:
        {
            auto handle = handleAt (5);
            uint32_t pos = 10;
            auto n = m.getUInt32L7 (pos);
            // Twenty bytes are fixed: 5 of lead and command, 5 of handle, 5 of length and 5 of
            // CRC. The packed data starts at 15 and fills the rest. The conditional avoids an
            // unsigned wrap for short messages, which are refused just below.
            auto packedLength = body.size() >= 20 ? (uint32_t)body.size() - 20 : 0;

            if (body.size() < 20)
            {
                error ("file data without its length, data and CRC");
                status (EmulatedFileSystem::badParameter);
                return a;
            }

            if (n > maxChunk)
            {
                error ("file chunk of " + std::to_string (n) + " bytes; chunks hold at most 760");
                // Once a chunk is refused the file has a gap, so the handle is marked and closing
                // it will throw the file away, even if later chunks arrive intact.
                markFailed (handle);
                status (-101);
                return a;
            }

            // Checked before unpacking, so that the length field and the data actually present
            // agree on the size of the chunk.
            if (packedLength != packedSysEx7BitSize (n))
            {
                error ("file chunk whose length field " + std::to_string (n) + " disagrees with its " +
                       std::to_string (packedLength) + " packed bytes");
                markFailed (handle);
                status (EmulatedFileSystem::badParameter);
                return a;
            }

            juce::MemoryBlock chunk (n, true);
            unpackSysEx7BitToSize (static_cast<uint8_t*> (chunk.getData()), body.data() + 15, packedLength, n);
            uint32_t crcPos = (uint32_t)body.size() - 5;
            auto crc = m.getUInt32L7 (crcPos);

            if (crc != crc32NoFinalXor (chunk.getData(), n))
            {
                error ("file chunk with a bad CRC");
                markFailed (handle);
                status (-100);
                return a;
            }

            auto result = fileSystem.write (handle, chunk.getData(), n);

            if (result != EmulatedFileSystem::ok)
            {
                if (result == EmulatedFileSystem::notFound)
                    error ("write with an unknown handle " + hex (handle.data(), handle.size()));

                markFailed (handle);
                ackAnswer = AckAnswer::none;
                status (result);
                return a;
            }

            Bytes payload;
            // Tells the host how many unpacked bytes were taken.
            u16L7 (payload, n);
            a.messages.push_back (fsDataAnswer (0x23, payload));
            ackAnswer = AckAnswer::status;
            return a;
        }

        case T::fsClose:
        {
            auto handle = handleAt (5);
            // If any chunk of this handle failed, the file is closed and discarded. The mark is
            // removed so that a later file with the same handle starts clear.
            auto failed = std::find (failedWrites.begin(), failedWrites.end(), handle);
            bool discard = failed != failedWrites.end();

            if (discard)
                failedWrites.erase (failed);

            // Asked before close(), while the handle still stands for an open file.
            const auto written = fileSystem.writtenName (handle);
            auto result = fileSystem.close (handle, discard);

            // After a refused open the host closes the handle it never got; that is no fault.
            if (result != EmulatedFileSystem::ok && !openFailed)
                error ("close of an unknown handle " + hex (handle.data(), handle.size()));

            // The excuse covers a single close; the next unknown handle is an error again.
            openFailed = false;

            ackAnswer = AckAnswer::none;
            status (result);

            // After the status come any messages the updater has for the finished file. A
            // discarded or merely read file triggers none.
            if (result == EmulatedFileSystem::ok && !discard && written)
                for (auto& message : EmulatedUpdater::afterFileWritten (*written))
                    a.messages.push_back (message);

            return a;
        }

        case T::fsUnlink:
        {
            uint32_t pos = 5;
            status (fileSystem.unlink (m.getString (pos, 13)));
            return a;
        }

        case T::fsFlush:
            a.messages.push_back (sysEx (header ({0x60, 0x05, 0x00})));
            return a;

        default:
            return a;
    }
}

//==============================================================================
PedalResponder::Answer PedalResponder::handlePatchData (const SysExMessage& m, const Overrides& o)
{
    // The checks run from the outside in: length, CRC, patch number, then content. The first that
    // fails decides the reply code, and nothing is stored until all have passed.
    auto& body = m.body;
    uint32_t pos = m.payloadOffset();
    auto bank = m.getUInt16L7 (pos);
    auto row = m.getUInt16L7 (pos);
    auto column = m.getUInt16L7 (pos);
    auto size = m.getUInt16L7 (pos);
    const auto blockSize = (uint32_t)profile.patchLayout.blockSize;

    // Must come before the subtraction below, which would wrap around for a shorter message.
    if (body.size() < pos + 5)
    {
        error ("patch data without its block and CRC");
        return replyCode (7);
    }

    auto packedLength = (uint32_t)body.size() - pos - 5;

    if (size != blockSize || packedLength != packedSysEx7BitSize (blockSize))
    {
        error ("patch data of " + std::to_string (packedLength) + " packed bytes for a block size field of " +
               std::to_string (size) + "; the pedal stores " + std::to_string (blockSize) + "-byte blocks");
        return replyCode (7);
    }

    juce::MemoryBlock block (blockSize, true);
    unpackSysEx7BitToSize (static_cast<uint8_t*> (block.getData()), body.data() + pos, packedLength, blockSize);
    uint32_t crcPos = (uint32_t)body.size() - 5;
    auto crc = m.getUInt32L7 (crcPos);

    if (crc != crc32NoFinalXor (block.getData(), blockSize))
    {
        error ("patch data with a bad CRC");
        return replyCode (8);
    }

    uint32_t number = 0;

    if (!validNumber (bank, row, column, number))
    {
        error ("patch data for an invalid number: bank " + std::to_string (bank) + ", row " + std::to_string (row) +
               ", column " + std::to_string (column));
        return replyCode (10);
    }

    EmulatedPatch patch (block);
    auto problem = patch.check (profile);

    if (!problem.empty())
    {
        error ("patch block refused: " + problem);
        return replyCode (7);
    }

    juce::ignoreUnused (o);
    patches[number] = patch;

    // Overwriting the selected patch also replaces the edit buffer, so unsaved edits of it are
    // lost.
    if (number == selectedPatch)
        editBuffer = patch;

    return replyCode (0);
}

//==============================================================================
bool PedalResponder::applyParameter (int unit, int param, uint32_t value, bool& known)
{
    // Three outcomes are possible. A true result asks the caller to send the whole edit buffer. A
    // false result with known set means a plain change that a single parameter message can report.
    // False with known unset means the change was refused and recorded.
    known = false;
    auto outOfRange = [&] (const std::string& what)
    {
        error (what + ": unit " + std::to_string (unit) + ", parameter " + std::to_string (param) + ", value " +
               std::to_string (value));
        return false;
    };

    const int slots = profile.effectSlots;
    const int window = (int)editBuffer.value (DevicePatch::windowFirstSlot);

    // The special units are tested before the slots. Their numbers depend on the kind because
    // slots count from 0: the embedded kind has 11, so there unit 10 is a slot and the global
    // settings use 100.
    if (unit == profile.globalUnit())
    {
        switch (param)
        {
            case 0:
                if (value > 127)
                    return outOfRange ("patch level out of range");

                editBuffer.setValue (DevicePatch::patchLevel, value);
                known = true;
                return false;

            case 1:
                // The window must lie within the slots: with 9 slots and a window of 3 the last
                // allowed start is 6. Five consecutive positions are stored whatever the window
                // size, so a start of 2 stores 2 to 6.
                if ((int)value + profile.knobWindowSize > slots)
                    return outOfRange ("knob window beyond the slots");

                for (int i = 0; i < 5; ++i)
                    editBuffer.setValue (DevicePatch::windowFirstSlot + i, (value + (uint32_t)i) & 0xFF);

                known = true;
                return false;

            case 7:
            case 8:
            case 9:
            {
                bool done = false;

                if (param == 7)
                    done = editBuffer.insertEmptyUnit ((int)value, slots);
                else if (param == 8)
                    done = editBuffer.removeUnit ((int)value);
                else
                    done = editBuffer.moveUnit ((int)(value & 0x7F), (int)((value >> 7) & 0x7F));

                // An operation that does nothing is an error only when the position lies outside
                // the slots. The edit buffer goes back to the host either way, so both sides agree
                // on the order of the units.
                if (!done && value >= (uint32_t)(param == 9 ? 128 * slots : slots))
                    outOfRange ("unit position out of range");

                known = true;
                return true;
            }

            default:
                break;
        }

        if (param >= 3 && param < 3 + profile.knobWindowSize && !profile.isEmbedded())
        {
            // Footswitches address slots relative to the knob window: with the window at 2,
            // parameter 4 is slot 3.
            auto slot = window + param - 3;

            if (slot >= slots || value > 2)
                return outOfRange ("footswitch out of range");

            editBuffer.setOn (slot, value != 0);
            known = true;
            return false;
        }

        // These five parameters belong to the patch and go to the edit buffer, not to the global
        // settings.
        if (param >= 57 && param <= 61)
        {
            editBuffer.setValue (DevicePatch::patchChangeFirst + param - 57, value);
            known = true;
            return false;
        }

        uint32_t lowest = 0, highest = 0;

        // Parameters unknown to globalRange() pass this test and are stored as they come.
        if (globalRange (param, lowest, highest) && (value < lowest || value > highest))
            return outOfRange ("global setting out of range");

        globals[param] = value;
        known = true;
        return false;
    }

    if (unit == profile.nameUnit())
    {
        // The parameter is the position in the 10-character name and the value one printable ASCII
        // character.
        if (param >= 10 || value < 0x20 || value > 0x7E)
            return outOfRange ("patch name character out of range");

        editBuffer.setNameChar (param, (uint8_t)value);
        known = true;
        return false;
    }

    if (unit == 90 && (profile.isEmbedded() || profile.capabilityIndex() != 0))
    {
        int slot = window + param;

        // Parameter 17 ignores the window and takes the lowest slot set in the category4Slot mask:
        // a mask of 6 gives slot 1. With no bit set the slot stays -1 and is refused below.
        if (param == 17)
        {
            slot = -1;
            auto mask = editBuffer.value (DevicePatch::category4Slot);

            for (int s = 0; s < slots && slot < 0; ++s)
                if (((mask >> s) & 1) != 0)
                    slot = s;
        }

        if (slot < 0 || slot >= slots || value > 2)
            return outOfRange ("footswitch out of range");

        editBuffer.setOn (slot, value != 0);
        known = true;
        return false;
    }

    // Values for these units are checked and reported back, but the edit buffer is left as it is.
    if ((unit == 91 || unit == 92) && !profile.isEmbedded() && profile.capabilityIndex() != 0)
    {
        if (param >= slots || value > 2)
            return outOfRange ("footswitch out of range");

        known = true;
        return false;
    }

    if (unit < 0 || unit >= slots)
        return outOfRange ("unit out of range");

    const auto id = editBuffer.effectId (unit);

    if (param == 0)
    {
        if (value > 1)
            return outOfRange ("on/off value out of range");

        editBuffer.setOn (unit, value != 0);
        known = true;
        return false;
    }

    if (param == 1)
    {
        // The value is an effect id, and 0 needs no installed effect. Refusals also return true:
        // the host then receives the real edit buffer and can put its own display right.
        known = true;
        auto* effect = profile.findEffect (value);

        if (value != 0 && effect == nullptr)
        {
            outOfRange ("effect type not installed");
            return true;
        }

        if (!editBuffer.setEffect (unit, effect))
            outOfRange ("effect type does not fit the slot");

        return true;
    }

    auto* effect = profile.findEffect (id);
    // Parameters 0 and 1 were dealt with above, so p starts at 0 for the effect's first parameter.
    auto p = param - 2;

    if (effect == nullptr || p >= effect->paramCount())
        return outOfRange ("parameter out of range for the unit's effect");

    if (value > effect->paramMax[(size_t)p])
        return outOfRange ("parameter value out of range");

    editBuffer.setParam (unit, p, value);
    known = true;
    return false;
}

PedalResponder::Answer PedalResponder::handleParameter (int index, const SysExMessage& m, const Overrides& o)
{
    Answer a;
    auto& body = m.body;

    const bool secondVariant = (index == T::paramMessage2);

    // A message of the wrong variant or with a nonzero lead byte is recorded, yet still carried
    // out.
    if (secondVariant != (profile.capabilityIndex() != 0))
        error (std::string ("parameter message of the ") + (secondVariant ? "second" : "first") +
               " variant; this pedal's capability word calls for the other");

    if (body[5] != 0)
        error ("parameter message with lead byte " + std::to_string (body[5]));

    uint32_t pos = 8;
    const int unit = body[6];
    const int param = body[7];
    const auto value = m.getUInt32L7 (pos);
    bool known = false;
    const bool structural = applyParameter (unit, param, value, known);

    // A structural change is answered with the whole edit buffer, since units may have moved. A
    // plain change is echoed, except for the knob window position, which is taken silently.
    // Refused values get no reply.
    if (structural)
        a.messages.push_back (buildEditDump (isEditBufferModified() ? 0 : 1, o.corruptCrc));
    else if (known && !(unit == profile.globalUnit() && param == 1))
        a.messages.push_back (sysEx (body)); // the pedal's notice: the same message

    return a;
}

/** A parameter's display text: its fixed text, with "%d" replaced by the value. */
static std::string formatText (const std::string& text, uint32_t value)
{
    // Only the first "%d" is replaced: "%d ms" with 20 gives "20 ms".
    const auto at = text.find ("%d");
    return at == std::string::npos ? text : text.substr (0, at) + std::to_string (value) + text.substr (at + 2);
}

PedalResponder::Answer PedalResponder::handleDisplayParam (const SysExMessage& m)
{
    Answer a;
    auto& body = m.body;
    const int first = body[5];
    const int last = body[6];
    const int slots = profile.effectSlots;

    // A bad range still gets a reply, one that holds no records.
    if (body[1] != 0 || body[7] != 0 || first > last || last >= slots)
    {
        error ("display request for units " + std::to_string (first) + " to " + std::to_string (last) +
               " (device byte " + std::to_string (body[1]) + ")");
        a.messages.push_back (sysEx (header ({0x64, 0x01})));
        return a;
    }

    auto b = header ({0x64, 0x01});
    // Each record is 14 bytes: unit, parameter index, kind, a zero and ten bytes of text. Kind 0
    // is a value; bit 0 set marks a name.
    auto record = [&b] (int unit, int idx, int kind, const std::string& text)
    {
        b.push_back ((uint8_t)unit);
        b.push_back ((uint8_t)idx);
        b.push_back ((uint8_t)kind);
        b.push_back (0);
        textField (b, text, 10);
    };

    for (int unit = first; unit <= last; ++unit)
    {
        auto id = editBuffer.effectId (unit);
        auto r = editBuffer.record (unit);
        // Id 1 marks the right half of a double-width effect. The effect itself is then looked up
        // in the unit to the left.
        const bool continuation = (id == 1);
        auto* effect = profile.findEffect (continuation && unit > 0 ? editBuffer.effectId (unit - 1) : id);

        if (effect != nullptr && effect->category() == 0x1F && !continuation)
        {
            // A looper shows its state in words: the text kept for the unit if there is one, else
            // one that follows from its on/off value.
            const auto state = looperTexts.find (unit);
            record (unit, 0, 0, state != looperTexts.end() ? state->second : (r[0] != 0 ? "PLAY" : "STOP"));
        }
        else
            record (unit, 0, 0, r[0] != 0 ? "1" : "0");

        if (effect == nullptr)
            continue;

        // The second unit of a double-width effect shows the parameters from the fifth on,
        // whose values the first unit's record holds.
        if (continuation)
        {
            const auto left = editBuffer.record (unit - 1);

            // The indexes start again at 2 on the second unit. For an effect with 7 parameters,
            // the fifth to seventh appear as 2 to 4, with values from entries 6 to 8 of the left
            // record.
            for (int p = 4; p < effect->paramCount(); ++p)
            {
                const auto i = (size_t)p;
                const bool named = i < effect->paramNames.size() && !effect->paramNames[i].empty();
                record (unit, p - 2, 0, std::to_string (left[i + 2]));
                record (unit, p - 2, 1, named ? effect->paramNames[i] : "Knob " + std::to_string (p + 1));
            }

            continue;
        }

        record (unit, 1, 1, effect->typeName);

        // The value before the name: the pedal's name record carries the style bits, which the
        // value record would otherwise reset.
        for (int p = 0; p < effect->paramCount(); ++p)
        {
            const auto i = (size_t)p;
            const bool fixedText = i < effect->paramTexts.size() && !effect->paramTexts[i].empty();
            const bool named = i < effect->paramNames.size() && !effect->paramNames[i].empty();
            const int style = i < effect->paramStyles.size() ? effect->paramStyles[i] : 0;
            record (unit, p + 2, 0,
                    fixedText ? formatText (effect->paramTexts[i], r[i + 2]) : std::to_string (r[i + 2]));
            record (unit, p + 2, 1 | style, named ? effect->paramNames[i] : "Knob " + std::to_string (p + 1));
        }
    }

    a.messages.push_back (sysEx (b));
    return a;
}

/** The "FX Param Info" record of impulse-response slot. */
static Bytes irSlotRecord (uint32_t slot)
{
    const uint32_t id = 0x1B000010 + slot;
    auto b = header ({0x64, 0x06});
    textField (b, "IR" + juce::String (slot).paddedLeft ('0', 4).toStdString(), 14);

    // Sixteen bytes hold four copies of the low 28 bits of the id, 7 bits each with the lowest
    // first.
    for (int i = 0; i < 16; ++i)
        b.push_back ((uint8_t)((id >> ((i % 4) * 7)) & 0x7F));

    b.push_back (0);
    u16L7 (b, 0);
    u16L7 (b, 0);
    u16L7 (b, 0);
    u32L7 (b, 0);
    return b;
}

PedalResponder::Answer PedalResponder::handleFxParamInfoNext()
{
    Answer a;

    if (fxParamInfoCursor < 0)
    {
        error ("\"FX Param Info\" next record asked before its start");
        a.messages.push_back (sysEx (header ({0x64, 0x07})));
        return a;
    }

    // After the effects, one record per impulse-response slot, in slot order.
    const auto effectCount = profile.effects.size();
    const auto recordCount = effectCount + (size_t)std::max (0, profile.irSlotCount);

    // The end marker also closes the listing. Asking again without a new start is then a protocol
    // error.
    if ((size_t)fxParamInfoCursor >= recordCount)
    {
        fxParamInfoCursor = -1;
        a.messages.push_back (sysEx (header ({0x64, 0x07})));
        return a;
    }

    if ((size_t)fxParamInfoCursor >= effectCount)
    {
        // The cursor runs on through both lists, so the number of effects is taken off to get the
        // slot.
        const auto slot = (uint32_t)((size_t)fxParamInfoCursor++ - effectCount);
        a.messages.push_back (sysEx (irSlotRecord (slot)));
        return a;
    }

    auto& e = profile.effects[(size_t)fxParamInfoCursor++];
    auto b = header ({0x64, 0x06});
    textField (b, e.fileName, 14);

    for (int i = 0; i < 16; ++i)
        b.push_back ((uint8_t)((e.id >> ((i % 4) * 7)) & 0x7F));

    // The load is rounded to the nearest whole number and capped to fit one byte: 12.6 is sent as
    // 13.
    b.push_back ((uint8_t)std::min (127, (int)(e.load + 0.5f)));

    // The first group describes the record; then one group per parameter.
    u16L7 (b, (uint32_t)e.paramCount());
    u16L7 (b, 0);
    u16L7 (b, 0);
    u32L7 (b, 0);

    for (auto max : e.paramMax)
    {
        u16L7 (b, max);
        u16L7 (b, 0);
        u16L7 (b, max);
        u32L7 (b, 0);
    }

    a.messages.push_back (sysEx (b));
    return a;
}

//==============================================================================
std::vector<juce::MidiMessage> PedalResponder::changeOnPedal (int unit, int param, uint32_t value, uint8_t lead)
{
    // Takes the same path as a change from the host, so the same limits hold. A refused change
    // yields no messages but is recorded in the protocol errors.
    bool known = false;
    auto structural = applyParameter (unit, param, value, known);

    if (structural)
        return {buildEditDump (0)};

    if (!known)
        return {};

    // The command byte depends on the capability index, by the same split that handleParameter()
    // expects of the host.
    auto b = header ({0x64, (uint8_t)(profile.capabilityIndex() != 0 ? 0x20 : 0x03), (uint8_t)(lead & 0x7F),
                      (uint8_t)unit, (uint8_t)param});
    u32L7 (b, value);
    return {sysEx (b)};
}

std::vector<juce::MidiMessage> PedalResponder::selectOnPedal (uint32_t number)
{
    if (number >= patches.size())
        return {};

    // Auto-save applies here just as for a selection made by the host.
    select (number);
    return bankAndProgram (number);
}

juce::MidiMessage PedalResponder::editBufferDump (uint8_t flag)
{
    return buildEditDump (flag);
}

juce::MidiMessage PedalResponder::patchDump (uint32_t number)
{
    return buildPatchData (number);
}

// A reading is a pair of controllers on channel 1, the note first and then the position.
std::vector<juce::MidiMessage> PedalResponder::tunerReading (uint8_t note, uint8_t position)
{
    return {juce::MidiMessage::controllerEvent (1, 0x62, note & 0x7F),
            juce::MidiMessage::controllerEvent (1, 0x63, position & 0x7F)};
}

// Only builds the announcement; the selected patch and the edit buffer stay as they are.
juce::MidiMessage PedalResponder::preselect (uint32_t number)
{
    auto& l = profile.patchLayout;
    auto perBank = std::max<uint32_t> (1, l.patchesPerBank);
    auto perRow = std::max<uint32_t> (1, l.patchesPerRow);
    auto b = header ({0x64, 0x26});
    u16L7 (b, number / perBank);
    u16L7 (b, (number % perBank) / perRow);
    u16L7 (b, (number % perBank) % perRow);
    return sysEx (b);
}

juce::MidiMessage PedalResponder::bareMessage (int templateIndex)
{
    auto t = MessageTemplates::get ((size_t)templateIndex);

    // The responder's own tuner state has to follow what it announces.
    if (templateIndex == T::enterTuner || templateIndex == T::leaveTuner)
        tunerOn = (templateIndex == T::enterTuner);

    return t.toMidiMessage();
}

// The values are cut to 7 bits except the 16-bit one, which travels as two groups and keeps its
// low 14 bits.
juce::MidiMessage PedalResponder::rhythmLooperInfo (const std::array<uint8_t, 5>& head, uint8_t a, uint16_t b,
                                                    uint8_t c)
{
    auto m = header ({0x64, 0x2B});

    for (auto h : head)
        m.push_back (h & 0x7F);

    m.push_back (a & 0x7F);
    u16L7 (m, b);
    m.push_back (c & 0x7F);
    return sysEx (m);
}

// The same bytes as replyCode() builds, used when the pedal reports that an operation is finished.
juce::MidiMessage PedalResponder::respondence (uint8_t code)
{
    return sysEx (header ({0x00, (uint8_t)(code & 0x7F)}));
}

//==============================================================================
juce::MemoryBlock PedalResponder::buildEffectList (const std::vector<EmulatedEffect>& effects)
{
    std::vector<const EmulatedEffect*> sorted;

    for (auto& e : effects)
        sorted.push_back (&e);

    // The category is the top byte of the id, so sorting by id puts each category in one run,
    // which the grouping loop below depends on. Sorting pointers leaves the caller's order alone.
    std::sort (sorted.begin(), sorted.end(), [] (auto* x, auto* y) { return x->id < y->id; });

    juce::MemoryOutputStream out;
    size_t i = 0;

    while (i < sorted.size())
    {
        auto category = sorted[i]->category();
        // Each category opens with a 48-byte header and closes with 4 bytes, with 26 bytes per
        // effect between them. Two effects in one category therefore take 48 + 52 + 4 = 104 bytes.
        out.writeRepeatedByte (0, 22);
        out.write (">>>\0", 4);
        out.writeByte ((char)category);
        out.writeRepeatedByte (0, 3 + 18);

        for (; i < sorted.size() && sorted[i]->category() == category; ++i)
        {
            auto& e = *sorted[i];
            // The entry holds the name in bytes 0 to 12, the version in 13 to 16, two flags, and
            // the id in 19 to 22 with its lowest byte first. The remaining bytes stay zero.
            char entry[26] = {};
            std::copy_n (e.fileName.begin(), std::min<size_t> (13, e.fileName.size()), entry);
            std::copy_n (e.version.begin(), std::min<size_t> (4, e.version.size()), entry + 13);
            entry[17] = 0; // favourite
            entry[18] = 1; // active

            for (int b = 0; b < 4; ++b)
                entry[19 + b] = (char)((e.id >> (8 * b)) & 0xFF);

            out.write (entry, sizeof (entry));
        }

        out.write ("<<<\0", 4);
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock PedalResponder::buildModuleFile (const EmulatedEffect& effect)
{
    const auto size = (size_t)(1536 + (effect.id & 0x3FF));
    juce::MemoryBlock data (size, true);
    auto* p = static_cast<uint8_t*> (data.getData());
    std::copy_n ("QMFF", 4, p);

    for (int b = 0; b < 4; ++b)
        p[4 + b] = (uint8_t)((effect.id >> (8 * b)) & 0xFF);

    std::copy_n (effect.fileName.begin(), std::min<size_t> (13, effect.fileName.size()), p + 8);

    // The filler varies with position and id, so shifted or mixed-up chunks show. With id 5, byte
    // 24 is 24 * 31 + 5 = 749, cut to 237.
    for (size_t i = 24; i < size; ++i)
        p[i] = (uint8_t)((i * 31 + effect.id) & 0xFF);

    return data;
}

void PedalResponder::restoreFactoryState()
{
    // A second responder built from the kept profile supplies the starting state, so the
    // constructor remains the one place that defines it. Recorded errors, message counts, mode
    // flags and transfer state are not reset. A new member that belongs to the factory state must
    // be copied below as well.
    PedalResponder factory (profile);
    patches = factory.patches;
    editBuffer = factory.editBuffer;
    selectedPatch = factory.selectedPatch;
    globals = factory.globals;
    // Replaces the whole file system, so files written since the start are gone and deleted ones
    // are back.
    fileSystem = factory.fileSystem;
    emulatedModel = factory.emulatedModel;
    emulationNeedsRestore = false;
    irNames = factory.irNames;
    irSources.clear();
    songNames = factory.songNames;
}
