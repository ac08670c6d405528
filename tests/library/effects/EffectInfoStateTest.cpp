// The effect info panel's state: the header, texts and load button of the module shown, a
// lookup that misses, and the refresh that follows the pool's selection.
#include "library/effects/EffectInfoState.h"

#include <gtest/gtest.h>

namespace
{
EffectRecord moduleRecord (uint32_t state, const std::string& displayName = " Chorus ")
{
    EffectRecord r;
    r.id = 0x06000010;
    r.displayName = displayName;
    r.name = "Chorus";
    r.categoryName = "MOD";
    r.description = "Wide \xe9\x9f\xb3";
    r.versionText = "1.10";
    r.installState = state;
    return r;
}
} // namespace

TEST (EffectInfoState, LoadButtonIsEnabledForDeletedAndNewModulesOnly)
{
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, true}, {2, true}, {3, false}};

    for (const auto& [state, enabled] : cases)
    {
        EffectInfoState info;
        info.show (0x06000010, moduleRecord (state));
        EXPECT_TRUE (info.detailsVisible) << state;
        EXPECT_EQ (info.loadEnabled, enabled) << state;
    }

    // Incompatible by the pedal's test but still state 2: the controller skips it on write,
    // the panel enables the button.
    auto r = moduleRecord (2);
    r.compatible = false;
    EffectInfoState info;
    info.show (0x06000010, r);
    EXPECT_TRUE (info.loadEnabled);
}

TEST (EffectInfoState, TextsComeFromTheRecordAsStored)
{
    EffectInfoState info;
    EXPECT_TRUE (info.title.isEmpty()); // until first shown or reset
    EXPECT_FALSE (info.loadClickLoads (true));

    info.show (0x06000010, moduleRecord (1));
    EXPECT_EQ (info.effectId, 0x06000010);
    EXPECT_EQ (info.title, juce::String (" Chorus  [MOD]")); // the display name untrimmed
    EXPECT_EQ (info.version, juce::String ("1.10"));
    EXPECT_EQ (info.description, juce::String (juce::CharPointer_UTF8 ("Wide \xe9\x9f\xb3")));
    EXPECT_TRUE (info.loadClickLoads (true));
    EXPECT_FALSE (info.loadClickLoads (false));

    info.show (0x06000010, moduleRecord (1, ""));
    EXPECT_EQ (info.title, juce::String (" [MOD]"));

    info.show (-1, std::nullopt);
    EXPECT_EQ (info.effectId, -1);
    EXPECT_EQ (info.title, juce::String ("Effect Info"));
    EXPECT_FALSE (info.detailsVisible);
    EXPECT_FALSE (info.loadClickLoads (true));
}

TEST (EffectInfoState, ALookupMissKeepsTheTextsWithTheNewId)
{
    EffectInfoState info;
    info.show (0x06000010, moduleRecord (0));
    info.show (6, std::nullopt); // e.g. a group emptied by Delete hands over its category

    EXPECT_EQ (info.effectId, 6);
    EXPECT_EQ (info.title, juce::String (" Chorus  [MOD]"));
    EXPECT_TRUE (info.detailsVisible);
    EXPECT_FALSE (info.loadEnabled);
}

TEST (EffectInfoState, RefreshFollowsTheSelection)
{
    EffectInfoState info;
    info.refresh (true, moduleRecord (2)); // nothing shown: nothing happens
    EXPECT_EQ (info.effectId, -1);
    EXPECT_TRUE (info.title.isEmpty());

    info.show (0x06000010, moduleRecord (2));
    info.refresh (true, moduleRecord (0)); // still selected: read again (now on the pedal)
    EXPECT_EQ (info.effectId, 0x06000010);
    EXPECT_FALSE (info.loadEnabled);

    info.refresh (false, moduleRecord (0)); // deselected: reset
    EXPECT_EQ (info.effectId, -1);
    EXPECT_EQ (info.title, juce::String ("Effect Info"));
    EXPECT_FALSE (info.detailsVisible);
}
