// The keys and buttons that the library's edit dialogs share, off-screen: which key clicks
// which button, and what OK takes from each dialog.
#include "tests/library/LibraryTestSupport.h"

#include "support/MessageThread.h"

#include "library/ir/IRPropertiesComponent.h"
#include "library/patches/PatchGroupPropertiesComponent.h"
#include "library/patches/PatchPropertiesComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace sonorix::test;

namespace
{
/** Counts the clicks of one dialog's two buttons. */
struct Clicks : juce::Button::Listener
{
    // The dialog is held by reference and needed again in the destructor, so it must outlive this
    // counter.
    explicit Clicks (OkCancelDialogContent& d) : dialog (d)
    {
        dialog.getOkButton().addListener (this);
        dialog.getCancelButton().addListener (this);
    }

    ~Clicks() override
    {
        // Both buttons still exist here because the tests destroy the counter before its dialog.
        dialog.getOkButton().removeListener (this);
        dialog.getCancelButton().removeListener (this);
    }

    // The conditional picks one of the two counters and the increment applies to it. Whatever is
    // not OK counts as cancel, which holds because this listens to just those two buttons.
    void buttonClicked (juce::Button* b) override { ++(b == &dialog.getOkButton() ? ok : cancel); }

    OkCancelDialogContent& dialog;
    int ok = 0, cancel = 0;
};
} // namespace

TEST (OkCancelDialogContent, EscapeCancelsAndReturnConfirmsUnlessTheDialogKeepsItForText)
{
    struct Case
    {
        const char* what;
        int key;
        bool patchDialog; // the patch dialog keeps Return for its comment
        // The value keyPressed must return; false means the dialog did not use the key.
        bool consumed;
        int ok, cancel;
    };
    const Case cases[] = {
        {"Escape in the group dialog", juce::KeyPress::escapeKey, false, true, 0, 1},
        {"Return in the group dialog", juce::KeyPress::returnKey, false, true, 1, 0},
        {"a letter in the group dialog", 'a', false, false, 0, 0},
        {"Escape in the patch dialog", juce::KeyPress::escapeKey, true, true, 0, 1},
        {"Return in the patch dialog", juce::KeyPress::returnKey, true, false, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Fresh for each case and declared before the dialog, so that what the dialog edits
        // outlives it.
        juce::ValueTree group ("PatchGroup");
        auto patch = makePatch ("P");
        std::unique_ptr<OkCancelDialogContent> dialog;
        std::unique_ptr<Clicks> clicks;
        runOnMessageThread (
            [&]
            {
                if (c.patchDialog)
                    dialog = std::make_unique<PatchPropertiesComponent> (patch, 9);
                else
                    dialog = std::make_unique<PatchGroupPropertiesComponent> (group);
                clicks = std::make_unique<Clicks> (*dialog);
                // The handler is called directly, so no window or keyboard focus is needed. Its
                // result is known at once, while the clicks are counted only after the flush
                // below.
                EXPECT_EQ (dialog->keyPressed (juce::KeyPress (c.key)), c.consumed);
            });
        ASSERT_TRUE (flushMessageThread()); // a key clicks its button asynchronously
        runOnMessageThread (
            [&]
            {
                EXPECT_EQ (clicks->ok, c.ok);
                EXPECT_EQ (clicks->cancel, c.cancel);
                // The counter goes first, since its destructor still removes itself from the
                // dialog's buttons.
                clicks.reset();
                dialog.reset();
            });
    }
}

// Button handlers are called directly with the button's address, so everything happens within one
// call on the message thread and no flush is needed.
TEST (OkCancelDialogContent, OkTakesEachDialogsEditsAndCancelTakesNone)
{
    runOnMessageThread (
        []
        {
            juce::ValueTree ir ("IR");
            ir.setProperty ("name", "Cab", nullptr);
            juce::ValueTree group ("PatchGroup");
            group.setProperty ("name", "Live", nullptr);
            auto patch = makePatch ("Clean", "old");

            IRPropertiesComponent irDialog (ir);
            PatchGroupPropertiesComponent groupDialog (group);
            PatchPropertiesComponent patchDialog (patch, 9);
            irDialog.getEditor().setText ("Cab 2");
            groupDialog.getNameEditor().setText ("Stage");
            patchDialog.getCommentEditor().setText ("new");

            // The shared base type lets one loop drive three different dialogs.
            OkCancelDialogContent* const dialogs[] = {&irDialog, &groupDialog, &patchDialog};

            // Cancel ends the dialogs without touching what they edit.
            for (auto* d : dialogs)
                d->buttonClicked (&d->getCancelButton());
            // Cancel is checked first, on the same dialogs that OK then uses: the typed texts are
            // still in the editors, so the OK pass shows that they were there to be taken all
            // along.
            EXPECT_EQ (ir.getProperty ("name").toString(), "Cab");
            EXPECT_EQ (group.getProperty ("name").toString(), "Live");
            EXPECT_EQ (patch.comment, "old");

            for (auto* d : dialogs)
                d->buttonClicked (&d->getOkButton());
            EXPECT_EQ (ir.getProperty ("name").toString(), "Cab 2");
            EXPECT_EQ (group.getProperty ("name").toString(), "Stage");
            EXPECT_EQ (patch.comment, "new");
        });
}
