/*
 * Draws the navigation bar and keeps its tabs, pedal picture, eject and reload buttons and
 * emulation menu in step with the controller and the server connection. A click on a tab becomes a
 * change message for the bar's listeners. Notices from the controller and the server end in update
 * methods on the message thread, which read the current state afresh instead of carrying it along.
 * Disconnecting, resetting errors and downloading pictures run as jobs on two runners, and a
 * request number drops the result of a download that a newer one has overtaken.
 */
#include "app/NavBarComponent.h"

#include "app/NavBarRules.h"
#include "app/SonxDialogComponent.h"
#include "controller/DeviceInfo.h"
#include "controller/Sonx.h"
#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "online/Cache.h"
#include "online/HttpClient.h"
#include "online/ServerConnection.h"
#include "online/ServerModelRecord.h"

#include "SonorixPictures.h"

namespace
{
// Pastes the name into both the data and the size symbol: nav_logo becomes nav_logo_png and
// nav_logo_pngSize. The image cache can hand out the same image again for the same data.
#define SONORIX_NAV_PICTURE(name)                                                                                      \
    juce::ImageCache::getFromMemory (SonorixPictures::name##_png, SonorixPictures::name##_pngSize)

void setPictures (SonxImageButton& button, const juce::Image& normal, const juce::Image& over, const juce::Image& down,
                  const juce::Image& disabled)
{
    button.setImages (normal, over, down, disabled);
}

// A missing settings file and a missing key both count as on, so notices appear until the user has
// turned them off.
bool settingOn (const char* key)
{
    auto* file = getAppProperties().getUserSettings();
    return file == nullptr || file->getBoolValue (key, true);
}

/** The bounds of one picture download: a slow or silent server never holds the bar's job for
    long. */
HttpClient::Limits pictureLimits()
{
    HttpClient::Limits limits;
    limits.connectTimeoutMs = 3000;
    limits.idleTimeoutMs = 10000;
    limits.totalTimeoutMs = 20000;
    limits.maxBodyBytes = 16 * 1024 * 1024;
    return limits;
}

// One second more than the download's total limit of 20000 ms, so a slow download normally ends by
// its own limit before the job's limit passes.
constexpr int pictureJobLimitMs = 21000;
constexpr int ejectJobLimitMs = 90000;

// Returns at once; the box stays open without holding up the message thread.
void showNotice (const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "QORV Sonorix", text);
}
} // namespace

