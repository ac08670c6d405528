// The effect views against the stand-in server and the emulated pedal of each kind, connected
// through the port poll: the list and the pool follow the controller's notices, and loading,
// deleting and marking effects from the views reach the pedal's effect-list file.
#include "library/effects/EffectListComponent.h"
#include "library/effects/EffectListRows.h"
#include "library/effects/EffectPageComponent.h"
#include "library/effects/EffectPoolComponent.h"
#include "library/effects/EffectPoolItem.h"
#include "library/effects/EffectPoolTree.h"
#include "library/effects/EffectPropertiesComponent.h"

#include "support/ConnectedController.h"
#include "support/MessageThread.h"
#include "support/StandInServer.h"

#include "app/SonorixLookAndFeel.h"
#include "controller/EffectListEntry.h"
#include "device/EffectSeams.h"
#include "emulator/EmulatedPedal.h"
#include "online/ServerConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

using namespace sonorix::test;
using Kind = PedalProfile::Kind;

namespace
{
/** The list with the delete confirmation answered OK and the menu and dialog left closed. */
struct ConfirmingList : EffectListComponent
{
    using EffectListComponent::EffectListComponent;
    void showPopupMenu (int) override {}
    void confirmDelete (uint32_t id, const juce::String&) override { requestDelete (id); }
    void openPropertiesDialog (uint32_t) override {}
};

/** The pool, counting the loads it hands the controller. */
struct CountingPool : EffectPoolComponent
{
    void requestLoad (const std::vector<QmfEffect*>& effects) override
    {
        ++loads;
        EffectPoolComponent::requestLoad (effects);
    }
    int loads = 0;
};

/** The server's lists processed by the program's connection, the modules fetched from the
    stand-in server, a pedal of the kind connected through the port poll, and the pool and
    list made before the connection so that they follow its notices. */
struct LiveViews
{
    explicit LiveViews (Kind kind)
    {
        auto& online = ServerConnection::getInstance();
        // One download at a time: the stand-in server answers one request after another.
        previousFetcher = setEffectFetcher (
            [this] (QmfEffect& e)
            {
                const std::lock_guard<std::mutex> turn (fetchTurn);
                return modules.fetchEffect (&e);
            });
        EXPECT_TRUE (
            online.processModelVersion (server.archiveFile ("ModelVersion6.lst").loadFileAsString(), false, true));
        EXPECT_TRUE (online.processServerInfo (server.archiveFile ("AllQMF6.lst").loadFileAsString(), false));

        runOnMessageThread (
            [this]
            {
                pool = std::make_unique<CountingPool>();
                pool->setBounds (0, 0, 300, 700);
                list = std::make_unique<ConfirmingList> (pool.get());
                list->setBounds (0, 0, 800, 700);
                page = std::make_unique<EffectPageComponent>();
                page->setBounds (0, 0, 1200, 800);
            });

        pedal = EmulatedPedal::create (kind, controllerPorts());
        sonx.Initialize();
        connected = waitUntil (
            [this]
            {
                const auto s = sonx.getState();
                return s == DeviceState::Connected || s == DeviceState::Error;
            },
            20000);
        connected = connected && sonx.getState() == DeviceState::Connected;
    }

    ~LiveViews()
    {
        // The pedal is unplugged and the port poll tears the connection down, as when the user
        // takes the pedal away; the process's controller stays usable for the next connection.
        EXPECT_TRUE (sonx.waitForReplyFollowUps (5000));
        pedal.reset();
        EXPECT_TRUE (waitUntil (
            [this]
            {
                const auto s = sonx.getState();
                return s == DeviceState::Offline || s == DeviceState::Disconnected;
            },
            10000));
        EXPECT_TRUE (sonx.finishConnectionWork (5000));
        EXPECT_TRUE (sonx.waitForReplyFollowUps (5000));
        runOnMessageThread (
            [this]
            {
                page.reset();
                list.reset();
                pool.reset();
            });
        setEffectFetcher (std::move (previousFetcher));
    }

    bool writesFinished()
    {
        return waitUntil ([this] { return sonx.pendingEffectWrites.load() == 0 && !Sonx::effectWriteBusy.load(); },
                          10000);
    }

