// Restore All: a backup group of every patch of the embedded emulated pedal, made by the patch
// pool from the patches the controller holds, written back into slots 0 .. n - 1 as the pool's
// restore does it (one WritePatchesToDeviceUndoAction performed on the message thread; the
// controller reads each ".qptc" file and writes it between "Disable Audio" and "Enable Audio",
// recounts the effect use and announces the change). Timed from the perform to the write's end.
//
// Reported beside the measured time:
//   patches         the patches written
//   wireBound_ms    the emulator's least time for the same exchange (all its bytes at the link
//                   rate plus one processing delay per message sent to the pedal)
//   time/bound      how close the restore comes to what the link allows
//
// Arg 0: 0 = instant link, 1 = the realistic link (about 1 ms per message and 100 kB/s).

#include "controller/CommandCodes.h"
#include "controller/Sonx.h"
#include "library/SonxLibraryController.h"
#include "library/patches/PatchPoolStore.h"
#include "library/patches/WritePatchesToDeviceUndoAction.h"

#include "bench/LinkBench.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

namespace
{
/** The controller connected to the embedded emulated pedal with all its patches read, and a
    backup of them in a patch pool of its own. */
struct Connection
{
    LinkBench::EmbeddedConnection link{{CommandCodes::identityCode, CommandCodes::patchInfoCode,
                                        CommandCodes::supportPatchCode, CommandCodes::supportQmfCode}};
    std::unique_ptr<SonxLibraryController> controller;
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("restore-all-bench", "", false);
    juce::UndoManager undo{30000, 30};
    std::unique_ptr<PatchPoolStore> store;
    std::vector<juce::File> backup;
    bool ready = false;

    Connection()
    {
        auto& sonx = Sonx::getInstance();

        try
        {
            if (link.ready)
                sonx.loadAllPatches();
        }
        catch (const std::exception& e)
        {
            link.error = e.what();
        }

        if (!link.error.empty())
        {
            std::fprintf (stderr, "the emulated pedal did not connect: %s\n", link.error.c_str());
            return;
        }

        controller = std::make_unique<SonxLibraryController> (sonx);
        store = std::make_unique<PatchPoolStore> (base.getChildFile ("library"), base.getChildFile ("legacy"),
                                                  *controller, undo);
        store->open();

        auto patches = controller->getPatchesCopy();
        if (patches.empty())
            return;

        std::vector<DevicePatch*> pointers;
        for (auto& p : patches)
            pointers.push_back (&p);

        juce::String name;
        if (!store->addGroup (pointers, -1, true, name).wasOk())
            return;

        const auto root = store->getRoot();
        const auto group = root.getChild (root.getNumChildren() - 1);
        for (int i = 0; i < group.getNumChildren(); ++i)
            backup.push_back (store->fileOf (group.getChild (i)));

        ready = (int)backup.size() == (int)patches.size();
    }

    ~Connection() { base.deleteRecursively(); }

    static Connection& get()
    {
        static Connection connection;
        return connection;
    }
};

void restoreAll (benchmark::State& state)
{
    auto& c = Connection::get();

    if (!c.ready)
        return state.SkipWithError ("the emulated pedal could not be connected or backed up");

    const auto link = state.range (0) == 0 ? LinkModel::instant() : LinkModel::realistic();
    c.link.pedal->setLinkModel (link);

    // As the pool's restore: one action on the message thread, which returns at once; the
    // write runs on a thread of the controller and tells its end.
    const auto restore = [&c]() -> const char*
    {
        auto done = std::make_shared<std::promise<bool>>();
        auto written = done->get_future();
        juce::MessageManager::callAsync (
            [&c, done]
            {
                c.undo.beginNewTransaction();
                c.undo.perform (new WritePatchesToDeviceUndoAction (*c.controller, c.backup, 0,
                                                                    [done] (bool ok) { done->set_value (ok); }));
            });

        if (written.wait_for (std::chrono::minutes (2)) != std::future_status::ready || !written.get())
            return "the pedal did not take every patch";

        return nullptr;
    };

    LinkBench::Run last;
    const bool timed = LinkBench::timeExchanges (state, *c.link.pedal, last, restore);

    if (!timed)
        return;

    // The announcement's listeners and the recount end before the next benchmark starts.
    Sonx::getInstance().waitForReplyFollowUps (10000);

    state.counters["patches"] = (double)c.backup.size();
    LinkBench::reportWireBound (state, link, last);
}

BENCHMARK (restoreAll)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

// The benchmarks run beside the framework's message loop (the ports are opened there, the undo
// action is performed there).
int main (int argc, char** argv)
{
    return LinkBench::runBesideMessageLoop (argc, argv);
}
