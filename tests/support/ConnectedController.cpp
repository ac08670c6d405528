/*
 * Connects the process's one controller to an emulated pedal over in-process MIDI ports, so that
 * tests can run commands without hardware. The ports are installed first, then the pedal is
 * plugged in, and open() connects the device base, sets the state and may ask for the identity.
 * Failures to open are reported to GoogleTest and leave ready false. Commands go through run(),
 * which turns exceptions into a null result and a text.
 */
#include "support/ConnectedController.h"

#include "controller/CommandCodes.h"
#include "emulator/PedalFixture.h"

#include "device/MidiPortLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace sonorix::test
{
using CommandCodes::identityCode;

std::shared_ptr<InProcessMidiPorts> controllerPorts()
{
    // The static runs its initialiser once, even with several threads, so every caller shares one
    // port set.
    static const std::shared_ptr<InProcessMidiPorts> ports = []
    {
        auto set = std::make_shared<InProcessMidiPorts>();
        MidiPortLayer::setDefault (set);
        return set;
    }();
    return ports;
}

Sonx& testController()
{
    controllerPorts();
    return Sonx::getInstance();
}

//==============================================================================
ConnectedController::ConnectedController (PedalProfile::Kind kind, bool identify)
    : ConnectedController (PedalFixture::getDefault().profile (kind), identify)
{
}

ConnectedController::ConnectedController (const PedalProfile& profile, bool identify)
    : sonx (testController()), emulated (std::make_unique<EmulatedPedal> (profile, controllerPorts()))
{
    open (identify);
}

void ConnectedController::open (bool identify)
{
    // The command manager hears the MIDI input (the first Initialize would register it).
    sonx.getMidiManager().addListener (&sonx.getCommandManager());
    // The qualified name calls the device base's connect directly, without virtual dispatch.
    sonx.QorvDevice::connect (nullptr);

    if (!sonx.getMidiManager().isOpen())
    {
        ADD_FAILURE() << "the controller could not open the emulated pedal's ports";
        return;
    }

    // Set by hand before the identity request, since no handshake runs here.
    sonx.setState (DeviceState::Connected);

    if (identify)
    {
        auto identity = withFixed (identityCode, {0});

        if (run (identity) == nullptr)
        {
            ADD_FAILURE() << "the emulated pedal did not answer \"Identity\": " << lastError;
            return;
        }
    }

    // Reached only when each step worked; the early returns leave it false.
    ready = true;
}

ConnectedController::~ConnectedController()
{
    disconnect();
    emulated.reset();
}

void ConnectedController::disconnect()
{
    if (disconnected)
        return;

    // Set before the call, so an exception from it can't lead to a second attempt in the
    // destructor.
    disconnected = true;
    sonx.disconnect();
}

std::shared_ptr<const CommandResult> ConnectedController::run (CommandRequest request)
{
    try
    {
        lastError.clear();
        return sonx.executeCommand (request);
    }
    catch (const std::exception& e)
    {
        lastError = e.what();
        return nullptr;
    }
}

CommandRequest ConnectedController::request (uint64_t code)
{
    CommandRequest r;
    r.id = code;
    return r;
}

CommandRequest ConnectedController::withFixed (uint64_t code, std::initializer_list<uint8_t> bytes)
{
    auto r = request (code);
    // The bytes must fit into fixedBytes; places beyond them keep the request's initial values.
    std::copy (bytes.begin(), bytes.end(), r.fixedBytes.begin());
    return r;
}

CommandRequest ConnectedController::withPayload (uint64_t code, std::vector<uint8_t> payload)
{
    auto r = request (code);
    r.payload = std::move (payload);
    return r;
}
} // namespace sonorix::test
