/*
 * Scripts the host end of a conversation with an emulated pedal inside one process. A test calls
 * run or one of its wrappers, which queues a request and blocks; outgoing messages leave through
 * sendMidi to the MIDI manager, and the answers come back through the shared ports to the command
 * manager. Handlers installed by registerCommands then look at the answer just matched, fill in
 * the next request and move the request and response cursors to loop, skip or fail. Messages the
 * pedal sends by itself end up in a locked event list that tests poll. connect has to succeed
 * before a request can reach the pedal.
 */
#pragma once

// A small scripted host side for driving the emulated pedal through the transaction layer alone:
// the command manager with commands built from the message templates, the MIDI manager over an
// in-process port set, and host-side handlers for the exchanges that need one (the lockstep file
// transfers, the parameter-information rewind, the patch-number messages). Header only.

#include "emulator/EmulatedPedal.h"

#include "device/Command.h"
#include "device/CommandManager.h"
#include "device/FsRespondence.h"
#include "device/InProcessMidiPorts.h"
#include "device/MessageTemplates.h"
#include "device/MidiManager.h"
#include "device/MidiPortNames.h"
#include "device/SysExPacking.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonorix::test
{
/** Codes of the commands the host knows (those of the program's catalogue). */
namespace HostCode
{
// These codes are the keys under which registerCommands files its commands, so they must be
// distinct even where two commands send the same template: patchWrite (0x45) and patchWriteOnly
// (0x45B) both send patchData. A code used here without a matching entry in registerCommands has
// no command behind it.
constexpr uint64_t identity = 0x6, enterAsync = 0x52, enterSync = 0x50, exitAsync = 0x53, exitSync = 0x51;
constexpr uint64_t enableAudio = 0x57, disableAudio = 0x56, supportQmf = 0x55, supportPatch = 0x48;
constexpr uint64_t enableUi = 0x640F, disableUi = 0x640E;
constexpr uint64_t fsInfoRead = 0x6011, fsGetDescriptor = 0x6002, fsFind = 0x6025, fsRead = 0x6022;
constexpr uint64_t fsSpace = 0x6029, fsUnlink = 0x6024, fsWrite = 0x6023, fsFlush = 0x6009;
constexpr uint64_t fxProductInfo = 0x6411, fxParamInfo = 0x6404, fxGlobalData = 0x640A;
constexpr uint64_t fxEditPatchDump = 0x6413, fxDisplayParam = 0x6402;
constexpr uint64_t patchInfo = 0x44, patchLoad = 0x46, patchWrite = 0x45, patchWriteOnly = 0x45B;
constexpr uint64_t patchSelect = 0x28, patchGetSelected = 0x33, patchSelectEditor = 0xB0C0;
constexpr uint64_t paramChange = 0x6403, paramChange2 = 0x26403, paramTypeChange = 0x6403C;
constexpr uint64_t paramTypeChange2 = 0x26403C, paramScroll = 0x6403A, paramScroll2 = 0x26403A;
constexpr uint64_t paramEdit = 0x6403B, paramEdit2 = 0x26403B, paramFsw = 0x6403E, paramFsw2 = 0x26403E;
constexpr uint64_t patchSave = 0x640D, patchDelete = 0xF0001F, enterTuner = 0x640B, leaveTuner = 0x640C;
constexpr uint64_t emulationModel = 0x58, emulationSubCheck = 0x585, emulationSubReady = 0x584;
constexpr uint64_t respondenceSend = 0xF00032, versionRequest = 0xF00006, exitStartup = 0xF00017;
constexpr uint64_t enterStartup = 0xF00016, appScreenChange = 0xF00022, songlistRequest = 0xF00018;
constexpr uint64_t songlistSet = 0xF00036, irInfo = 0xF0001A, pedalCalibration = 0xF00023;
} // namespace HostCode

/** One unsolicited message claimed by a listener command of the host. */
struct ListenerEvent
{
    // Holds the name given to addListener, which is also the string waitForListener compares, so a
    // test has to spell it exactly as registered.
    std::string listener;
    std::vector<uint8_t> body; // the claimed message (the last one, for a sequence)
    // Stays 0 for listeners that match a single message; patch 0 gives the same value, so check
    // the listener name before using it.
    uint32_t number = 0;       // "Patch Selection Listen": the selected patch
};

// Writes the low seven bits first, which keeps both bytes below 0x80 as SysEx data requires. For
// example, 760 = 5 * 128 + 120 becomes 0x78, 0x05. Two groups hold 14 bits, so values above 16383
// lose their upper bits.
inline void appendU16L7 (std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back ((uint8_t)(v & 0x7F));
    out.push_back ((uint8_t)((v >> 7) & 0x7F));
}

// Spreads 32 bits over five bytes, low group first. Four groups of seven cover 28 bits and the
// fifth byte takes the remaining four, so 0xFFFFFFFF becomes 7F 7F 7F 7F 0F and no byte reaches
// 0x80.
inline void appendU32L7 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 28; shift += 7)
        out.push_back ((uint8_t)((v >> shift) & 0x7F));

    out.push_back ((uint8_t)(v >> 28));
}

