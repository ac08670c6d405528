#pragma once

#include "online/ServerStatus.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>

/** Hears the server connection's status and the lists it has processed. Every operation has
    an empty default, so a listener overrides what it needs. All are called synchronously on
    the announcing thread (the monitor, a download pass, a cached read, or the caller of
    IsEnglish), outside the connection's listener lock; a listener that touches components
    moves that work to the message thread and should not wait for it there. */
class ConnectionListener
{
public:
    virtual ~ConnectionListener() = default;

    /** The status changed; also called once with the current status when registered. */
    virtual void statusChanged (ServerStatus status) {}

    /** A download pass processed "AppVersion.lst" and it gave at least one record. */
    virtual void appVersionReceived() {}

    /** A download pass processed "ModelVersion6.lst" and it gave at least one record. */
    virtual void modelVersionReceived() {}

    /** The models-and-effects list was processed (downloaded or read from the cache) and every
        effect module it lists has been fetched or has failed. */
    virtual void serverInfoReceived() {}

    /** The news list was processed; the tree is shared with the other listeners. */
    virtual void newsInfoReceived (juce::ValueTree newsTree) {}

    /** Asked by IsEnglish: write the user's language code into the text. */
    virtual void languageRequested (std::string& language) {}
};
