// The user's effect-module operations: install, remove and mark favourites. Each one only
// requests an effect-list write; the write runs on its own thread, one at a time.
#include "controller/Sonx.h"

// Passes the user's choices to writeQmfList with now = false, which leaves the pedal traffic to a
// job. Installing and removing first clear paramInfoValid, so the next EnterEditorPage requests
// the parameter records again; a favourite mark leaves it alone. The job changes the same standing
// values, so they are accessed here under effectStandingLock and handed out as copies.
void Sonx::loadEffect (QmfEffect* effect)
{
    paramInfoValid = false;

    if (effect == nullptr)
        return;

    writeQmfList ({effect}, FxCmd::Load, false);
}

void Sonx::loadEffects (std::vector<QmfEffect*> effects)
{
    paramInfoValid = false;
    writeQmfList (std::move (effects), FxCmd::Load, false);
}

void Sonx::setEffectFavorite (uint32_t id, bool favourite)
{
    auto* effect = effectList.getById (id);

    if (effect == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> standing (effectStandingLock);
        // Shown at once, before the pedal has it; writeEffectChange puts the old mark back if
        // writing the list fails.
        effect->favorite = favourite;
    }

    writeQmfList ({effect}, FxCmd::Modify, false);
}

void Sonx::toggleEffectFavorite (uint32_t id)
{
    if (auto* effect = effectList.getById (id))
        setEffectFavorite (id, !getEffectStandingCopies ({effect}).front().favorite);
}

void Sonx::deleteEffect (uint32_t id)
{
    paramInfoValid = false;

    if (auto* effect = effectList.getById (id))
        writeQmfList ({effect}, FxCmd::Delete, false);
}

std::vector<Sonx::EffectStanding> Sonx::getEffectStandingCopies (const std::vector<QmfEffect*>& effects)
{
    // Sized up front, so a null effect keeps a default entry and the indices still match the
    // input.
    std::vector<EffectStanding> copies (effects.size());
    const std::lock_guard<std::mutex> standing (effectStandingLock);

    for (size_t i = 0; i < effects.size(); ++i)
        if (const auto* effect = effects[i])
            copies[i] = {effect->status, effect->favorite, effect->useCount, effect->versionText};

    return copies;
}

std::pair<uint32_t, uint32_t> Sonx::getFileSpaceCopy()
{
    const std::lock_guard<std::mutex> standing (effectStandingLock);
    return {fileSystemInfo.totalSpace, fileSystemInfo.freeSpace};
}
