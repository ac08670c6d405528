#pragma once

#include "emulator/EmulatedFileSender.h"
#include "emulator/EmulatedFileSystem.h"
#include "emulator/EmulatedPatch.h"
#include "emulator/PedalFixture.h"

#include "device/SysExMessage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** The device side of the pedal's protocol: the pedal's state and its answer to each message
    the host sends, built from the request templates and the reply layouts the pedal speaks.

    Every incoming message is matched against the templates the host may send. One that matches
    none, a CRC that does not fit data the pedal must store, a length field that disagrees with
    the data or a value out of range is recorded as a protocol error (tests assert there are
    none); the pedal then answers as it would (an error code, a file-system status, or nothing).

    Parameter messages are applied to the edit buffer; a change of the patch's structure (an
    effect type, inserting, removing or moving a unit) is answered with an edit dump, the
    knob-window move with nothing, every other change with the same message echoed back (the
    pedal's parameter notice).

    Single-threaded: the emulated pedal calls it on its own thread, under its lock.
*/
class PedalResponder
{
public:
    /** What the pedal sends in return for one message. */
    struct Answer
    {
        std::vector<juce::MidiMessage> messages;
        int requestTemplate = -1; // the template the message matched; -1 for none
    };

    /** How faults change one answer (set by the emulated pedal from its fault rules). */
    struct Overrides
    {
        std::optional<int> resultCode; // answer with this reply code, changing nothing
        std::optional<int> fsStatus;   // answer a file-system request with this status
        bool corruptCrc = false;       // spoil the CRC of data in the answer
    };

    explicit PedalResponder (PedalProfile profile);

    /** Handles one message from the host and gives the pedal's answer. */
    Answer handle (const juce::MidiMessage& message, const Overrides& overrides);

    /** Handles one message without faults. */
    Answer handle (const juce::MidiMessage& message) { return handle (message, Overrides()); }

    /** The index of the host template the message matches, or -1. */
    int classify (const juce::MidiMessage& message);

    /** Forgets what depends on the link (open files, sequences under way): the ports vanished. */
    void linkLost();

    //==============================================================================
    // What the pedal sends on its own. Changes made on the pedal are applied to its state.

    /** A parameter changed on the pedal: applied to the edit buffer or the global settings,
        then reported as a parameter notice with the lead byte, or as an edit dump when the
        change altered the patch's structure. */
    std::vector<juce::MidiMessage> changeOnPedal (int unit, int param, uint32_t value, uint8_t lead = 0);

    /** The user picked a patch on the pedal: bank select MSB, LSB and program change. */
    std::vector<juce::MidiMessage> selectOnPedal (uint32_t number);

    /** The pedal sends its edit buffer unasked, with this dump flag. */
    juce::MidiMessage editBufferDump (uint8_t flag);

    /** The pedal sends a stored patch unasked. */
    juce::MidiMessage patchDump (uint32_t number);

    /** A tuner reading: the note (control change 0x62), then the position (0x63). */
    std::vector<juce::MidiMessage> tunerReading (uint8_t note, uint8_t position);

    /** The pedal preselects a patch. */
    juce::MidiMessage preselect (uint32_t number);

    /** A message that is only its template (enter or leave tuner or tap mode, "Scan All Efx
        Prm Info", UI lock and unlock, power-down, "Reconnect Hw", async mode from the pedal). */
    juce::MidiMessage bareMessage (int templateIndex);

    /** "Rhythm Looper Info": five bytes, a byte, a 14-bit value and a byte. */
    juce::MidiMessage rhythmLooperInfo (const std::array<uint8_t, 5>& head, uint8_t a, uint16_t b, uint8_t c);

    /** The pedal's general reply code sent on its own ("Respondence"). */
    juce::MidiMessage respondence (uint8_t code);

    //==============================================================================
    // State, read and set by tests through the emulated pedal.

    const PedalProfile& getProfile() const noexcept { return profile; }

    std::vector<EmulatedPatch> patches;
    EmulatedPatch editBuffer;
    uint32_t selectedPatch = 0;
    std::map<int, uint32_t> globals;
    EmulatedFileSystem fileSystem;
    uint32_t emulatedModel = 0;
    bool emulationNeedsRestore = false;         // answered to "Emulation Model Sub Check"
    std::vector<std::string> irNames;           // per slot, empty when unused
    std::map<int, juce::MemoryBlock> irSources; // per user slot: the "SOURCE.WAV" it was analysed from
    EmulatedFileSender fileSender;              // a file the pedal sends to the program ("f_open")
    std::vector<std::string> songNames;
    std::map<int, std::string> looperTexts; // per unit: the looper's state as its display shows it
                                            // ("REC", "PLAY", "ODUB", "FINISH", "FADE OUT",
                                            // "STOP"); without one "PLAY" while on, else "STOP"
    bool tunerOn = false;
    bool asyncMode = false, syncMode = false, audioEnabled = true, uiEnabled = true, startupMode = true;
    int appScreen = -1;

    /** Protocol errors in the order they were found. */
    std::vector<std::string> protocolErrors;

    /** Requests the pedal knows but does not answer yet, in the order they came. */
    std::vector<std::string> unansweredRequests;

    /** Messages received per matched template index. */
    std::map<int, int> receivedCounts;

    /** Back to the factory patches, settings, files and impulse responses ("All Initialize");
        what the tests count and the errors found stay. */
    void restoreFactoryState();

    /** Whether the edit buffer differs from the stored patch it came from. */
    bool isEditBufferModified() const;

    /** The effect-list file "FLST_SEQ.QT2" for the installed effects. */
    static juce::MemoryBlock buildEffectList (const std::vector<EmulatedEffect>& effects);

    /** The deterministic stand-in content of an effect's module file. */
    static juce::MemoryBlock buildModuleFile (const EmulatedEffect& effect);

    /** The edit dump message of the edit buffer with this flag. */
    juce::MidiMessage buildEditDump (uint8_t flag, bool corruptCrc = false) const;

    /** The patch data message of a stored patch. */
    juce::MidiMessage buildPatchData (uint32_t number, bool corruptCrc = false) const;

private:
    enum class AckAnswer
    {
        none,    // no data answer is waiting for its acknowledgement
        status,  // the acknowledgement is answered with a status
        readData // the acknowledgement fetches the chunk announced by a length answer
    };

    void error (const std::string& text);
    void note (const std::string& text);
    void select (uint32_t number);
    bool validNumber (uint32_t bank, uint32_t row, uint32_t column, uint32_t& number) const;

    Answer replyCode (int code) const;
    juce::MidiMessage fsStatusMessage (int status) const;
    juce::MidiMessage fsDataAnswer (uint8_t code, const std::vector<uint8_t>& payload) const;
    std::vector<juce::MidiMessage> bankAndProgram (uint32_t number) const;

    Answer handleSysEx (int index, const SysExMessage& m, const Overrides& o);
    Answer handleChannel (int index, uint8_t value);
    Answer handleFileSystem (int index, const SysExMessage& m, const Overrides& o);
    Answer handlePatchData (const SysExMessage& m, const Overrides& o);
    Answer handleParameter (int index, const SysExMessage& m, const Overrides& o);
    Answer handleDisplayParam (const SysExMessage& m);
    Answer handleFxParamInfoNext();

    /** "Emulation Model Send": takes on the model that the "MODEL.QSP" file names (its id,
        patch memory and the fixture's effects of that model, installed afresh with factory
        patches); false, with a protocol error, when there is no such file or model. */
    bool takeEmulatedModel();

    /** Applies a parameter message; true when it changed the patch's structure. Sets known
        when the parameter was taken. */
    bool applyParameter (int unit, int param, uint32_t value, bool& known);

    PedalProfile profile;
    std::vector<std::pair<int, SysExMessage>> hostTemplates; // index, template copy

    // Sequences under way.
    int fxParamInfoCursor = -1;
    uint8_t bankMsb = 0, bankLsb = 0;
    AckAnswer ackAnswer = AckAnswer::none;
    EmulatedFileSystem::Handle pendingReadHandle{};
    juce::MemoryBlock pendingReadChunk;
    std::vector<EmulatedFileSystem::Handle> failedWrites;
    bool findOpen = false;
    bool openFailed = false; // the last open was answered with a status
};
