/*
 * Runs an emulated pedal on its own thread and sends its answers at the pace of a modelled MIDI
 * link. Host messages and pedal-side actions enter one queue; run() takes them in order, process()
 * lets the responder turn each into messages, and emit() waits for the modelled time before
 * sending. queueLock guards the queue, link timing, traffic and plug epoch, stateLock the
 * responder, faults and transcript. No function here holds both at once. The plug epoch stamped on
 * each item makes work from before an unplug fall away.
 */
#include "emulator/EmulatedPedal.h"

#include "device/MessageTemplates.h"

namespace
{
/** The stray message: manufacturer 0x7D (non-commercial use), so nothing of the pedal's
    vocabulary matches it. */
juce::MidiMessage strayMessage()
{
    // The start and end bytes are missing on purpose: createSysExMessage adds F0 and F7, so these
    // 5 bytes travel as 7.
    const uint8_t body[] = {0x7D, 0x00, 0x01, 0x02, 0x03};
    return juce::MidiMessage::createSysExMessage (body, (int)sizeof (body));
}

std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
{
    return {m.getRawData(), m.getRawData() + m.getRawDataSize()};
}
} // namespace

// The reading stream must exist before the thread starts, because run() ends each item with
// followTuner(), which uses it. The device comes last, so a consumer is already waiting when the
// first message arrives.
EmulatedPedal::EmulatedPedal (const PedalProfile& p, std::shared_ptr<InProcessMidiPorts> portSet)
    : profile (p), ports (std::move (portSet)), responder (std::make_unique<PedalResponder> (p))
{
    readingStream = std::make_unique<TunerReadingStream> (
        [this] (uint64_t step)
        {
            // Handed to the pedal's own queue: a reading queued before the tuner was left is not sent.
            queueAction (
                [step] (PedalResponder& r)
                {
                    if (!r.tunerOn)
                        return std::vector<juce::MidiMessage>{};

                    const auto [note, position] =
                        TunerReadingStream::reading (step, r.getProfile().tunerVariant != 0, r.globals[13] != 0);
                    return r.tunerReading (note, position);
                });
        });
    thread = std::thread ([this] { run(); });
    device = ports->addDevice (profile.inputPortName, profile.outputPortName,
                               [this] (const juce::MidiMessage& m) { receive (m); });
}

std::unique_ptr<EmulatedPedal> EmulatedPedal::create (PedalProfile::Kind kind,
                                                      std::shared_ptr<InProcessMidiPorts> portSet)
{
    return std::make_unique<EmulatedPedal> (PedalFixture::getDefault().profile (kind), std::move (portSet));
}

EmulatedPedal::~EmulatedPedal()
{
    ports->removeDevice (device); // waits for a receiver call under way

    {
        std::lock_guard<std::mutex> guard (queueLock);
        // Set under queueLock so that a thread between testing its wait condition and going to
        // sleep cannot miss the wake-up.
        stopping = true;
    }

    queueChanged.notify_all();
    thread.join();
    // A reading queued after the join stays in the queue unprocessed.
    readingStream.reset(); // after the pedal's thread, which tells it the tuner's state
}

//==============================================================================
void EmulatedPedal::unplug()
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        // Clearing the queue does not reach an item already being processed. Its older epoch makes
        // process() or emit() drop it at their next check.
        ++plugEpoch;
        queue.clear();
    }

    // An emptied queue may be what waitUntilIdle() is waiting for.
    queueChanged.notify_all();
    device->unplug();
    readingStream->follow (false, false);

    std::lock_guard<std::mutex> guard (stateLock);
    responder->linkLost();
}

// process() calls this on the pedal's own thread after telling the responder about the lost link,
// so unlike unplug() it leaves the responder alone. Waiters are woken by run() once process()
// returns.
void EmulatedPedal::vanish()
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        ++plugEpoch;
        queue.clear();
    }

    device->unplug();
    readingStream->follow (false, false);
}

void EmulatedPedal::plug()
{
    device->plug();
}

bool EmulatedPedal::isPlugged() const
{
    return device->isPlugged();
}

void EmulatedPedal::setLinkModel (const LinkModel& newLink)
{
    std::lock_guard<std::mutex> guard (queueLock);
    // process() copies the model once per item, while emit() reads it anew for each message, so a
    // change can already affect the rest of an answer under way.
    link = newLink;
}

LinkTraffic EmulatedPedal::getTraffic() const
{
    std::lock_guard<std::mutex> guard (queueLock);
    return traffic;
}

void EmulatedPedal::resetTraffic()
{
    std::lock_guard<std::mutex> guard (queueLock);
    traffic = {};
}

