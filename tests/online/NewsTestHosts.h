#pragma once

#include "online/NewsLinks.h"

namespace sonorix::test
{
/** The hosts of the news link tests: the web root on HTTPS's default port, two outside hosts,
    and a server root on a loopback port. */
inline NewsHosts newsTestHosts()
{
    NewsHosts hosts;
    hosts.webRoot = "https://news.test";
    hosts.audioHost = "audio.test";
    hosts.videoHost = "video.test";
    hosts.serverRoot = "http://127.0.0.1:38451";
    return hosts;
}
} // namespace sonorix::test
