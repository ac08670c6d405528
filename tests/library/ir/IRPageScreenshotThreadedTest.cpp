// Pictures of the impulse-response page with the emulated pedal of each kind and of "Rename
// IR", written as PNG files for a person to compare with the layout when
// SONORIX_SCREENSHOT_DIR names a folder (skipped otherwise). The pixels that the layout fixes
// are also checked here, so a run with the folder set is a test too.
#include "tests/controller/PedalSession.h"
#include "tests/library/ir/IRTestSupport.h"

#include "library/SonxLibraryController.h"
#include "library/ir/IRPageComponent.h"
#include "library/ir/IRPoolItem.h"
#include "library/ir/IRPropertiesComponent.h"

#include "app/SonorixLookAndFeel.h"
#include "app/SonxDialogComponent.h"

#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonorix::test;

namespace
{
/** A fresh library root in the temporary folder, removed at the end. */
struct TemporaryLibrary
{
    TemporaryLibrary() { base.createDirectory(); }
    ~TemporaryLibrary() { base.deleteRecursively(); }
    juce::File root() const { return base.getChildFile ("QORV Sonorix"); }
    juce::File base =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ir-library", "", false);
};

using Kind = PedalProfile::Kind;

juce::File screenshotFolder()
{
    const char* dir = std::getenv ("SONORIX_SCREENSHOT_DIR");
    return dir != nullptr ? juce::File (dir) : juce::File();
}

void save (const juce::Image& image, const juce::String& name)
{
    const auto file = screenshotFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace

TEST (IRPageScreenshotThreaded, ThePageWithEachKindAndRenameIR)
{
    if (screenshotFolder() == juce::File())
        GTEST_SKIP() << "SONORIX_SCREENSHOT_DIR is not set";
    screenshotFolder().createDirectory();

    for (auto kind : {Kind::embedded, Kind::interface})
    {
        const juce::String kindName = kind == Kind::embedded ? "embedded" : "interface";
        PedalSession s (kind);
        ASSERT_TRUE (s.cc.connected());
        ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::fxParamInfoCode)), nullptr);
        if (s.profile().irSlotCount > 0)
        {
            ASSERT_NE (s.cc.run (ConnectedController::request (CommandCodes::irInfoCode)), nullptr);
        }
        ASSERT_TRUE (waitUntil (
            [&]
            {
                for (const auto* e : s.sonx().effectList.copyEffects())
                    if (!e->isFetchDone())
                        return false;
                return true;
            }));

        // A patch uses slot 9: its badge shows.
        for (auto* e : s.sonx().effectList.copyEffects())
            if (e->id == 0x1B000010 + 9)
                e->useCount = 1;

        SonxLibraryController controller (s.sonx());
        TemporaryLibrary library;

        std::unique_ptr<IRPageComponent> page;
        runOnMessageThread (
            [&]
            {
                juce::LookAndFeel::setDefaultLookAndFeel (&SonorixLookAndFeel::getInstance());
                page = std::make_unique<IRPageComponent> (controller, library.root());
                juce::String group;
                const auto drop = library.base.getChildFile ("drop");
                page->getPool().getStore().addFiles (
                    {writeFile (drop, "Cab A.wav", wavBytes()), writeFile (drop, "Cab B.wav", wavBytes())}, -1, group);
                page->getPool().getStore().addFiles ({writeFile (drop, "Room.wav", wavBytes())}, -1, group);
                page->setBounds (0, 0, 1400, 900);
                page->getList().reloadRows();
                page->getPool().getRootItem()->getSubItem (0)->setOpen (true);
                page->getPool().getRootItem()->getSubItem (0)->getSubItem (1)->setSelected (true, true);

                // A drag of two files over the lower half of the first user row.
                const int firstUser = page->getList().getTable().getFactoryCount();
                page->getList().fileDragEnter ({"/a.wav", "/b.wav"}, 200, 35 + firstUser * 56 + 40);
            });
        flushMessageThread(); // the tree lays its rows out asynchronously
        runOnMessageThread (
            [&]
            {
                const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
                save (image, "ir-page-" + kindName + ".png");
                EXPECT_EQ (image.getPixelAt (5, 880), juce::Colour (26, 30, 36));
                page->getList().fileDragExit ({});
                page.reset();
            });
    }

    runOnMessageThread (
        [&]
        {
            juce::ValueTree node ("IR");
            node.setProperty ("name", "Cab A", nullptr);
            IRPoolComponent::launchRename (node);
            auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (window, nullptr);
            auto* content = window->getContentComponent();
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            save (image, "rename-ir.png");
            save (content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f), "rename-ir-content.png");
            EXPECT_EQ (content->getWidth(), 352);
            EXPECT_EQ (content->getHeight(), 128);
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        });
    flushMessageThread(); // the dismissed window goes
    runOnMessageThread ([] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); });
}