/** The eight argument bytes of a parameter message: [0, unit, parameter, value in five groups]. */
inline std::array<uint8_t, 10> parameterBytes (int unit, int param, uint32_t value)
{
    // Zero-filled at the start: byte 0 stays 0, and so do the last two bytes, since the value ends
    // at index 7. The array has ten elements because it is assigned whole to a request's
    // fixedBytes.
    std::array<uint8_t, 10> fixed{};
    fixed[1] = (uint8_t)unit;
    fixed[2] = (uint8_t)param;

    // The value uses the same grouping as appendU32L7. For example, 300 = 2 * 128 + 44 gives 0x2C,
    // 0x02, 0, 0, 0 at indices 3 to 7.
    for (int i = 0; i < 5; ++i)
        fixed[(size_t)(3 + i)] = (uint8_t)(i < 4 ? (value >> (7 * i)) & 0x7F : value >> 28);

    return fixed;
}

/** The host side: owns the port set, the emulated pedal, the MIDI manager and the command
    manager, in that order of construction. */
class EmulatorTestHost : private CommandDelegate
{
public:
    // The initialisers run in the order the members are declared at the end of the class, not in
    // the order written here. ports has to stay the first of them, because the pedal and the MIDI
    // manager both take it while being built.
    explicit EmulatorTestHost (const PedalProfile& profile)
        : ports (std::make_shared<InProcessMidiPorts>()), emulated (std::make_unique<EmulatedPedal> (profile, ports)),
          midi (std::make_unique<MidiManager> (midiPortNames, ports)), commands (std::make_unique<CommandManager>())
    {
        // The commands are registered before the manager starts listening to MIDI, so an early
        // message from the pedal already finds its listener commands in place.
        registerCommands();
        // The manager sends through its delegate; without this registration sendMidi would not be
        // called and requests would never leave the host.
        commands->addListener (this);
        midi->addListener (commands.get());
    }

    ~EmulatorTestHost() override
    {
        // Input is closed first, then the link to the manager is cut before the manager is
        // destroyed, as the MIDI manager would otherwise keep a dangling pointer. The explicit
        // resets matter too: eventsLock and events are declared after these members, so implicit
        // destruction would remove them first, while a listener handler could still be calling
        // record.
        midi->close();
        midi->removeListener (commands.get());
        commands.reset();
        midi.reset();
        emulated.reset();
    }

    EmulatedPedal& pedal() { return *emulated; }
    CommandManager& manager() { return *commands; }
    MidiManager& midiManager() { return *midi; }
    InProcessMidiPorts& portSet() { return *ports; }
    const PedalProfile& profile() const { return emulated->getProfile(); }

    /** Opens the pedal's ports through the MIDI manager's name search. */
    bool connect()
    {
        midi->open();
        return midi->isOpen();
    }

    /** Runs a request and waits for it; the command on success, null (with the error text in
        lastError) otherwise. */
    std::shared_ptr<const CommandResult> run (CommandRequest request)
    {
        try
        {
            // Cleared at the start of a run, so a non-empty text belongs to the latest one. A
            // failure arrives as an exception from enqueueAndWait; turning it into null lets a
            // test check the result without a try block.
            lastError.clear();
            return commands->enqueueAndWait (request);
        }
        catch (const std::exception& e)
        {
            lastError = e.what();
            return nullptr;
        }
    }

    static CommandRequest request (uint64_t code)
    {
        CommandRequest r;
        r.id = code;
        return r;
    }

    static CommandRequest withFixed (uint64_t code, std::initializer_list<uint8_t> bytes)
    {
        auto r = request (code);
        // The list must fit into fixedBytes, which has room for ten bytes, since the copy does not
        // check the length. Positions after the list keep the request's default.
        std::copy (bytes.begin(), bytes.end(), r.fixedBytes.begin());
        return r;
    }

    static CommandRequest withPayload (uint64_t code, std::vector<uint8_t> payload)
    {
        auto r = request (code);
        r.payload = std::move (payload);
        return r;
    }

    /** The message a command (or one run's result) last matched, as its body (without F0/F7). */
    template <typename Run> static std::vector<uint8_t> reply (const Run& c, size_t index)
    {
        // An index past the end yields an empty body rather than an out-of-range access, so a test
        // can compare the result directly.
        return index < c.responses.size() ? c.responses[index].body : std::vector<uint8_t>{};
    }

