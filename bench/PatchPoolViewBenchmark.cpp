// The patch pool panel over a pool of 10,000 patches in 200 groups, every group open: a full
// repaint of the panel into an image, and one patch moved between two groups (the move through
// the tree's items, then the save), each beside the save of the index alone in the same run.
// No pedal: the marks need no patch file, so the files are not written.

#include "library/FakeLibraryController.h"
#include "library/PoolIndexFile.h"
#include "library/patches/PatchPoolComponent.h"
#include "library/patches/UndoHistory.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
constexpr int groupCount = 200, patchesPerGroup = 50;

juce::ValueTree makePool()
{
    auto root = PoolIndexFile::makeEmptyTree();
    root.setProperty ("GroupCount", groupCount + 1, nullptr);

    for (int g = 0; g < groupCount; ++g)
    {
        juce::ValueTree group ("PatchGroup");
        group.setProperty ("name", "New Patch Group " + juce::String (g + 1), nullptr);

        for (int p = 0; p < patchesPerGroup; ++p)
        {
            juce::ValueTree patch ("Patch");
            const auto name = "Patch " + juce::String (g * patchesPerGroup + p);
            patch.setProperty ("name", name, nullptr);
            patch.setProperty ("filename", name + ".qptc", nullptr);
            group.appendChild (patch, nullptr);
        }

        root.appendChild (group, nullptr);
    }

    return root;
}

/** The panel over a temporary library holding the pool's index, with every group open. */
struct Fixture
{
    Fixture()
    {
        base.createDirectory();
        PoolIndexFile (base.getChildFile ("Patches").getChildFile ("PatchPool.db")).save (makePool());
        controller.setState (DeviceState::Offline);
        panel = std::make_unique<PatchPoolComponent> (controller, base, base.getChildFile ("legacy"));
        panel->setSize (400, 900);

        for (int i = 0; i < panel->rootItem->getNumSubItems(); ++i)
            panel->rootItem->getSubItem (i)->setOpen (true);

        // The tree view lays out its rows on the message loop.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    ~Fixture()
    {
        panel.reset();
        base.deleteRecursively();
    }

    juce::File base =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pool-view-bench", "");
    juce::ScopedJuceInitialiser_GUI gui;
    FakeLibraryController controller;
    std::unique_ptr<PatchPoolComponent> panel;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_RepaintPanel (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        auto image = f.panel->createComponentSnapshot (f.panel->getLocalBounds());
        benchmark::DoNotOptimize (image);
    }
}

void BM_MovePatchAndSave (benchmark::State& state)
{
    auto& f = fixture();
    auto root = f.panel->getStore().getRoot();
    int step = 0;

    for (auto _ : state)
    {
        // Back and forth between the first two groups, so the pool keeps its shape.
        auto from = root.getChild (step % 2), to = root.getChild ((step + 1) % 2);
        juce::OwnedArray<juce::ValueTree> nodes;
        nodes.add (new juce::ValueTree (from.getChild (0)));
        getUndoManager().beginNewTransaction();
        PatchPoolItem::moveItems (f.panel->getTreeView(), nodes, to, 0, &getUndoManager());
        benchmark::DoNotOptimize (f.panel->serialize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1); // the tree's own update
        ++step;
    }
}

void BM_SaveAlone (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (f.panel->serialize());
}
} // namespace

BENCHMARK (BM_RepaintPanel)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MovePatchAndSave)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveAlone)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
