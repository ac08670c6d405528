// Feeds arbitrary bytes to the patch pool as its "PatchPool.db", as a damaged or foreign file
// in the library folder would be. Besides the sanitizers' checks: the store opens to a
// "PoolRoot" tree whatever the bytes, the file is loaded exactly when the checked reader takes
// the bytes, a refused file is set aside unchanged, and whatever was loaded saves into an
// index that opens again.

#include "library/FakeLibraryController.h"
#include "library/PoolIndexFile.h"
#include "library/patches/PatchPoolStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}

const juce::File& libraryRoot()
{
    static const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getNonexistentChildFile ("pool-index-fuzz", "", false);
    return root;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FakeLibraryController controller;
    juce::UndoManager undo (10, 1);

    const auto patches = libraryRoot().getChildFile ("Patches");
    patches.deleteRecursively();
    check (patches.createDirectory().wasOk());
    const auto index = patches.getChildFile ("PatchPool.db");
    check (index.replaceWithData (data, size) || size == 0);
    if (size == 0)
        check (index.create().wasOk());

    const bool accepted = PoolIndexFile::parse (data, size).isValid();

    PatchPoolStore store (libraryRoot(), libraryRoot().getChildFile ("legacy"), controller, undo);
    const auto opened = store.open();
    check (store.getRoot().hasType (PoolIndexFile::rootType));
    check (opened.wasOk() == accepted);

    if (!accepted)
    {
        juce::MemoryBlock aside;
        check (store.getIndex().getSetAsideFile().loadFileAsData (aside));
        check (aside.getSize() == size && (size == 0 || aside.matches (data, size)));
        return 0;
    }

    check (store.serialize().wasOk());
    juce::MemoryBlock saved;
    check (index.loadFileAsData (saved));
    check (PoolIndexFile::parse (saved.getData(), saved.getSize()).isValid());
    return 0;
}
