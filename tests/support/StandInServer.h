#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace sonorix::test
{
/** The stand-in server of a test: generates a fresh server tree (testserver/generate.py) into
    a temporary folder and runs testserver/serve.py on a free port of 127.0.0.1 until it is
    destroyed or stopped. Faults are switched per URL path through the server's fault file;
    every request the server receives is in its request log.

    Construction waits at most a few seconds for the server; when it does not come up, the
    current test fails and running() is false. Used from the test thread.
*/
class StandInServer
{
public:
    StandInServer();
    ~StandInServer();

    StandInServer (const StandInServer&) = delete;
    StandInServer& operator= (const StandInServer&) = delete;

    bool running() const noexcept { return pid > 0; }
    int port() const noexcept { return serverPort; }

    /** The server root without a trailing "/", e.g. "http://127.0.0.1:40123". */
    std::string root() const;

    /** The URL path of a file of the archive folder ("AllQMF6.lst" -> "/archive/SONORIX/AllQMF6.lst"). */
    static std::string archivePath (const std::string& name);

    /** The generated tree's folder and a file of its archive folder. */
    juce::File tree() const { return treeFolder; }
    juce::File archiveFile (const std::string& name) const;

    /** Replaces (or adds) a file of the archive folder; "@SERVER_ROOT@" in a list is served as
        root(). */
    void writeArchiveFile (const std::string& name, const juce::String& text);

    /** Removes a file of the archive folder, so that the server answers 404 for it. */
    void removeArchiveFile (const std::string& name);

    /** Switches a fault on a URL path ("/" for the root, "*" for every path without one of its
        own); the fault is a JSON object as serve.py documents it, e.g. {"kind":"stall"}. Takes
        effect from the next request on. */
    void setFault (const std::string& path, const std::string& faultJson);
    void clearFault (const std::string& path);
    void clearFaults();

    /** The paths of every request received so far, in order of arrival. */
    std::vector<std::string> requests() const;

    /** How many requests for the path were received so far. */
    int requestCount (const std::string& path) const;

    /** Forgets the requests received so far. */
    void clearRequests();

    /** Ends the server process (bounded); afterwards nothing listens on port(). */
    void stop();

private:
    void writeFaults();

    juce::File folder, treeFolder, faultsFile, logFile;
    std::map<std::string, std::string> faults;
    int pid = -1;
    int serverPort = 0;
};
} // namespace sonorix::test
