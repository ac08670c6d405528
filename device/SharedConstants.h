#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Process-wide constants shared by the whole program. All are built before the application
// starts, never change, and are read from any thread without a lock.

/** Bit widths of the 12 patch values of a "PPRM" chunk, least significant field first (86 bits). */
inline constexpr std::array<int, 12> pprmFieldWidths{9, 9, 9, 9, 9, 9, 9, 7, 4, 4, 4, 4};

/** Bit widths of the 26 patch values of a "PRM2" chunk, least significant field first (256 bits). */
inline constexpr std::array<int, 26> prm2FieldWidths{11, 11, 11, 11, 11, 11, 11, 8, 4, 4, 4, 4, 4,
                                                     12, 11, 11, 11, 11, 11, 22, 5, 5, 8, 8, 8, 28};

/** Bit widths of the 21 fields of one effect-unit record of an "EDTB" chunk, least significant
    field first (189 bits inside a 24-byte record). */
inline constexpr std::array<int, 21> edtbFieldWidths{1, 29, 12, 12, 12, 12, 12, 8, 8, 8, 12,
                                                     8, 8,  8,  12, 8,  8,  8,  1, 1, 1};

/** Names of the keys of the settings file that the program reads and writes. */
struct SettingsKeys
{
    /** The user interface language, "en" or "ja". */
    static inline const juce::String language{"language"};

    /** Whether the user is told about new firmware. */
    static inline const juce::String notifyNewFirmware{"notifyNewFirmware"};

    /** Whether the user is told about a new version of the program. */
    static inline const juce::String notifyNewApp{"notifyNewApp"};
};

/** The pale cyan with which the effect-pedal drawing paints some of its texts (such as "HOLD")
    and shapes. */
inline const juce::Colour pedalAccentColour{(juce::uint8)216, (juce::uint8)247, (juce::uint8)255};