void EmulatedPedal::addFault (const PedalFault& fault)
{
    std::lock_guard<std::mutex> guard (stateLock);
    faults.push_back (fault);
    // The count starts at zero even if the caller passes a fault that has been used before.
    faults.back().seen = 0;
}

void EmulatedPedal::clearFaults()
{
    std::lock_guard<std::mutex> guard (stateLock);
    faults.clear();
}

void EmulatedPedal::setTranscriptEnabled (bool enabled)
{
    std::lock_guard<std::mutex> guard (stateLock);
    transcriptEnabled = enabled;
}

std::vector<EmulatedPedal::TranscriptEntry> EmulatedPedal::getTranscript() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return transcript;
}

void EmulatedPedal::clearTranscript()
{
    std::lock_guard<std::mutex> guard (stateLock);
    transcript.clear();
}

std::vector<std::string> EmulatedPedal::getProtocolErrors() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return responder->protocolErrors;
}

void EmulatedPedal::clearProtocolErrors()
{
    std::lock_guard<std::mutex> guard (stateLock);
    responder->protocolErrors.clear();
}

std::vector<std::string> EmulatedPedal::getUnansweredRequests() const
{
    std::lock_guard<std::mutex> guard (stateLock);
    return responder->unansweredRequests;
}

int EmulatedPedal::countReceived (int templateIndex) const
{
    std::lock_guard<std::mutex> guard (stateLock);
    // A lookup with find() leaves the map unchanged for a template that was never received; such a
    // template counts as 0.
    auto c = responder->receivedCounts.find (templateIndex);
    return c == responder->receivedCounts.end() ? 0 : c->second;
}

// Returns false on timeout, and true when the pedal is idle or shutting down. An empty queue is
// not enough: busy covers the item already taken out, up to the sending of its last answer.
bool EmulatedPedal::waitUntilIdle (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (queueLock);
    return queueChanged.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                  [this] { return stopping || (queue.empty() && !busy); });
}

//==============================================================================
void EmulatedPedal::receive (const juce::MidiMessage& message)
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        ++traffic.messagesToPedal;
        traffic.bytesToPedal += (uint64_t)message.getRawDataSize();

        Item item;
        // This is the start of the transfer, not its end; process() adds the time the bytes need
        // on the link.
        item.arrival = Clock::now();
        item.isMessage = true;
        item.message = message;
        item.plugEpoch = plugEpoch;
        queue.push_back (std::move (item));
    }

    queueChanged.notify_all();
}

// The action runs later on the pedal's thread with stateLock held. It may use the responder
// freely, but must not call a method of this class that takes stateLock, since the mutex is not
// recursive.
void EmulatedPedal::queueAction (std::function<std::vector<juce::MidiMessage> (PedalResponder&)> action)
{
    {
        std::lock_guard<std::mutex> guard (queueLock);
        Item item;
        item.arrival = Clock::now();
        item.action = std::move (action);
        item.plugEpoch = plugEpoch;
        queue.push_back (std::move (item));
    }

    queueChanged.notify_all();
}

void EmulatedPedal::run()
{
    juce::Thread::setCurrentThreadName ("Emulated pedal");
    std::unique_lock<std::mutex> guard (queueLock);

    for (;;)
    {
        queueChanged.wait (guard, [this] { return stopping || !queue.empty(); });

        // Items still queued at shutdown are dropped.
        if (stopping)
            return;

        auto item = std::move (queue.front());
        queue.pop_front();
        // Set before the lock is released, or waitUntilIdle() could see an empty queue and report
        // idle while this item is still to be processed.
        busy = true;
        guard.unlock();

        process (item);
        // Done before busy is cleared, so whoever waited for idle finds the stream already told of
        // the tuner state this item left.
        followTuner();

        guard.lock();
        busy = false;
        queueChanged.notify_all();
    }
}

bool EmulatedPedal::sleepUntil (Clock::time_point when)
{
    std::unique_lock<std::mutex> guard (queueLock);

    // Each newly queued item also wakes this wait, so the loop goes back to sleep until the time
    // is reached. A time already past returns at once, and shutdown ends the wait early with
    // false.
    while (!stopping && Clock::now() < when)
        queueChanged.wait_until (guard, when);

    return !stopping;
}

