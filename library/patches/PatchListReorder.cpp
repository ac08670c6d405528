/*
 * Adds the newline and flushes, so a line outlives a later crash.
 */
#include "library/patches/PatchListReorder.h"

#include <cstdio>

void PatchListReorder::writeToStandardOutput (const std::string& line)
{
    std::fputs ((line + "\n").c_str(), stdout);
    std::fflush (stdout);
}
