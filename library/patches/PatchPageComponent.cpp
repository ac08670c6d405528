/*
 * Builds the page that joins the device's patch list with the patch pool, and runs the full backup
 * from one to the other. Device notices reach deviceStateChanged through the relay and switch the
 * buttons on or off, while change messages from the pool decide whether the backup or the restore
 * controls show. A backup goes through backupAll, which opens a window and queues runBackup; that
 * copies the patches, adds them to the pool as a group, checks the group and takes it back if a
 * patch is missing. The list, the pool and the page share one undo history.
 */
#include "library/patches/PatchPageComponent.h"

#include "library/LibraryNames.h"
#include "library/SonxLibraryController.h"
#include "library/patches/LibraryDialogs.h"
#include "library/patches/PatchDragOut.h"
#include "library/patches/PatchListRules.h"
#include "library/patches/UndoHistory.h"

#include "controller/MessageThreadRelay.h"

#include "device/AppUtils.h"
#include "device/PatchCodec.h"

#include "SonorixPictures.h"

namespace
{
const juce::Colour buttonColour ((juce::uint8)56, (juce::uint8)66, (juce::uint8)79);
const juce::Colour buttonText ((juce::uint8)230, (juce::uint8)238, (juce::uint8)240);
const juce::Colour pageColour ((juce::uint8)26, (juce::uint8)30, (juce::uint8)36);
// Height kept free below the list and the pool. The buttons start 8 pixels down and are 23 high,
// so they end at 31 of the 40.
constexpr int bottomStrip = 40;

// Indices 0 and 1 are the backup pair, 2 and 3 the restore pair, as in the arrows array; any other
// index also gives the last picture. The image cache shares the decoded pictures.
juce::Image arrowPicture (int index)
{
    switch (index)
    {
        case 0:
            return juce::ImageCache::getFromMemory (SonorixPictures::patch_arrow_backup_list_png,
                                                    SonorixPictures::patch_arrow_backup_list_pngSize);
        case 1:
            return juce::ImageCache::getFromMemory (SonorixPictures::patch_arrow_backup_pool_png,
                                                    SonorixPictures::patch_arrow_backup_pool_pngSize);
        case 2:
            return juce::ImageCache::getFromMemory (SonorixPictures::patch_arrow_restore_list_png,
                                                    SonorixPictures::patch_arrow_restore_list_pngSize);
        default:
            return juce::ImageCache::getFromMemory (SonorixPictures::patch_arrow_restore_pool_png,
                                                    SonorixPictures::patch_arrow_restore_pool_pngSize);
    }
}

void styleButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    button.setColour (juce::TextButton::textColourOffId, buttonText);
}
} // namespace

// ownedController is declared before controller, so it exists when the reference is bound to it;
// the list and the pool then take that reference. Changing the order of these members would break
// this. With the other constructor ownedController stays null.
PatchPageComponent::PatchPageComponent()
    : ownedController (std::make_unique<SonxLibraryController>()), controller (*ownedController),
      list (false, controller), pool (controller, AppUtils::GetLibraryFolder(), AppUtils::GetLegacyFolder())
{
    setUp();
}

PatchPageComponent::PatchPageComponent (LibraryController& c, juce::File libraryRoot, juce::File legacyRoot)
    : controller (c), list (false, controller), pool (controller, std::move (libraryRoot), std::move (legacyRoot))
{
    setUp();
}

