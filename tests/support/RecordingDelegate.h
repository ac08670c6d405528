#pragma once

#include "controller/SonorixDeviceDelegate.h"

#include "device/ThreadSafeBroadcaster.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sonorix::test
{
/** A controller listener that records every callback it receives as a text ("deviceEvent 7",
    "deviceModeChanged 0", "displayParamsChanged", ...), from whatever thread announces it.
    Announcements through call arrive in the order they were made (one delivery queue per
    listener), but on other threads, so tests wait for counts (waitFor). Remove it from the
    controller before it is destroyed (Registration does). */
class RecordingDelegate : public SonorixDeviceDelegate
{
public:
    void deviceStateChanged() override { record ("deviceStateChanged"); }
    void deviceInfoReceived() override { record ("deviceInfoReceived"); }
    void reservedEvent() override { record ("reservedEvent"); }
    void effectListChanged() override { record ("effectListChanged"); }
    void effectsUpdated (const std::vector<EffectUpdateInfo>&) override { record ("effectsUpdated"); }
    void editingPatchChanged() override { record ("editingPatchChanged"); }
    void displayParamsChanged (DevicePatch*) override { record ("displayParamsChanged"); }
    void patchResetToUnedited (DevicePatch& unedited) override;
    void deviceEvent (int code) override { record ("deviceEvent " + std::to_string (code)); }
    void patchesChanged() override { record ("patchesChanged"); }
    void deviceModeChanged (int mode) override { record ("deviceModeChanged " + std::to_string (mode)); }
    void fileLimitExceeded (int kind) override { record ("fileLimitExceeded " + std::to_string (kind)); }
    void editorPageLeft() override { record ("editorPageLeft"); }
    void hardwareUiStateChanged (int state) override { record ("hardwareUiStateChanged " + std::to_string (state)); }
    void rhythmLooperChanged() override { record ("rhythmLooperChanged"); }
    void firmwareUpdateProgress (int status, float) override
    {
        record ("firmwareUpdateProgress " + std::to_string (status));
    }

    /** How many times the event was recorded so far. */
    int count (const std::string& event) const;

    /** Every event so far, in arrival order (which is not an order the controller promises). */
    std::vector<std::string> events() const;

    /** Waits until the event has been recorded at least n times; false after timeoutMs. */
    bool waitFor (const std::string& event, int n = 1, int timeoutMs = 2000) const;

    /** The name of the patch passed with the last patchResetToUnedited. */
    std::string lastResetName() const;

    void clear();

private:
    void record (const std::string& event);

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> recorded;
    std::string resetName;
};

/** Registers a listener with the controller for the scope and removes it afterwards. */
class Registration
{
public:
    Registration (ThreadSafeBroadcaster<SonorixDeviceDelegate*>& broadcaster, SonorixDeviceDelegate& listener)
        : target (broadcaster), registered (&listener)
    {
        target.addListener (registered);
    }

    ~Registration() { target.removeListener (registered); }

    Registration (const Registration&) = delete;
    Registration& operator= (const Registration&) = delete;

private:
    ThreadSafeBroadcaster<SonorixDeviceDelegate*>& target;
    SonorixDeviceDelegate* registered;
};
} // namespace sonorix::test
