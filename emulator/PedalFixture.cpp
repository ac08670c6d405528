/*
 * Turns a JSON description of models and pedals into checked profile objects. Small helpers fetch
 * members and check type, range and length; the parse functions build effects, support blocks and
 * pedals with them and pass down a path such as pedals[0].patchLayout, so that an error names the
 * spot. A violation throws through fail, so a caller gets a whole fixture or none. Models are read
 * before pedals, since a pedal copies its effects from a model. getDefault finds, loads and caches
 * one shared fixture for the process.
 */
#include "emulator/PedalFixture.h"

#include "device/DevicePatch.h"

#include <mutex>
#include <stdexcept>

namespace
{
// Being noreturn lets helpers such as member and array end with this call instead of a return
// value.
[[noreturn]] void fail (const juce::String& what)
{
    throw std::runtime_error (("Pedal fixture: " + what).toStdString());
}

// The result refers into the parsed tree, so it is valid only while that tree lives unchanged. A
// value that is not an object fails just like a missing key.
const juce::var& member (const juce::var& object, const char* key, const juce::String& where)
{
    if (auto* o = object.getDynamicObject())
        if (o->hasProperty (key))
            return o->getProperty (key);

    fail (where + " has no \"" + key + "\"");
}

// For optional keys: unlike member it answers false instead of throwing, also when the value is no
// object at all.
bool hasMember (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

uint64_t hexValue (const juce::var& value, const juce::String& where)
{
    auto text = value.toString().trim();

    // Sixteen digits fill 64 bits, hence the limit. A leading 0x is refused, since x is not in the
    // set. A JSON number passes as text, but its digits are read as hexadecimal: 10 gives 16.
    if (text.isEmpty() || !text.containsOnly ("0123456789abcdefABCDEF") || text.length() > 16)
        fail (where + " is not a hexadecimal text: \"" + text + "\"");

    return (uint64_t)text.getHexValue64();
}

int64_t number (const juce::var& value, const juce::String& where, int64_t lowest, int64_t highest)
{
    // Texts and booleans are refused here, because juce::var would otherwise convert them
    // silently. Both bounds below are inclusive.
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        fail (where + " is not a number");

    juce::int64 n = value;

    if (n < lowest || n > highest)
        fail (where + " is out of range: " + juce::String (n));

    return n;
}

std::string text (const juce::var& object, const char* key, const juce::String& where, size_t maxLength)
{
    auto s = member (object, key, where).toString().toStdString();

    // The length counts UTF-8 bytes, not characters. MIDI data bytes carry seven bits, so the loop
    // below refuses bytes from 0x80 up, and what passes is plain ASCII.
    if (s.size() > maxLength)
        fail (where + "." + key + " is longer than " + juce::String ((int)maxLength) + " bytes");

    for (auto c : s)
        if ((unsigned char)c >= 0x80)
            fail (where + "." + key + " holds a byte the pedal cannot send");

    return s;
}

const juce::Array<juce::var>& array (const juce::var& value, const juce::String& where)
{
    if (auto* a = value.getArray())
        return *a;

    fail (where + " is not an array");
}

EmulatedEffect parseEffect (const juce::var& v, const juce::String& where)
{
    EmulatedEffect e;
    e.id = (uint32_t)hexValue (member (v, "id", where), where + ".id");
    e.fileName = text (v, "fileName", where, 13);
    e.typeName = text (v, "typeName", where, 10);
    e.version = text (v, "version", where, 4);

    auto& maxima = array (member (v, "paramMax", where), where + ".paramMax");
    auto count = number (member (v, "paramCount", where), where + ".paramCount", 0, 19);

    // From here on count is also the length of paramMax, and the optional lists are held to it:
    // with paramCount 3, paramMax needs exactly three entries, while paramNames may have none to
    // three.
    if (maxima.size() != count)
        fail (where + ": paramCount and paramMax disagree");

    for (int i = 0; i < maxima.size(); ++i)
        e.paramMax.push_back ((uint32_t)number (maxima[i], where + ".paramMax", 0, 4095));

    e.load = (float)(double)member (v, "load", where);
    e.svg = hasMember (v, "svg") && (bool)v["svg"];
    e.doubleWidth = hasMember (v, "doubleWidth") && (bool)v["doubleWidth"];

    // Optional display texts, one entry per parameter at most.
    auto texts = [&] (const char* key, std::vector<std::string>& out)
    {
        if (!hasMember (v, key))
            return;
        auto& list = array (v[key], where + "." + key);
        if (list.size() > count)
            fail (where + "." + key + " has more entries than parameters");
        // A shorter list is accepted and not padded, so out can hold fewer entries than paramMax;
        // check an index against its own list before use.
        for (int i = 0; i < list.size(); ++i)
        {
            const auto t = list[i].toString().toStdString();
            if (t.size() > 10)
                fail (where + "." + key + " holds a text longer than 10 bytes");
            for (auto c : t)
                if ((unsigned char)c >= 0x80)
                    fail (where + "." + key + " holds a byte the pedal cannot send");
            out.push_back (t);
        }
    };
    texts ("paramNames", e.paramNames);
    texts ("paramTexts", e.paramTexts);

    if (hasMember (v, "paramStyles"))
    {
        auto& styles = array (v["paramStyles"], where + ".paramStyles");
        if (styles.size() > count)
            fail (where + ".paramStyles has more entries than parameters");
        for (int i = 0; i < styles.size(); ++i)
            e.paramStyles.push_back ((int)number (styles[i], where + ".paramStyles", 0, 14));
    }

    if (hasMember (v, "infoFlags"))
        e.infoFlags = (uint32_t)number (v["infoFlags"], where + ".infoFlags", 0, 0xFFFF);

    // The upper limit keeps the top three bits of the 32-bit id clear.
    if (e.fileName.empty() || e.id == 0 || e.id == 1 || e.id > 0x1FFFFFFF)
        fail (where + " needs a file name and an effect id of 2 to 0x1FFFFFFF");

    return e;
}

EmulatedSupportInfo parseSupport (const juce::var& v, const juce::String& where)
{
    EmulatedSupportInfo s;
    s.generationMask = (uint32_t)hexValue (member (v, "generationMask", where), where + ".generationMask");
    s.targetMask = hexValue (member (v, "targetMask", where), where + ".targetMask");
    s.revision = (uint8_t)number (member (v, "revision", where), where + ".revision", 0, 127);

    // The keys are bit numbers written as text: {"5": 2} sets versions[5] to 2. The key is
    // range-checked before it serves as an index, and bits not named keep their default.
    if (hasMember (v, "versions"))
        if (auto* o = v["versions"].getDynamicObject())
            for (auto& p : o->getProperties())
            {
                auto bit = p.name.toString().getIntValue();

                if (bit < 0 || bit > 63)
                    fail (where + ".versions names bit " + p.name.toString());

                s.versions[(size_t)bit] = (uint8_t)number (p.value, where + ".versions", 0, 255);
            }

    return s;
}

EmulatedNumberPart parsePart (const juce::var& v, const juce::String& where)
{
    EmulatedNumberPart part;
    part.offset = (uint8_t)number (member (v, "offset", where), where + ".offset", 0, 127);
    auto& digits = array (member (v, "digits", where), where + ".digits");

    // Checked first because the loop reads indexes 0 to 3 without looking at the size.
    if (digits.size() != 4)
        fail (where + ".digits needs four bytes");

    for (int i = 0; i < 4; ++i)
        part.digits[(size_t)i] = (uint8_t)number (digits[i], where + ".digits", 0, 127);

    return part;
}

// Of the members read directly from the pedal, only emulatedModel, emulatableModels, globals and
// tempo may be absent. The models must be complete before the call, as the effects are copied out
// of them.
PedalProfile parsePedal (const juce::var& v, const std::vector<EmulatedModel>& models, const juce::String& where)
{
    PedalProfile p;
    auto kind = member (v, "kind", where).toString();

    if (kind == "embedded")
        p.kind = PedalProfile::Kind::embedded;
    else if (kind == "interface")
        p.kind = PedalProfile::Kind::interface;
    else
        fail (where + ".kind is neither embedded nor interface");

    p.deviceWord = (uint32_t)hexValue (member (v, "deviceWord", where), where + ".deviceWord");
    p.modelName = text (v, "modelName", where, 64);
    p.inputPortName = member (v, "inputPortName", where).toString();
    p.outputPortName = member (v, "outputPortName", where).toString();
    p.firmwareVersion = text (v, "firmwareVersion", where, 4);
    p.systemVersion = text (v, "systemVersion", where, 4);
    p.presetVersion = text (v, "presetVersion", where, 4);
    p.panelVersion = text (v, "panelVersion", where, 4);
    p.effectSlots = (int)number (member (v, "effectSlots", where), where + ".effectSlots", 1, 31);

    // Each of the four bytes is tested on its own: 0x00018000 fails at shift 8, where the byte is
    // 0x80.
    for (int shift = 0; shift < 32; shift += 8)
        if (((p.deviceWord >> shift) & 0xFF) >= 0x80)
            fail (where + ".deviceWord holds a byte the pedal cannot send");

    auto& layout = member (v, "patchLayout", where);
    auto lw = where + ".patchLayout";
    p.patchLayout.patchCount = (uint16_t)number (member (layout, "patchCount", lw), lw + ".patchCount", 0, 16383);
    p.patchLayout.blockSize = (uint16_t)number (member (layout, "blockSize", lw), lw + ".blockSize", 64, 16383);
    p.patchLayout.patchesPerBank =
        (uint16_t)number (member (layout, "patchesPerBank", lw), lw + ".patchesPerBank", 0, 16383);
    p.patchLayout.patchesPerRow =
        (uint16_t)number (member (layout, "patchesPerRow", lw), lw + ".patchesPerRow", 0, 16383);
    p.patchLayout.numberingMode = (uint8_t)number (member (layout, "numberingMode", lw), lw + ".numberingMode", 0, 127);
    p.patchLayout.bank = parsePart (member (layout, "bank", lw), lw + ".bank");
    p.patchLayout.row = parsePart (member (layout, "row", lw), lw + ".row");
    p.patchLayout.column = parsePart (member (layout, "column", lw), lw + ".column");

    p.patchSupport = parseSupport (member (v, "patchSupport", where), where + ".patchSupport");
    p.qmfSupport = parseSupport (member (v, "qmfSupport", where), where + ".qmfSupport");

    auto& block = member (v, "patchBlock", where);
    p.patchGenerationMask =
        (uint32_t)hexValue (member (block, "generationMask", where), where + ".patchBlock.generationMask");
    p.patchCapabilityMask = hexValue (member (block, "capabilityMask", where), where + ".patchBlock.capabilityMask");

    auto& product = member (v, "productInfo", where);
    auto pw = where + ".productInfo";
    p.dspCapacity = (uint16_t)number (member (product, "dspCapacity", pw), pw + ".dspCapacity", 0, 16383);
    p.infoByte1 = (uint8_t)number (member (product, "infoByte1", pw), pw + ".infoByte1", 0, 127);
    p.knobWindowSize = (uint8_t)number (member (product, "knobWindowSize", pw), pw + ".knobWindowSize", 1, 5);
    p.tunerVariant = (uint8_t)number (member (product, "tunerVariant", pw), pw + ".tunerVariant", 0, 127);

    auto& fs = member (v, "fileSystem", where);
    auto fw = where + ".fileSystem";
    p.totalSpace = (uint32_t)number (member (fs, "totalSpace", fw), fw + ".totalSpace", 0, 0x7FFFFFFF);
    p.maxFiles = (int)number (member (fs, "maxFiles", fw), fw + ".maxFiles", 1, 100000);
    auto& info = array (member (fs, "infoWords", fw), fw + ".infoWords");
    auto& desc = array (member (fs, "descriptorWords", fw), fw + ".descriptorWords");

    // Both sizes must be right before the two loops below, which index four and three entries
    // unconditionally.
    if (info.size() != 4 || desc.size() != 3)
        fail (fw + " needs four info words and three descriptor words");

    for (int i = 0; i < 4; ++i)
        p.infoWords[(size_t)i] = (uint16_t)number (info[i], fw + ".infoWords", 0, 16383);

    for (int i = 0; i < 3; ++i)
        p.descriptorWords[(size_t)i] = (uint32_t)number (desc[i], fw + ".descriptorWords", 0, 0xFFFFFFFFll);

    auto& ir = member (v, "irSlots", where);
    p.irSlotCount = (int)number (member (ir, "count", where), where + ".irSlots.count", 0, 224);
    // The upper bound is the slot count read just above, so the order matters: with a count of
    // 100, a factoryCount of 101 fails.
    p.factoryIrCount =
        (int)number (member (ir, "factoryCount", where), where + ".irSlots.factoryCount", 0, p.irSlotCount);
    p.irNamePrefix = text (ir, "namePrefix", where + ".irSlots", 4);

    auto& songs = member (v, "songList", where);
    p.songCount = (int)number (member (songs, "count", where), where + ".songList.count", 0, 16383);
    p.songNameLength = (int)number (member (songs, "nameLength", where), where + ".songList.nameLength", 1, 64);

    if (hasMember (v, "emulatedModel"))
        p.emulatedModel = (uint32_t)hexValue (v["emulatedModel"], where + ".emulatedModel");

    if (hasMember (v, "emulatableModels"))
        for (auto& m : array (v["emulatableModels"], where + ".emulatableModels"))
            p.emulatableModels.push_back ((uint32_t)hexValue (m, where + ".emulatableModels"));

    auto effectsOf = (uint32_t)hexValue (member (v, "effectsOfModel", where), where + ".effectsOfModel");

    // The effects are copied, so the profile does not depend on the model list afterwards. If no
    // model has the id, the list stays empty without an error; if several do, the last one wins.
    for (auto& m : models)
        if (m.modelId == effectsOf)
            p.effects = m.effects;

    // JSON keys are texts, so each name is converted to an integer key: {"7": 3} gives globals[7]
    // = 3.
    if (hasMember (v, "globals"))
        if (auto* o = v["globals"].getDynamicObject())
            for (auto& g : o->getProperties())
                p.globals[g.name.toString().getIntValue()] =
                    (uint32_t)number (g.value, where + ".globals", 0, 0xFFFFFFFFll);

    // Must come after the globals, because tempo sets global 2 only when they have not. With {"2":
    // 120} and a tempo of 90, globals[2] stays 120; without that entry it becomes 90.
    if (hasMember (v, "tempo") && p.globals.count (2) == 0)
        p.globals[2] = (uint32_t)number (v["tempo"], where + ".tempo", 0, 16383);

    return p;
}
} // namespace

//==============================================================================
std::string EmulatedEffect::iconFileName() const
{
    // Only the last dot counts: "A.B.C" gives "A.B.svg", and a name without a dot just gets ".svg"
    // appended.
    auto dot = fileName.rfind ('.');
    return (dot == std::string::npos ? fileName : fileName.substr (0, dot)) + ".svg";
}

int PedalProfile::capabilityIndex() const noexcept
{
    // Uses the mask from patchSupport, not patchGenerationMask, which parsePedal reads separately
    // from patchBlock.
    return highestSetBit (patchSupport.generationMask);
}

// The pointer refers into effects and dies with the profile or a change of that list. With
// duplicate ids the first entry is found.
const EmulatedEffect* PedalProfile::findEffect (uint32_t id) const noexcept
{
    for (auto& e : effects)
        if (e.id == id)
            return &e;

    return nullptr;
}

//==============================================================================
PedalFixture PedalFixture::parse (const juce::String& jsonText)
{
    juce::var root;
    auto result = juce::JSON::parse (jsonText, root);

    if (result.failed())
        fail ("not JSON: " + result.getErrorMessage());

    PedalFixture fixture;
    int index = 0;

    for (auto& m : array (member (root, "models", "the description"), "models"))
    {
        auto where = "models[" + juce::String (index++) + "]";
        EmulatedModel model;
        model.modelId = (uint32_t)hexValue (member (m, "modelId", where), where + ".modelId");
        model.modelName = text (m, "modelName", where, 64);
        int e = 0;

        for (auto& effect : array (member (m, "effects", where), where + ".effects"))
            model.effects.push_back (parseEffect (effect, where + ".effects[" + juce::String (e++) + "]"));

        fixture.models.push_back (std::move (model));
    }

    // The counter starts over so that error paths for pedals begin at pedals[0].
    index = 0;

    for (auto& p : array (member (root, "pedals", "the description"), "pedals"))
        fixture.pedals.push_back (parsePedal (p, fixture.models, "pedals[" + juce::String (index++) + "]"));

    return fixture;
}

PedalFixture PedalFixture::load (const juce::File& file)
{
    // Checked here so that the error names the path; parse sees only text and could not tell which
    // file it came from.
    if (!file.existsAsFile())
        fail ("no file at " + file.getFullPathName());

    return parse (file.loadFileAsString());
}

// The environment variable wins, even if the file it names does not exist. Otherwise the working
// directory and its ancestors are searched, then the executable's folder and its ancestors: from
// /a/b the candidates are /a/b/fixture/pedals.json, /a/fixture/pedals.json and
// /fixture/pedals.json.
juce::File PedalFixture::findDefaultFile()
{
    auto named = juce::SystemStats::getEnvironmentVariable ("SONORIX_PEDAL_FIXTURE", {});

    // getChildFile resolves a relative path against the working directory and takes an absolute
    // one as it is.
    if (named.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (named);

    for (auto start : {juce::File::getCurrentWorkingDirectory(),
                       juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()})
    {
        for (auto folder = start;; folder = folder.getParentDirectory())
        {
            auto candidate = folder.getChildFile ("fixture").getChildFile ("pedals.json");

            if (candidate.existsAsFile())
                return candidate;

            // Tested after the candidate, so the root folder is searched too before the walk ends.
            if (folder.isRoot() || folder.getParentDirectory() == folder)
                break;
        }
    }

    // Nothing was found, but a path is returned anyway, so that load fails with a message naming a
    // place where the file was expected.
    return juce::File::getCurrentWorkingDirectory().getChildFile ("fixture").getChildFile ("pedals.json");
}

// The mutex lets several threads make the first call at once. If load throws, fixture stays null
// and the next call tries again. After a success the object is not replaced, so the reference
// stays valid until static destruction, and later changes to the file or the variable have no
// effect.
const PedalFixture& PedalFixture::getDefault()
{
    static std::mutex lock;
    static std::unique_ptr<PedalFixture> fixture;
    std::lock_guard<std::mutex> guard (lock);

    if (fixture == nullptr)
        fixture = std::make_unique<PedalFixture> (load (findDefaultFile()));

    return *fixture;
}

// Returns a copy of the first pedal of that kind, which the caller may change or keep without
// touching the fixture.
PedalProfile PedalFixture::profile (PedalProfile::Kind kind) const
{
    for (auto& p : pedals)
        if (p.kind == kind)
            return p;

    fail (juce::String ("no pedal of the ") + (kind == PedalProfile::Kind::embedded ? "embedded" : "interface") +
          " kind");
}

// The pointer refers into models, so it must not outlive this fixture. An unknown id gives null
// here, whereas profile throws for a missing kind.
const EmulatedModel* PedalFixture::findModel (uint32_t modelId) const noexcept
{
    for (auto& m : models)
        if (m.modelId == modelId)
            return &m;

    return nullptr;
}
