#pragma once

#include "controller/EffectUpdateInfo.h"

#include <vector>

class DevicePatch;

/** A listener of the device controller (Sonx). Every callback does nothing by default, so a
    listener overrides only what it needs.

    Callbacks reach each listener one at a time, in the order they were announced, on a job of
    the controller's delivery workers, except where the sender says it notifies synchronously
    (then on the notifying thread, one listener after another). A component listens through a
    MessageThreadRelay, which calls it on the message thread. A listener registers once by
    pointer (Sonx::addListener) and removes itself before it is destroyed.
*/
class SonorixDeviceDelegate
{
public:
    virtual ~SonorixDeviceDelegate() = default;

    /** The connection state changed; read it with Sonx::getState. */
    virtual void deviceStateChanged() {}

    /** The identity or version reply arrived; read Sonx::deviceInfo. */
    virtual void deviceInfoReceived() {}

    /** Never sent. */
    virtual void reservedEvent() {}

    /** The pedal's effect list or the effects' use counts changed. */
    virtual void effectListChanged() {}

    /** Effects were rewritten on the pedal with the newer versions that the server lists. */
    virtual void effectsUpdated (const std::vector<EffectUpdateInfo>& updates) {}

    /** The editing patch changed (selection, parameter replies, edit dumps, saves). */
    virtual void editingPatchChanged() {}

    /** The display texts of this patch's effect parameters were refreshed. */
    virtual void displayParamsChanged (DevicePatch* patch) {}

    /** The editing patch was reset to its unedited copy, which is passed. */
    virtual void patchResetToUnedited (DevicePatch& unedited) {}

    /** Something happened on the pedal: 1 an effect parameter changed, 2 the global module's
        first parameter changed, 4 tempo changed, 5 auto-save setting changed, 6 a
        placement-rule or related global setting changed, 7 patch selected on the pedal,
        8 patch name changed on the pedal, 9 patch dump received while the editor page is
        shown, 10 knob window moved, 11 patch change on the pedal handled, 12 song-list name
        set, 13 and 14 other global settings changed, 15 patch preselected, 16 an effect
        switched on or off on the pedal. */
    virtual void deviceEvent (int code) {}

    /** Patches were written or the patch list changed. */
    virtual void patchesChanged() {}

    /** 0 a tuner reading arrived or a tuner or audio setting changed, 2 tuner entered,
        3 tuner left, 4 tap mode entered, 5 tap mode left. */
    virtual void deviceModeChanged (int mode) {}

    /** The pedal answered a file write with "not enough disk space"; always 0. */
    virtual void fileLimitExceeded (int kind) {}

    /** The editor page was left. */
    virtual void editorPageLeft() {}

    /** 1 the pedal's own controls are locked, 2 released. */
    virtual void hardwareUiStateChanged (int state) {}

    /** The pedal's rhythm and looper information arrived. */
    virtual void rhythmLooperChanged() {}

    /** Firmware update: 0 started (0.0), 1 writing (fraction written so far), 2 the pedal's
        updater finished (1.0), 3 upload finished (0.0). */
    virtual void firmwareUpdateProgress (int status, float fraction) {}
};
