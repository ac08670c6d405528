// The news page of the whole program under an X display: the stand-in server's news list in
// the panel, the web view on the connected model's page, an entry's page on a click, in English
// and in Japanese, and a pack that a page leads to imported into the patch pool. Screenshots go
// to SONORIX_SCREENSHOT_DIR (else the test's temporary home). Skipped without a display or
// xdotool.
#include "support/LaunchedProgram.h"
#include "support/ProgramWindow.h"
#include "support/StandInServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#ifdef SONORIX_PROGRAM

namespace
{
using namespace sonorix::test;

constexpr int connectLimitMs = 60000;
constexpr int pageTop = 98; // the pages start below the navigation bar
constexpr int newsTabX = 828 + 36;
constexpr int tabY = 60;
// The page is 1280 wide: the web view, the 4-pixel bar and the panel (its 256 preferred pixels
// and its share of the 60 left over).
constexpr int panelX = 1011;
constexpr int panelWidth = 269;

class ShellProgramNews : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto reason = programWindowSkipReason (true); !reason.empty())
            GTEST_SKIP() << reason;

        home = juce::File (sonorix::test::TestEnvironment::home()).getNonexistentChildFile ("news-home-", "");
        home.getChildFile ("Documents").createDirectory();

        wrapper = writeProgramWrapper (home, SONORIX_PROGRAM);
        screenshots = screenshotFolder (home);
    }

    void TearDown() override
    {
        if (program != nullptr && program->isRunning())
        {
            pressQuit (window);
            program->waitForExit (5000);
        }
        program.reset();
        home.deleteRecursively();
    }

    void setLanguage (const char* language)
    {
        auto settings = home.getChildFile (".config/Application Support/QORV Sonorix.settings");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                                "  <VALUE name=\"language\" val=\"") +
                                  language + "\"/>\n</PROPERTIES>\n");
    }

    /** Starts the program against the server and waits for its window. The program's lock is
        machine-wide: while another program of this name runs, this one ends at once, so the
        start is tried again for a while. */
    void launch (const sonorix::test::StandInServer& server)
    {
        const auto end = juce::Time::getMillisecondCounter() + 90000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            program = std::make_unique<LaunchedProgram> (
                wrapper.getFullPathName().toStdString(),
                std::map<std::string, std::string>{{"HOME", home.getFullPathName().toStdString()},
                                                   {"SONORIX_SERVER_ROOT", server.root()},
                                                   {"SONORIX_EMULATED_PEDAL", "embedded"},
                                                   {"SONORIX_DEBUG_LOG", "1"}});
            ASSERT_GT (program->pid(), 0);
            window = findWindow ("QORV Sonorix", 10);
            if (!window.empty() && program->isRunning())
                break;
            program->waitForExit (2000);
            juce::Thread::sleep (1000);
        }
        ASSERT_FALSE (window.empty()) << "no window: another program of this name kept running";
        runCommand ("xdotool windowmove --sync " + window + " 0 0");
        juce::Thread::sleep (300);
    }

    bool waitForLog (const std::string& text, int limitMs) { return waitForOutput (*program, text, limitMs); }

    std::string log() const { return outputText (*program); }

    /** A click at (x, y) of the window's content. */
    void click (int x, int y) { clickInWindow (window, x, y); }

    /** A click on the panel's row at y (of the tree view). */
    void clickTreeRow (int y) { click (panelX + 32 + 40, pageTop + 32 + y); }

    /** The screen (the window is at 0, 0), saved as name. */
    juce::Image screenshot (const std::string& name)
    {
        const auto file = screenshots.getChildFile ("news-" + juce::String (name) + ".png");
        saveScreenshot (file);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** The pixels of area (in window content coordinates) within 2 of colour. */
    static int count (const juce::Image& shot, juce::Rectangle<int> area, juce::Colour colour)
    {
        area = area.translated (0, programMenuBarHeight).getIntersection (shot.getBounds());
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) <= 2 && std::abs (p.getGreen() - colour.getGreen()) <= 2 &&
                    std::abs (p.getBlue() - colour.getBlue()) <= 2)
                    ++n;
            }
        return n;
    }

    /** Whether the news page is on show with its panel and a loaded page (checkNewsPage says
        what differs). */
    static bool newsPageDrawn (const juce::Image& shot)
    {
        return shot.isValid() && count (shot, {panelX, pageTop + 40, panelWidth, 562}, juce::Colours::white) > 100000 &&
               count (shot, {0, pageTop, panelX - 4, 60}, juce::Colours::white) > 10000 &&
               count (shot, {panelX + 32, pageTop + 32 + 80, 200, 20}, juce::Colour (77, 108, 207)) > 15;
    }

    /** What the news page must show: the bar in the page's colour, the white
        panel of its width, "Updates", the headings and the entries in their colours. */
    void checkNewsPage (const juce::Image& shot)
    {
        ASSERT_TRUE (shot.isValid());
        const int height = 602;
        const juce::Colour page (26, 30, 36), title (153, 153, 153), heading (169, 169, 169), entry (77, 108, 207);

        EXPECT_EQ (count (shot, {panelX - 4, pageTop, 4, height}, page), 4 * height) << "the resizer bar";
        EXPECT_GT (count (shot, {panelX, pageTop + 40, panelWidth, height - 40}, juce::Colours::white), 100000)
            << "the white panel";
        EXPECT_EQ (count (shot, {panelX + panelWidth, pageTop, 1, 1}, juce::Colours::white), 0) << "the window ends";
        EXPECT_GT (count (shot, {panelX, pageTop + 8, panelWidth - 16, 24}, title), 15) << "\"Updates\"";
        // The first model's heading and its first group's heading, then its latest update.
        EXPECT_GT (count (shot, {panelX + 32, pageTop + 32, 200, 40}, heading), 15) << "the model heading";
        EXPECT_GT (count (shot, {panelX + 32, pageTop + 32 + 40, 200, 40}, heading), 15) << "the group heading";
        EXPECT_GT (count (shot, {panelX + 32, pageTop + 32 + 80, 200, 20}, entry), 15) << "the update entry";
        EXPECT_EQ (count (shot, {panelX + 32, pageTop + 32, 200, 80}, entry), 0);
        // The web view shows a page: text on white.
        EXPECT_GT (count (shot, {0, pageTop, panelX - 4, 60}, juce::Colours::white), 10000) << "the web view";
        EXPECT_GT (count (shot, {0, pageTop, panelX - 4, 60}, juce::Colours::black), 10) << "the page's text";
    }

    juce::File home, wrapper, screenshots;
    std::unique_ptr<LaunchedProgram> program;
    std::string window;
};

