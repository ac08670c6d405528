// Events that the pedal starts on its own.
#include "controller/Sonx.h"

#include "device/DebugLog.h"

bool Sonx::linuxCommandReceived (Command& command, bool)
{
    debugLog ("Error processing command %s : device events are not available yet", command.name.c_str());
    return false;
}
