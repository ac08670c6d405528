// Controller operations that later changes build. Until then each one says so: it records
// "not available yet" and answers false, or throws where its caller waits for a result.
#include "controller/Sonx.h"

#include <stdexcept>

namespace
{
[[noreturn]] void throwNotAvailable (const char* what)
{
    throw std::runtime_error (std::string ("ERROR: ") + what + " is not available yet");
}
} // namespace

//==============================================================================
// Connection and lifetime

//==============================================================================
// Editing patch and patches

std::string Sonx::getPatchSummary (const DevicePatch&)
{
    reportNotAvailable ("the patch-number text");
    return {};
}

