#pragma once

// Small helpers shared by the controller's end-to-end tests.

#include "support/ConnectedController.h"
#include "support/MessageThread.h"
#include "support/RecordingDelegate.h"

#include "emulator/PedalFault.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace sonorix::test
{
/** The name of a test instance run against one kind of pedal. */
inline std::string pedalKindName (const testing::TestParamInfo<PedalProfile::Kind>& info)
{
    return info.param == PedalProfile::Kind::embedded ? "Embedded" : "Interface";
}

/** Records as the shared listener does, except that a reset is only counted: the unedited copy
    it is handed belongs to the controller, which may take a new one meanwhile. */
class ResetCountingDelegate : public RecordingDelegate
{
public:
    void patchResetToUnedited (DevicePatch&) override { ++resets; }

    bool waitForResets (int n) const
    {
        return waitUntil ([this, n] { return resets.load() >= n; }, 2000);
    }

    std::atomic<int> resets{0};
};

//==============================================================================
// The reply handlers rewrite the editing patch, its unedited copy and the patch entries under
// the editing patch's lock: tests read and reset them under it too.

/** A copy of the editing patch (an empty patch when there is none). */
inline DevicePatch editingCopy (Sonx& sonx)
{
    const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
    auto* patch = sonx.getEditingPatch();
    return patch != nullptr ? *patch : DevicePatch();
}

/** A copy of the unedited copy. */
inline DevicePatch uneditedCopyOf (Sonx& sonx)
{
    const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
    return sonx.uneditedPatch;
}

/** Empties the unedited copy. */
inline void clearUneditedOf (Sonx& sonx)
{
    const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
    sonx.uneditedPatch = DevicePatch();
}

/** A copy of a patch entry. */
inline DevicePatch patchCopyOf (Sonx& sonx, size_t index)
{
    const std::lock_guard<std::mutex> guard (sonx.editingPatchMutex);
    return sonx.patches.at (index);
}

//==============================================================================
inline juce::MidiMessage sysEx (const std::vector<uint8_t>& body)
{
    return juce::MidiMessage::createSysExMessage (body.data(), (int)body.size());
}

/** The body of a transcript entry (a System Exclusive message without F0/F7, or the raw bytes
    of a channel message). */
inline std::vector<uint8_t> bodyOf (const EmulatedPedal::TranscriptEntry& entry)
{
    const auto& b = entry.bytes;

    if (b.size() >= 2 && b.front() == 0xF0 && b.back() == 0xF7)
        return {b.begin() + 1, b.end() - 1};

    return b;
}

/** The template and the occurrence (among the requests of that template) of each request the
    program sent while the transcript ran. */
inline std::vector<std::pair<int, int>> requestsOf (EmulatedPedal& pedal)
{
    std::vector<std::pair<int, int>> out;
    std::map<int, int> seen;

    for (const auto& entry : pedal.getTranscript())
    {
        if (!entry.toPedal)
            continue;

        const juce::MidiMessage message (entry.bytes.data(), (int)entry.bytes.size());
        const int index = pedal.withState ([&] (PedalResponder& r) { return r.classify (message); });

        if (index >= 0)
            out.emplace_back (index, seen[index]++);
    }

    return out;
}

/** The bodies of the transcript's messages in one direction, in order. */
inline std::vector<std::vector<uint8_t>> transcriptBodies (EmulatedPedal& pedal, bool toPedal)
{
    std::vector<std::vector<uint8_t>> bodies;

    for (const auto& entry : pedal.getTranscript())
        if (entry.toPedal == toPedal)
            bodies.push_back (bodyOf (entry));

    return bodies;
}

/** Runs the request while the pedal stays silent for it, and once the pedal has taken the
    request, lets it send the given message in place of its own answer. The command, or null
    (with the text in lastError) when the request did not complete. */
inline std::shared_ptr<const CommandResult> runWithReplacedAnswer (ConnectedController& cc, CommandRequest request,
                                                                   int requestTemplate, const juce::MidiMessage& answer)
{
    auto& pedal = cc.pedal();
    const auto before = pedal.countReceived (requestTemplate);
    pedal.addFault (PedalFault::make (PedalFault::Kind::noReply, requestTemplate));

    auto pending = std::async (std::launch::async, [&cc, request] { return cc.run (request); });

    if (waitUntil ([&] { return pedal.countReceived (requestTemplate) > before; }, 2000))
        pedal.sendRaw (answer);

    auto command = pending.get();
    pedal.clearFaults();
    return command;
}
} // namespace sonorix::test
