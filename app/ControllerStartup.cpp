#include "app/ControllerStartup.h"

#include "controller/Sonx.h"
#include "device/DebugLog.h"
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
    server.stop();
    server.removeListener (this);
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
