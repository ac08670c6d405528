// The news page over the process's controller and server connection, with a recording web
// view: news announced on a list thread, the connected model's page on Connected, and the
// hand-over that never makes a list thread wait for the message thread.
#include "controller/Sonx.h"
#include "device/DeviceState.h"
#include "online/ServerConnection.h"
#include "online/news/NewsPageComponent.h"
#include "support/ConnectedController.h"
#include "support/MessageThread.h"
#include "tests/online/news/NewsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace
{
using namespace sonorix::test;
using Kind = PedalProfile::Kind;

/** A news list as the server sends it. */
juce::String newsList (std::initializer_list<const char*> modelIds)
{
    juce::String models;
    for (const auto* id : modelIds)
    {
        const juce::String page = "http://news.test/" + juce::String (id);
        models << (models.isEmpty() ? "" : ",") << "{\"modelId\": \"" << id << "\", \"modelName\": \"Model " << id
               << "\", \"LatestUpdate\": [{\"date\": \"2024.05.10\", \"url\": \"" << page << "/latest.html\"}], "
               << "\"CreatorPatches\": [{\"name\": \"Pack\", \"url\": \"" << page << "/pack.html\"}], "
               << "\"FactoryPatches\": []}";
    }
    return "{\"models\": [" + models + "]}";
}

class NewsPageThreaded : public testing::Test
{
protected:
    void SetUp() override
    {
        testController(); // over the tests' port set, before the page makes it
        runOnMessageThread (
            [this]
            {
                auto recorder = std::make_unique<RecordingNewsView>();
                view = recorder.get();
                page = std::make_unique<NewsPageComponent> (std::move (recorder));
                page->setSize (1280, 602);
            });
    }

    void TearDown() override
    {
        runOnMessageThread ([this] { page.reset(); });
        flushMessageThread();
    }

    /** Lets the controller's notifications reach the page and the page's work run. */
    void settle()
    {
// GCC 12 sees a free of a non-heap object in the inlined copy of the registration list (a
// false positive of its flow analysis).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
        ASSERT_TRUE (Sonx::getInstance().waitForDeliveries (5000));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        flushMessageThread();
    }

    juce::StringArray modelNames()
    {
        juce::StringArray names;
        runOnMessageThread (
            [&]
            {
                for (const auto& model : page->getNavPanel().getNewsTree())
                    names.add (model.getProperty ("name").toString());
            });
        return names;
    }

    std::unique_ptr<NewsPageComponent> page;
    RecordingNewsView* view = nullptr;
};

TEST_F (NewsPageThreaded, TheNextConnectedAfterTheNewsOpensTheConnectedModelsDefaultPage)
{
    ConnectedController cc (Kind::embedded);
    ASSERT_TRUE (cc.connected());
    ASSERT_EQ (Sonx::getInstance().getDeviceWord(), 0x6E001300u);
    settle();
    EXPECT_TRUE (view->visited().isEmpty()) << "Connected before any news opens nothing";

    // The list thread's announcement: the second model is the pedal's.
    ServerConnection::getInstance().processNewsInfo (newsList ({"6E000E00", "6E001300"}), true);
    ASSERT_TRUE (waitUntil ([&] { return page->isNewsLoaded(); }));
    flushMessageThread();
    EXPECT_TRUE (view->visited().isEmpty()) << "news arriving while connected opens nothing";

    cc.controller().setState (DeviceState::Loading);
    settle();
    EXPECT_TRUE (view->visited().isEmpty()) << "only Connected opens the page";
    cc.controller().setState (DeviceState::Connected);
    settle();
    EXPECT_EQ (view->visited(), juce::StringArray ({"http://news.test/6E001300/latest.html"}));

    // A list without the pedal's model leaves the view where it is.
    ServerConnection::getInstance().processNewsInfo (newsList ({"6E000E00", "6E000F00"}), true);
    ASSERT_TRUE (waitUntil ([&] { return modelNames().contains ("Model 6E000F00"); }));
    cc.controller().setState (DeviceState::Loading);
    cc.controller().setState (DeviceState::Connected);
    settle();
    EXPECT_EQ (view->visited().size(), 1);
}

TEST_F (NewsPageThreaded, NewsFromAListThreadNeverWaitsForTheMessageThreadAndArrivesInOrder)
{
    // The message thread is held (as at shutdown, when it joins the server's work) while a
    // list thread announces three lists: each announcement returns at once.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    juce::MessageManager::callAsync (
        [&]
        {
            std::unique_lock<std::mutex> guard (lock);
            held = true;
            changed.notify_all();
            changed.wait_for (guard, std::chrono::seconds (10), [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> guard (lock);
        ASSERT_TRUE (changed.wait_for (guard, std::chrono::seconds (5), [&] { return held; }));
    }

    std::atomic<bool> announced{false};
    std::thread listThread (
        [&]
        {
            auto& server = ServerConnection::getInstance();
            server.processNewsInfo (newsList ({"6E000E00"}), true);
            server.processNewsInfo (newsList ({"6E000E00", "6E000F00"}), true);
            server.processNewsInfo (newsList ({"6E001000"}), true);
            announced = true;
        });
    const bool returned = waitUntil ([&] { return announced.load(); }, 3000);
    EXPECT_FALSE (page->isNewsLoaded());
    {
        const std::lock_guard<std::mutex> guard (lock);
        release = true;
        changed.notify_all();
    }
    listThread.join();
    EXPECT_TRUE (returned) << "the list thread waited for the message thread";

    flushMessageThread();
    EXPECT_TRUE (page->isNewsLoaded());
    EXPECT_EQ (modelNames(), juce::StringArray ({"Model 6E001000"})) << "the last list is shown";
}

TEST_F (NewsPageThreaded, ThePageShowsACopyOfTheAnnouncedTree)
{
    // The announced tree is shared with the other listeners and stays the announcer's.
    juce::ValueTree announced ("root");
    juce::ValueTree model ("ModelTree");
    model.setProperty ("name", "First", nullptr);
    announced.appendChild (model, nullptr);

    std::thread listThread ([&] { page->newsInfoReceived (announced); });
    listThread.join();
    model.setProperty ("name", "Changed by its owner", nullptr);
    announced.appendChild (juce::ValueTree ("ModelTree"), nullptr);

    flushMessageThread();
    EXPECT_EQ (modelNames(), juce::StringArray ({"First"}));
}

TEST_F (NewsPageThreaded, APageDestroyedBeforeItsNewsArrivesIsLeftAlone)
{
    std::thread listThread ([&] { ServerConnection::getInstance().processNewsInfo (newsList ({"6E000E00"}), true); });
    listThread.join();
    // The hand-over is still queued on the message thread when the page goes.
    runOnMessageThread ([this] { page.reset(); });
    EXPECT_TRUE (flushMessageThread());
}

TEST_F (NewsPageThreaded, TheWebViewThePanelAndTheBarAreLaidOutLeftToRight)
{
    runOnMessageThread (
        [this]
        {
            // The preferred sizes (three quarters of the width, 4 and 256 pixels) leave 60 of the
            // page's 1280 pixels over, which the layout shares between the view and the panel.
            EXPECT_EQ (page->getWebView().getBounds(), juce::Rectangle<int> (0, 0, 1007, 602));
            EXPECT_EQ (page->getResizerBar().getBounds(), juce::Rectangle<int> (1007, 0, 4, 602));
            EXPECT_EQ (page->getNavPanel().getBounds(), juce::Rectangle<int> (1011, 0, 269, 602));

            // The panel keeps to 240 to 320 pixels and the view to half to nine tenths.
            for (int width : {600, 1024, 2400})
            {
                page->setSize (width, 500);
                const auto view = page->getWebView().getBounds();
                const auto bar = page->getResizerBar().getBounds();
                const auto panel = page->getNavPanel().getBounds();
                EXPECT_EQ (view.getX(), 0) << width;
                EXPECT_EQ (bar.getX(), view.getRight()) << width;
                EXPECT_EQ (bar.getWidth(), 4) << width;
                EXPECT_EQ (panel.getX(), bar.getRight()) << width;
                EXPECT_EQ (panel.getRight(), width) << width;
                EXPECT_TRUE (panel.getWidth() >= 240 && panel.getWidth() <= 320) << width << " " << panel.getWidth();
                EXPECT_TRUE (view.getWidth() >= width / 2 && view.getWidth() <= width * 9 / 10) << width;
                EXPECT_EQ (panel.getHeight(), 500);
            }

            // The bar shows the page's colour.
            const auto bar = page->getResizerBar().getBounds();
            const auto image = page->createComponentSnapshot (bar);
            EXPECT_EQ (image.getPixelAt (1, 5).withAlpha (1.0f), NewsPageComponent::backgroundColour());
        });
}
} // namespace