NavBarComponent::NavBarComponent()
{
    background = SONORIX_NAV_PICTURE (nav_background);
    logo = SONORIX_NAV_PICTURE (nav_logo);
    serverUpToDate = SONORIX_NAV_PICTURE (nav_server_uptodate);
    serverOther = SONORIX_NAV_PICTURE (nav_server_other);

    devicePicture.setBounds (32, 8, 255, 87);
    addChildComponent (devicePicture);
    addAndMakeVisible (connectionIcon);

    setPictures (ejectButton, SONORIX_NAV_PICTURE (nav_eject_normal), SONORIX_NAV_PICTURE (nav_eject_over),
                 SONORIX_NAV_PICTURE (nav_eject_down), SONORIX_NAV_PICTURE (nav_eject_disabled));
    setPictures (reloadButton, SONORIX_NAV_PICTURE (nav_reload_normal), SONORIX_NAV_PICTURE (nav_reload_over),
                 SONORIX_NAV_PICTURE (nav_reload_down), SONORIX_NAV_PICTURE (nav_reload_disabled));
    setPictures (emulationButton, SONORIX_NAV_PICTURE (nav_emulation_normal), SONORIX_NAV_PICTURE (nav_emulation_over),
                 SONORIX_NAV_PICTURE (nav_emulation_down), SONORIX_NAV_PICTURE (nav_emulation_disabled));
    setPictures (effectTab, SONORIX_NAV_PICTURE (nav_tab_effect_normal), SONORIX_NAV_PICTURE (nav_tab_effect_over),
                 SONORIX_NAV_PICTURE (nav_tab_effect_down), SONORIX_NAV_PICTURE (nav_tab_effect_disabled));
    setPictures (editorTab, SONORIX_NAV_PICTURE (nav_tab_editor_normal), SONORIX_NAV_PICTURE (nav_tab_editor_over),
                 SONORIX_NAV_PICTURE (nav_tab_editor_down), SONORIX_NAV_PICTURE (nav_tab_editor_disabled));
    setPictures (patchTab, SONORIX_NAV_PICTURE (nav_tab_patch_normal), SONORIX_NAV_PICTURE (nav_tab_patch_over),
                 SONORIX_NAV_PICTURE (nav_tab_patch_down), SONORIX_NAV_PICTURE (nav_tab_patch_disabled));
    setPictures (newsTab, SONORIX_NAV_PICTURE (nav_tab_news_normal), SONORIX_NAV_PICTURE (nav_tab_news_over),
                 SONORIX_NAV_PICTURE (nav_tab_news_down), SONORIX_NAV_PICTURE (nav_tab_news_disabled));
    setPictures (irTab, SONORIX_NAV_PICTURE (nav_tab_ir_normal), SONORIX_NAV_PICTURE (nav_tab_ir_over),
                 SONORIX_NAV_PICTURE (nav_tab_ir_down), SONORIX_NAV_PICTURE (nav_tab_ir_disabled));

    for (auto* button :
         {&ejectButton, &reloadButton, &emulationButton, &effectTab, &editorTab, &patchTab, &newsTab, &irTab})
    {
        button->setButtonText (button->getName());
        button->addListener (this);
    }
    ejectButton.setClickingTogglesState (true);
    reloadButton.setClickingTogglesState (true);

    ejectButton.setBounds (292, 46, 14, 14);
    // Both buttons occupy the same place, so their visibility, set in updateDeviceControls,
    // decides which one the user sees.
    reloadButton.setBounds (292, 46, 14, 14);
    emulationButton.setBounds (166, 12, 80, 19);
    addChildComponent (ejectButton);
    addChildComponent (reloadButton);
    addChildComponent (emulationButton);

    // Matches getSelectedPage's default of 0; no message is sent for this initial choice.
    effectTab.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (effectTab);
    addAndMakeVisible (editorTab);
    addAndMakeVisible (patchTab);
    addAndMakeVisible (newsTab);
    addChildComponent (irTab);

    // Registration calls statusChanged, which picks one of the two server pictures for the icon,
    // so these must be loaded by now. The relay also comes last, because its notices change the
    // buttons set up above.
    ServerConnection::getInstance().addListener (this);
    relay = std::make_unique<MessageThreadRelay> (Sonx::getInstance(), *this);
}

NavBarComponent::~NavBarComponent()
{
    // The sources of notices go first and the runners last, since a controller notice can post a
    // new picture job through updateDeviceControls.
    ServerConnection::getInstance().removeListener (this);
    relay.reset();
    // A download still running ends within a few milliseconds of its cancel.
    pictureCancel->store (true);
    pictureJobs.shutdown();
    deviceJobs.shutdown();
}

// The numbers are those of MainContentRules::Page, not the order of the tabs in the code. Page 0
// and unknown numbers give the effect tab, so the reference is valid for any argument.
SonxImageButton& NavBarComponent::getTab (int page)
{
    switch (page)
    {
        case 1:
            return patchTab;
        case 2:
            return editorTab;
        case 3:
            return newsTab;
        case 4:
            return irTab;
        default:
            return effectTab;
    }
}

// Relies on one tab at most being on, which selectTab and selectEffectTab keep by setting all five
// together.
int NavBarComponent::getSelectedPage() const
{
    if (patchTab.getToggleState())
        return 1;
    if (editorTab.getToggleState())
        return 2;
    if (newsTab.getToggleState())
        return 3;
    if (irTab.getToggleState())
        return 4;
    return 0;
}

// Unlike selectTab, this tells the listeners before it returns, so a caller can count on their
// having reacted. If the effect tab is already on, nothing is sent.
void NavBarComponent::selectEffectTab()
{
    if (effectTab.getToggleState())
        return;
    for (auto* tab : {&effectTab, &editorTab, &patchTab, &newsTab, &irTab})
        tab->setToggleState (tab == &effectTab, juce::dontSendNotification);
    sendSynchronousChangeMessage();
}

void NavBarComponent::paint (juce::Graphics& g)
{
    // Everything below is drawn at half scale, so coordinates are doubled. In a bar 1280 wide the
    // logo's x is 2560 - 234 - 40 = 2286, which lands at 1143, and its y of 60 lands at 30.
    g.addTransform (juce::AffineTransform::scale (0.5f));
    g.setTiledImageFill (background, 0, 0, 1.0f);
    g.fillRect (0, 0, getWidth() * 2, getHeight() * 2);
    g.setOpacity (1.0f);
    g.drawImageAt (logo, getWidth() * 2 - 234 - 40, 60);
}

