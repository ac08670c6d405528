/*
 * Converts between the raw numbers the controller stores and the ids of the drop-down entries, and
 * builds the parameter writes for each change. Stored values gain an offset to become ids (435 for
 * calibration, 1 for type and flat), and the change methods take the same offset off again.
 * Nothing is kept between calls, so the caller passes in the instrument index and the current size
 * of the flat list.
 */
#include "app/DeviceSettingsRules.h"

#include <algorithm>

namespace
{
constexpr int firstCalibration = 435;
constexpr int lastCalibration = 445;
constexpr int chromaticId = 1;

// Cuts off the fraction, so 49.9 becomes 49. Values at or below zero are caught first because
// converting a double of -1 or less to an unsigned type is undefined.
uint32_t truncated (double value)
{
    return value <= 0.0 ? 0u : static_cast<uint32_t> (value);
}
} // namespace

std::vector<DeviceSettingsRules::Entry> DeviceSettingsRules::calibrationEntries()
{
    std::vector<Entry> entries;
    for (int hz = firstCalibration; hz <= lastCalibration; ++hz)
        entries.push_back ({hz, juce::String (hz) + " Hz"});
    return entries;
}

int DeviceSettingsRules::calibrationId (uint8_t stored)
{
    return stored + firstCalibration;
}

std::vector<DeviceSettingsRules::Entry> DeviceSettingsRules::typeEntries (uint32_t instrumentIndex)
{
    if (instrumentIndex != 0)
        return {{1, juce::translate ("CHROMATIC")}, {2, juce::translate ("BASS")}};

    return {{1, juce::translate ("CHROMATIC")}, {2, juce::translate ("GUITAR")}, {3, juce::translate ("OPEN A")},
            {4, juce::translate ("OPEN D")},    {5, juce::translate ("OPEN E")}, {6, juce::translate ("OPEN G")},
            {7, juce::translate ("DADGAD")}};
}

int DeviceSettingsRules::typeId (uint32_t instrumentIndex, uint8_t storedType)
{
    const int id = storedType + 1;
    // The list for a non-zero index ends at id 2, so a stored type of 6 gives id 7 and is cut to
    // 2.
    return instrumentIndex != 0 ? std::min (id, 2) : id;
}

std::vector<DeviceSettingsRules::Entry> DeviceSettingsRules::flatEntries (int typeId)
{
    if (typeId == chromaticId)
        return {{1, "----"}};

    return {{1, "b x0"}, {2, "b x1"}, {3, "b x2"}, {4, "b x3"}};
}

int DeviceSettingsRules::flatId (uint8_t stored)
{
    return stored + 1;
}

DeviceSettingsRules::TypeChange DeviceSettingsRules::typeChanged (int newTypeId, int flatEntryCount)
{
    TypeChange change;
    // Without the floor, id 0 would give -1 and wrap to 4294967295.
    change.writes.push_back ({tunerType, static_cast<uint32_t> (std::max (0, newTypeId - 1))});

    // The entry count alone tells the form, since only the chromatic list has a single entry.
    // Going from id 2 to 3 with four entries sends the type only; going from 2 to 1 also resets
    // the flat.
    const bool listIsChromatic = flatEntryCount == 1;
    const bool typeIsChromatic = newTypeId == chromaticId;

    if (listIsChromatic != typeIsChromatic)
    {
        change.rebuildFlatList = true;
        change.writes.push_back ({flat, 0});
    }
    return change;
}

DeviceSettingsRules::Write DeviceSettingsRules::calibrationChanged (int id)
{
    // Id 440 is sent as 5; ids below 435 are sent as 0.
    return {calibration, static_cast<uint32_t> (std::max (0, id - firstCalibration))};
}

DeviceSettingsRules::Write DeviceSettingsRules::flatChanged (int id)
{
    return {flat, static_cast<uint32_t> (std::max (0, id - 1))};
}

DeviceSettingsRules::Write DeviceSettingsRules::outputSoundChosen (bool mute)
{
    return {outputSound, mute ? 1u : 0u};
}

DeviceSettingsRules::Write DeviceSettingsRules::monitorBalanceChanged (double value)
{
    return {monitorBalance, truncated (value)};
}

DeviceSettingsRules::Write DeviceSettingsRules::recordingGainChanged (double value)
{
    return {recordingGain, truncated (value)};
}

DeviceSettingsRules::Write DeviceSettingsRules::loopbackToggled (bool on)
{
    return {loopback, on ? 1u : 0u};
}
