// The effect pool's tree: grouping and order, the flags at build and after an effect-list
// change, the colours and badge they give, what the selection loads and what Delete removes.
#include "library/effects/EffectPoolModel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Tree = EffectPoolTree;

// Display name and name are set alike; a test that needs them to differ changes the record
// afterwards, as the one with " Wah " does.
EffectRecord module (uint32_t id, const std::string& displayName, const std::string& category,
                     uint32_t installState = QmfEffect::statusOnDevice, bool compatible = true)
{
    EffectRecord r;
    r.id = id;
    r.displayName = displayName;
    r.name = displayName;
    r.categoryName = category;
    r.installState = installState;
    r.compatible = compatible;
    return r;
}

// Reads the name property of the direct children in tree order, so it gives group names for the
// root and module names for a group.
std::vector<std::string> childNames (const juce::ValueTree& node)
{
    std::vector<std::string> names;

    for (const auto& child : node)
        names.push_back (child[Tree::nameProperty].toString().toStdString());

    return names;
}

// A flag is the presence of its property, whatever the value. The result is a set because a node
// can carry several flags and their order means nothing.
std::set<std::string> flagsOf (const juce::ValueTree& node)
{
    std::set<std::string> flags;

    for (const auto* f : {&Tree::incompatibleFlag, &Tree::deletedFlag, &Tree::newFlag})
        if (node.hasProperty (*f))
            flags.insert (f->toString().toStdString());

    return flags;
}

// The returned tree is a handle to the shared node, not a copy. An id that is not found gives an
// invalid tree, for which flagsOf returns an empty set, the same as for a module without flags.
juce::ValueTree findEffect (const juce::ValueTree& root, uint32_t id)
{
    for (const auto& group : root)
        for (const auto& effect : group)
            if (Tree::idOf (effect) == id)
                return effect;

    return {};
}

constexpr uint32_t embeddedWord = 0x6E001300;
} // namespace

TEST (EffectPoolTree, GroupsByCategoryNameOrderedByTheirFirstModulesCategory)
{
    // Model order differs from display-name order; "MOD" and "mod" are two groups; the "MOD"
    // group's id comes from "Bass" (category 5), its first module by display name, not from
    // "Chorus" (category 3), which the model lists first.
    const std::vector<EffectRecord> model = {
        module (0x03000005, "Chorus", "MOD"), module (0x04000002, "Delay", "mod"),   module (0x02000001, "Amp", ""),
        module (0x05000001, "Bass", "MOD"),   module (0x05000009, "Chorus2", "MOD"), module (0x06000001, "Zeta", "DYN"),
        module (0x06000002, "alpha", "DYN"),
    };

    const auto root = Tree::build (embeddedWord, model);
    EXPECT_EQ (root.getType(), Tree::rootType);
    // The root is named after the word in decimal: 0x6E001300 is 1845498624.
    EXPECT_EQ (root[Tree::nameProperty].toString(), juce::String ("1845498624"));

    // Modules are sorted inside their group first, and the first one's category then places the
    // group. "MOD" sorts to Bass, Chorus, Chorus2, so it takes 5 from 0x05000001 and lands after
    // "mod" with 4; the 3 of Chorus would have put it before.
    EXPECT_EQ (childNames (root), (std::vector<std::string>{"<unknown>", "mod", "MOD", "DYN"}));
    EXPECT_EQ ((int)root.getChild (0)[Tree::idProperty], 2);
    EXPECT_EQ ((int)root.getChild (1)[Tree::idProperty], 4);
    EXPECT_EQ ((int)root.getChild (2)[Tree::idProperty], 5);
    EXPECT_EQ ((int)root.getChild (3)[Tree::idProperty], 6);
    // The category name is also the node's type, and a juce::Identifier must not be empty, so a
    // module with no category name needs the substitute.
    EXPECT_EQ (root.getChild (0).getType().toString(), juce::String ("<unknown>"));
    EXPECT_EQ (root.getChild (2).getType().toString(), juce::String ("MOD"));

    // Within a group, display names as byte strings: a prefix first, upper case before lower.
    EXPECT_EQ (childNames (root.getChild (2)), (std::vector<std::string>{"Bass", "Chorus", "Chorus2"}));
    // 'Z' is 0x5A and 'a' is 0x61, so the comparison by bytes puts "Zeta" first where an
    // alphabetical one would not.
    EXPECT_EQ (childNames (root.getChild (3)), (std::vector<std::string>{"Zeta", "alpha"}));

    const auto chorus = root.getChild (2).getChild (1);
    EXPECT_EQ (chorus.getType(), Tree::effectType);
    EXPECT_EQ (Tree::idOf (chorus), 0x03000005u);
    EXPECT_FALSE (Tree::isGroup (chorus));
    EXPECT_TRUE (Tree::isGroup (root.getChild (2)));
}

