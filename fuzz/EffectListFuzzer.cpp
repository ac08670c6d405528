// Feeds arbitrary bytes to the reader and the editor of the pedal's effect-list file, as the
// pedal's "FLST_SEQ.QT2" would arrive. Besides the sanitizers' checks, the reader and the
// editor must agree: every entry the editor finds lies wholly inside the file, a new block
// lands inside the file with its placeholder readable, and an entry inserted where the editor
// says is read back by the reader.

#include "controller/EffectListEditor.h"
#include "controller/EffectListEntry.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkInside (const juce::MemoryBlock& file, const std::optional<size_t>& at)
{
    if (at)
        check (*at + EffectListEntry::size <= file.getSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock file (data, size);
    const auto entries = parseEffectListBlock (file);

    for (const auto& e : entries)
        check (e.id != 0);

    // An id and a category taken from the input itself, so both hits and misses are tried.
    const uint32_t id = size >= 4 ? (uint32_t)data[size - 4] | ((uint32_t)data[size - 3] << 8) |
                                        ((uint32_t)data[size - 2] << 16) | ((uint32_t)data[size - 1] << 24)
                                  : 0x0B000010u;
    const uint32_t category = id >> 24;

    EffectListEditor editor (file);
    const auto byId = editor.findEntry (id, category);
    const auto anywhere = editor.findEntry (id, std::nullopt);
    const auto first = editor.findFirstEntry (category);
    checkInside (file, byId);
    checkInside (file, anywhere);
    checkInside (file, first);

    if (byId)
        check (editor.entryAt (*byId).id == id);

    if (first)
    {
        const auto insertion = editor.findInsertion (*first, id);
        check (insertion.position <= file.getSize());

        if (!insertion.alreadyListed && id != 0)
        {
            const auto before = parseEffectListBlock (file).size();
            editor.insertEntry (insertion.position, EffectListEntry::make ("FUZZ.QM2", "1.00", false, id, {}));
            check (parseEffectListBlock (file).size() >= before);
            check (editor.findEntry (id, std::nullopt).has_value());
        }
    }

    const auto sizeBefore = file.getSize();

    if (const auto placeholder = editor.appendBlock (id))
    {
        check (file.getSize() == sizeBefore + EffectListEditor::newBlockSize);
        checkInside (file, placeholder);
        check (editor.entryAt (*placeholder).isPlaceholder());
        editor.replaceEntry (*placeholder, EffectListEntry::make ("NEW.QM2", "2.00", true, id, {}));
        check (file.getSize() == sizeBefore + EffectListEditor::newBlockSize);
    }
    else
    {
        check (file.getSize() == sizeBefore);
    }

    return 0;
}