void EmulatedPedal::emit (const juce::MidiMessage& message, Clock::time_point& due, unsigned epoch)
{
    Clock::time_point sendAt;

    {
        std::lock_guard<std::mutex> guard (queueLock);
        // A message starts when it is due and the line is free. Due at 10 ms with the line busy
        // until 12 ms and a 3 ms transfer, it is sent at 15 ms, which is also when the line is
        // free again.
        auto start = std::max (due, lineFreeAt);
        sendAt = start + std::chrono::microseconds (link.transferUs ((uint64_t)message.getRawDataSize()));
        lineFreeAt = sendAt;
    }

    if (!sleepUntil (sendAt))
        return;

    {
        std::lock_guard<std::mutex> guard (queueLock);

        // Tested after the sleep, since the unplug may have come during it. A message dropped here
        // enters neither the traffic counts nor the transcript.
        if (epoch != plugEpoch)
            return; // unplugged meanwhile

        ++traffic.messagesFromPedal;
        traffic.bytesFromPedal += (uint64_t)message.getRawDataSize();
    }

    {
        std::lock_guard<std::mutex> guard (stateLock);

        if (transcriptEnabled)
            transcript.push_back ({false, bytesOf (message)});
    }

    // Sent with neither lock held: a host replying from within this call would come back through
    // receive(), which takes queueLock.
    device->send (message);
}

void EmulatedPedal::process (Item& item)
{
    LinkModel currentLink;
    Clock::time_point due;

    {
        std::lock_guard<std::mutex> guard (queueLock);

        // Catches an item that run() had taken out just before an unplug cleared the queue.
        if (item.plugEpoch != plugEpoch)
            return;

        currentLink = link;
        auto arrived = item.arrival;

        if (item.isMessage)
            arrived += std::chrono::microseconds (currentLink.transferUs ((uint64_t)item.message.getRawDataSize()));

        // Work starts once the message has fully arrived and the pedal is free. Arriving at 0 ms
        // with a 2 ms transfer, a pedal busy until 5 ms and 1 ms of processing, the answer is due
        // at 6 ms. Actions have no transfer or processing time.
        due = std::max (arrived, pedalFreeAt);

        if (item.isMessage)
            due += std::chrono::microseconds (currentLink.processingDelayUs);
    }

    std::vector<juce::MidiMessage> out;
    bool noReply = false, vanishNow = false, strayBefore = false, strayAfter = false;
    int delayMs = 0, gapMs = 0;

    {
        // The responder's state changes here, at once; just the sending of the answers waits for
        // due.
        std::lock_guard<std::mutex> guard (stateLock);

        if (!item.isMessage)
        {
            out = item.action (*responder);
        }
        else
        {
            if (transcriptEnabled)
                transcript.push_back ({true, bytesOf (item.message)});

            const int index = responder->classify (item.message);
            PedalResponder::Overrides overrides;

            for (auto& f : faults)
            {
                if (f.trigger != PedalFault::anyRequest && f.trigger != index)
                    continue;

                // Counted for each matching message, including those the fault lets pass. With
                // skip 2 and times 1, the first two matches pass, the third is hit and the fourth
                // passes again; a negative times never runs out.
                ++f.seen;

                if (f.seen <= f.skip || (f.times >= 0 && f.seen > f.skip + f.times))
                    continue;

                switch (f.kind)
                {
                    case PedalFault::Kind::noReply:
                        noReply = true;
                        break;
                    case PedalFault::Kind::resultCode:
                        overrides.resultCode = f.value;
                        break;
                    case PedalFault::Kind::fsStatus:
                        overrides.fsStatus = f.value;
                        break;
                    case PedalFault::Kind::corruptCrc:
                        overrides.corruptCrc = true;
                        break;
                    case PedalFault::Kind::delay:
                        // Delays of several matching faults add up, whereas for a result code,
                        // status or gap the last matching fault wins.
                        delayMs += f.value;
                        break;
                    case PedalFault::Kind::slowReply:
                        gapMs = f.value;
                        break;
                    case PedalFault::Kind::strayBefore:
                        strayBefore = true;
                        break;
                    case PedalFault::Kind::strayAfter:
                        strayAfter = true;
                        break;
                    case PedalFault::Kind::vanish:
                        vanishNow = true;
                        break;
                }
            }

            // A vanishing pedal does not handle the message at all. The responder is told here
            // because stateLock is already held.
            if (vanishNow)
                responder->linkLost();
            else
                out = responder->handle (item.message, overrides).messages;
        }
    }

    if (vanishNow)
    {
        vanish();
        return;
    }

    // The responder has already acted on the message, so its effect stays and just the answer is
    // lost. Clearing before the strays are added lets them go out even without a reply.
    if (noReply)
        out.clear();

    due += std::chrono::milliseconds (delayMs);

    if (strayBefore)
        out.insert (out.begin(), strayMessage());

    if (strayAfter)
        out.push_back (strayMessage());

    for (auto& m : out)
    {
        // The gap also precedes the first message: with 20 ms and two answers they fall due 20 and
        // 40 ms later.
        due += std::chrono::milliseconds (gapMs);
        emit (m, due, item.plugEpoch);
    }

    std::lock_guard<std::mutex> guard (queueLock);
    // Stored even when nothing was sent, so a silent item still holds back the next one.
    pedalFreeAt = due;
}