void NavBarComponent::resized()
{
    // The positions depend on whether the IR tab is visible, so this has to run again whenever
    // that changes. A negative position means the IR tab has no place, and its bounds are left
    // alone.
    const auto p = NavBarRules::tabPositions (getWidth(), irTab.isVisible());
    effectTab.setBounds (p.effect, 24, 72, 72);
    patchTab.setBounds (p.patch, 24, 72, 72);
    editorTab.setBounds (p.editor, 24, 72, 72);
    newsTab.setBounds (p.news, 24, 72, 72);
    if (p.ir >= 0)
        irTab.setBounds (p.ir, 24, 72, 72);
    connectionIcon.setBounds (NavBarRules::connectionIconBounds (getWidth()));
}

void NavBarComponent::buttonClicked (juce::Button* button)
{
    if (button == &ejectButton)
    {
        // Disabled at once, so a second click cannot post another disconnect. The reload button is
        // made ready with its toggle off, for when it takes this place.
        ejectButton.setEnabled (false);
        reloadButton.setEnabled (true);
        reloadButton.setToggleState (false, juce::dontSendNotification);
        deviceJobs.post (
            this, ejectJobLimitMs, [] { Sonx::getInstance().disconnect(); }, [] (NavBarComponent&, auto) {});
        return;
    }
    if (button == &reloadButton)
    {
        // Stays disabled until the next eject click enables it; updateDeviceControls changes only
        // its visibility.
        reloadButton.setEnabled (false);
        deviceJobs.post (
            this, ejectJobLimitMs, [] { Sonx::getInstance().resetErrors(); }, [] (NavBarComponent&, auto) {});
        return;
    }
    if (button == &emulationButton)
    {
        juce::PopupMenu menu;
        auto modelIds = buildEmulationMenu (menu);
        if (modelIds.empty())
            return;
        // The menu is answered later, when the bar may be gone, so the callback holds a safe
        // pointer and its own copy of the ids.
        juce::Component::SafePointer<NavBarComponent> safeThis (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&emulationButton),
                            [safeThis, modelIds] (int result)
                            {
                                if (auto* bar = safeThis.getComponent())
                                    bar->emulationChosen (result, modelIds);
                            });
        return;
    }
    selectTab (button);
}

void NavBarComponent::selectTab (juce::Button* tab)
{
    if (tab->getToggleState())
        return;
    for (auto* each : {&effectTab, &editorTab, &patchTab, &newsTab, &irTab})
        each->setToggleState (each == tab, juce::dontSendNotification);
    // Sent asynchronously, and several quick changes may arrive as one message, so a listener has
    // to ask getSelectedPage which tab is on.
    sendChangeMessage();
}

std::vector<uint32_t> NavBarComponent::buildEmulationMenu (juce::PopupMenu& menu)
{
    const auto models = ServerConnection::getInstance().getAvailableEmulations();
    const auto current = Sonx::getInstance().getEmulationModel (255);
    // Without a current model there is nothing to tick; the empty list tells buttonClicked to show
    // no menu.
    if (!current.has_value())
        return {};

    // Each item keeps the id of the model it shows, so the choice names a model, not a place
    // in a list that may have changed meanwhile.
    std::vector<uint32_t> modelIds (models.size() + 1, 0);
    for (size_t i = 0; i < models.size(); ++i)
    {
        const auto& model = models[i];
        // Slot 0 stays unused because a menu result of 0 means nothing was chosen. Models with ids
        // 20 and 30 give {0, 20, 30}, so result 2 means 30. The id is stored before the picture is
        // checked, so a model left out of the menu does not shift the others.
        modelIds[i + 1] = model.modelId;

        juce::MemoryBlock bytes;
        // Items consist of a picture only, so a model whose picture is not cached or cannot be
        // decoded gets no item.
        if (!Cache::Load (getFileNameFromPath (model.jpegImage), bytes, Cache::AppData))
            continue;
        const auto picture = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        if (!picture.isValid())
            continue;

        juce::PopupMenu::Item item;
        item.itemID = (int)i + 1;
        item.text = "";
        item.isEnabled = true;
        item.isTicked = model.modelId == current->modelId;
        item.image = std::make_unique<juce::DrawableImage> (picture);
        menu.addItem (std::move (item));
    }
    return modelIds;
}