// Ctrl+C in the terminal that started the program interrupts its whole process group, the
// web view's helper process with it: the program still quits through its own path, at once.
TEST_F (ShellProgramNews, AnInterruptOfTheWholeProcessGroupQuitsTheProgram)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());
    launch (server);
    ASSERT_TRUE (waitForLog ("News page load: " + server.root(), 20000)) << log();

    program->signalGroup (SIGINT);
    EXPECT_EQ (program->waitForExit (20000), 0) << log();
    EXPECT_TRUE (outputContains (*program, "Signal 2 received: quitting")) << log();
}

TEST_F (ShellProgramNews, TheNewsPageShowsTheListAndTheConnectedModelsPagesInEnglishAndJapanese)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());

    struct Case
    {
        const char* language;
        const char* start;  // the start page's path
        const char* folder; // the news pages' folder below the archive folder
    };
    for (const auto& c : {Case{"en", "/sonorix-news", "news/"}, Case{"ja", "/ja/sonorix-news", "ja/news/"}})
    {
        SCOPED_TRACE (c.language);
        if (std::string (c.language) != "en")
            setLanguage (c.language);
        launch (server);
        if (HasFatalFailure())
            return;
        const auto pages = server.root() + "/archive/SONORIX/" + c.folder;

        ASSERT_TRUE (waitForLog ("News page load: " + server.root() + c.start, 20000)) << log();
        ASSERT_TRUE (waitForLog ("State changed to <Connected>!", connectLimitMs)) << log();
        // The news list was in before the pedal connected: its model's page opens.
        ASSERT_TRUE (waitForLog ("News page load: " + pages + "vireo-latest.html", 20000)) << log();

        // A loaded machine (a sanitizer build) may lose the first click or draw the page late:
        // the tab is clicked again until the page and its panel are drawn, for a while.
        juce::Image shot;
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        do
        {
            click (newsTabX, tabY);
            juce::Thread::sleep (1500);
            shot = screenshot (std::string (c.language) + "-page");
        } while (!newsPageDrawn (shot) && juce::Time::getMillisecondCounter() < end);
        checkNewsPage (shot);

        // An entry's page ("Ambient Pack", the fifth row, below two 40-pixel headings, the
        // update and the group heading).
        clickTreeRow (140 + 10);
        EXPECT_TRUE (waitForLog ("News page load: " + pages + "vireo-ambient.html", 10000)) << log();
        juce::Thread::sleep (800);
        screenshot (std::string (c.language) + "-entry");

        pressQuit (window);
        EXPECT_EQ (program->waitForExit (10000), 0);
        program.reset();
    }
}

