#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The rules of the device settings dialog, apart from its controls: the entries of its
    drop-downs, the initial choices from the controller's stored values, and which global
    settings (parameter number, value) each change sends. Pure; any thread (the translated
    texts follow the current translation table). */
class DeviceSettingsRules
{
public:
    /** The global parameter numbers the dialog edits. */
    enum Param : uint8_t
    {
        calibration = 12,
        tunerType = 13,
        flat = 14,
        outputSound = 16,
        monitorBalance = 17,
        recordingGain = 18,
        loopback = 19
    };

    /** One global setting to send: Sonx::SetGlobalParam (param, value). */
    struct Write
    {
        uint8_t param = 0;
        uint32_t value = 0;

        bool operator== (const Write& other) const { return param == other.param && value == other.value; }
        bool operator!= (const Write& other) const { return !(*this == other); }
    };

    /** One drop-down entry. */
    struct Entry
    {
        int id = 0;
        juce::String text;
    };

    /** The controller's stored values that the dialog starts from. */
    struct Stored
    {
        uint8_t calibration = 0;
        uint8_t tunerType = 0;
        uint8_t flat = 0;
        uint8_t outputSound = 0;
        uint8_t monitorBalance = 0;
        uint8_t recordingGain = 0;
        uint8_t loopback = 0;
        uint32_t instrumentIndex = 0; // 0 guitar, anything else bass
    };

    /** What a change of the type drop-down does. */
    struct TypeChange
    {
        std::vector<Write> writes; // in order
        bool rebuildFlatList = false;
    };

    /** "435 Hz" (id 435) to "445 Hz" (id 445). */
    static std::vector<Entry> calibrationEntries();

    /** The calibration id for a stored calibration: stored + 435. */
    static int calibrationId (uint8_t stored);

    /** The type names for the instrument index (translated): seven guitar types for 0,
        "CHROMATIC" and "BASS" otherwise; ids from 1. */
    static std::vector<Entry> typeEntries (uint32_t instrumentIndex);

    /** The type id for a stored tuner type: stored + 1, for a bass instrument at most 2. */
    static int typeId (uint32_t instrumentIndex, uint8_t storedType);

    /** The flat entries for a type id: "----" alone for chromatic (id 1), else "b x0" to
        "b x3"; ids from 1. */
    static std::vector<Entry> flatEntries (int typeId);

    /** The flat id for a stored flat: stored + 1. */
    static int flatId (uint8_t stored);

    /** Choosing type newTypeId while the flat list holds flatEntryCount entries: sends the
        type, and when the flat list's form (chromatic or not) no longer fits, the flat list is
        rebuilt and the flat reset to its first entry (sent as 0 after the type). */
    static TypeChange typeChanged (int newTypeId, int flatEntryCount);

    /** The sends of the other controls. */
    static Write calibrationChanged (int id);
    static Write flatChanged (int id);
    static Write outputSoundChosen (bool mute);
    static Write monitorBalanceChanged (double value);
    static Write recordingGainChanged (double value);
    static Write loopbackToggled (bool on);
};