void NavBarComponent::emulationChosen (int result, const std::vector<uint32_t>& modelIds)
{
    if (result <= 0 || (size_t)result >= modelIds.size())
        return;

    // The server's list may have changed while the menu was open, so the id is looked for again
    // before it is used.
    const auto chosen = modelIds[(size_t)result];
    bool stillAvailable = false;
    for (const auto& model : ServerConnection::getInstance().getAvailableEmulations())
        stillAvailable = stillAvailable || model.modelId == chosen;

    if (!stillAvailable)
    {
        SonxDialogComponent::show (
            new SonxDialogComponent (TRANS ("The chosen model is no longer available."), true, false), "QORV Sonorix",
            352, 124);
        return;
    }

    // The synchronous message lets the listeners switch to the effect page before the emulation
    // changes.
    selectEffectTab();
    Sonx::getInstance().changeEmulation (chosen, true);
}

void NavBarComponent::statusChanged (ServerStatus)
{
    // Registration calls this on the message thread; the connection's own threads never wait
    // for the message thread here.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        updateConnectionState();
        return;
    }
    juce::Component::SafePointer<NavBarComponent> safeThis (this);
    // The status is not passed along: updateConnectionState asks for it again, so a delayed call
    // shows the present status and not the one that caused the notice.
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (auto* bar = safeThis.getComponent())
                bar->updateConnectionState();
        });
}

void NavBarComponent::updateConnectionState()
{
    const auto status = ServerConnection::getInstance().getStatus();
    const auto& icon = status == ServerStatus::UpToDate ? serverUpToDate : serverOther;

    // Every status but UpToDate gets the other picture, and NoConnection brings up this dialog as
    // well.
    if (status == ServerStatus::NoConnection)
        SonxDialogComponent::show (
            new SonxDialogComponent (
                TRANS ("Please connect to the internet to see new patches and effects, receive updates and news."),
                true, false),
            TRANS ("No Connection"), 352, 124);

    connectionIcon.setImage (icon);
}

void NavBarComponent::appVersionReceived()
{
    juce::Component::SafePointer<NavBarComponent> safeThis (this);
    // Posted whatever the calling thread, so the caller never waits for the check or its notice.
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (auto* bar = safeThis.getComponent())
                bar->checkNewAppVersion();
        });
}

void NavBarComponent::checkNewAppVersion()
{
    // Without an application object the fixed version stands in for the running one, so the
    // comparison still has a value.
    const auto running = juce::JUCEApplication::getInstance() != nullptr
                             ? juce::JUCEApplication::getInstance()->getApplicationVersion()
                             : juce::String ("6.0.0.94");
    if (NavBarRules::newAppVersionDue (settingOn ("notifyNewApp"), ServerConnection::getInstance().findAppVersion(),
                                       running))
        showNotice (TRANS ("A new version of Sonorix is available on our web site."));
}

void NavBarComponent::modelVersionReceived()
{
    juce::Component::SafePointer<NavBarComponent> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (auto* bar = safeThis.getComponent())
                bar->checkNewFirmware();
        });
}

void NavBarComponent::deviceInfoReceived()
{
    // The same check runs when the server's versions arrive and when the pedal's details do, since
    // either may come first.
    checkNewFirmware();
}

void NavBarComponent::checkNewFirmware()
{
    auto& sonx = Sonx::getInstance();
    // The device word selects which model's version is asked of the server, to be compared with
    // the firmware the pedal reported.
    const auto word = sonx.getDeviceWord();
    const auto firmware = sonx.getDeviceInfoCopy().firmwareVersion;
    if (NavBarRules::newFirmwareDue (settingOn ("notifyNewFirmware"),
                                     ServerConnection::getInstance().getModelVersion (word), firmware))
        showNotice (TRANS ("New firmware is available for your device."));
}

void NavBarComponent::deviceStateChanged()
{
    updateDeviceControls();
}