    //==============================================================================
    /** Finds a file and reads it whole through "FFS Find" and "FFS Read". */
    std::optional<juce::MemoryBlock> readFile (const std::string& name, uint32_t timeoutMs = 0)
    {
        // Two commands work together here. "FFS Find" leaves the size in args.value and the name
        // in args.text (see statusHandler), and the read then opens the file under the name the
        // pedal reported, not the one the caller passed. Either command failing gives nullopt,
        // with the reason in lastError.
        auto find = request (HostCode::fsFind);
        find.text = name;
        auto found = run (find);

        if (found == nullptr)
            return std::nullopt;

        auto size = found->args.value;
        auto foundName = found->args.text;
        auto read = request (HostCode::fsRead);
        read.payload = {2};

        // The name takes exactly 13 bytes: shorter names are padded with zeros, longer ones are
        // cut. A name of 6 characters is followed by 7 zeros, which makes the payload 14 bytes
        // with the leading one.
        for (size_t i = 0; i < 13; ++i)
            read.payload.push_back (i < foundName.size() ? (uint8_t)foundName[i] : (uint8_t)0);

        read.argument = size;

        // Zero means that the request keeps its own default timeout.
        if (timeoutMs != 0)
            read.timeoutMs = timeoutMs;

        auto c = run (read);

        if (c == nullptr)
            return std::nullopt;

        return c->args.data;
    }

    /** Writes a file whole through "FFS Write"; the final state of the command. */
    CommandState writeFile (const std::string& name, const juce::MemoryBlock& data, uint32_t timeoutMs = 0)
    {
        // Copied into a member because the command holds a pointer to the data, not the data
        // itself, and reads from it chunk by chunk while it runs.
        writeBlock = data;
        auto* cmd = commands->findCommand (HostCode::fsWrite);
        // The registered command is prepared by hand, because the request below turns
        // resetArguments off. Leftovers from an earlier write would do harm: a set args.flag makes
        // writeHandler fail at the first answer, and ownRequest.argument is the offset of the next
        // byte to send.
        cmd->ownRequest = CommandRequest();
        cmd->ownRequest.data = &writeBlock;
        cmd->args = CommandArguments();

        auto write = request (HostCode::fsWrite);
        write.resetArguments = false;
        write.payload = {1};

        for (size_t i = 0; i < 13; ++i)
            write.payload.push_back (i < name.size() ? (uint8_t)name[i] : (uint8_t)0);

        if (timeoutMs != 0)
            write.timeoutMs = timeoutMs;

        auto c = run (write);
        // Read from the registered command and not from the result, since run returns null exactly
        // when the write failed. For the same reason a failed write reports the state left in the
        // command.
        writeAborted = cmd->args.flag;
        return c != nullptr ? CommandState::Completed : cmd->state.load();
    }

    /** Whether the last write stopped because the pedal's file system was full. */
    bool lastWriteHitDiskFull() const { return writeAborted; }

    /** The patch number parts (bank, row, column) of a number for the profile's layout. */
    std::array<uint32_t, 3> splitNumber (uint32_t number) const
    {
        // For a layout with 100 patches per bank and 10 per row, number 257 gives bank 2, row 5,
        // column 7. Both layout values are divisors and must not be zero.
        auto& l = profile().patchLayout;
        return {number / l.patchesPerBank, (number % l.patchesPerBank) / l.patchesPerRow,
                (number % l.patchesPerBank) % l.patchesPerRow};
    }

    /** The body of a patch data message for a block, zero-extended to the pedal's block size. */
    std::vector<uint8_t> patchDataBody (uint32_t number, const juce::MemoryBlock& block) const
    {
        // The body is built in a fixed order: bank, row and column, the block size, the packed
        // data, the checksum. The size written is the one before packing; the packed bytes that
        // follow take more room.
        const auto size = profile().patchLayout.blockSize;
        std::vector<uint8_t> payload;

        for (auto part : splitNumber (number))
            appendU16L7 (payload, part);

        appendU16L7 (payload, size);
        // Filled in by encodeSysExPayload, so it can be appended only after the encoding. It goes
        // out in five groups, because a plain 32-bit value could contain bytes above 0x7F.
        uint32_t crc = 0;
        auto packed = encodeSysExPayload (block, size, crc);
        auto* p = static_cast<const uint8_t*> (packed.getData());
        payload.insert (payload.end(), p, p + packed.getSize());
        appendU32L7 (payload, crc);
        return payload;
    }

    /** Writes one patch with "Patch Write" (Disable Audio, the data, Enable Audio). */
    std::shared_ptr<const CommandResult> writePatch (uint32_t number, const juce::MemoryBlock& block)
    {
        // Has to be set before the run: the body belongs to the second of the three messages, and
        // the "Patch Write" handler picks it up from this member once Disable Audio has been
        // answered. Passing it in the request would attach it to the command from the start.
        pendingPatchBody = patchDataBody (number, block);
        auto r = request (HostCode::patchWrite);
        return run (r);
    }

    //==============================================================================
    /** Unsolicited messages the listener commands claimed so far. */
    std::vector<ListenerEvent> listenerEvents() const
    {
        // Returns a copy taken under the lock, because listener handlers may append while the test
        // is looking at the list.
        std::lock_guard<std::mutex> guard (eventsLock);
        return events;
    }

