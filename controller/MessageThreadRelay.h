#pragma once

#include "controller/SonorixDeviceDelegate.h"

#include "device/ThreadSafeBroadcaster.h"

#include <memory>

/** The controller listener for views: it registers with a broadcaster of device events and
    hands every notification over to the message thread, in the order it was announced, where it
    calls the same operation of a target delegate (a component, usually).

    The hand-over is asynchronous, so a delivery never blocks on the message thread (the message
    thread may be removing listeners meanwhile). Data that comes with a notification is copied
    before the hand-over (the effect updates, the patch of displayParamsChanged and
    patchResetToUnedited): the target receives references to copies of its own, valid for the
    call. The target should read what else it needs through the controller's copy accessors
    (getState, getPatchesCopy, getEditingPatchCopy, getSettingsCopy).

    Create and destroy it on the message thread. Destroying it unregisters it and stops every
    further call of the target, also of notifications already handed over, so the target may be
    destroyed right after it.
*/
class MessageThreadRelay : public SonorixDeviceDelegate
{
public:
    /** Registers with source and forwards to target on the message thread. The broadcaster must
        outlive the relay. Message thread. */
    MessageThreadRelay (ThreadSafeBroadcaster<SonorixDeviceDelegate*>& source, SonorixDeviceDelegate& target);

    /** Stops forwarding, then unregisters (waiting only for a delivery in progress, which never
        waits for the message thread). Message thread. */
    ~MessageThreadRelay() override;

    MessageThreadRelay (const MessageThreadRelay&) = delete;
    MessageThreadRelay& operator= (const MessageThreadRelay&) = delete;

    void deviceStateChanged() override;
    void deviceInfoReceived() override;
    void reservedEvent() override;
    void effectListChanged() override;
    void effectsUpdated (const std::vector<EffectUpdateInfo>& updates) override;
    void editingPatchChanged() override;
    void displayParamsChanged (DevicePatch* patch) override;
    void patchResetToUnedited (DevicePatch& unedited) override;
    void deviceEvent (int code) override;
    void patchesChanged() override;
    void deviceModeChanged (int mode) override;
    void fileLimitExceeded (int kind) override;
    void editorPageLeft() override;
    void hardwareUiStateChanged (int state) override;
    void rhythmLooperChanged() override;
    void firmwareUpdateProgress (int status, float fraction) override;

    struct State;

private:
    void forward (std::function<void (SonorixDeviceDelegate&)> call);

    ThreadSafeBroadcaster<SonorixDeviceDelegate*>& source;
    std::shared_ptr<State> state;
};
