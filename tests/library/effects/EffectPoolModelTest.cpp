// The effect pool's state: rebuilt on Connected, dropped on Disconnected, flags on an
// effect-list change, and Delete through its own undo manager, which only a rebuild undoes.
#include "library/effects/EffectPoolModel.h"

#include <gtest/gtest.h>

namespace
{
using Tree = EffectPoolTree;

EffectRecord module (uint32_t id, const std::string& name, const std::string& category, uint32_t state = 0)
{
    EffectRecord r;
    r.id = id;
    r.displayName = name;
    r.name = name;
    r.categoryName = category;
    r.installState = state;
    return r;
}

const std::vector<EffectRecord> model = {module (0x01000001, "A", "G"), module (0x01000002, "B", "G", 2),
                                         module (0x02000001, "C", "H", 1)};
constexpr uint32_t word = 0x6E001000;

int countEffects (const juce::ValueTree& root)
{
    int n = 0;

    for (const auto& group : root)
        n += group.getNumChildren();

    return n;
}
} // namespace

TEST (EffectPoolModel, FollowsTheDeviceState)
{
    EffectPoolModel pool;
    EXPECT_FALSE (pool.getRoot().isValid()); // empty before the first Connected

    EXPECT_TRUE (pool.followState (DeviceState::Connected, &model, word));
    ASSERT_TRUE (pool.getRoot().isValid());
    EXPECT_EQ (countEffects (pool.getRoot()), 3);
    const auto built = pool.getRoot();

    for (auto state : {DeviceState::Offline, DeviceState::Loading, DeviceState::UpgradingFx, DeviceState::Unloading,
                       DeviceState::Error, DeviceState::AllInitializing, DeviceState::UpdatingFirmware})
    {
        EXPECT_FALSE (pool.followState (state, &model, word)) << (int)state;
        EXPECT_EQ (pool.getRoot(), built) << (int)state;
    }

    EXPECT_TRUE (pool.followState (DeviceState::Disconnected, &model, word));
    EXPECT_FALSE (pool.getRoot().isValid());

    // A connected model that the server does not list: nothing to show.
    EXPECT_TRUE (pool.followState (DeviceState::Connected, nullptr, word));
    EXPECT_FALSE (pool.getRoot().isValid());

    // Nothing shown: an effect-list change and the Delete key do nothing.
    pool.effectListChanged (&model);
    pool.deleteSelected ({});
    EXPECT_FALSE (pool.getRoot().isValid());
}

TEST (EffectPoolModel, DeleteIsNotUndoneByAnEffectListChangeButByTheNextConnected)
{
    EffectPoolModel pool;
    pool.followState (DeviceState::Connected, &model, word);
    auto g = pool.getRoot().getChild (0);

    pool.deleteSelected ({g.getChild (1), pool.getRoot().getChild (1)}); // "B" and the group "H"
    EXPECT_EQ (countEffects (pool.getRoot()), 1);
    EXPECT_EQ (pool.getRoot().getNumChildren(), 1);

    auto changed = model;
    changed[1].installState = 0;
    pool.effectListChanged (&changed);
    EXPECT_EQ (countEffects (pool.getRoot()), 1);
    EXPECT_EQ (pool.getRoot().getNumChildren(), 1);

    // The removals went through the pool's undo manager, in one transaction of its own.
    EXPECT_TRUE (pool.getUndoManager().canUndo());
    EXPECT_EQ (pool.getUndoManager().getNumActionsInCurrentTransaction(), 2);

    pool.followState (DeviceState::Connected, &changed, word);
    EXPECT_EQ (countEffects (pool.getRoot()), 3);
    EXPECT_FALSE (pool.getRoot().getChild (0).getChild (1).hasProperty (Tree::newFlag));
}

TEST (EffectPoolModel, AGroupEmptiedByDeleteCountsAsAModule)
{
    EffectPoolModel pool;
    pool.followState (DeviceState::Connected, &model, word);
    const auto h = pool.getRoot().getChild (1);

    pool.deleteSelected ({h.getChild (0)});
    EXPECT_FALSE (Tree::isGroup (h));
    EXPECT_EQ (Tree::idOf (h), 2u); // its category, handed to the info panel as an effect id

    // Loading it looks its category up, which names no module.
    std::vector<uint32_t> asked;
    const auto list = Tree::loadList ({h},
                                      [&] (uint32_t id) -> QmfEffect*
                                      {
                                          asked.push_back (id);
                                          return nullptr;
                                      });
    EXPECT_TRUE (list.empty());
    EXPECT_EQ (asked, std::vector<uint32_t>{2u});

    // The flag update treats it as a module without a record and leaves it alone.
    pool.effectListChanged (&model);
    EXPECT_EQ (h.getNumProperties(), 2);
}
