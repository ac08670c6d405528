// Feeds arbitrary bytes, as a download from the server would bring them, to the text -> records
// step of each of the server's six lists. Besides the sanitizers' checks, the records must keep
// their promises: firmware ids unique, catalogue effects with usable file names, no empty port
// name, and a news tree of model nodes only.

#include "online/ServerListParser.h"
#include "online/ServerStatus.h"
#include "online/Utf8Decoder.h"

#include <cstdint>
#include <set>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}

template <typename Parse> void refusingEmpty (const juce::String& text, Parse&& parse)
{
    try
    {
        parse();
        check (text.isNotEmpty());
    }
    catch (ServerStatus status)
    {
        check (text.isEmpty() && status == ServerStatus::Error);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const auto text = Utf8Decoder::decode (data, size); // as the connection decodes a download

    refusingEmpty (text, [&] { ServerListParser::parseAppVersions (text); });

    refusingEmpty (text,
                   [&]
                   {
                       if (const auto records = ServerListParser::parseModelVersions (text))
                       {
                           std::set<uint32_t> ids;
                           for (const auto& r : *records)
                               check (ids.insert (r.modelId).second);
                       }
                   });

    refusingEmpty (text,
                   [&]
                   {
                       if (const auto names = ServerListParser::parsePortNames (text))
                           for (const auto& name : *names)
                               check (!name.empty());
                   });

    refusingEmpty (text,
                   [&]
                   {
                       if (const auto models = ServerListParser::parseCatalogue (text))
                           for (const auto& model : *models)
                               for (const auto& effect : model.effects)
                                   check (!effect.fileName.empty() && effect.fileName.find ('/') == std::string::npos &&
                                          effect.fileName.find ('\\') == std::string::npos && effect.fileName != "..");
                   });

    refusingEmpty (text,
                   [&]
                   {
                       if (const auto tree = ServerListParser::parseNews (text))
                       {
                           check (tree->getType().toString() == "root");
                           for (const auto& model : *tree)
                               check (model.getType().toString() == "ModelTree" && model.getNumChildren() <= 3);
                       }
                   });

    refusingEmpty (text,
                   [&]
                   {
                       if (const auto records = ServerListParser::parseEmulatableModels (text))
                           for (const auto& r : *records)
                               check (r.available);
                   });
    return 0;
}