TEST_F (ShellProgramNews, APackThatAPageLeadsToIsImportedIntoThePatchPoolAndABrokenOneIsReported)
{
    sonorix::test::StandInServer server;
    ASSERT_TRUE (server.running());
    // The pedal's model lists two creator entries: the page that opens its pack by itself, and
    // a pack that is no zip archive.
    server.writeArchiveFile ("news/Sonx3Newsnav_e.txt",
                             R"({"models": [{"modelId": "6E001300", "modelName": "Vireo",
            "LatestUpdate": [{"date": "2024.05.10", "url": "@SERVER_ROOT@/archive/SONORIX/news/vireo-latest.html"}],
            "CreatorPatches": [{"name": "Ambient Pack", "url": "@SERVER_ROOT@/sonorix-news/autopack.html"},
                               {"name": "Broken Pack", "url": "@SERVER_ROOT@/archive/SONORIX/news/patches/NotAZip.zip"}],
            "FactoryPatches": []}]})");
    launch (server);
    if (HasFatalFailure())
        return;
    const auto patches = server.root() + "/archive/SONORIX/news/patches/";

    ASSERT_TRUE (waitForLog ("State changed to <Connected>!", connectLimitMs)) << log();
    ASSERT_TRUE (waitForLog ("News page load: " + server.root() + "/archive/SONORIX/news/vireo-latest.html", 20000))
        << log();
    click (newsTabX, tabY);
    juce::Thread::sleep (1000);

    // 1. The page follows its own link to the pack: it is imported, the notice closes and the
    // view stays on the page.
    clickTreeRow (140 + 10);
    ASSERT_TRUE (waitForLog ("News page load: " + server.root() + "/sonorix-news/autopack.html", 10000)) << log();
    ASSERT_TRUE (waitForLog ("News page import: " + patches + "AmbientPack.zip", 10000)) << log();
    ASSERT_TRUE (waitForLog ("News pack imported: AmbientPack, 3 patch files", 20000)) << log();
    juce::Thread::sleep (2500); // a second refresh would import again
    int imports = 0;
    for (const auto& line : program->lines())
        imports += line.find ("News pack imported") != std::string::npos ? 1 : 0;
    EXPECT_EQ (imports, 1);
    const auto shot = screenshot ("en-pack-imported");
    EXPECT_EQ (runCommand ("xdotool search --onlyvisible --name '^QORV Sonorix$' 2>/dev/null | wc -l"), "1")
        << "the notice is still open";

    const auto library = home.getChildFile ("Documents/QORV Sonorix");
    const auto poolFiles = library.getChildFile ("Patches").findChildFiles (juce::File::findFiles, true, "*.qptc");
    EXPECT_EQ (poolFiles.size(), 3);
    juce::MemoryBlock index;
    library.getChildFile ("Patches/PatchPool.db").loadFileAsData (index);
    EXPECT_NE (std::string ((const char*)index.getData(), index.getSize()).find ("AmbientPack"), std::string::npos)
        << "no group named after the pack";

    // 2. A pack that is no zip archive: the busy notice gives way to an "Error" notice, and no
    // patch is added.
    clickTreeRow (160 + 10);
    ASSERT_TRUE (waitForLog ("News page import: " + patches + "NotAZip.zip", 10000)) << log();
    ASSERT_TRUE (waitForLog ("Unable to download " + patches + "NotAZip.zip", 20000)) << log();
    const auto error = findWindow ("Error", 20);
    EXPECT_FALSE (error.empty()) << "no error notice; " << lastWindowSearchReport() << "\n" << log();
    juce::Thread::sleep (500);
    screenshot ("en-pack-error");
    EXPECT_EQ (runCommand ("xdotool search --onlyvisible --name '^QORV Sonorix$' 2>/dev/null | wc -l"), "1")
        << "the busy notice is still open";
    EXPECT_EQ (library.getChildFile ("Patches").findChildFiles (juce::File::findFiles, true, "*.qptc").size(), 3);
    if (!error.empty())
        runCommand ("xdotool windowfocus --sync " + error + " 2>/dev/null; xdotool key --clearmodifiers Escape");
    juce::Thread::sleep (500);
}
} // namespace

#endif
