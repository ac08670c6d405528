// The effect-data replies ("FX ..." commands).
#include "controller/Sonx.h"

#include "device/DebugLog.h"

bool Sonx::fxCommandReceived (Command& command, bool)
{
    debugLog ("Error processing command %s : effect-data replies are not available yet", command.name.c_str());
    return false;
}
