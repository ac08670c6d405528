#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class Image;
}

/** One parameter text of an effect module, from the module's "Parameters" list. */
struct QmfEffectParameter
{
    std::string name;
    std::string explanation;
    bool blackback = false;
    bool pedal = false;
};

/** One of the pedal's own parameter records of an effect, as its parameter information
    reports it: three 14-bit words and a 32-bit flag word. */
struct DeviceParamRecord
{
    uint16_t word0 = 0;
    uint16_t word1 = 0;
    uint16_t word2 = 0;
    uint32_t flags = 0;
};

/** The descriptor of one effect module (one ".QM2" file on the pedal, ".qm2" locally).

    Every descriptor that the effect lists hand out lives once in the process-wide pool of
    QmfEffectList; lists hold pointers into it, so the pedal's list and every server model's
    list share one descriptor per module. A descriptor is never copied.

    Threads: the fetch (fetchAsync) writes the fields on the descriptor's own thread without a
    lock; readers on other threads wait until isFetchDone() before they read what the fetch
    fills. getImage() is for the message thread only.
*/
class QmfEffect
{
public:
    /** Values of fetchState. */
    static constexpr uint32_t fetchNotStarted = 0;
    static constexpr uint32_t fetchRunning = 1;
    static constexpr uint32_t fetchSucceeded = 2;
    static constexpr uint32_t fetchFailed = 3;

    /** Values of status (the module against the connected pedal). */
    static constexpr uint32_t statusOnDevice = 0;
    static constexpr uint32_t statusDeleted = 1;
    static constexpr uint32_t statusNew = 2;
    static constexpr uint32_t statusIncompatible = 3;

    /** The category (id >> 24) of the pedal's impulse-response slots; they all share the
        picture "IR". */
    static constexpr uint32_t impulseResponseCategory = 0x1B;

    /** The effect's colour from the module file. */
    struct Rgb
    {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
    };

    /** An empty descriptor: every field zero or empty, status new. */
    QmfEffect();
    ~QmfEffect();

    QmfEffect (const QmfEffect&) = delete;
    QmfEffect& operator= (const QmfEffect&) = delete;

    /** name when it is not empty, else the base name of fileName; with trimmed, white space is
        removed at both ends. Any thread, once the fetch is done. */
    std::string getName (bool trimmed) const;

    /** The text before the last "." of name when name is not empty, else of fileName; the whole
        text when it has no ".". */
    static std::string getBaseName (const std::string& fileName, const std::string& name);

    /** The module's file name on the pedal: the base name of fileName followed by ".QM2". */
    std::string getQm2FileName() const;

    /** Starts the fetch once: when fetchState is 0, sets it to 1 and starts one job of the
        registry's fetch workers that runs the installed effect fetcher (device/EffectSeams.h)
        for this descriptor; the fetch ends with fetchState 2 or 3 (3 at once on that thread when no fetcher is
        installed). In any other state nothing happens. Any thread; does not wait.
        Throws std::system_error ("thread constructor failed") when the thread cannot be
        started; the descriptor is then marked failed. */
    void fetchAsync();

    /** True when fetchState is 2 (fetched) or 3 (failed). Any thread. */
    bool isFetchDone() const noexcept;

    /** The displayable picture, made on the first call that can make it and kept from then on:
        the SVG picture when the connected pedal's generation index is 2 or more and svgPath is
        set, else the embedded BMP picture as a grey alpha mask scaled by 8/3. An empty pointer
        when there is no picture or it cannot be made (the next call tries again).
        Message thread only. */
    std::shared_ptr<juce::Image> getImage();

    // Fields, in declared order. Some callers know them by other names, noted beside them.

    std::string fileName;    // as the catalogue or the pedal's effect list gives it
    std::string filePath;    // the local module file once known; empty before
    std::string name;        // display name (also called displayName)
    std::string typeName;    // the module's group name (also called the second name, and categoryName)
    uint32_t expectedId = 0; // the id the catalogue announces; 0 = none
    uint32_t id = 0;         // top byte = category (also called effectId)
    uint64_t version = 0;    // 0 never names a version
    std::string versionText;
    std::array<uint8_t, 16> deviceData{};
    uint8_t deviceDataByte = 0;
    Rgb colour;
    std::shared_ptr<const std::vector<uint8_t>> pictureData; // the embedded BMP file
    uint64_t pictureSize = 0;
    std::string svgPath;                // the local SVG picture; empty when none
    std::shared_ptr<juce::Image> image; // made by getImage
    std::string description;            // UTF-8
    uint32_t infoFlags = 0;             // first word of the "INFO" chunk (also called the INFO word)
    float processorLoad = 0.0f;         // (also called the processing load)
    uint32_t useCount = 0;              // (also called usageCount)
    uint32_t status = statusNew;        // 0 on the pedal, 1 deleted, 2 new, 3 incompatible (also called installState)
    bool favorite = false;

    // The module's compatibility fields, in the order of the controller's SupportInfo
    // (targetMask, versions, generationMask, revision); also called versionInfo.
    uint64_t targetMask = 0;
    std::array<uint8_t, 64> minVersions{};
    uint32_t generationMask = 0;
    uint8_t minRevision = 0;

    bool builtIn = false; // no module file: the fetch neither downloads nor parses
    std::vector<DeviceParamRecord> deviceParams;
    std::vector<QmfEffectParameter> parameters;
    std::atomic<uint32_t> fetchState{fetchNotStarted};
};
