/*
 * Turns the flat list of effect records into a two-level value tree and answers the pool's
 * questions from that tree alone. build sets the groups, ids and first flags; updateFlags later
 * rewrites only the flags, matching nodes to records by id. Colour and badge are read from the
 * flags, while loading and deleting work on lists of selected nodes. Building and flag changes
 * bypass undo, so only removeSelected can leave entries in an undo manager.
 */
#include "library/effects/EffectPoolTree.h"

#include "device/QmfEffect.h"

#include <algorithm>
#include <unordered_map>

const juce::Identifier EffectPoolTree::rootType ("root");
const juce::Identifier EffectPoolTree::effectType ("effect");
const juce::Identifier EffectPoolTree::nameProperty ("name");
const juce::Identifier EffectPoolTree::idProperty ("id");
const juce::Identifier EffectPoolTree::incompatibleFlag ("incompatible");
const juce::Identifier EffectPoolTree::deletedFlag ("deleted");
const juce::Identifier EffectPoolTree::newFlag ("new");

namespace
{
juce::String utf8 (const std::string& text)
{
    // The text is passed as UTF-8 explicitly because juce::String's plain char constructor expects
    // ASCII.
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}

// The presence of the property is the flag, since readers test hasProperty; clearing must
// therefore remove it, as a stored 0 would still count as set.
void setFlag (juce::ValueTree& node, const juce::Identifier& flag, bool set)
{
    if (set)
        node.setProperty (flag, 1, nullptr);
    else if (node.hasProperty (flag))
        node.removeProperty (flag, nullptr);
}
} // namespace

juce::ValueTree EffectPoolTree::build (uint32_t deviceWord, std::vector<EffectRecord> records)
{
    // Sorts the function's own copy, so the caller's order is untouched. Records with equal
    // display names keep their list order, and this order also decides which module is the first
    // of its group.
    std::stable_sort (records.begin(), records.end(),
                      [] (const EffectRecord& a, const EffectRecord& b) { return a.displayName < b.displayName; });

    juce::ValueTree root (rootType);
    root.setProperty (nameProperty, juce::String (deviceWord), nullptr);

    std::vector<juce::ValueTree> groups;
    std::vector<std::string> groupNames;

    for (const auto& r : records)
    {
        const auto groupName = r.categoryName.empty() ? std::string (unknownGroup) : r.categoryName;
        const auto found = std::find (groupNames.begin(), groupNames.end(), groupName);
        juce::ValueTree group;

        if (found == groupNames.end())
        {
            group = juce::ValueTree (juce::Identifier (utf8 (groupName)));
            group.setProperty (nameProperty, utf8 (groupName), nullptr);
            // Later modules of the same group name do not change this id, even if their category
            // differs.
            group.setProperty (idProperty, static_cast<int> (r.category()), nullptr);
            groups.push_back (group);
            groupNames.push_back (groupName);
        }
        else
        {
            group = groups[static_cast<size_t> (found - groupNames.begin())];
        }

        juce::ValueTree effect (effectType);
        effect.setProperty (nameProperty, utf8 (r.name), nullptr);
        effect.setProperty (idProperty, static_cast<int> (r.id), nullptr);

        if (!r.compatible)
        {
            effect.setProperty (incompatibleFlag, 1, nullptr);
        }
        else
        {
            setFlag (effect, deletedFlag, r.installState == QmfEffect::statusDeleted);
            setFlag (effect, newFlag, r.installState == QmfEffect::statusNew);
            setFlag (effect, incompatibleFlag, r.installState == QmfEffect::statusIncompatible);
        }

        group.appendChild (effect, nullptr);
    }

    // Groups with equal ids stay in the order they were first met: ids 3, 1, 3 for A, B, C come
    // out as B, A, C.
    std::stable_sort (groups.begin(), groups.end(),
                      [] (const juce::ValueTree& a, const juce::ValueTree& b)
                      { return static_cast<int> (a[idProperty]) < static_cast<int> (b[idProperty]); });

    for (auto& g : groups)
        root.appendChild (g, nullptr);

    return root;
}