    /** Waits until a listener has claimed at least count messages. */
    bool waitForListener (const std::string& listener, size_t count, int timeoutMs = 2000) const
    {
        // The count covers the host's whole lifetime, as events are never removed. To wait for one
        // more message, note the present count and pass that plus one.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            {
                // The guard lives in its own block so that the lock is released before the sleep;
                // held any longer, it would keep record from adding the very event being waited
                // for.
                std::lock_guard<std::mutex> guard (eventsLock);
                auto n = (size_t)std::count_if (events.begin(), events.end(),
                                                [&] (const ListenerEvent& e) { return e.listener == listener; });

                if (n >= count)
                    return true;
            }

            // Checked after the count, so even a timeout of 0 looks at the list once.
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::string lastError;

private:
    void sendMidi (const juce::MidiMessage& message) override { midi->send (message); }

    static const SysExMessage& tpl (size_t index) { return MessageTemplates::get (index); }

    static bool isFsStatus (const SysExMessage& m) { return m == tpl (MessageTemplates::fsResult); }

    // 0 means success here; the code is signed, and writeHandler reacts to -4.
    static int fsStatus (const SysExMessage& m) { return FsRespondence (m).code(); }

    void addListener (const std::string& name, uint64_t code, std::vector<size_t> replies)
    {
        std::vector<SysExMessage> responses;

        for (auto r : replies)
            responses.push_back (tpl (r));

        // A listener is a command without requests: it has nothing to send and just matches
        // incoming messages. The handler captures the name by value because it outlives this call.
        Command c (
            name, code, std::vector<SysExMessage>{}, responses,
            [this, name] (Command& cmd, bool)
            {
                if (cmd.responseCursor == 0)
                    return true;

                if (cmd.responses.size() > 1)
                {
                    // A sequence is reported once it is complete; until then the matched messages
                    // simply stay in responses.
                    if (cmd.state != CommandState::Completed)
                        return true;

                    auto& r = cmd.responses;
                    auto perRow = profile().patchLayout.patchesPerRow;
                    // The two bank bytes form the row and the program number is the column. With
                    // 10 patches per row, bank bytes 1 and 2 and program 3 give 10 * (1 * 128 + 2)
                    // + 3 = 1303. A program change has one data byte, hence index 1 instead of 2.
                    ListenerEvent e{name, r.back().body, perRow * (r[0].body[2] * 128u + r[1].body[2]) + r[2].body[1]};
                    // Puts the command back to its start so that the next sequence is matched from
                    // its first message. The event has already copied what it needs from
                    // responses.
                    cmd.state = CommandState::Idle;
                    cmd.responseCursor = 0;
                    record (e);
                    return true;
                }

                record ({name, cmd.responses[cmd.responseCursor - 1].body, 0});
                return true;
            });
        commands->addListenerCommand (c);
    }

    void record (const ListenerEvent& e)
    {
        // Handlers run on the MIDI input thread while tests read the list from their own.
        std::lock_guard<std::mutex> guard (eventsLock);
        events.push_back (e);
    }

    /** The reads of a file: open, acknowledge, then read and acknowledge per chunk, close. */
    static bool readHandler (Command& cmd, bool)
    {
        if (cmd.responseCursor == 0)
            return false;

        auto& answer = cmd.responses[cmd.responseCursor - 1];

        if (isFsStatus (answer))
        {
            // A status of 0 just lets the sequence move on to its next request.
            if (fsStatus (answer) != 0)
                cmd.fail();

            return true;
        }

        uint32_t pos = 8;
        // The value is not needed; the call is there to step pos over the field.
        answer.getUInt16L7 (pos);

        if (answer.byteAt (5) == 0x20)
        {
            // The answer to the open carries five bytes that identify the file in later requests.
            // They fill the first half of fixedBytes and the chunk size fills the second.
            for (size_t i = 0; i < 5; ++i)
            {
                cmd.args.bytes[i] = answer.byteAt (pos + i);
                cmd.ownRequest.fixedBytes[i] = cmd.args.bytes[i];
            }

            const uint8_t chunk[] = {0x78, 0x05, 0x00, 0x00, 0x00}; // 760 in five groups
            std::copy (std::begin (chunk), std::end (chunk), cmd.ownRequest.fixedBytes.begin() + 5);
            cmd.ownRequest.text.clear();
            // The payload still holds the file name from the open, which must not go out with the
            // requests that follow.
            cmd.ownRequest.payload.clear();
        }
        else if (!cmd.args.flag)
        {
            // A chunk is answered by two data replies. This is the first one: its number is
            // skipped, the flag notes that the data comes next, and the response cursor steps back
            // so that the same reply template matches again.
            answer.getUInt32L7 (pos);
            cmd.args.flag = true;
            cmd.responseCursor -= 1;
        }
        else
        {
            // The packed data starts at pos and ends five bytes before the end of the body; those
            // five, the width of one appendU32L7 value, must stay out of the unpacking.
            auto packedLength = (uint32_t)answer.body.size() - pos - 5;
            std::vector<uint8_t> data (unpackedSysEx7BitSize (packedLength));
            auto n = unpackSysEx7Bit (data.data(), answer.body.data() + pos, packedLength);
            cmd.args.data.append (data.data(), n);
            cmd.args.count += n;
            cmd.args.flag = false;
            // Two steps back lead to another read request, one step to the acknowledgement that
            // precedes the close. A file of 1000 bytes arriving as 760 and 240 goes back two after
            // the first chunk (760 < 1000) and one after the second. The flag is cleared so that
            // the next data reply counts as a first one again.
            cmd.requestCursor -= (cmd.args.count < cmd.args.value ? 2 : 1);
            cmd.responseCursor -= 1;
        }

        return true;
    }

