#include "app/ControllerStartup.h"

#include "controller/Sonx.h"
#include "device/DebugLog.h"
#include "device/Timing.h"
#include "online/ServerConnection.h"

ControllerStartup::ControllerStartup()
{
    Sonx::getInstance();

    auto& server = ServerConnection::getInstance();
    server.addListener (this);
    server.start();
}

ControllerStartup::~ControllerStartup()
{
    auto& server = ServerConnection::getInstance();
    Sonx::getInstance().shutdown();
    server.removeListener (this);
    // Downloads and effect fetches still running are cancelled and waited for, so none of them
    // outlives the objects it reports to.
    if (!server.finishWork (Timing::get().serverShutdownLimitMs))
        debugLog ("WARNING: server downloads still running at exit");
}

void ControllerStartup::serverInfoReceived()
{
    try
    {
        Sonx::getInstance().Initialize();
    }
    catch (const std::exception& e)
    {
        debugLog ("Re-reading the pedal's effect list failed: %s", e.what());
    }
}
