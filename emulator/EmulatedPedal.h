#pragma once

#include "emulator/LinkModel.h"
#include "emulator/PedalFault.h"
#include "emulator/PedalFixture.h"
#include "emulator/PedalResponder.h"
#include "emulator/TunerReadingStream.h"

#include "device/InProcessMidiPorts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A stand-in for the real pedal: a device of an in-process port set that speaks the device
    side of the protocol.

    It shows an input and an output port under the names of its profile, takes what the program
    sends on the sending thread into a queue, and handles and answers it on a thread of its own,
    in arrival order, as a pedal does. Messages reach the program on the port set's input thread,
    like the framework's MIDI input thread. The same messages in the same order give the same
    answers: nothing depends on timing or chance.

    A link model can hold every answer back by a processing delay and the link's byte rate;
    fault rules change the answers to chosen requests; the ports can vanish and come back.
    Changes made on the pedal itself (parameter notices, patch selections, tuner readings, mode
    changes, ...) are queued like messages, so they go out in order with the answers.

    Every public function may be called from any thread except the port set's input thread
    (the program's MIDI callback) where noted.
*/
class EmulatedPedal
{
public:
    /** One message that crossed the link, in the order the pedal handled and sent them. */
    struct TranscriptEntry
    {
        bool toPedal = false;
        std::vector<uint8_t> bytes; // the whole MIDI message
    };

    /** Plugs the pedal into the port set under the profile's port names and starts its thread. */
    EmulatedPedal (const PedalProfile& profile, std::shared_ptr<InProcessMidiPorts> ports);

    /** A pedal of this kind from the default fixture description. Throws when it cannot be read. */
    static std::unique_ptr<EmulatedPedal> create (PedalProfile::Kind kind, std::shared_ptr<InProcessMidiPorts> ports);

    /** Stops the thread (answers still waiting are dropped) and takes the pedal off the port set. */
    ~EmulatedPedal();

    EmulatedPedal (const EmulatedPedal&) = delete;
    EmulatedPedal& operator= (const EmulatedPedal&) = delete;

    const PedalProfile& getProfile() const noexcept { return profile; }

    //==============================================================================
    /** The ports vanish (the cable is pulled): the program's open ports go dead, queued
        messages and answers are dropped and open files are closed. */
    void unplug();

    /** The ports come back; the program must open them again. */
    void plug();

    bool isPlugged() const;

    //==============================================================================
    /** Replaces the link model for the messages that arrive from now on. */
    void setLinkModel (const LinkModel& link);

    /** Messages and bytes both ways since construction or the last reset. */
    LinkTraffic getTraffic() const;
    void resetTraffic();

    /** Adds a fault rule; it counts matching requests from now on. */
    void addFault (const PedalFault& fault);
    void clearFaults();

    /** Keeps a transcript of every message both ways (off by default). */
    void setTranscriptEnabled (bool enabled);
    std::vector<TranscriptEntry> getTranscript() const;
    void clearTranscript();

    /** Protocol errors found so far: messages that match no request template, bad CRCs,
        lengths that disagree, values out of range. Tests assert that there are none. */
    std::vector<std::string> getProtocolErrors() const;
    void clearProtocolErrors();

    /** Requests that the pedal knows but does not answer yet. */
    std::vector<std::string> getUnansweredRequests() const;

    /** How many received messages matched this request template. */
    int countReceived (int templateIndex) const;

    /** Waits until everything queued so far (messages and actions) has been handled and its
        answers sent. False when timeoutMs passed first. */
    bool waitUntilIdle (int timeoutMs) const;

    /** Runs a function on the pedal's state under its lock (for tests: read or set patches,
        files, settings). Must not call back into the pedal. */
    template <typename Function> auto withState (Function&& f) const -> decltype (f (std::declval<PedalResponder&>()))
    {
        std::lock_guard<std::mutex> guard (stateLock);
        return f (*responder);
    }

    //==============================================================================
    // Things that happen on the pedal itself; each is queued and goes out in order.

    /** The user turns a knob or changes a setting on the pedal: applied, then reported with a
        parameter notice (or an edit dump for a change of the patch's structure). */
    void changeOnPedal (int unit, int param, uint32_t value, uint8_t lead = 0);

    /** The user selects a patch on the pedal: bank select MSB, LSB and program change. */
    void selectPatchOnPedal (uint32_t number);

    /** The pedal sends its edit buffer ("Patch Change Listen") with this dump flag. */
    void sendEditBufferDump (uint8_t flag);

    /** The pedal sends a stored patch ("Patch Dump"). */
    void sendPatchDump (uint32_t number);

    /** A tuner reading (control changes 0x62 and 0x63). */
    void sendTunerReading (uint8_t note, uint8_t position);

    /** The pedal enters or leaves its tuner or tap mode on its own. */
    void setTunerOnPedal (bool on);
    void setTapModeOnPedal (bool on);

    /** The stream of readings the pedal sends by itself while its tuner is on (on by
        default): tests that send readings of their own switch it off, and may change its
        interval. */
    TunerReadingStream& tunerStream() { return *readingStream; }

    /** "Preselect Patch" with this number. */
    void preselectPatch (uint32_t number);

    /** "Scan All Efx Prm Info". */
    void requestEffectParamScan();

    /** The pedal locks (true) or frees its own controls ("Disable UI" / "Enable UI" from it). */
    void setUiLockedOnPedal (bool locked);

    /** The pedal enters or leaves its async mode on its own. */
    void setAsyncModeOnPedal (bool on);

    /** "Rhythm Looper Info". */
    void sendRhythmLooperInfo (const std::array<uint8_t, 5>& head, uint8_t a, uint16_t b, uint8_t c);

    /** The pedal wants to power down ("HW Powerdown Listener"). */
    void requestPowerDown();

    /** "Reconnect Hw". */
    void sendReconnect();

    /** The pedal's reply code sent on its own ("Respondence"). */
    void sendRespondence (uint8_t code);

    /** One MIDI clock tick. */
    void sendMidiClock();

    /** Any message, queued like the others (stray data, malformed messages). */
    void sendRaw (const juce::MidiMessage& message);

private:
    using Clock = std::chrono::steady_clock;

    struct Item
    {
        Clock::time_point arrival;
        bool isMessage = false;
        juce::MidiMessage message;
        std::function<std::vector<juce::MidiMessage> (PedalResponder&)> action;
        unsigned plugEpoch = 0;
    };

    void receive (const juce::MidiMessage& message);
    void queueAction (std::function<std::vector<juce::MidiMessage> (PedalResponder&)> action);
    void run();
    void process (Item& item);
    bool sleepUntil (Clock::time_point when);
    void emit (const juce::MidiMessage& message, Clock::time_point& due, unsigned epoch);
    void vanish();

    const PedalProfile profile;
    std::shared_ptr<InProcessMidiPorts> ports;
    std::shared_ptr<InProcessMidiPorts::Device> device;

    mutable std::mutex stateLock; // guards responder, faults, transcript
    std::unique_ptr<PedalResponder> responder;
    std::vector<PedalFault> faults;
    bool transcriptEnabled = false;
    std::vector<TranscriptEntry> transcript;

    mutable std::mutex queueLock; // guards everything below
    mutable std::condition_variable queueChanged;
    std::deque<Item> queue;
    bool busy = false;
    bool stopping = false;
    unsigned plugEpoch = 0; // one more at every unplug: items of an older epoch are dropped
    LinkModel link;
    LinkTraffic traffic;
    Clock::time_point lineFreeAt{};
    Clock::time_point pedalFreeAt{};

    std::thread thread;

    std::unique_ptr<TunerReadingStream> readingStream; // made by the constructor, ended first by the destructor
    void followTuner();                                // tells the stream the tuner's and the ports' state
};
