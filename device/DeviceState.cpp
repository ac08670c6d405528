/*
 * Turns a connection state into a fixed text; a value outside the enumerators, such as a cast
 * integer, falls past the switch and gives an empty string.
 */
#include "device/DeviceState.h"

std::string deviceStateName (DeviceState state)
{
    // A new enumerator needs a case of its own here, or its name comes out empty.
    switch (state)
    {
        case DeviceState::Offline:
            return "Offline";
        case DeviceState::Loading:
            return "Loading";
        case DeviceState::UpgradingFx:
            return "UpgradingFx";
        case DeviceState::Connected:
            return "Connected";
        case DeviceState::Disconnected:
            return "Disconnected";
        case DeviceState::Unloading:
            return "Unloading";
        case DeviceState::Error:
            return "Error";
        case DeviceState::AllInitializing:
            return "AllInitializing";
        case DeviceState::UpdatingFirmware:
            return "UpdatingFirmware";
    }
    return {};
}
