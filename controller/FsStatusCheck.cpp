/*
 * Recognises a status answer by its template and turns a non-zero status into either a value for
 * the caller or a failed command.
 */
#include "controller/FsStatusCheck.h"

#include "device/DebugLog.h"
#include "device/FsRespondence.h"
#include "device/MessageTemplates.h"

#include <string>

bool checkFsStatusReply (const SysExMessage& answer, Command& cmd, int32_t* code)
{
    if (answer != MessageTemplates::get (MessageTemplates::fsResult))
        return false;

    const FsRespondence status (answer);
    const int32_t value = status.code();

    if (value == 0)
        return true;

    const auto text = cmd.name + " - " + status.message();
    debugLog ("ERROR in command : %s", text.c_str());

    // A status of 0 has returned above without touching *code, so the caller must preset it to
    // tell success from failure.
    if (code != nullptr)
        *code = value;
    else
        cmd.fail();

    return true;
}
