#include "online/ServerListParser.h"

#include "device/AppUtils.h"
#include "online/ServerStatus.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{
void refuseEmpty (const juce::String& text)
{
    if (text.isEmpty())
        throw ServerStatus::Error;
}

/** Whether the framework's JSON reader can take the text safely: it recurses once per
    nesting level and accumulates a number's digits in a 64-bit integer without a bound, so
    texts nesting deeper than the limit or holding a run of more than 18 digits outside strings
    are refused (no list of the server holds either). The characters are read as the reader reads
    them: it decodes a stray byte of malformed text as a character of its own (0xB3 as '3', 0xA7
    as a single quote), and it takes a string in single quotes as well as in double ones. */
bool safeForJsonReader (const juce::String& text, int depthLimit)
{
    constexpr int maxDigitRun = 18;
    int depth = 0, digits = 0;
    juce::juce_wchar quote = 0; // the quote that opened the string being read, 0 outside strings
    bool escaped = false;
    // getAndAdvance, as the reader steps: it never skips past the end of malformed text.
    auto p = text.getCharPointer();
    for (juce::juce_wchar c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > maxDigitRun)
            return false;
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > depthLimit)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

/** The text as the framework's decoder reads it, written again as well-formed UTF-8. In
    malformed text the reader's character steps and its skipping of white space part ways: the
    skip takes the bytes after a lead byte as its continuation bytes without looking at them, so
    a quote after a stray lead byte is skipped there but read elsewhere. Well-formed text is read
    the same way by both, and by the guard above. Text that is well-formed already is returned
    as it is. */
juce::String asWellFormedUtf8 (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    if (juce::CharPointer_UTF8::isValidString (raw, (int)text.getNumBytesAsUTF8()))
        return text;

    std::vector<juce::juce_wchar> decoded;
    decoded.reserve (text.getNumBytesAsUTF8() + 1);
    auto p = text.getCharPointer();
    for (juce::juce_wchar c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
        decoded.push_back (c);
    decoded.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (decoded.data()));
}

std::string textOf (const juce::var& value)
{
    return value.toString().toStdString();
}

const juce::var& propertyOf (const juce::var& object, const char* key)
{
    return object[key];
}

std::string textOf (const juce::var& object, const char* key)
{
    return textOf (propertyOf (object, key));
}

bool flagOf (const juce::var& object, const char* key)
{
    return (bool)propertyOf (object, key);
}

/** The elements of the array under key, or nullptr when it is not an array. The pointer lives
    as long as the parsed object. */
const juce::Array<juce::var>* arrayOf (const juce::var& object, const char* key)
{
    return propertyOf (object, key).getArray();
}

bool usableFileName (const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find ('/') == std::string::npos &&
           name.find ('\\') == std::string::npos;
}

juce::ValueTree patchesNode (const juce::String& title, const juce::Array<juce::var>& elements)
{
    juce::ValueTree node ("CreatorPatchesTree");
    node.setProperty ("name", title, nullptr);
    for (const auto& element : elements)
    {
        juce::ValueTree patch ("Patch");
        patch.setProperty ("name", propertyOf (element, "name").toString(), nullptr);
        patch.setProperty ("url", propertyOf (element, "url").toString(), nullptr);
        node.appendChild (patch, nullptr);
    }
    return node;
}
} // namespace

juce::var ServerListParser::parseJson (const juce::String& text)
{
    const auto wellFormed = asWellFormedUtf8 (text);
    if (!safeForJsonReader (wellFormed, maxJsonDepth))
        return {};
    return juce::JSON::parse (wellFormed);
}

std::optional<uint32_t> ServerListParser::readModelId (const juce::var& value)
{
    const auto text = textOf (value);
    try
    {
        return (uint32_t)(std::stoul (text, nullptr, 16) & 0xFFFFFFFFul);
    }
    catch (const std::logic_error&) // invalid_argument or out_of_range
    {
        return std::nullopt;
    }
}

std::optional<uint32_t> ServerListParser::readEffectType (const juce::var& value)
{
    const auto text = textOf (value);
    try
    {
        return (uint32_t)std::stol (text, nullptr, 16);
    }
    catch (const std::logic_error&)
    {
        return std::nullopt;
    }
}

std::optional<std::vector<AppVersionRecord>> ServerListParser::parseAppVersions (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    const auto* apps = arrayOf (json, "apps");
    if (apps == nullptr)
        return std::nullopt;

    std::vector<AppVersionRecord> records;
    for (const auto& app : *apps)
        records.push_back ({textOf (app, "appName"), textOf (app, "appVersionWin"), textOf (app, "appVersionMac")});
    return records;
}