void PatchPageComponent::setUp()
{
    addAndMakeVisible (list);
    addAndMakeVisible (pool);
    // The list reaches the pool through this pointer; while it is null, pool drops and the pool
    // items of the list's menu do nothing.
    list.poolComponent = &pool;

    // Negative sizes are shares of the whole, positive ones are pixels: the list takes 50 to 90
    // percent and prefers 75, the divider is fixed at 4 pixels, and the pool takes 256 to 360 and
    // prefers 256.
    layout.setItemLayout (0, -0.5, -0.9, -0.75);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, 256, 360, 256);
    divider = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);
    addAndMakeVisible (*divider);

    styleButton (backupButton, TRANS ("Backup All"));
    backupButton.addListener (this);
    addAndMakeVisible (backupButton);

    for (int i = 0; i < 4; ++i)
    {
        arrows[i] = std::make_unique<SonxImageComponent> ("arrow");
        arrows[i]->setImage (arrowPicture (i));
        arrows[i]->setInterceptsMouseClicks (false, false);
        addChildComponent (*arrows[i]);
    }

    // The starting visibility must match restoreMode being false, because setRestoreMode returns
    // early when the mode does not change and would not correct it.
    arrows[0]->setVisible (true);
    arrows[1]->setVisible (true);

    styleButton (restoreButton, TRANS ("Restore All"));
    // Restore mode depends on the pool's keyboard focus, which a click on this button can take
    // away. Acting on the press avoids waiting for a release that might come after the button has
    // been hidden.
    restoreButton.setTriggeredOnMouseDown (true);
    restoreButton.addListener (this);
    addChildComponent (restoreButton);

    // Both stay disabled until a device notice finds the state Connected.
    backupButton.setEnabled (false);
    restoreButton.setEnabled (false);

    pool.addChangeListener (this);
    relay = std::make_unique<MessageThreadRelay> (controller.getBroadcaster(), *this);
}

PatchPageComponent::~PatchPageComponent()
{
    // The relay goes first so that no notice reaches a page that is being taken apart.
    relay.reset();
    pool.removeChangeListener (this);

    LibraryDialogs::closeProgress (backupWindow.getComponent());

    // The history's actions refer to the pool and the list, which go next.
    getUndoManager().clearUndoHistory();
}

//==============================================================================
void PatchPageComponent::paint (juce::Graphics& g)
{
    g.fillAll (pageColour);
}

void PatchPageComponent::resized()
{
    // Dragging the divider also leads here, since the resizer bar calls its parent's resized. The
    // buttons and arrows are placed from the divider's new position, so they move along with it.
    juce::Component* parts[] = {&list, divider.get(), &pool};
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight() - bottomStrip, false, true);

    const int x = divider->getX();
    const int b = divider->getBottom();
    // Both buttons share one place, as only one of them is visible at a time. The button spans x -
    // 57 to x + 57; the left arrow ends at x - 64 and the right one starts at x + 64, which leaves
    // 7 pixels on either side.
    backupButton.setBounds (x - 57, b + 8, 114, 23);
    restoreButton.setBounds (x - 57, b + 8, 114, 23);

    const int w = 19, h = 18;
    arrows[0]->setBounds (x - 83, b + 9, w, h);
    arrows[1]->setBounds (x + 64, b + 7, w, h);
    arrows[2]->setBounds (x - 83, b + 7, w, h);
    arrows[3]->setBounds (x + 64, b + 9, w, h);
}

void PatchPageComponent::buttonClicked (juce::Button* button)
{
    if (button == &backupButton)
        backupAll();
    else if (button == &restoreButton)
        pool.restoreBackup();
}

void PatchPageComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &pool)
        return;

    // The argument true also counts focus on a child of the pool, such as an item inside it.
    const bool focused = pool.hasKeyboardFocus (true);
    setRestoreMode (PatchListRules::isRestoreMode (pool.isBackupSelected(), focused));
}

void PatchPageComponent::setRestoreMode (bool restore)
{
    if (restore == restoreMode)
        return;

    restoreMode = restore;
    restoreButton.setVisible (restore);
    arrows[2]->setVisible (restore);
    arrows[3]->setVisible (restore);
    backupButton.setVisible (!restore);
    arrows[0]->setVisible (!restore);
    arrows[1]->setVisible (!restore);
}

void PatchPageComponent::deviceStateChanged()
{
    // No value means that the state says nothing about the buttons, so they keep what they had.
    // Both are set, the hidden one too, so a change of mode shows a button in the right state.
    if (const auto enabled = PatchListRules::pageButtonsEnabled (controller.getState()))
    {
        backupButton.setEnabled (*enabled);
        restoreButton.setEnabled (*enabled);
    }
}

//==============================================================================
void PatchPageComponent::backupAll()
{
    // The flag is set before the work is queued, so a second click in between does not start
    // another backup. runBackup clears it.
    if (backupRunning)
        return;

    backupWindow = showProgress (TRANS ("Creating Backup"));
    backupRunning = true;

    // The window shows before the files are written.
    juce::Component::SafePointer<PatchPageComponent> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (auto* page = safe.getComponent())
                page->runBackup();
        });
}

