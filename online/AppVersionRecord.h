#pragma once

#include <string>

/** One application of the server's "AppVersion.lst" with its latest version per platform. */
struct AppVersionRecord
{
    std::string appName;
    std::string appVersionWin;
    std::string appVersionMac;
};