TEST (EffectPoolTree, EffectNodesCarryTheTrimmedNameAndSortByTheStoredOne)
{
    // The leading space, 0x20, is below 'A', 0x41. Sorting by the trimmed name would put "Wah"
    // after "Auto", so the order cannot be worked out again from the names the nodes carry.
    auto padded = module (0x01000002, " Wah ", "FILTER");
    padded.name = "Wah";
    const auto root = Tree::build (embeddedWord, {module (0x01000001, "Auto", "FILTER"), padded});

    // " Wah " sorts before "Auto" as stored, and shows trimmed.
    EXPECT_EQ (childNames (root.getChild (0)), (std::vector<std::string>{"Wah", "Auto"}));
}

TEST (EffectPoolTree, FlagsAtBuild)
{
    struct Case
    {
        bool compatible;
        uint32_t state;
        std::set<std::string> flags;
    };

    // A build sets at most one flag. Incompatible wins over the state, so states 1 and 2 lose
    // "deleted" and "new" when compatible is false; state 3 gives "incompatible" even when it is
    // true, and the unlisted state 7 gives nothing.
    const Case cases[] = {
        {true, 0, {}}, {true, 1, {"deleted"}},       {true, 2, {"new"}},           {true, 3, {"incompatible"}},
        {true, 7, {}}, {false, 0, {"incompatible"}}, {false, 1, {"incompatible"}}, {false, 2, {"incompatible"}},
    };

    for (const auto& c : cases)
    {
        const auto root = Tree::build (embeddedWord, {module (0x01000001, "E", "G", c.state, c.compatible)});
        EXPECT_EQ (flagsOf (root.getChild (0).getChild (0)), c.flags) << c.compatible << " " << c.state;
    }
}

TEST (EffectPoolTree, FlagUpdateFollowsTheRecords)
{
    struct Case
    {
        const char* what;
        uint32_t builtState;
        bool builtCompatible;
        uint32_t nowState;
        bool nowCompatible;
        std::set<std::string> flags;
    };

    // An update depends on the flags already there, unlike a build. An incompatible record only
    // adds its flag: a node built as "new" ends with both, while building from that same record
    // gives "incompatible" alone. A compatible record replaces what was there, so state 3 followed
    // by 2 leaves only "new".
    const Case cases[] = {
        {"new, then incompatible keeps new", 2, true, 2, false, {"new", "incompatible"}},
        {"deleted, then incompatible keeps deleted", 1, true, 1, false, {"deleted", "incompatible"}},
        {"deleted, then loaded", 1, true, 0, true, {}},
        {"on the pedal, then deleted", 0, true, 1, true, {"deleted"}},
        {"new, then loaded", 2, true, 0, true, {}},
        {"marked incompatible, then new", 3, true, 2, true, {"new"}},
        {"incompatible, then compatible and on the pedal", 0, false, 0, true, {}},
    };

    for (const auto& c : cases)
    {
        auto root = Tree::build (embeddedWord, {module (0x01000001, "E", "G", c.builtState, c.builtCompatible)});
        const std::vector<EffectRecord> now = {module (0x01000001, "E", "G", c.nowState, c.nowCompatible)};
        Tree::updateFlags (root, &now);
        EXPECT_EQ (flagsOf (root.getChild (0).getChild (0)), c.flags) << c.what;
    }
}

TEST (EffectPoolTree, FlagUpdateLeavesNodesWithoutRecordsAlone)
{
    auto root = Tree::build (embeddedWord, {module (0x01000001, "A", "G", 2), module (0x01000002, "B", "G", 1)});
    // Leaves out A, which must keep "new", and reports B with state 0, which must clear "deleted".
    const std::vector<EffectRecord> onlyB = {module (0x01000002, "B", "G", 0)};

    Tree::updateFlags (root, nullptr); // no device description
    EXPECT_EQ (flagsOf (findEffect (root, 0x01000001)), (std::set<std::string>{"new"}));
    EXPECT_EQ (flagsOf (findEffect (root, 0x01000002)), (std::set<std::string>{"deleted"}));

    Tree::updateFlags (root, &onlyB);
    EXPECT_EQ (flagsOf (findEffect (root, 0x01000001)), (std::set<std::string>{"new"}));
    EXPECT_EQ (flagsOf (findEffect (root, 0x01000002)), std::set<std::string>{});

    // Modules the records gained since the build do not appear.
    const std::vector<EffectRecord> more = {module (0x01000003, "C", "G", 2)};
    Tree::updateFlags (root, &more);
    EXPECT_EQ (root.getChild (0).getNumChildren(), 2);
}

