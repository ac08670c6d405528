#pragma once

#include <cstdint>
#include <string>

/** The identity of the connected pedal, from its identity and version replies. */
struct DeviceInfo
{
    /** The kind that emulates other models (9 effect slots). */
    static constexpr uint32_t interfaceKind = 0x6E001000;

    /** The embedded kind (11 effect slots, its own hardware user interface). */
    static constexpr uint32_t embeddedKind = 0x6E001300;

    uint32_t deviceWord = 0;     // the four identity bytes after the maker byte, most significant first; 0 = none
    std::string firmwareVersion; // from the identity reply, replaced by the system version of "Version Request"
    std::string presetVersion;   // from "Version Request"
    std::string panelVersion;    // from "Version Request"
};