    /** The writes of a file: open, acknowledge, then a chunk and its acknowledgement per 760
        bytes, close; a disk-full status skips to the close and fails the command. */
    static bool writeHandler (Command& cmd, bool)
    {
        if (cmd.responseCursor == 0)
            return false;

        // Set after a disk-full status. The answer now at hand belongs to the close, so the file
        // has been closed before the command is failed.
        if (cmd.args.flag)
        {
            cmd.fail();
            return true;
        }

        auto& answer = cmd.responses[cmd.responseCursor - 1];
        auto total = cmd.ownRequest.data != nullptr ? (uint32_t)cmd.ownRequest.data->getSize() : 0;

        if (isFsStatus (answer) || cmd.state == CommandState::Error)
        {
            auto code = isFsStatus (answer) ? fsStatus (answer) : 0;

            if (code == -4)
            {
                // Both cursors jump to the last entries, fsClose and its fsResult. The indices
                // depend on the lists given for "FFS Write" in registerCommands and must change
                // with them.
                cmd.args.flag = true;
                cmd.ownRequest.data = nullptr;
                cmd.requestCursor = 4;
                cmd.responseCursor = 4;
            }
            else if (cmd.responseCursor == 4 && cmd.ownRequest.argument <= total)
            {
                cmd.responseCursor = 2;
                cmd.requestCursor -= 2;
            }

            return true;
        }

        if (cmd.ownRequest.argument >= total)
        {
            // Pushing the offset past the total marks the last chunk as answered. For 1000 bytes,
            // the open's answer prepares 760 (offset 760), the first chunk's answer prepares 240
            // (offset 1000), and the next status loops since 1000 <= 1000. The second chunk's
            // answer makes it 1001, so the following status falls through to the close.
            cmd.ownRequest.argument += 1;
            return true;
        }

        uint32_t pos = 8;
        answer.getUInt16L7 (pos);
        cmd.ownRequest.payload.clear();

        // These five bytes come once, with the answer to the open, and are kept in args because
        // the start of each chunk's payload repeats them.
        if (answer.byteAt (5) == 0x20)
            for (size_t i = 0; i < 5; ++i)
                cmd.args.bytes[i] = answer.byteAt (pos + i);

        auto n = std::min<uint32_t> (total - cmd.ownRequest.argument, 760);
        auto& payload = cmd.ownRequest.payload;
        payload.assign (cmd.args.bytes.begin(), cmd.args.bytes.end());
        // The length is that of the raw chunk, before packing. args.data serves as the buffer for
        // the packed form, so after a write it does not hold the file's contents.
        appendU32L7 (payload, n);
        uint32_t crc = 0;
        encodeSysExPayload (static_cast<const uint8_t*> (cmd.ownRequest.data->getData()) + cmd.ownRequest.argument, n,
                            cmd.args.data, crc);
        auto* p = static_cast<const uint8_t*> (cmd.args.data.getData());
        payload.insert (payload.end(), p, p + cmd.args.data.getSize());
        appendU32L7 (payload, crc);
        cmd.ownRequest.argument += n;
        return true;
    }

    /** A status answer that is not 0 fails the command (the single-answer queries and the find). */
    static bool statusHandler (Command& cmd, bool)
    {
        if (cmd.responseCursor == 0)
            return false;

        auto& answer = cmd.responses[cmd.responseCursor - 1];

        if (isFsStatus (answer) && fsStatus (answer) != 0)
            cmd.fail();
        else if (cmd.id == HostCode::fsFind && !isFsStatus (answer))
        {
            // The name and the size stored here are what readFile needs for its second command.
            uint32_t pos = 8 + 6;
            cmd.args.text = answer.getString (pos, 13);
            pos += 2;
            cmd.args.value = answer.getUInt32L7 (pos);
        }

        return true;
    }

