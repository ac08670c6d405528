// The patch and parameter replies: bodies follow.
#include "controller/Sonx.h"

#include "device/DebugLog.h"

bool Sonx::patchCommandReceived (Command& command, bool)
{
    debugLog ("Error processing command %s : patch replies are not available yet", command.name.c_str());
    return false;
}

void Sonx::setEditingPatchFromHw (int number)
{
    debugLog ("Error: selecting patch %d from the pedal is not available yet", number);
}

void Sonx::fillPatchWriteBody (Command& command, DevicePatch&)
{
    throw std::runtime_error ("ERROR: the patch write body of " + command.name + " is not available yet");
}