    std::vector<EffectListEntry> pedalList()
    {
        const auto file = pedal->withState ([] (PedalResponder& r) { return r.fileSystem.getFile ("FLST_SEQ.QT2"); });
        return file ? parseEffectListBlock (*file) : std::vector<EffectListEntry>{};
    }

    std::optional<EffectListEntry> pedalEntry (uint32_t id)
    {
        for (const auto& e : pedalList())
            if (e.id == id)
                return e;
        return std::nullopt;
    }

    bool pedalHolds (const std::string& file)
    {
        return pedal->withState ([&] (PedalResponder& r) { return r.fileSystem.getFile (file).has_value(); });
    }

    /** The pool's module node with the name (invalid when none). */
    juce::ValueTree poolNode (const juce::String& name)
    {
        for (const auto& group : pool->getTree())
            for (const auto& node : group)
                if (node[EffectPoolTree::nameProperty].toString() == name)
                    return node;
        return {};
    }

    /** The list's row of the effect, -1 when none. */
    int rowOf (uint32_t id)
    {
        const auto& rows = list->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].effectId == id)
                return static_cast<int> (i);
        return -1;
    }

    /** The effect ids of the list's rows, sorted (message thread). */
    std::vector<uint32_t> sortedRowIds()
    {
        std::vector<uint32_t> shown;
        for (const auto& row : list->getRows())
            shown.push_back (row.effectId);
        std::sort (shown.begin(), shown.end());
        return shown;
    }

    /** Waits until the views on the message thread satisfy check. */
    bool viewsShow (const std::function<bool()>& check, int timeoutMs = 10000)
    {
        return waitUntil (
            [&]
            {
                bool ok = false;
                runOnMessageThread ([&] { ok = check(); });
                return ok;
            },
            timeoutMs);
    }

    Sonx& sonx = testController();
    StandInServer server;
    ServerConnection modules{server.root()};
    std::mutex fetchTurn;
    EffectFetcher previousFetcher;
    std::unique_ptr<EmulatedPedal> pedal;
    std::unique_ptr<CountingPool> pool;
    std::unique_ptr<ConfirmingList> list;
    std::unique_ptr<EffectPageComponent> page;
    bool connected = false;
};

juce::MouseEvent leftClick (juce::Component& on)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &on, &on, now, {}, now, 1, false);
}

/** Selects the module node's item in the pool (its group opened). */
bool selectInPool (EffectPoolComponent& pool, const juce::ValueTree& node)
{
    auto& tree = pool.getTreeView();
    tree.clearSelectedItems();

    for (int i = 0; i < tree.getNumRowsInTree(); ++i)
    {
        auto* item = dynamic_cast<EffectPoolItem*> (tree.getItemOnRow (i));

        if (item != nullptr && item->getNode() == node.getParent())
            item->setOpen (true);
    }

    for (int i = 0; i < tree.getNumRowsInTree(); ++i)
        if (auto* item = dynamic_cast<EffectPoolItem*> (tree.getItemOnRow (i));
            item != nullptr && item->getNode() == node)
        {
            item->setSelected (true, true);
            return true;
        }

    return false;
}

const char* kindName (const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::embedded ? "embedded" : "interface";
}

class EffectViewsThreaded : public ::testing::TestWithParam<Kind>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Kinds, EffectViewsThreaded, ::testing::Values (Kind::embedded, Kind::interface), kindName);