    void registerCommands()
    {
        using T = MessageTemplates;
        // Three shorthands: b registers one request with one reply, a registers a request that
        // expects no reply, and c registers whole sequences with a handler. For c, repeat is an
        // index into the reply list, and -1 means none.
        auto b = [this] (const char* name, uint64_t code, size_t request, size_t response, Command::Handler h = {})
        { commands->addCommand (Command (name, code, tpl (request), tpl (response), h)); };
        auto a = [this] (const char* name, uint64_t code, size_t request)
        { commands->addCommand (Command (name, code, tpl (request), {})); };
        auto c = [this] (const char* name, uint64_t code, std::vector<size_t> requests, std::vector<size_t> responses,
                         Command::Handler h, int repeat = -1, bool sendOnReply = true)
        {
            std::vector<SysExMessage> rq, rs;

            for (auto r : requests)
                rq.push_back (tpl (r));

            for (auto r : responses)
                rs.push_back (tpl (r));

            Command cmd (name, code, rq, rs, h);
            cmd.repeatResponse = repeat;

            // Without replies the setting has no use, so the command keeps its own default.
            if (!rs.empty())
                cmd.sendOnReply = sendOnReply;

            commands->addCommand (cmd);
        };

        b ("Identity", HostCode::identity, T::identityRequest, T::identityReply);
        b ("Enter Async mode", HostCode::enterAsync, T::enterAsyncMode, T::replyCode);
        b ("Enter Sync mode", HostCode::enterSync, T::enterSyncMode, T::replyCode);
        a ("Exit Async mode", HostCode::exitAsync, T::exitAsyncMode);
        b ("Exit Sync mode", HostCode::exitSync, T::exitSyncMode, T::replyCode);
        b ("Enable Audio", HostCode::enableAudio, T::enableAudio, T::replyCode);
        b ("Disable Audio", HostCode::disableAudio, T::disableAudio, T::replyCode);
        b ("Support QMF", HostCode::supportQmf, T::supportQmfRequest, T::supportQmfReply);
        b ("Support Patch", HostCode::supportPatch, T::supportPatchRequest, T::supportPatchReply);
        b ("Enable UI", HostCode::enableUi, T::enableUi, T::replyCode);
        b ("Disable UI", HostCode::disableUi, T::disableUi, T::replyCode);
        c ("FFS InfoRead", HostCode::fsInfoRead, {T::fsInfoRead, T::fsAcknowledge}, {T::fsDataReply, T::fsResult},
           statusHandler);
        c ("FFS GetDescriptor", HostCode::fsGetDescriptor, {T::fsGetDescriptor, T::fsAcknowledge},
           {T::fsDataReply, T::fsResult}, statusHandler);
        c ("FFS Find", HostCode::fsFind, {T::fsFind, T::fsAcknowledge, T::fsFindContinue},
           {T::fsDataReply, T::fsResult, T::fsResult}, statusHandler, 1);
        // Request and reply lists run in step, and readHandler moves its cursors relative to this
        // order. Inserting or removing an entry changes where its steps back lead.
        c ("FFS Read", HostCode::fsRead, {T::fsOpen, T::fsAcknowledge, T::fsReadRequest, T::fsAcknowledge, T::fsClose},
           {T::fsDataReply, T::fsResult, T::fsDataReply, T::fsResult, T::fsResult}, readHandler, 3);
        c ("FFS Space", HostCode::fsSpace, {T::fsSpace, T::fsAcknowledge}, {T::fsDataReply, T::fsResult},
           statusHandler);
        b ("FFS Unlink", HostCode::fsUnlink, T::fsUnlink, T::fsResult);
        c ("FFS Write", HostCode::fsWrite, {T::fsOpen, T::fsAcknowledge, T::fileData, T::fsAcknowledge, T::fsClose},
           {T::fsDataReply, T::fsResult, T::fsDataReply, T::fsResult, T::fsResult}, writeHandler, 1);
        b ("FFS Flush", HostCode::fsFlush, T::fsFlush, T::fsAcknowledge);
        b ("FX Product Info", HostCode::fxProductInfo, T::fxProductInfoRequest, T::fxProductInfoReply);
        c (
            "FX Param Info", HostCode::fxParamInfo, {T::fxParamInfoRequest, T::fxParamInfoNext},
            {T::replyCode, T::fxParamInfoData, T::fxParamInfoEnd},
            [this] (Command& cmd, bool)
            {
                if (cmd.responseCursor > 0 && cmd.responses[cmd.responseCursor - 1] == tpl (T::fxParamInfoData))
                {
                    // Records from several runs add up, as nothing here clears the list. It is not
                    // guarded by eventsLock, so read or clear it after run has returned.
                    paramInfoRecords.push_back (cmd.responses[cmd.responseCursor - 1].body);
                    // Stepping both cursors back makes the command send fxParamInfoNext again and
                    // expect another record. The loop ends when fxParamInfoEnd arrives, which
                    // leaves the cursors alone.
                    cmd.responseCursor -= 1;
                    cmd.requestCursor -= 1;
                }

                return true;
            },
            2);
        b ("FX Global Data", HostCode::fxGlobalData, T::fxGlobalDataRequest, T::fxGlobalDataReply);
        // The second request is a replyCode message: here the host acknowledges the dump it
        // received.
        c ("FX Edit Patch Dump", HostCode::fxEditPatchDump, {T::editPatchDumpRequest, T::replyCode}, {T::editPatchDump},
           {});
        b ("FX Display Param", HostCode::fxDisplayParam, T::displayParamRequest, T::displayParamReply);
        b ("Patch Info", HostCode::patchInfo, T::patchInfoRequest, T::patchInfoReply);
        b ("Patch Load", HostCode::patchLoad, T::patchLoadRequest, T::patchData);
        c (
            "Patch Write", HostCode::patchWrite, {T::disableAudio, T::patchData, T::enableAudio},
            {T::replyCode, T::replyCode, T::replyCode},
            [this] (Command& cmd, bool)
            {
                if (cmd.responseCursor == 0)
                    return false;

                // Byte 4 of a reply code is its status, and anything but 0 fails the command at
                // that step.
                if (cmd.responses[cmd.responseCursor - 1].byteAt (4) != 0)
                    cmd.fail();
                else if (cmd.responseCursor == 1 && cmd.state == CommandState::Processing)
                {
                    // Reply 1 answers Disable Audio, so the patch data is next to go out. A fresh
                    // request clears earlier arguments before the body is attached.
                    cmd.ownRequest = CommandRequest();
                    cmd.ownRequest.payload = pendingPatchBody;
                }

                return true;
            },
            2);
        b ("Patch Write Only", HostCode::patchWriteOnly, T::patchData, T::replyCode);
        a ("Patch Select", HostCode::patchSelect, T::patchSelect);
        c ("Patch Get Selected", HostCode::patchGetSelected, {T::patchGetSelected},
           {T::bankSelectMsb, T::bankSelectLsb, T::programChange}, {});
        c (
            "Patch Select Editor", HostCode::patchSelectEditor, {T::bankSelectMsb, T::bankSelectLsb, T::programChange},
            {T::bankSelectMsb, T::bankSelectLsb, T::programChange},
            [this] (Command& cmd, bool done)
            {
                if (done)
                    return true;

                // The inverse of the sum in addListener. With 10 patches per row, patch 1303 gives
                // row 130, sent as 1 and 2, and then column 3. The handler works out one byte per
                // message and uses requestCursor to tell which message comes next.
                auto q = cmd.args.value / profile().patchLayout.patchesPerRow;
                uint32_t byte = cmd.requestCursor == 0   ? (q >> 7) & 0x7F
                                : cmd.requestCursor == 1 ? q & 0x7F
                                                         : cmd.args.value % profile().patchLayout.patchesPerRow;
                cmd.ownRequest.fixedBytes[0] = (uint8_t)byte;
                return true;
            },
            -1, false);
        b ("Patch Param Change", HostCode::paramChange, T::paramMessage, T::editPatchDump);
        b ("Patch Param Change 2", HostCode::paramChange2, T::paramMessage2, T::editPatchDump);
        auto twoMessages = [this] (Command& cmd, bool done)
        {
            if (done)
                return true;

            // args.bytes: window start, unit, parameter; args.flag: the window moved.
            if (!cmd.args.flag && cmd.requestCursor == 0)
                cmd.requestCursor = 1;

            // The first message sets parameter 1 of the global unit to the window start, and the
            // second carries the actual change.
            cmd.ownRequest.fixedBytes = cmd.requestCursor == 0
                                            ? parameterBytes (profile().globalUnit(), 1, cmd.args.bytes[0])
                                            : parameterBytes (cmd.args.bytes[1], cmd.args.bytes[2], cmd.args.value);
            return true;
        };
        c ("Patch Param Type Change", HostCode::paramTypeChange, {T::paramMessage, T::paramMessage}, {T::editPatchDump},
           twoMessages, -1, false);
        c ("Patch Param Type Change 2", HostCode::paramTypeChange2, {T::paramMessage2, T::paramMessage2},
           {T::editPatchDump}, twoMessages, -1, false);
        // The expected answer has the same template as the request.
        b ("Patch Param Scroll", HostCode::paramScroll, T::paramMessage, T::paramMessage);
        b ("Patch Param Scroll 2", HostCode::paramScroll2, T::paramMessage2, T::paramMessage2);
        a ("Patch Param FSW", HostCode::paramFsw, T::paramMessage);
        a ("Patch Param FSW 2", HostCode::paramFsw2, T::paramMessage2);
        // Shares its handler with the type changes above but expects no edit patch dump in return.
        c ("Patch Param Edit", HostCode::paramEdit, {T::paramMessage, T::paramMessage}, {}, twoMessages);
        c ("Patch Param Edit 2", HostCode::paramEdit2, {T::paramMessage2, T::paramMessage2}, {}, twoMessages);
        c ("Patch Save", HostCode::patchSave, {T::patchSaveRequest},
           {T::patchData, T::bankSelectMsb, T::bankSelectLsb, T::programChange}, {});
        b ("Patch Delete", HostCode::patchDelete, T::patchDelete, T::patchData);
        a ("Enter Tuner", HostCode::enterTuner, T::enterTuner);
        a ("Leave Tuner", HostCode::leaveTuner, T::leaveTuner);
        b ("Emulation Model", HostCode::emulationModel, T::emulationModelRequest, T::emulationModelReply);
        b ("Emulation Model Sub Ready", HostCode::emulationSubReady, T::emulationModelSubReady, T::replyCode);
        b ("Emulation Model Sub Check", HostCode::emulationSubCheck, T::emulationModelSubCheckRequest,
           T::emulationModelSubCheckReply);
        a ("Respondence Send", HostCode::respondenceSend, T::replyCode);
        b ("Version Request", HostCode::versionRequest, T::versionRequest, T::versionReply);
        b ("Enter Startup Mode", HostCode::enterStartup, T::enterStartupMode, T::replyCode);
        b ("Exit Startup Mode", HostCode::exitStartup, T::exitStartupMode, T::replyCode);
        b ("App Screen Change", HostCode::appScreenChange, T::appScreenChange, T::replyCode);
        b ("Songlist Name Request", HostCode::songlistRequest, T::songlistNameRequest, T::songlistName);
        b ("Songlist Name Set", HostCode::songlistSet, T::songlistName, T::replyCode);
        b ("IR Info Request", HostCode::irInfo, T::irInfoRequest, T::irInfoReply);
        b ("Pedal Calibration", HostCode::pedalCalibration, T::pedalCalibration, T::replyCode);

        // Several of these templates are also replies of the commands above, such as
        // editPatchDump, patchData and replyCode. The listeners have codes of their own, so both
        // kinds can be registered side by side.
        addListener ("Patch Param Change Listen", 0x6403D, {T::paramMessage});
        addListener ("Patch Param Change 2 Listen", 0x26403D, {T::paramMessage2});
        addListener ("Patch Change Listen", 0x6412, {T::editPatchDump});
        // The one listener here with a sequence of replies, and so the one whose events carry a
        // patch number.
        addListener ("Patch Selection Listen", 0xB0C0A, {T::bankSelectMsb, T::bankSelectLsb, T::programChange});
        addListener ("Patch Dump", 0x45C, {T::patchData});
        addListener ("Enter Tuner Listener", 0x640BA, {T::enterTuner});
        addListener ("Leave Tuner Listener", 0x640CA, {T::leaveTuner});
        addListener ("Tuner Data LSB", 0x6200, {T::tunerDataLsb});
        addListener ("Tuner Data MSB", 0x6300, {T::tunerDataMsb});
        addListener ("Respondence", 0x0, {T::replyCode});
        addListener ("Preselect Patch", 0xF00030, {T::preselectPatch});
        addListener ("Enter Async mode Listener", 0xF00034, {T::enterAsyncMode});
        addListener ("Exit Async mode Listener", 0xF00035, {T::exitAsyncMode});
        addListener ("Scan All Efx Prm Info Listener", 0xF00033, {T::scanAllEffectParamInfo});
        addListener ("Rhythm Looper Info", 0xF0002B, {T::rhythmLooperInfo});
        addListener ("Enter Tap Mode", 0xF00024, {T::enterTapMode});
        addListener ("Exit Tap Mode", 0xF00025, {T::exitTapMode});
        addListener ("HW Powerdown Listener", 0xF0002C, {T::hwPowerdown});
        addListener ("Reconnect Hw", 0xF0002A, {T::reconnectHw});
        addListener ("Enable UI Listener", 0x640F1, {T::enableUi});
        addListener ("Disable UI Listener", 0x640E1, {T::disableUi});
    }

public:
    /** Effect records of the last "FX Param Info" runs, in arrival order (MIDI input thread). */
    std::vector<std::vector<uint8_t>> paramInfoRecords;

private:
    std::shared_ptr<InProcessMidiPorts> ports;
    std::unique_ptr<EmulatedPedal> emulated;
    std::unique_ptr<MidiManager> midi;
    std::unique_ptr<CommandManager> commands;

    // Mutable because the const functions listenerEvents and waitForListener lock it as well.
    mutable std::mutex eventsLock;
    std::vector<ListenerEvent> events;

    // Must stay unchanged while "FFS Write" runs, since the command reads through a pointer to it.
    juce::MemoryBlock writeBlock;
    bool writeAborted = false;
    // Read by the "Patch Write" handler during the run, so it must not be replaced until
    // writePatch has returned.
    std::vector<uint8_t> pendingPatchBody;
};
} // namespace sonorix::test
