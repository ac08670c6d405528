// The file-system exchanges with the pedal and the reading of effect files.
#include "controller/Sonx.h"

#include "device/DebugLog.h"

bool Sonx::filesystemCommandReceived (Command& command, bool)
{
    debugLog ("Error processing command %s : file-system replies are not available yet", command.name.c_str());
    return false;
}

Command* Sonx::readDeviceFile (QmfEffect*)
{
    reportNotAvailable ("reading effect files from the pedal");
    return nullptr;
}
