#pragma once

#include <string>

namespace sonorix::test
{
/** Points HOME and TMPDIR at a fresh temporary folder for the whole run, so the
    program's documents, application-data, settings and temporary folders are the
    test's own. Removed at the end of the run.

    Points the server root (SONORIX_SERVER_ROOT) at a port of 127.0.0.1 that this process
    holds bound without listening, so that every connection to it is refused at once and no
    test reaches a server that happens to listen on the built-in root. A test that needs a
    server starts its own stand-in (tests/support/StandInServer.h) and sets the root to it
    before the process's server connection is made. */
struct TestEnvironment
{
    static void install();
    static void remove();

    /** The temporary home folder of this run. */
    static const std::string& home();

    /** The server root that install set: "http://127.0.0.1:<held port>". */
    static const std::string& refusingServerRoot();
};
} // namespace sonorix::test