void PatchPageComponent::runBackup()
{
    // The controller's patches as one consistent copy: a write may replace its list meanwhile.
    auto patches = controller.getPatchesCopy();
    std::vector<DevicePatch*> pointers;
    juce::StringArray unread;

    for (size_t i = 0; i < patches.size(); ++i)
    {
        pointers.push_back (&patches[i]);

        // This check also protects the comparison further down, which dereferences rawBlock
        // without testing it: that code is reached only when every patch has a block.
        if (patches[i].rawBlock == nullptr || patches[i].rawBlock->isEmpty())
            unread.add (juce::String::fromUTF8 (controller.getPatchSummary ((uint32_t)i).c_str()));
    }

    if (patches.empty())
        lastBackup = juce::Result::fail (TRANS ("The device holds no patches to back up."));
    else if (!unread.isEmpty())
        lastBackup =
            juce::Result::fail (TRANS ("The backup was not made: these patches were not read from the device:") + " " +
                                unread.joinIntoString (", "));
    else
    {
        juce::String name;
        lastBackup = pool.addGroup (pointers, -1, true, name);

        // Every patch must be in the group: a restore writes by position, so one gap would
        // put each later patch one slot early.
        juce::ValueTree group;
        const auto root = pool.getStore().getRoot();

        // The group is looked up by the name that addGroup gave back, from the end, and must be
        // marked as a backup, so an ordinary group of the same name is passed over.
        for (int i = root.getNumChildren(); --i >= 0;)
            if (root.getChild (i).getProperty ("name").toString() == name &&
                (bool)root.getChild (i).getProperty ("isBackup", false))
            {
                group = root.getChild (i);
                break;
            }

        // The group's entries are in slot order with the failed ones left out; each entry is
        // named from the file read back, so a patch is matched by the name its block holds.
        juce::StringArray missing;
        const int stored = group.isValid() ? group.getNumChildren() : 0;

        if (stored != (int)patches.size())
        {
            int child = 0;

            // Walks both sequences in step and moves on in the group only on a match. With patches
            // A, B, C and a group of A, C: A matches, B meets C and is noted as missing, then C
            // matches. Without a group stored is 0, so every patch is noted.
            for (size_t i = 0; i < patches.size(); ++i)
            {
                DevicePatch decoded;
                const auto expected = parsePatchBlock (*patches[i].rawBlock, decoded)
                                          ? LibraryNames::fromPatchText (decoded.name)
                                          : juce::String();

                if (child < stored && group.getChild (child).getProperty ("name").toString() == expected)
                    ++child;
                else
                    missing.add (juce::String::fromUTF8 (controller.getPatchSummary ((uint32_t)i).c_str()));
            }
        }

        if (!missing.isEmpty())
        {
            if (group.isValid())
            {
                // Takes the incomplete group out again; this relies on its addition being the
                // latest transaction in the history. The pool is serialized after that, once the
                // group is gone from the tree.
                getUndoManager().undo();
                pool.serialize();
            }

            lastBackup = juce::Result::fail (TRANS ("The backup was not made: these patches could not be stored:") +
                                             " " + missing.joinIntoString (", "));
        }
    }

    // The window is closed and the flag cleared on success and failure alike, before any notice
    // appears.
    LibraryDialogs::closeProgress (backupWindow.getComponent());

    backupRunning = false;

    if (lastBackup.failed())
        showNotice (lastBackup.getErrorMessage());
}

void PatchPageComponent::showNotice (const juce::String& message)
{
    LibraryDialogs::showNotice (message);
}

juce::Component* PatchPageComponent::showProgress (const juce::String& message)
{
    return LibraryDialogs::showProgress (message);
}

//==============================================================================
bool PatchPageComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                               juce::StringArray& files, bool& canMoveFiles)
{
    std::vector<int> rows;
    const auto selected = list.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        rows.push_back (selected[i]);

    const auto exportFolder = pool.getStore().getPatchesFolder().getChildFile ("Temp");
    files = PatchDragOut::prepare (controller.getPatchesCopy(), rows, exportFolder, juce::Time::getCurrentTime());
    // The target may move the files instead of copying them, since they are exports in "Temp" and
    // the patches themselves stay with the controller. Returning true lets the drag go on as a
    // file drag outside the window.
    canMoveFiles = true;
    return true;
}
