#pragma once

#include "online/AppVersionRecord.h"
#include "online/EmulationModelRecord.h"
#include "online/ModelVersionRecord.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The text -> records step of each of the server's six lists, free of side effects: no
    descriptor is made, nothing is fetched, announced, cached or handed on. The server
    connection applies the results.

    Every parser throws ServerStatus::Error for an empty text before anything else. A text that
    is not JSON (or nests deeper than maxJsonDepth) reads like one without the required array:
    the parser gives nullopt (the news parser: no tree). Any thread; reentrant.
*/
class ServerListParser
{
public:
    /** One effect module of a catalogue model. */
    struct CatalogueEffect
    {
        std::string fileName;
        std::string typeName; // the display name; may be empty
        std::string versionText;
        uint64_t version = 0;               // versionToNumber of versionText
        std::optional<uint32_t> expectedId; // "type" when it begins with a hexadecimal number
    };

    /** One model of the catalogue, as listed. */
    struct CatalogueModel
    {
        uint32_t modelId = 0;
        std::string modelName;
        std::string jpegImage;
        bool editor = false;
        bool patch = false;
        std::vector<CatalogueEffect> effects;
    };

    /** Nesting deeper than this is refused as not JSON (the framework's reader recurses), as is
        a run of more than 18 digits outside strings (its number reader overflows). */
    static constexpr int maxJsonDepth = 64;

    /** The text as JSON: an object or array, or a void value when it is not valid JSON or nests
        too deep. Malformed UTF-8 is read as the framework's decoder reads each character. */
    static juce::var parseJson (const juce::String& text);

    /** A model id: the value's text read as hexadecimal like the standard library's unsigned
        conversion (leading blanks and "0x" accepted, reading stops at the first non-digit), its
        low 32 bits; nullopt when the text does not begin with a hexadecimal number or the
        number does not fit. */
    static std::optional<uint32_t> readModelId (const juce::var& value);

    /** An effect's "type": like readModelId but with the signed conversion. */
    static std::optional<uint32_t> readEffectType (const juce::var& value);

    /** "AppVersion.lst": every element of "apps" in order, duplicates kept; nullopt when "apps"
        is not an array. */
    static std::optional<std::vector<AppVersionRecord>> parseAppVersions (const juce::String& text);

    /** "ModelVersion6.lst": the elements of "models" with a readable id, in order; of several
        with one id the first wins. nullopt when "models" is not an array. */
    static std::optional<std::vector<ModelVersionRecord>> parseModelVersions (const juce::String& text);

    /** "SonorixMIDIPortName.json": the texts of the array's elements in order; empty texts are
        left out, since an empty substring would match every port. nullopt when the text is not
        an array. */
    static std::optional<std::vector<std::string>> parsePortNames (const juce::String& text);

    /** "AllQMF6.lst": the elements of "models" with a readable id, in order, duplicates kept
        (the first processing of an id wins when applied). An effect element without a usable
        file name (empty, or holding a path separator) is left out. nullopt when "models" is not
        an array. */
    static std::optional<std::vector<CatalogueModel>> parseCatalogue (const juce::String& text);

    /** A news list as the news tree (a "root" node with one "ModelTree" per element of
        "models"); nullopt when "models" is not an array. */
    static std::optional<juce::ValueTree> parseNews (const juce::String& text);

    /** The news tree of a list without models: the root alone. */
    static juce::ValueTree emptyNewsTree();

    /** "EmulatableModel.lst": the elements of "models" with a readable id, in order, duplicates
        kept, each available. nullopt when "models" is not an array. */
    static std::optional<std::vector<EmulationModelRecord>> parseEmulatableModels (const juce::String& text);
};
