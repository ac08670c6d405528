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
        if (!paramInfoValid)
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

    std::string name;
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex); // replies rewrite patches
        name = patch->name;
    }
    return selectEditingPatchNumber (patch->number, name, import);
}

bool Sonx::selectEditingPatchNumber (uint32_t number, const std::string& name, bool import)
{
    bool selected = false;
    debugLog ("selectEditingPatch: %s [%d], import = %d", name.c_str(), (int)number, import ? 1 : 0);

    try
    {
        if (import)
        {
            {
                // The entry is looked up by its number now: the list may have been rebuilt since
                // the selection was asked for.
                const std::lock_guard<std::mutex> guard (editingPatchMutex); // replies rewrite patches
                for (auto& entry : patches)
                    if (entry.number == number)
                    {
                        entry.moved = true;
                        break;
                    }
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

        // Unconfirmed, the selection may still have reached the pedal: the program follows
        // what the pedal has selected, so that later edits are shown on the patch they change.
        if (!selected && isConnected())
        {
            try
            {
                readSelectionBack();
            }
            catch (const std::exception& again)
            {
                report (std::string ("ERROR reading the pedal's selection back : ") + again.what());
            }
        }
    }

    call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); });
    return selected;
}

void Sonx::readSelectionBack()
{
    CommandRequest selected;
    selected.id = patchGetSelectedCode;
    executeCommand (selected);
    CommandRequest editBuffer;
    editBuffer.id = editPatchDumpCode;
    executeCommand (editBuffer);
}

void Sonx::SelectEditingPatch (DevicePatch* patch, bool import)
{
    if (patch == nullptr)
        return;

    // The job takes copies: the patch list may be rebuilt (a disconnect clears it) while the
    // selection runs, so it never holds a pointer into it.
    uint32_t number = 0;
    std::string name;
    {
        const std::lock_guard<std::mutex> guard (editingPatchMutex);
        number = patch->number;
        name = patch->name;
    }

    if (reselectPending || editingPatchIndex != (int32_t)number || import)
    {
        reselectPending = false;

        startJob ("patch selection",
                  [this, number, name, import]
                  {
                      // A selection the pedal did not take (or that a teardown overtook) leaves the index.
                      if (selectEditingPatchNumber (number, name, import) && isConnected())
                          editingPatchIndex = (int32_t)number;
                      preselectedPatch = -1;
                  });
        return;
    }

    startJob ("patch selection",
              [this] { call ([] (SonorixDeviceDelegate*& listener) { listener->editingPatchChanged(); }); });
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
    request.fixedBytes[0] = (uint8_t)screen;

    if (!wait)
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