void NavBarComponent::updateDeviceControls()
{
    auto& sonx = Sonx::getInstance();
    const auto state = sonx.getState();
    const bool connected = state == DeviceState::Connected;
    const auto* description = sonx.getDeviceDescription();
    const auto word = sonx.getDeviceWord();
    const auto settings = sonx.getSettingsCopy();

    if (connected && description != nullptr && !description->jpegImage.empty())
    {
        showDevicePicture (word, description->jpegImage);

        const auto access =
            NavBarRules::pageAccess (description->patch, description->editor, settings.allEffectsResolved);
        // triggerClick only posts the click, so buttonClicked and selectTab run after this method
        // has returned, and the page changes by the same path as a user's click.
        if (access.leaveLibraryPages && (patchTab.getToggleState() || editorTab.getToggleState()))
            effectTab.triggerClick();
        patchTab.setEnabled (access.patchEnabled);
        editorTab.setEnabled (access.editorEnabled);
    }

    // Takes the eject button's present enabled state, which a click may have turned off, so it
    // must be read before the lines below overwrite it.
    const auto place = NavBarRules::ejectPlaceAfter (state, ejectButton.isEnabled());
    reloadButton.setVisible (place.reloadVisible);
    ejectButton.setToggleState (false, juce::dontSendNotification);
    ejectButton.setEnabled (place.ejectEnabled);
    ejectButton.setVisible (place.ejectVisible);

    devicePicture.setVisible (connected);

    // A connected interface kind shows the button and a lost connection hides it. For a connected
    // pedal of another kind its visibility is left as it is.
    if (word == DeviceInfo::interfaceKind || !connected)
        emulationButton.setVisible (connected && word == DeviceInfo::interfaceKind);

    const bool irVisible = NavBarRules::irTabVisible (connected, settings.qmfSupport.generationMask);
    if (irVisible != irTab.isVisible())
    {
        // Visibility is set first because resized reads it to place the tabs; without that call
        // the other tabs would keep their old places.
        irTab.setVisible (irVisible);
        resized();
    }
}

void NavBarComponent::showDevicePicture (uint32_t deviceWord, const std::string& address)
{
    const auto fileName = getFileNameFromPath (address);
    if (deviceWord == DeviceInfo::interfaceKind)
    {
        // The interface kind takes its picture from the cache alone. Other pedals download theirs
        // and turn to the cache only when that fails.
        showCachedPicture (fileName);
        return;
    }

    // Each download gets the next number. If request 4 is posted while 3 is still running, the
    // result of 3 no longer matches pictureRequest and is dropped.
    const int request = ++pictureRequest;
    pictureJobs.post (
        this, pictureJobLimitMs,
        [address, cancel = pictureCancel]
        {
            // Runs off the message thread, so it works on its own copies of the address and the
            // cancel flag's pointer and does not touch the bar.
            auto response = HttpClient::get (address, pictureLimits(), cancel.get());
            return std::make_pair (response.succeeded(), std::move (response.body));
        },
        [request, fileName] (NavBarComponent& bar, auto outcome)
        {
            // The job's outcome is tested first, because there is a value to read only if the job
            // finished; the request itself must have succeeded too.
            const bool received = outcome.ok() && outcome.value->first;
            bar.pictureDownloaded (request, fileName, received ? outcome.value->second : juce::MemoryBlock(), received);
        });
}

void NavBarComponent::pictureDownloaded (int request, const std::string& fileName, const juce::MemoryBlock& bytes,
                                         bool received)
{
    if (request != pictureRequest)
        return;
    if (!received)
    {
        showCachedPicture (fileName);
        return;
    }

    devicePicture.setImage (takeDownloadedPicture (fileName, bytes));
}

juce::Image NavBarComponent::takeDownloadedPicture (const std::string& fileName, const juce::MemoryBlock& bytes)
{
    const auto picture = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    // Only bytes that decode as a picture are saved, so an unreadable reply does not replace the
    // cached copy that later serves as the fallback.
    if (picture.isValid())
        Cache::Save (fileName, bytes, Cache::AppData);
    return picture;
}

// Returns false and leaves the shown picture unchanged when the file is not cached or does not
// decode.
bool NavBarComponent::showCachedPicture (const std::string& fileName)
{
    juce::MemoryBlock bytes;
    if (!Cache::Load (fileName, bytes, Cache::AppData))
        return false;
    const auto picture = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    if (!picture.isValid())
        return false;
    devicePicture.setImage (picture);
    return true;
}

bool NavBarComponent::waitUntilIdle (int limitMs)
{
    // The limit applies to each runner in turn, so a limit of 1000 can take about 2000 ms. If the
    // picture jobs do not finish in time, the device jobs are not waited for.
    return pictureJobs.waitUntilIdle (limitMs) && deviceJobs.waitUntilIdle (limitMs);
}
