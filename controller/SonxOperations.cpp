// Controller operations that later changes build. Until then each one says so: it records
// "not available yet" and answers an empty result.
#include "controller/Sonx.h"

//==============================================================================
// Editing patch and patches

std::string Sonx::getPatchSummary (const DevicePatch&)
{
    reportNotAvailable ("the patch-number text");
    return {};
}