//==============================================================================
void EmulatedPedal::changeOnPedal (int unit, int param, uint32_t value, uint8_t lead)
{
    // This and the calls below return at once; their messages are sent from the pedal's thread
    // with the same link timing as answers. Faults do not apply to them, being matched against
    // received messages alone.
    queueAction ([=] (PedalResponder& r) { return r.changeOnPedal (unit, param, value, lead); });
}

void EmulatedPedal::selectPatchOnPedal (uint32_t number)
{
    queueAction ([=] (PedalResponder& r) { return r.selectOnPedal (number); });
}

void EmulatedPedal::sendEditBufferDump (uint8_t flag)
{
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.editBufferDump (flag)}; });
}

void EmulatedPedal::sendPatchDump (uint32_t number)
{
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.patchDump (number)}; });
}

void EmulatedPedal::sendTunerReading (uint8_t note, uint8_t position)
{
    queueAction ([=] (PedalResponder& r) { return r.tunerReading (note, position); });
}

void EmulatedPedal::setTunerOnPedal (bool on)
{
    auto index = on ? MessageTemplates::enterTuner : MessageTemplates::leaveTuner;
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.bareMessage (index)}; });
}

void EmulatedPedal::setTapModeOnPedal (bool on)
{
    auto index = on ? MessageTemplates::enterTapMode : MessageTemplates::exitTapMode;
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.bareMessage (index)}; });
}

void EmulatedPedal::preselectPatch (uint32_t number)
{
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.preselect (number)}; });
}

void EmulatedPedal::requestEffectParamScan()
{
    queueAction ([] (PedalResponder& r)
                 { return std::vector<juce::MidiMessage>{r.bareMessage (MessageTemplates::scanAllEffectParamInfo)}; });
}

void EmulatedPedal::setUiLockedOnPedal (bool locked)
{
    auto index = locked ? MessageTemplates::disableUi : MessageTemplates::enableUi;
    queueAction (
        [=] (PedalResponder& r)
        {
            // The state and its announcement change in one action, so no host message is handled
            // between them.
            r.uiEnabled = !locked;
            return std::vector<juce::MidiMessage>{r.bareMessage (index)};
        });
}

void EmulatedPedal::setAsyncModeOnPedal (bool on)
{
    auto index = on ? MessageTemplates::enterAsyncMode : MessageTemplates::exitAsyncMode;
    queueAction (
        [=] (PedalResponder& r)
        {
            r.asyncMode = on;
            return std::vector<juce::MidiMessage>{r.bareMessage (index)};
        });
}

void EmulatedPedal::sendRhythmLooperInfo (const std::array<uint8_t, 5>& head, uint8_t a, uint16_t b, uint8_t c)
{
    // Capturing by value copies the array behind the head reference, which may be gone by the time
    // the action runs.
    queueAction ([=] (PedalResponder& r)
                 { return std::vector<juce::MidiMessage>{r.rhythmLooperInfo (head, a, b, c)}; });
}

void EmulatedPedal::requestPowerDown()
{
    queueAction ([] (PedalResponder& r)
                 { return std::vector<juce::MidiMessage>{r.bareMessage (MessageTemplates::hwPowerdown)}; });
}

void EmulatedPedal::sendReconnect()
{
    queueAction ([] (PedalResponder& r)
                 { return std::vector<juce::MidiMessage>{r.bareMessage (MessageTemplates::reconnectHw)}; });
}

void EmulatedPedal::sendRespondence (uint8_t code)
{
    queueAction ([=] (PedalResponder& r) { return std::vector<juce::MidiMessage>{r.respondence (code)}; });
}

void EmulatedPedal::sendMidiClock()
{
    queueAction ([] (PedalResponder&) { return std::vector<juce::MidiMessage>{juce::MidiMessage::midiClock()}; });
}

void EmulatedPedal::sendRaw (const juce::MidiMessage& message)
{
    // The message bypasses the responder and goes out unaltered, yet still takes its time on the
    // link and is dropped after an unplug.
    queueAction ([message] (PedalResponder&) { return std::vector<juce::MidiMessage>{message}; });
}

void EmulatedPedal::followTuner()
{
    bool tunerOn = false;

    {
        std::lock_guard<std::mutex> guard (stateLock);
        tunerOn = responder->tunerOn;
    }

    // Called after stateLock is released, with the flag copied out. The stream's own callback goes
    // through queueAction(), so no lock is held into it here.
    readingStream->follow (tunerOn, device->isPlugged());
}