std::optional<std::vector<ModelVersionRecord>> ServerListParser::parseModelVersions (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    const auto* models = arrayOf (json, "models");
    if (models == nullptr)
        return std::nullopt;

    std::vector<ModelVersionRecord> records;
    for (const auto& model : *models)
    {
        const auto id = readModelId (propertyOf (model, "modelId"));
        if (!id)
            continue;
        const bool known =
            std::any_of (records.begin(), records.end(), [&] (const auto& r) { return r.modelId == *id; });
        if (!known)
            records.push_back ({*id, textOf (model, "modelVersion"), flagOf (model, "update")});
    }
    return records;
}

std::optional<std::vector<std::string>> ServerListParser::parsePortNames (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    if (!json.isArray())
        return std::nullopt;

    std::vector<std::string> names;
    for (const auto& element : *json.getArray())
        if (auto name = textOf (element); !name.empty())
            names.push_back (std::move (name));
    return names;
}

std::optional<std::vector<ServerListParser::CatalogueModel>> ServerListParser::parseCatalogue (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    const auto* models = arrayOf (json, "models");
    if (models == nullptr)
        return std::nullopt;

    std::vector<CatalogueModel> records;
    for (const auto& model : *models)
    {
        const auto id = readModelId (propertyOf (model, "modelId"));
        if (!id)
            continue;

        CatalogueModel record;
        record.modelId = *id;
        record.modelName = textOf (model, "modelName");
        record.jpegImage = textOf (model, "jpegImage");
        record.editor = flagOf (model, "editor");
        record.patch = flagOf (model, "patch");

        if (const auto* effects = arrayOf (model, "effects"))
        {
            for (const auto& effect : *effects)
            {
                CatalogueEffect entry;
                entry.fileName = textOf (effect, "fileName");
                if (!usableFileName (entry.fileName))
                    continue;
                entry.typeName = textOf (effect, "typename");
                entry.versionText = textOf (effect, "version");
                entry.version = versionToNumber (juce::String::fromUTF8 (entry.versionText.c_str()));
                entry.expectedId = readEffectType (propertyOf (effect, "type"));
                record.effects.push_back (std::move (entry));
            }
        }
        records.push_back (std::move (record));
    }
    return records;
}

juce::ValueTree ServerListParser::emptyNewsTree()
{
    juce::ValueTree root ("root");
    root.setProperty ("name", "root", nullptr);
    return root;
}

std::optional<juce::ValueTree> ServerListParser::parseNews (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    const auto* models = arrayOf (json, "models");
    if (models == nullptr)
        return std::nullopt;

    auto root = emptyNewsTree();
    for (const auto& model : *models)
    {
        juce::ValueTree node ("ModelTree");
        node.setProperty ("modelid", propertyOf (model, "modelId").toString().getHexValue32(), nullptr);
        node.setProperty ("name", propertyOf (model, "modelName").toString(), nullptr);

        if (const auto* latest = arrayOf (model, "LatestUpdate"))
        {
            const auto first = latest->isEmpty() ? juce::var() : latest->getReference (0);
            node.setProperty ("defaultUrl", propertyOf (first, "url").toString(), nullptr);

            juce::ValueTree update ("LatestUpdate");
            update.setProperty ("name", "LATEST UPDATE", nullptr);
            juce::ValueTree date ("UpdateDate");
            date.setProperty ("name", propertyOf (first, "date").toString(), nullptr);
            date.setProperty ("url", propertyOf (first, "url").toString(), nullptr);
            update.appendChild (date, nullptr);
            node.appendChild (update, nullptr);
        }
        if (const auto* creators = arrayOf (model, "CreatorPatches"))
            node.appendChild (patchesNode ("CREATOR PATCHES", *creators), nullptr);
        if (const auto* factory = arrayOf (model, "FactoryPatches"))
            node.appendChild (patchesNode ("QORV FACTORY PATCHES", *factory), nullptr);

        root.appendChild (node, nullptr);
    }
    return root;
}

std::optional<std::vector<EmulationModelRecord>> ServerListParser::parseEmulatableModels (const juce::String& text)
{
    refuseEmpty (text);
    const auto json = parseJson (text);
    const auto* models = arrayOf (json, "models");
    if (models == nullptr)
        return std::nullopt;

    std::vector<EmulationModelRecord> records;
    for (const auto& model : *models)
    {
        const auto id = readModelId (propertyOf (model, "modelId"));
        if (!id)
            continue;
        records.push_back ({*id, textOf (model, "modelName"), textOf (model, "jpegImage"),
                            textOf (model, "identityInfo"), textOf (model, "allPatch"), true});
    }
    return records;
}
