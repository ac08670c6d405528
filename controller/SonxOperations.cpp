// Controller operations that later changes build. Until then each one says so: it records
// "not available yet" and answers false, or throws where its caller waits for a result.
#include "controller/Sonx.h"

#include <stdexcept>

namespace
{
[[noreturn]] void throwNotAvailable (const char* what)
{
    throw std::runtime_error (std::string ("ERROR: ") + what + " is not available yet");
}
} // namespace

//==============================================================================
// Connection and lifetime

void Sonx::changeEmulation (uint32_t, bool)
{
    reportNotAvailable ("changing the emulated model");
}

void Sonx::updateFirmware()
{
    reportNotAvailable ("the firmware update");
}

void Sonx::AllInitialize()
{
    reportNotAvailable ("the factory reset");
}

//==============================================================================
// Editing patch and patches

bool Sonx::isEditingPatchModified()
{
    reportNotAvailable ("comparing the editing patch with its unedited copy");
    return false;
}

bool Sonx::WritePatch (DevicePatch*, bool, bool, int, bool)
{
    reportNotAvailable ("writing patches");
    return false;
}

std::string Sonx::getPatchSummary (const DevicePatch&)
{
    reportNotAvailable ("the patch-number text");
    return {};
}

bool Sonx::checkPatchEffects (DevicePatch&)
{
    reportNotAvailable ("checking a patch's effects");
    return false;
}

bool Sonx::isPatchSupported (const DevicePatch&)
{
    reportNotAvailable ("the patch support test");
    return false;
}

bool Sonx::insertClip (const PatchClip&, uint8_t)
{
    reportNotAvailable ("inserting clips");
    return false;
}

bool Sonx::readClipFile (const juce::File&, PatchClip&)
{
    reportNotAvailable ("reading clip files");
    return false;
}

//==============================================================================
// Units, parameters and settings

void Sonx::effectParamEdit (uint8_t, uint8_t, uint32_t)
{
    reportNotAvailable ("editing effect parameters");
}

void Sonx::sendParamCommand (uint8_t, uint8_t, uint8_t, uint32_t, uint64_t, bool)
{
    reportNotAvailable ("sending parameter commands");
}

void Sonx::effectParamChange (uint32_t, uint8_t, uint8_t, bool)
{
    reportNotAvailable ("changing effect parameters");
    throwNotAvailable ("changing effect parameters");
}

void Sonx::sendParamScrollOrFsw (uint8_t, uint8_t, uint32_t, bool, bool)
{
    reportNotAvailable ("sending parameter scrolls");
    throwNotAvailable ("sending parameter scrolls");
}

void Sonx::SetGlobalParam (uint8_t, uint32_t)
{
    reportNotAvailable ("changing global settings");
}

void Sonx::patchChange (uint8_t, int32_t)
{
    reportNotAvailable ("changing patch settings");
}

bool Sonx::canPlaceEffect (uint32_t, uint8_t)
{
    reportNotAvailable ("the effect placement rule");
    return false;
}

void Sonx::SetBypass (uint8_t, bool, uint32_t, int32_t)
{
    reportNotAvailable ("switching effects on and off");
}

bool Sonx::GetEffect (EffectView&, uint8_t, int32_t)
{
    reportNotAvailable ("the editor's view of a unit");
    return false;
}

void Sonx::setEffectFavorite (uint32_t, bool)
{
    reportNotAvailable ("marking favourite effects");
}

//==============================================================================
// Files on the pedal

void Sonx::syncEffectIcons (uint32_t, std::string)
{
    reportNotAvailable ("serving the pedal's file requests");
}

void Sonx::answerPowerdown()
{
    reportNotAvailable ("answering the pedal's power-down");
}
