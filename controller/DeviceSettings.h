#pragma once

#include "controller/SupportInfo.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/** The pedal's global settings and what else the controller keeps about the pedal beyond its
    patches and effects: the tuner readings, the two support records, the tuner and rhythm
    name lists, the song list and the impulse-response slots. Every field is zero or empty
    after construction.

    The reply handlers write it on the MIDI input thread; the tuner bytes are atomic because
    the tuner views read them on the message thread. The controller changes the other fields
    under its settingsLock, under which Sonx::getSettingsCopy copies them for other threads.
*/
struct DeviceSettings
{
    /** An atomic that copies its value along with the record. */
    template <typename T> struct CopyableAtomic : std::atomic<T>
    {
        CopyableAtomic (T value = {}) noexcept : std::atomic<T> (value) {}
        CopyableAtomic (const CopyableAtomic& other) noexcept : std::atomic<T> (other.load()) {}
        CopyableAtomic& operator= (const CopyableAtomic& other) noexcept
        {
            this->store (other.load());
            return *this;
        }
        CopyableAtomic& operator= (T value) noexcept
        {
            this->store (value);
            return *this;
        }
    };

    /** One name of the pedal's song list. */
    struct SongListEntry
    {
        uint16_t index = 0;
        std::string name;
    };

    /** One impulse-response slot of the pedal. */
    struct IrSlot
    {
        uint32_t mask = 0; // the slot's mask word
        std::string name;
    };

    /** The values of the pedal's "Rhythm Looper Info" message. */
    struct RhythmLooperInfo
    {
        uint8_t head[5]{};
        uint32_t a = 0;
        uint16_t b = 0;
        uint32_t c = 0;
    };

    DeviceSettings() = default;

    //==============================================================================
    // Tuner
    CopyableAtomic<uint8_t> tunerPosition{0}; // "Tuner Data MSB" (control change 0x63)
    CopyableAtomic<uint8_t> tunerNote{0};     // "Tuner Data LSB" (control change 0x62)
    std::vector<std::string> tunerTypeNames;
    std::vector<std::string> rhythmPatternNames;

    //==============================================================================
    // Support records
    SupportInfo
        qmfSupport; // "Support QMF" (also called effectVersionInfo); its generation mask is the pedal's generation mask
    SupportInfo patchSupport; // "Support Patch" (also called patchVersionInfo); its generation mask is the capability
                              // word that the parameter commands test; its revision is also called maxPatchUnits
    bool allEffectsResolved = false;

    //==============================================================================
    // Global settings, by the pedal's parameter number (its global pseudo-unit)
    uint16_t tempo = 0;           // 2 (also called Sonx::tempo)
    bool categoryRuleA = false;   // 10: category-0x0B effects are enabled at all
    bool categoryRuleB = false;   // 11: a second active instance is allowed
    uint8_t tunerCalibration = 0; // 12
    uint8_t tunerType = 0;        // 13
    uint8_t tunerFlat = 0;        // 14
    bool autoSave = false;        // 15 (also called Sonx::autoSave)
    uint8_t tunerOutput = 0;      // 16
    uint8_t monitorBalance = 0;   // 17
    uint8_t recordingGain = 0;    // 18
    uint8_t loopback = 0;         // 19
    uint8_t global20 = 0, global21 = 0, global22 = 0, global23 = 0, global24 = 0, global25 = 0;
    bool global30 = false, global31 = false;
    uint8_t global40 = 0, global41 = 0;
    uint8_t global50 = 0;
    bool global51 = false, global52 = false, global53 = false;
    uint8_t global54 = 0;
    bool global55 = false, global56 = false;
    uint8_t global70 = 0;
    uint8_t globalExtra1 = 0, globalExtra2 = 0, globalExtra3 = 0, globalExtra4 = 0; // no parameter number
    bool colourTuner = false;
    uint16_t global80 = 0;
    uint8_t global90 = 0, global91 = 0;
    bool global92 = false;
    uint8_t global93 = 0;
    uint32_t global94 = 0;
    uint8_t global95 = 0;
    bool global96 = false;
    uint32_t global97 = 0;

    //==============================================================================
    // Device-initiated data, in this order
    RhythmLooperInfo rhythmLooperInfo;
    bool songListFlag = false;
    uint8_t songNameLength = 0;
    std::vector<SongListEntry> songList;
    bool irInfoFlag = false;
    uint32_t factoryIrCount = 0; // also called Sonx::factoryIrCount
    std::vector<IrSlot> irSlots; // also called Sonx::irSlots
};
