#pragma once

#include <cstdint>

/** The server connection's status. Error is also thrown, as an exception of this type, to end
    a download pass or a cached read. */
enum class ServerStatus : int32_t
{
    Unknown = 0,      // nothing known yet
    Updating = 1,     // a download pass is running
    UpToDate = 2,     // the last download pass processed every list
    NoConnection = 3, // the monitor found the server unreachable
    Error = 4         // the last download pass failed
};

/** The status's name ("Unknown", "Updating", ...), for logs and test output. */
inline const char* toString (ServerStatus status) noexcept
{
    switch (status)
    {
        case ServerStatus::Unknown:
            return "Unknown";
        case ServerStatus::Updating:
            return "Updating";
        case ServerStatus::UpToDate:
            return "UpToDate";
        case ServerStatus::NoConnection:
            return "NoConnection";
        case ServerStatus::Error:
            return "Error";
    }
    return "?";
}
