#pragma once

#include "app/DeviceSequenceRunner.h"
#include "app/widgets/SonxImageButton.h"
#include "app/widgets/SonxImageComponent.h"
#include "controller/MessageThreadRelay.h"
#include "controller/SonorixDeviceDelegate.h"
#include "online/ConnectionListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** The 98-pixel strip at the top of the main window: the connected pedal's picture, Eject and
    Reload, the emulation menu of the interface kind, the five page tabs whose choice the main
    content follows, and the server connection's icon. It raises three notices: no connection
    to the server, a newer version of this program, newer firmware for the pedal.

    Its constructor is the first user of the server connection and of the controller. It hears
    the server connection directly (its callbacks only post to the message thread) and the
    controller through a MessageThreadRelay. Everything that waits (the device picture's
    download, Eject, Reload) runs off the message thread in worker jobs. Message thread. */
class NavBarComponent : public juce::Component,
                        public juce::ChangeBroadcaster,
                        public juce::Button::Listener,
                        public ConnectionListener,
                        public SonorixDeviceDelegate
{
public:
    /** Builds the bar, then registers with the server connection and the controller. */
    NavBarComponent();

    /** Leaves the server connection's listeners, then the controller's. */
    ~NavBarComponent() override;

    /** 1 Patch, 2 Editor, 3 News, 4 IR, otherwise 0 (Effect). */
    int getSelectedPage() const;

    /** Selects the Effect tab when it is not, and tells the listeners synchronously. */
    void selectEffectTab();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Server connection threads: each posts its work to the message thread. */
    void statusChanged (ServerStatus status) override;
    void appVersionReceived() override;
    void modelVersionReceived() override;

    /** Message thread (through the relay). */
    void deviceInfoReceived() override;
    void deviceStateChanged() override;

    /** The reaction to the controller's current situation (also for tests). */
    void updateDeviceControls();

    /** Shows the emulation menu; returns the model id of each item by item id (index 0 unused)
        and fills menu, for tests. Empty when no menu is shown. */
    std::vector<uint32_t> buildEmulationMenu (juce::PopupMenu& menu);

    /** The emulation menu's result: switches to the model of item id result (0 does nothing);
        a model no longer available gives a notice. */
    void emulationChosen (int result, const std::vector<uint32_t>& modelIds);

    /** The parts, for the owner's tests. */
    SonxImageButton& getTab (int page);
    SonxImageButton& getEjectButton() { return ejectButton; }
    SonxImageButton& getReloadButton() { return reloadButton; }
    SonxImageButton& getEmulationButton() { return emulationButton; }
    SonxImageComponent& getDevicePicture() { return devicePicture; }
    SonxImageComponent& getConnectionIcon() { return connectionIcon; }

    /** A downloaded device picture: decoded, and its bytes kept in the cache under fileName
        only when they decode (a broken download must not replace a good cached copy). An
        invalid image when they do not. */
    static juce::Image takeDownloadedPicture (const std::string& fileName, const juce::MemoryBlock& bytes);

    /** Waits until the picture download and the Eject and Reload jobs have ended (their
        results may still be on their way to the message thread). Tests. */
    bool waitUntilIdle (int limitMs);

private:
    void updateConnectionState();
    void checkNewAppVersion();
    void checkNewFirmware();
    void showDevicePicture (uint32_t deviceWord, const std::string& address);
    void pictureDownloaded (int request, const std::string& fileName, const juce::MemoryBlock& bytes, bool received);
    bool showCachedPicture (const std::string& fileName);
    void selectTab (juce::Button* tab);

    SonxImageComponent devicePicture{"devicePicture"};
    SonxImageComponent connectionIcon{"connectionIcon"};
    SonxImageButton ejectButton{"Eject"};
    SonxImageButton reloadButton{"Reload"};
    SonxImageButton emulationButton{"Emulation"};
    SonxImageButton effectTab{"Effect"};
    SonxImageButton editorTab{"Editor"};
    SonxImageButton patchTab{"Patch"};
    SonxImageButton newsTab{"News"};
    SonxImageButton irTab{"IR"};

    juce::Image background, logo, serverUpToDate, serverOther;

    DeviceSequenceRunner pictureJobs{WorkerSet::shared(), "device picture"};
    DeviceSequenceRunner deviceJobs{WorkerSet::shared(), "eject and reload"};
    int pictureRequest = 0; // the latest download; older results are dropped
    std::shared_ptr<std::atomic<bool>> pictureCancel = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<MessageThreadRelay> relay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavBarComponent)
};
