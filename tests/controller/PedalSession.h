#pragma once

// A connected controller with a recording listener against an emulated pedal, and small
// helpers for the file-system, effect-list, effect-data and device-event tests.

#include "tests/controller/ControllerTestSupport.h"

#include "controller/CommandCodes.h"

#include "support/RecordingDelegate.h"

#include "emulator/PedalFixture.h"

#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sonorix::test
{
/** Connects the controller to a pedal of the profile and registers a recording listener; at
    the end the pedal must have found no protocol error. */
class PedalSession
{
public:
    explicit PedalSession (const PedalProfile& profile) : cc (profile), registration (cc.controller(), listener) {}
    explicit PedalSession (PedalProfile::Kind kind = PedalProfile::Kind::embedded)
        : PedalSession (PedalFixture::getDefault().profile (kind))
    {
    }

    ~PedalSession() { EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{}); }

    Sonx& sonx() { return cc.controller(); }
    EmulatedPedal& pedal() { return cc.pedal(); }
    const PedalProfile& profile() { return cc.pedal().getProfile(); }

    /** The pedal's copy of a file, or nothing. */
    std::optional<juce::MemoryBlock> pedalFile (const std::string& name)
    {
        return pedal().withState ([&] (PedalResponder& r) { return r.fileSystem.getFile (name); });
    }

    void putPedalFile (const std::string& name, const juce::MemoryBlock& data)
    {
        pedal().withState ([&] (PedalResponder& r) { r.fileSystem.putFile (name, data); });
    }

    /** Runs "Support QMF" so the controller knows what the pedal's modules must fit. */
    bool readSupport() { return cc.run (ConnectedController::request (CommandCodes::supportQmfCode)) != nullptr; }

    ConnectedController cc;
    RecordingDelegate listener;
    Registration registration;
};

/** n bytes that differ from position to position and from seed to seed. */
inline juce::MemoryBlock patternBlock (size_t n, uint32_t seed = 1)
{
    juce::MemoryBlock block (n, false);
    auto* p = static_cast<uint8_t*> (block.getData());

    for (size_t i = 0; i < n; ++i)
        p[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 8)) & 0xFF);

    return block;
}

/** The bytes of a block, for comparisons that also hold for empty blocks (comparing two
    empty blocks directly hands memcmp null pointers). */
inline std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return block.isEmpty() ? std::vector<uint8_t>{} : std::vector<uint8_t> (p, p + block.getSize());
}

/** The System Exclusive body of a message built from a template index and extra bytes. */
inline std::vector<uint8_t> bodyWith (std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert (head.end(), tail.begin(), tail.end());
    return head;
}

inline void appendL7 (std::vector<uint8_t>& out, uint32_t v, int groups)
{
    for (int i = 0; i < groups; ++i)
        out.push_back ((uint8_t)(i < 4 ? (v >> (7 * i)) & 0x7F : (v >> 28) & 0x7F));
}
} // namespace sonorix::test
