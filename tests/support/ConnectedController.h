#pragma once

#include "controller/Sonx.h"

#include "emulator/EmulatedPedal.h"

#include "device/Command.h"
#include "device/CommandRequest.h"
#include "device/InProcessMidiPorts.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace sonorix::test
{
/** The port set that the process's controller reaches its pedals through: made and installed
    as the default port layer before the controller is first made, so that Sonx::getInstance
    finds the emulated pedals. Any thread. */
std::shared_ptr<InProcessMidiPorts> controllerPorts();

/** The process's controller, made over controllerPorts() when it does not exist yet. */
Sonx& testController();

/** The test-only path to a connected controller, until the handshake does this itself: plugs
    an emulated pedal into controllerPorts(), opens its ports through the controller's device
    base (state Loading), sets the state Connected and, when asked, runs "Identity" so that
    deviceInfo names the pedal's kind. No port poll runs.

    The controller is a process-wide object, so a test gets it as the earlier tests of the
    process left it; each CTest entry runs in a process of its own. The destructor disconnects
    the controller (closing its ports) before the pedal goes away.

    Used from the test thread.
*/
class ConnectedController
{
public:
    explicit ConnectedController (PedalProfile::Kind kind, bool identify = true);
    explicit ConnectedController (const PedalProfile& profile, bool identify = true);
    ~ConnectedController();

    ConnectedController (const ConnectedController&) = delete;
    ConnectedController& operator= (const ConnectedController&) = delete;

    Sonx& controller() { return sonx; }
    EmulatedPedal& pedal() { return *emulated; }

    /** True when the ports opened and the state is Connected (and the identity arrived when
        asked for). */
    bool connected() const noexcept { return ready; }

    /** Runs a request through the controller's device base and waits for it; the command, or
        null with the exception's text in lastError. */
    std::shared_ptr<const CommandResult> run (CommandRequest request);

    /** A request for the code, with fixed argument bytes or a payload. */
    static CommandRequest request (uint64_t code);
    static CommandRequest withFixed (uint64_t code, std::initializer_list<uint8_t> bytes);
    static CommandRequest withPayload (uint64_t code, std::vector<uint8_t> payload);

    /** Disconnects now (the destructor then does nothing more than remove the pedal). */
    void disconnect();

    std::string lastError;

private:
    void open (bool identify);

    Sonx& sonx;
    std::unique_ptr<EmulatedPedal> emulated;
    bool ready = false;
    bool disconnected = false;
};
} // namespace sonorix::test