TEST_P (EffectViewsThreaded, TheViewsFollowTheConnectionAndTheirActionsReachThePedal)
{
    LiveViews v (GetParam());
    ASSERT_TRUE (v.connected) << v.sonx.lastError();

    // The list: every effect the pedal lists but its slots, rhythm and looper.
    std::vector<uint32_t> expected;
    for (const auto& e : v.pedalList())
        if (EffectListRows::isListed (e.id))
            expected.push_back (e.id);
    ASSERT_FALSE (expected.empty());
    std::sort (expected.begin(), expected.end());

    ASSERT_TRUE (v.viewsShow ([&] { return v.sortedRowIds() == expected && v.pool->getTree().isValid(); }))
        << "the list's rows do not match the pedal's effect list:"
        << [&]
    {
        std::string text;
        runOnMessageThread (
            [&]
            {
                for (const auto& row : v.list->getRows())
                    text += " " + juce::String::toHexString ((int)row.effectId).toStdString();
                text += " of";
                for (auto id : expected)
                    text += " " + juce::String::toHexString ((int)id).toStdString();
                text += v.pool->getTree().isValid() ? ", a pool tree" : ", no pool tree";
                for (auto* e : v.sonx.effectList.copyEffects())
                    text += "\n  " + e->fileName + " " + juce::String::toHexString ((int)e->id).toStdString() + " " +
                            std::to_string (e->fetchState.load()) + " " + e->name + " / " + e->typeName;
            });
        return text;
    }();

    const bool embedded = GetParam() == Kind::embedded;

    // The page's own list and pool follow the same notices.
    ASSERT_TRUE (v.viewsShow ([&] { return v.page->getList().getRows().size() == expected.size(); }));
    if (const char* folder = std::getenv ("SONORIX_SCREENSHOTS"))
        runOnMessageThread (
            [&]
            {
                // In the program's look, which the main window makes the default.
                juce::LookAndFeel::setDefaultLookAndFeel (&SonorixLookAndFeel::getInstance());
                auto& tree = v.page->getPool().getTreeView();
                for (int i = tree.getNumRowsInTree(); --i >= 0;)
                    tree.getItemOnRow (i)->setOpen (true);
                const auto file = juce::File (folder).getChildFile (juce::String ("effect-page-") +
                                                                    (embedded ? "embedded" : "interface") + ".png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (v.page->createComponentSnapshot (v.page->getLocalBounds()),
                                                           out);
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            });

    runOnMessageThread (
        [&]
        {
            // The pool groups the model's modules, each marked by its standing.
            auto* description = v.sonx.getDeviceDescription();
            ASSERT_NE (description, nullptr);
            int modules = 0;
            for (const auto& group : v.pool->getTree())
                modules += group.getNumChildren();
            EXPECT_EQ (modules, (int)description->effects.copyEffects().size());
            if (embedded)
            {
                EXPECT_GT (modules, 0);
            }

            if (embedded)
            {
                EXPECT_TRUE (v.poolNode ("Shimmer").hasProperty (EffectPoolTree::newFlag)) << "not on the pedal";
                EXPECT_TRUE (v.poolNode ("Octaver").hasProperty (EffectPoolTree::incompatibleFlag))
                    << "the pedal fails its requirements";
                const auto chorus = v.poolNode ("Chorus");
                ASSERT_TRUE (chorus.isValid());
                EXPECT_EQ (EffectPoolTree::colourOf (chorus), juce::Colour (169, 169, 169)) << "on the pedal";
            }
        });

    if (!embedded)
        return; // the interface kind's emulated model: the list and the pool only

    // Delete "Chorus" from the list's menu and confirm: deleted on the pedal, yellow in the pool,
    // and the pedal's free space grows.
    const auto chorusId = static_cast<uint32_t> (static_cast<int> (v.poolNode ("Chorus")[EffectPoolTree::idProperty]));
    const auto [total, freeBefore] = v.sonx.getFileSpaceCopy();
    runOnMessageThread ([&] { v.list->menuItemChosen (EffectListComponent::deleteItem, v.rowOf (chorusId)); });
    ASSERT_TRUE (v.writesFinished());
    // The pool and the list hear of the change each through their own relay: both are waited for.
    ASSERT_TRUE (v.viewsShow (
        [&]
        {
            const int row = v.rowOf (chorusId);
            return v.poolNode ("Chorus").hasProperty (EffectPoolTree::deletedFlag) && row >= 0 &&
                   v.list->getRows()[static_cast<size_t> (row)].installState == QmfEffect::statusDeleted;
        }));
    ASSERT_TRUE (v.pedalEntry (chorusId).has_value());
    EXPECT_EQ (v.pedalEntry (chorusId)->active, 0);
    EXPECT_FALSE (v.pedalHolds ("CHORUS.QM2"));
    EXPECT_GT (v.sonx.getFileSpaceCopy().second, freeBefore) << "used memory falls";
    (void)total;
    runOnMessageThread (
        [&]
        {
            const int row = v.rowOf (chorusId);
            ASSERT_GE (row, 0) << "a deleted effect stays listed";
            EXPECT_EQ (v.list->getRows()[static_cast<size_t> (row)].installState, QmfEffect::statusDeleted);
        });

    // A drop of the pool's selection installs it again, with one load.
    runOnMessageThread (
        [&]
        {
            ASSERT_TRUE (selectInPool (*v.pool, v.poolNode ("Chorus")));
            const juce::DragAndDropTarget::SourceDetails drag (juce::var ("EffectPoolItem"), nullptr, {});
            v.list->itemDropped (drag);
            EXPECT_EQ (v.pool->loads, 1);
        });
    ASSERT_TRUE (v.writesFinished());
    ASSERT_TRUE (v.viewsShow ([&] { return !v.poolNode ("Chorus").hasProperty (EffectPoolTree::deletedFlag); }));
    EXPECT_EQ (v.pedalEntry (chorusId)->active, 1);
    EXPECT_TRUE (v.pedalHolds ("CHORUS.QM2"));

    // Its favourite mark, toggled in the list, reaches the pedal's list file.
    const bool favouriteBefore = v.pedalEntry (chorusId)->favorite != 0;
    runOnMessageThread (
        [&] { v.list->cellClicked (v.rowOf (chorusId), EffectListRows::favouriteColumn, leftClick (*v.list)); });
    ASSERT_TRUE (v.writesFinished());
    EXPECT_TRUE (waitUntil ([&] { return (v.pedalEntry (chorusId)->favorite != 0) != favouriteBefore; }));
    ASSERT_TRUE (v.viewsShow (
        [&]
        {
            const int row = v.rowOf (chorusId);
            return row >= 0 && v.list->getRows()[static_cast<size_t> (row)].favourite != favouriteBefore;
        }));

    // Its properties.
    runOnMessageThread (
        [&]
        {
            EffectPropertiesComponent properties (chorusId);
            properties.setSize (EffectPropertiesComponent::dialogWidth, EffectPropertiesComponent::dialogHeight);

            if (const char* folder = std::getenv ("SONORIX_SCREENSHOTS"))
            {
                const auto file = juce::File (folder).getChildFile ("effect-properties-chorus.png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::LookAndFeel::setDefaultLookAndFeel (&SonorixLookAndFeel::getInstance());
                juce::PNGImageFormat().writeImageToStream (
                    properties.createComponentSnapshot (properties.getLocalBounds()), out);
                juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            }
            EXPECT_EQ (properties.getTitleLabel().getText(), "Chorus");
            EXPECT_EQ (properties.getNumRows(), 5);
            EXPECT_EQ (properties.getDescriptionLabel().getText(), "Chorus effect.");
        });
}

// A pedal of one kind taken away and one of the other kind plugged in, in one process: the
// controller's copies and the views show the second pedal's effects, none of the first's.
TEST (EffectViewsSwapThreaded, ThePedalOfTheOtherKindShowsItsOwnEffectsAfterTheFirstIsUnplugged)
{
    std::vector<uint32_t> previous;
    for (const auto kind : {Kind::embedded, Kind::interface, Kind::embedded})
    {
        SCOPED_TRACE (kind == Kind::embedded ? "embedded" : "interface");
        LiveViews v (kind);
        ASSERT_TRUE (v.connected) << v.sonx.lastError();

        std::vector<uint32_t> onPedal, listed;
        for (const auto& e : v.pedalList())
        {
            onPedal.push_back (e.id);
            if (EffectListRows::isListed (e.id))
                listed.push_back (e.id);
        }
        std::sort (onPedal.begin(), onPedal.end());
        std::sort (listed.begin(), listed.end());
        ASSERT_FALSE (listed.empty());

        EXPECT_TRUE (v.viewsShow ([&] { return v.sortedRowIds() == listed; }))
            << "the list shows another pedal's effects";

        // The controller's list also holds entries of its own (the impulse-response slots):
        // it must hold every effect of this pedal and none that only the previous one had.
        std::vector<uint32_t> copied;
        for (auto* e : v.sonx.effectList.copyEffects())
            copied.push_back (e->id);
        for (auto id : onPedal)
            EXPECT_NE (std::find (copied.begin(), copied.end(), id), copied.end())
                << juce::String::toHexString ((int)id) << " of the pedal is missing";
        for (auto id : previous)
        {
            if (!std::binary_search (onPedal.begin(), onPedal.end(), id))
            {
                EXPECT_EQ (std::find (copied.begin(), copied.end(), id), copied.end())
                    << juce::String::toHexString ((int)id) << " of the previous pedal is still listed";
            }
        }
        previous = onPedal;
    }
}
