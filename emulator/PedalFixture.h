#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** One effect module as the fixture describes it: what the pedal holds installed and what the
    stand-in server lists for the model. */
struct EmulatedEffect
{
    uint32_t id = 0;                     // top byte = category
    std::string fileName;                // module file name on the pedal (".QM2", at most 13 bytes)
    std::string typeName;                // display name
    std::string version;                 // the pedal's four-character version text
    std::vector<uint32_t> paramMax;      // largest value of each parameter (its count = paramCount)
    float load = 0.0f;                   // processor load
    bool svg = false;                    // the pedal also holds a ".svg" icon of it
    bool doubleWidth = false;            // takes two slots
    std::vector<std::string> paramNames; // the display name of each parameter (empty: "Knob n")
    std::vector<std::string> paramTexts; // a display text per parameter in place of its number
                                         // ("%d" in it stands for the value; empty entries keep
                                         // the number; may carry a note code)
    std::vector<int> paramStyles;        // extra name-record bits per parameter: 2 large value,
                                         // 4 inverted name, 8 pedal mark
    uint32_t infoFlags = 0;              // the INFO word of its module file: 1 fader style,
                                         // 4 A/B effect

    uint32_t category() const noexcept { return id >> 24; }
    int paramCount() const noexcept { return (int)paramMax.size(); }

    /** The module file name up to its last '.' with ".svg". */
    std::string iconFileName() const;
};

/** One model of the fixture: its device word, name and effect list. */
struct EmulatedModel
{
    uint32_t modelId = 0;
    std::string modelName;
    std::vector<EmulatedEffect> effects;
};

/** The compatibility record of a "Support QMF" or "Support Patch" reply. */
struct EmulatedSupportInfo
{
    uint32_t generationMask = 0;
    uint64_t targetMask = 0;
    std::array<uint8_t, 64> versions{}; // one per target-mask bit; not sent by "Support Patch"
    uint8_t revision = 0;
};

/** How one part of a patch number is shown: the offset byte and the four digit bytes of the
    "Patch Info" reply. */
struct EmulatedNumberPart
{
    uint8_t offset = 0;
    std::array<uint8_t, 4> digits{};
};

/** The pedal's patch memory layout, in the names of the "Patch Info" reply: a patch number is
    bank * patchesPerBank + row * patchesPerRow + column. */
struct EmulatedPatchLayout
{
    uint16_t patchCount = 0;
    uint16_t blockSize = 0;
    uint16_t patchesPerBank = 0;
    uint16_t patchesPerRow = 0;
    uint8_t numberingMode = 0;
    EmulatedNumberPart bank, row, column;
};

/** Everything that makes one emulated pedal: identity, versions, layout, masks, capacity, file
    system, the effects it holds and its global settings. A plain value: tests copy a profile
    from the fixture and change what they need before building a pedal from it. */
struct PedalProfile
{
    enum class Kind
    {
        embedded, // device word 0x6E001300, 11 slots, hardware user interface
        interface // device word 0x6E001000, 9 slots, emulates other models
    };

    Kind kind = Kind::embedded;
    uint32_t deviceWord = 0;
    std::string modelName;
    juce::String inputPortName, outputPortName;
    std::string firmwareVersion;                            // four characters, sent in the identity reply
    std::string systemVersion, presetVersion, panelVersion; // the "Version Request" texts
    int effectSlots = 0;

    EmulatedPatchLayout patchLayout;
    EmulatedSupportInfo patchSupport; // its generation mask is the capability word
    EmulatedSupportInfo qmfSupport;
    uint32_t patchGenerationMask = 0; // carried by the pedal's own patch blocks
    uint64_t patchCapabilityMask = 0;

    uint16_t dspCapacity = 0;
    uint8_t infoByte1 = 0;
    uint8_t knobWindowSize = 0;
    uint8_t tunerVariant = 0;

    uint32_t totalSpace = 0;
    std::array<uint16_t, 4> infoWords{}; // as the controller keeps them
    std::array<uint32_t, 3> descriptorWords{};
    int maxFiles = 0;

    int irSlotCount = 0;
    int factoryIrCount = 0;
    std::string irNamePrefix;
    int songCount = 0;
    int songNameLength = 0;

    uint32_t emulatedModel = 0;             // interface kind only
    std::vector<uint32_t> emulatableModels; // interface kind only
    std::vector<EmulatedEffect> effects;    // installed, in the fixture's order
    std::map<int, uint32_t> globals;        // global settings by parameter number

    bool isEmbedded() const noexcept { return kind == Kind::embedded; }

    /** The unit number that addresses the global settings: 100 on the embedded kind, else 10. */
    int globalUnit() const noexcept { return isEmbedded() ? 100 : 10; }

    /** The generation index of the capability word (0 for masks 0 and 1). */
    int capabilityIndex() const noexcept;

    /** The unit number that addresses the patch name: 95 on the embedded kind and on pedals
        whose capability index is not 0, else 9. */
    int nameUnit() const noexcept { return (isEmbedded() || capabilityIndex() != 0) ? 95 : 9; }

    /** The installed effect with this id, or null. */
    const EmulatedEffect* findEffect (uint32_t id) const noexcept;
};

/** The fixture description of the emulated pedals ("fixture/pedals.json"), shared with the
    stand-in server's generator. Loading is pure: any thread. */
class PedalFixture
{
public:
    /** Parses the description. Throws std::runtime_error naming what is missing or malformed. */
    static PedalFixture parse (const juce::String& jsonText);

    /** Reads and parses the file. Throws std::runtime_error when it cannot. */
    static PedalFixture load (const juce::File& file);

    /** Where the description lies: the file named by SONORIX_PEDAL_FIXTURE when set, else the
        first "fixture/pedals.json" found in the working folder, the executable's folder or one
        of their parents. A non-existent file when none is found. */
    static juce::File findDefaultFile();

    /** The description at findDefaultFile(), loaded once per process and kept. Throws as load. */
    static const PedalFixture& getDefault();

    /** The profile of a kind ("embedded" or "interface"). Throws std::runtime_error when the
        description has none. */
    PedalProfile profile (PedalProfile::Kind kind) const;

    /** The model with this id, or null. */
    const EmulatedModel* findModel (uint32_t modelId) const noexcept;

    std::vector<EmulatedModel> models;
    std::vector<PedalProfile> pedals;
};
