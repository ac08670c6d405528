#pragma once

#include <cstdint>
#include <string>

/** The connection state of the device part. */
enum class DeviceState : int32_t
{
    Offline = 0,         ///< no pedal; also after the ports of an ejected pedal went away
    Loading = 1,         ///< ports found, the connection handshake runs
    UpgradingFx = 2,     ///< effect modules are being rewritten
    Connected = 3,       ///< handshake done
    Disconnected = 4,    ///< ports gone, or the user ejected the pedal
    Unloading = 5,       ///< teardown after the ports vanished
    Error = 6,           ///< the handshake failed
    AllInitializing = 7, ///< factory reset
    UpdatingFirmware = 8 ///< firmware update
};

/** The state's name as logs and tests show it ("Offline", "Loading", ...); "" for any other value. */
std::string deviceStateName (DeviceState state);
