#pragma once

#include "online/NewsLinks.h"
#include "online/PatchPackTarget.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class ServerConnection;

/** Downloads a patch pack (a zip archive of ".qptc" files) off the message thread, within the
    server connection's download time-outs, unpacks every entry into the scratch folder under
    its own plain name (a single-entry pack too), and hands the patch files to a PatchPackTarget
    as one group named after the archive. One import at a time.

    start and the destructor: message thread. The outcome is delivered on the message thread,
    never after the importer is destroyed. */
class PatchPackImport
{
public:
    struct Outcome
    {
        bool ok = false;
        juce::String groupName;       // from the address
        juce::StringArray patchFiles; // the ".qptc" files written into the scratch folder
        juce::String error;           // for the user when !ok ("Unable to download ..." etc.)
    };

    /** Over the server connection (which outlives the importer) and the scratch folder
        (the library folder's "Temp"; made when missing). */
    PatchPackImport (ServerConnection& server, juce::File scratchFolder);

    /** Waits, within a bound, for a running download; its outcome is dropped. */
    ~PatchPackImport();

    /** Starts importing the pack at url into target (null: download and unpack only). Returns
        false, and calls nothing, while another import runs. done gets the outcome on the
        message thread after target has been given the files; target must stay alive until
        then or until the importer is destroyed, whichever comes first. */
    bool start (const juce::String& url, PatchPackTarget* target, std::function<void (const Outcome&)> done);

    /** An import is running. */
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
