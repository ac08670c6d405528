// The interface kind taking on another emulated model: what "Emulation Model Send" does with
// the "MODEL.QSP" file that the host wrote before it.
#include "emulator/EmulatedModelIdentity.h"
#include "emulator/PedalResponder.h"

#include "device/DevicePatch.h"

#include <algorithm>

namespace
{
constexpr const char* identityFileName = "MODEL.QSP";
constexpr const char* effectListName = "FLST_SEQ.QT2";

// Padded to eight digits, so 0x1A reads "0000001A" in an error text.
std::string hexId (uint32_t id)
{
    return juce::String::toHexString ((juce::int64)id).paddedLeft ('0', 8).toUpperCase().toStdString();
}
} // namespace

// Works in two phases. Each check that can fail comes first and changes nothing but the recorded
// error, so a refused file leaves the old model fully in place. Past the checks, the state is
// replaced in one go and the result is true.
bool PedalResponder::takeEmulatedModel()
{
    if (profile.isEmbedded())
    {
        error ("\"Emulation Model Send\" to a pedal that emulates no model");
        return false;
    }

    const auto data = fileSystem.getFile (identityFileName);

    if (!data)
    {
        error ("\"Emulation Model Send\" without a \"MODEL.QSP\" file");
        return false;
    }

    const auto identity = EmulatedModelIdentity::parse (*data);

    if (!identity)
    {
        error ("\"MODEL.QSP\" holds no identity data");
        return false;
    }

    const auto& emulatable = profile.emulatableModels;

    if (std::find (emulatable.begin(), emulatable.end(), identity->modelId) == emulatable.end())
    {
        error ("\"MODEL.QSP\" names model " + hexId (identity->modelId) + ", which this pedal cannot emulate");
        return false;
    }

    // The identity file supplies the id and patch memory; the effects come from the fixture. A
    // fixture that throws is turned into a protocol error here, so the exception does not leave
    // this method.
    const EmulatedModel* model = nullptr;

    try
    {
        model = PedalFixture::getDefault().findModel (identity->modelId);
    }
    catch (const std::exception& e)
    {
        error (std::string ("the fixture's models cannot be read: ") + e.what());
        return false;
    }

    if (model == nullptr)
    {
        error ("the fixture describes no model " + hexId (identity->modelId));
        return false;
    }

    // The modules of the model left go; those of the new model come installed.
    for (const auto& e : profile.effects)
    {
        // Must run before profile.effects is replaced, since that list holds the old file names.
        // Removing first also keeps a module whose name both models share, as it is stored again
        // below.
        fileSystem.unlink (e.fileName);
        fileSystem.unlink (e.iconFileName());
    }

    profile.effects = model->effects;
    profile.emulatedModel = identity->modelId;
    emulatedModel = identity->modelId;
    emulationNeedsRestore = false;

    // A reference into the profile, filled before the loop because makeFactory is handed the
    // profile for each patch.
    auto& layout = profile.patchLayout;
    layout.patchCount = identity->patchCount;
    layout.blockSize = identity->blockSize;
    layout.patchesPerBank = identity->patchesPerBank;
    layout.patchesPerRow = identity->patchesPerRow;

    patches.clear();

    for (uint32_t n = 0; n < layout.patchCount; ++n)
        patches.push_back (EmulatedPatch::makeFactory (profile, n));

    selectedPatch = 0;
    // With a patch count of zero there is no front element to copy. Otherwise the edit buffer is a
    // copy, so edits leave patch 0 unchanged.
    editBuffer = patches.empty() ? EmulatedPatch::makeEmpty (profile) : patches.front();

    fileSystem.putFile (effectListName, buildEffectList (profile.effects));

    for (const auto& e : profile.effects)
        fileSystem.putFile (e.fileName, buildModuleFile (e));

    return true;
}
