// The editor page and the pedal's modes: entering and leaving the editor page, selecting the
// patch to edit, the tuner and the page the program shows.
#include "controller/CommandCodes.h"
#include "controller/Sonx.h"

#include "device/DebugLog.h"

#include <thread>

using namespace CommandCodes;

namespace
{
constexpr uint8_t allUnits = 255;
} // namespace

//==============================================================================
void Sonx::EnterEditorPage()
{
    if (deviceInfo.deviceWord != DeviceInfo::embeddedKind)
        storeUneditedPatch();

    try
    {
        if (! paramInfoValid)
        {
            setHardwareUiDisabled (true);
            CommandRequest paramInfo (fxParamInfoCode);
            executeCommand (paramInfo);
            paramInfoValid = true;
        }

        CommandRequest exitAsync (exitAsyncModeCode);
        executeCommand (exitAsync);

        CommandRequest dump (editPatchDumpCode);
        executeCommand (dump);

        refreshDisplayParams (allUnits, false);
        inEditorPage = true;
    }
    catch (const std::exception& e)
    {
        debugLog ("Entering the editor page failed: %s", e.what());
    }
}

void Sonx::LeaveEditorPage()
{
    if (deviceInfo.deviceWord != DeviceInfo::embeddedKind)
    {
        call ([] (SonorixDeviceDelegate*& listener) { listener->editorPageLeft(); });

        try
        {
            CommandRequest enterAsync (enterAsyncModeCode);
            executeChecked (enterAsync);
        }
        catch (const std::exception& e)
        {
            debugLog ("Leaving the editor page: %s", e.what());
        }
    }

    inEditorPage = false;
}

//==============================================================================
bool Sonx::selectEditingPatch (DevicePatch* patch, bool import)
{
    if (patch == nullptr)
        return false;

    const auto number = patch->number; // the list may be rebuilt while the commands run
    bool selected = false;
    debugLog ("selectEditingPatch: %s [%d], import = %d", patch->name.c_str(), (int)number, import ? 1 : 0);

    try
    {
        if (import)
        {
            {
                const std::lock_guard<std::mutex> guard (editingPatchMutex); // replies rewrite patches
                patch->moved = true;
            }
            CommandRequest importRequest (importClipboardCode);
            executeCommand (importRequest);
        }

        CommandRequest select (selectEditorCode);
        select.argument = number; // the handler splits it into bank select and program change
        executeCommand (select);
        selected = true;

        CommandRequest dump (editPatchDumpCode);
        executeCommand (dump);

        if (import)
            countFxUsage (false);
    }
    catch (const std::exception& e)
    {
        report ("ERROR selecting patch " + std::to_string (number) + " : " + e.what());
    }

    call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
    return selected;
}

void Sonx::SelectEditingPatch (DevicePatch* patch, bool import)
{
    if (patch == nullptr)
        return;

    // The number is read here: the patch list may be rebuilt while the selection runs.
    const auto number = (int32_t) patch->number;

    if (reselectPending || editingPatchIndex != number || import)
    {
        reselectPending = false;

        std::thread (
            [this, patch, import, number]
            {
                // A selection the pedal did not take (or that a teardown overtook) leaves the index.
                if (selectEditingPatch (patch, import) && isConnected())
                    editingPatchIndex = number;
                preselectedPatch = -1;
            })
            .detach();
        return;
    }

    std::thread ([this] { call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); }); })
        .detach();
}

//==============================================================================
void Sonx::setTunerMode (int mode)
{
    if (mode == 0)
        queueCommand (CommandRequest (enterTunerCode));
    else if (mode == 1)
        queueCommand (CommandRequest (leaveTunerCode));
}

bool Sonx::setAppScreen (int screen, bool wait)
{
    if (getState() != DeviceState::Connected)
        return true;

    if (screen == 8 || screen == 9 || screen == 11)
    {
        if (deviceInfo.deviceWord == DeviceInfo::embeddedKind)
        {
            CommandRequest enterAsync (enterAsyncModeCode);
            executeChecked (enterAsync);
        }

        return true;
    }

    if (screen == 10)
        return true;

    CommandRequest request (appScreenChangeCode);
    request.fixedBytes[0] = (uint8_t) screen;

    if (! wait)
    {
        queueCommand (request);
        return true;
    }

    try
    {
        executeChecked (request);
        return true;
    }
    catch (const std::exception& e)
    {
        debugLog ("App Screen Change failed: %s", e.what());
        return false;
    }
}