TEST (EffectPoolTree, ColourByFlagPriorityAndTheNewBadge)
{
    struct Case
    {
        std::set<std::string> flags;
        juce::Colour colour;
    };

    // Incompatible outranks new, and new outranks deleted; a node with no flag gets the grey.
    const Case cases[] = {
        {{}, juce::Colour (169, 169, 169)},
        {{"deleted"}, juce::Colour (244, 215, 90)},
        {{"new"}, juce::Colour (255, 255, 255)},
        {{"incompatible"}, juce::Colour (20, 20, 20)},
        {{"new", "deleted"}, juce::Colour (255, 255, 255)},
        {{"new", "incompatible"}, juce::Colour (20, 20, 20)},
        {{"deleted", "incompatible"}, juce::Colour (20, 20, 20)},
    };

    for (const auto& c : cases)
    {
        // The node is made by hand so that combinations a build does not give, such as "new" with
        // "deleted", can be tried.
        juce::ValueTree node (Tree::effectType);

        for (const auto& f : c.flags)
            node.setProperty (juce::Identifier (f), 1, nullptr);

        EXPECT_EQ (Tree::colourOf (node), c.colour);
    }

    // Only a group with a "new" child shows the badge; the module itself does not.
    auto root = Tree::build (embeddedWord, {module (0x01000001, "A", "G", 0), module (0x01000002, "B", "G", 2),
                                            module (0x02000001, "C", "H", 1)});
    EXPECT_TRUE (Tree::showsNewBadge (root.getChild (0)));
    // The only module of "H" is flagged "deleted", which earns its group no badge.
    EXPECT_FALSE (Tree::showsNewBadge (root.getChild (1)));
    EXPECT_FALSE (Tree::showsNewBadge (findEffect (root, 0x01000002)));

    // "new, then incompatible": drawn dark, and its group keeps the badge.
    const std::vector<EffectRecord> now = {module (0x01000002, "B", "G", 2, false)};
    // The update must keep "new" here: a tree rebuilt from this record would flag the module
    // "incompatible" alone, and the group would lose its badge.
    Tree::updateFlags (root, &now);
    EXPECT_EQ (Tree::colourOf (findEffect (root, 0x01000002)), juce::Colour (20, 20, 20));
    EXPECT_TRUE (Tree::showsNewBadge (root.getChild (0)));
}

TEST (EffectPoolTree, LoadListIsTheSelectedModulesBottomFirst)
{
    auto root = Tree::build (embeddedWord, {module (0x01000001, "A", "G"), module (0x01000002, "B", "G"),
                                            module (0x02000001, "C", "H"), module (0x02000002, "D", "H")});
    const auto g = root.getChild (0);
    const auto h = root.getChild (1);

    QmfEffect a, b, c;
    // 0x02000002 is left out on purpose, so that "D" has a node in the tree but no effect behind
    // it.
    std::map<uint32_t, QmfEffect*> known = {{0x01000001, &a}, {0x01000002, &b}, {0x02000001, &c}};
    std::vector<uint32_t> asked;
    // Logs each id it is asked for, which shows the order of the lookups and that groups are
    // passed over before any lookup.
    const auto find = [&] (uint32_t id) -> QmfEffect*
    {
        asked.push_back (id);
        const auto it = known.find (id);
        return it == known.end() ? nullptr : it->second;
    };

    // A group and two modules, in tree order: the lower module comes first; the group is skipped.
    EXPECT_EQ (Tree::loadList ({g, g.getChild (0), h.getChild (0)}, find), (std::vector<QmfEffect*>{&c, &a}));
    // Checked before the calls below, which append to the same vector. The lookups also run from
    // the bottom up, and the group's id 1 is not among them.
    EXPECT_EQ (asked, (std::vector<uint32_t>{0x02000001, 0x01000001}));

    // Groups only: an empty list (the controller still gets the call).
    EXPECT_TRUE (Tree::loadList ({g, h}, find).empty());

    // A module that the description no longer lists is skipped.
    EXPECT_EQ (Tree::loadList ({g.getChild (1), h.getChild (1)}, find), (std::vector<QmfEffect*>{&b}));

    // No description at all.
    EXPECT_TRUE (Tree::loadList ({g.getChild (0)}, [] (uint32_t) -> QmfEffect* { return nullptr; }).empty());
}

TEST (EffectPoolTree, SelectionLookupByIdSearchesGroupsAndModules)
{
    auto root = Tree::build (embeddedWord, {module (0x01000001, "A", "G"), module (0x02000001, "C", "H")});
    const std::vector<juce::ValueTree> selected = {root.getChild (0), root.getChild (1).getChild (0)};

    EXPECT_TRUE (Tree::isEffectSelected (selected, 0x02000001));
    EXPECT_TRUE (Tree::isEffectSelected (selected, 1)); // the group's category id
    // Only the selected nodes' own ids count: this module's group is selected, but the module
    // itself is not.
    EXPECT_FALSE (Tree::isEffectSelected (selected, 0x01000001));
    EXPECT_FALSE (Tree::isEffectSelected ({}, 0x02000001));
    // A missing property reads as 0 when converted to a number, so without a check for it the root
    // would match id 0.
    EXPECT_FALSE (Tree::isEffectSelected ({root}, 0)); // the root has no id
}
