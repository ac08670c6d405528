#pragma once

#include <string>

namespace sonorix::test
{
/** Points HOME and TMPDIR at a fresh temporary folder for the whole run, so the
    program's documents, application-data, settings and temporary folders are the
    test's own. Removed at the end of the run. */
struct TestEnvironment
{
    static void install();
    static void remove();

    /** The temporary home folder of this run. */
    static const std::string& home();
};
} // namespace sonorix::test