namespace
{
using RecordIndex = std::unordered_map<uint32_t, const EffectRecord*>;

// Walks down to the modules and sets their flags. The index holds pointers into the model's
// records, so it is valid only while that vector stays unchanged.
void updateNode (juce::ValueTree node, const RecordIndex& index)
{
    if (EffectPoolTree::isGroup (node))
    {
        const auto count = node.getNumChildren();

        for (int i = 0; i < count; ++i)
            updateNode (node.getChild (i), index);

        return;
    }

    const auto found = index.find (EffectPoolTree::idOf (node));

    if (found == index.end())
        return;

    const auto& record = *found->second;

    if (!record.compatible)
    {
        node.setProperty (EffectPoolTree::incompatibleFlag, 1, nullptr);
        return;
    }

    setFlag (node, EffectPoolTree::deletedFlag, record.installState == QmfEffect::statusDeleted);
    setFlag (node, EffectPoolTree::newFlag, record.installState == QmfEffect::statusNew);
    setFlag (node, EffectPoolTree::incompatibleFlag, record.installState == QmfEffect::statusIncompatible);
}
} // namespace

void EffectPoolTree::updateFlags (juce::ValueTree node, const std::vector<EffectRecord>* modelRecords)
{
    if (modelRecords == nullptr)
        return;

    // The first record of each id, as QmfEffectList::getById finds it.
    RecordIndex index;
    index.reserve (modelRecords->size());

    for (const auto& r : *modelRecords)
        index.emplace (r.id, &r);

    updateNode (node, index);
}

bool EffectPoolTree::isGroup (const juce::ValueTree& node)
{
    return node.getNumChildren() > 0;
}

uint32_t EffectPoolTree::idOf (const juce::ValueTree& node)
{
    // Ids are stored as signed ints, so one above 2147483647 is negative in the tree; the second
    // cast restores it, as with -1 back to 4294967295.
    return static_cast<uint32_t> (static_cast<int> (node[idProperty]));
}

juce::Colour EffectPoolTree::colourOf (const juce::ValueTree& node)
{
    // Tested first because updateNode can add this flag while "new" or "deleted" is still present.
    if (node.hasProperty (incompatibleFlag))
        return juce::Colour (20, 20, 20);

    if (node.hasProperty (newFlag))
        return juce::Colours::white;

    if (node.hasProperty (deletedFlag))
        return juce::Colour (244, 215, 90);

    return juce::Colour (169, 169, 169);
}

bool EffectPoolTree::showsNewBadge (const juce::ValueTree& node)
{
    // Only direct children are looked at, so a group shows the badge but the root does not inherit
    // it from modules two levels down.
    for (const auto& child : node)
        if (child.hasProperty (newFlag))
            return true;

    return false;
}

std::vector<QmfEffect*> EffectPoolTree::loadList (const std::vector<juce::ValueTree>& selected,
                                                  const std::function<QmfEffect*(uint32_t id)>& find)
{
    std::vector<QmfEffect*> list;

    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    {
        // A selected group adds nothing for its modules; they load only if they are selected
        // themselves.
        if (isGroup (*it) || !find)
            continue;

        if (auto* effect = find (idOf (*it)))
            list.push_back (effect);
    }

    return list;
}

bool EffectPoolTree::isEffectSelected (const std::vector<juce::ValueTree>& selected, int effectId)
{
    // A missing id would read as 0 and match effect 0, hence the hasProperty test.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        if (it->hasProperty (idProperty) && static_cast<int> ((*it)[idProperty]) == effectId)
            return true;

    return false;
}

void EffectPoolTree::removeSelected (const std::vector<juce::ValueTree>& selected, juce::UndoManager* undo)
{
    // With a group and its modules A and B selected, B and A leave the group first and the group
    // then leaves the root. The list holds node handles, so the pool's items may be rebuilt after
    // each removal without disturbing the loop.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    {
        auto parent = it->getParent();

        if (parent.isValid())
            parent.removeChild (*it, undo);
    }
}
