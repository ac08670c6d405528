#pragma once

#include "online/ConnectionListener.h"

/** What the program needs at start to reach a pedal, until the main content takes it over:
    starts the server connection and, each time it has processed the models-and-effects list,
    lets the controller start (or refresh) its port poll. Its destruction shuts the controller
    down and stops the server connection. Made and destroyed on the message thread. */
class ControllerStartup : public ConnectionListener
{
public:
    /** Registers with the server connection and starts it (the probe runs on its monitor). */
    ControllerStartup();

    /** Shuts the controller down, stops the server connection and leaves it. */
    ~ControllerStartup() override;

    ControllerStartup (const ControllerStartup&) = delete;
    ControllerStartup& operator= (const ControllerStartup&) = delete;

    /** Runs the controller's Initialize on the server connection's list thread. */
    void serverInfoReceived() override;
};
