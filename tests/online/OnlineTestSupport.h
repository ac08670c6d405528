#pragma once

#include "device/DebugLog.h"
#include "online/Cache.h"
#include "online/ConnectionListener.h"
#include "online/ServerConnection.h"
#include "online/ServerPaths.h"
#include "support/MessageThread.h"
#include "support/StandInServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace online_test
{
/** Records every announcement of a connection as a short text, in order:
    "status:<Name>", "app", "model", "info", "news:<model count>", "language". */
class Recorder : public ConnectionListener
{
public:
    void statusChanged (ServerStatus status) override { add (std::string ("status:") + toString (status)); }
    void appVersionReceived() override { add ("app"); }
    void modelVersionReceived() override { add ("model"); }
    void serverInfoReceived() override { add ("info"); }
    void newsInfoReceived (juce::ValueTree tree) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            lastNews = tree;
        }
        add ("news:" + std::to_string (tree.getNumChildren()));
    }
    void languageRequested (std::string& language) override
    {
        if (!answer.empty())
            language = answer;
    }

    std::vector<std::string> events() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return recorded;
    }

    int count (const std::string& event) const
    {
        const auto e = events();
        return (int)std::count (e.begin(), e.end(), event);
    }

    /** Waits (bounded) until the event has been recorded n times. */
    bool waitFor (const std::string& event, int n = 1, int timeoutMs = 5000) const
    {
        return sonorix::test::waitUntil ([&] { return count (event) >= n; }, timeoutMs);
    }

    /** The status announcements only, in order. */
    std::vector<std::string> statuses() const
    {
        std::vector<std::string> result;
        for (const auto& e : events())
            if (e.rfind ("status:", 0) == 0)
                result.push_back (e.substr (7));
        return result;
    }

    juce::ValueTree news() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lastNews;
    }

    std::string answer; // written into languageRequested unless empty

private:
    void add (std::string event)
    {
        const std::lock_guard<std::mutex> guard (lock);
        recorded.push_back (std::move (event));
    }

    mutable std::mutex lock;
    std::vector<std::string> recorded;
    juce::ValueTree lastNews;
};

/** Collects the debug log while it lives. */
class LogCapture
{
public:
    LogCapture()
    {
        previous = setDebugLogSink (
            [this] (const std::string& text)
            {
                const std::lock_guard<std::mutex> guard (lock);
                lines.push_back (text);
            });
    }
    ~LogCapture() { setDebugLogSink (std::move (previous)); }

    bool contains (const std::string& text) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::any_of (lines.begin(), lines.end(),
                            [&] (const auto& l) { return l.find (text) != std::string::npos; });
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> lines;
    DebugLogSink previous;
};

/** Records what reaches the port-name seam while it lives. */
class PortNamesCapture
{
public:
    PortNamesCapture()
    {
        previous = ServerConnection::setPortNamesHandler (
            [this] (const std::vector<std::string>& names)
            {
                const std::lock_guard<std::mutex> guard (lock);
                received.push_back (names);
            });
    }
    ~PortNamesCapture() { ServerConnection::setPortNamesHandler (std::move (previous)); }

    std::vector<std::vector<std::string>> calls() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received;
    }

private:
    mutable std::mutex lock;
    std::vector<std::vector<std::string>> received;
    ServerConnection::PortNamesHandler previous;
};

inline void removeCaches()
{
    for (auto type : {Cache::AppData, Cache::PatchBackup, Cache::AppData3})
        Cache::GetBaseFolder (type).deleteRecursively();
}

/** The list names of a download pass, as the archive folder and the cache name them. */
inline const std::vector<std::string>& passLists()
{
    static const std::vector<std::string> names{ServerPaths::appVersionList, ServerPaths::modelVersionList,
                                                ServerPaths::midiPortNameList, ServerPaths::serverInfoList,
                                                ServerPaths::englishNewsList};
    return names;
}

/** A list of the server as it serves it (its own root in place of the placeholder). */
inline juce::String servedText (const sonorix::test::StandInServer& server, const std::string& name)
{
    return server.archiveFile (name).loadFileAsString().replace ("@SERVER_ROOT@", server.root());
}

/** Puts the server's lists into the cache, as a successful earlier pass would have. */
inline void cacheServedLists (const sonorix::test::StandInServer& server)
{
    for (const auto& name : passLists())
        Cache::Save (name, servedText (server, name), Cache::AppData);
}

/** The connection's status becomes the value within the bound. */
inline bool waitForStatus (const ServerConnection& connection, ServerStatus value, int timeoutMs = 5000)
{
    return sonorix::test::waitUntil ([&] { return connection.getStatus() == value; }, timeoutMs);
}
} // namespace online_test
