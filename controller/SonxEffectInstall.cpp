// The user's effect-module operations: install, remove and mark favourites. Each one only
// requests an effect-list write; the write runs on its own thread, one at a time.
#include "controller/Sonx.h"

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

    effect->favorite = favourite;
    writeQmfList ({effect}, FxCmd::Modify, false);
}

void Sonx::toggleEffectFavorite (uint32_t id)
{
    if (auto* effect = effectList.getById (id))
        setEffectFavorite (id, !effect->favorite);
}

void Sonx::deleteEffect (uint32_t id)
{
    paramInfoValid = false;

    if (auto* effect = effectList.getById (id))
        writeQmfList ({effect}, FxCmd::Delete, false);
}
