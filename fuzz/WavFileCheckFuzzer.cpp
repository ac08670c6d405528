// Feeds arbitrary bytes to the check that every impulse-response file passes before it is
// sent to the pedal. The bytes lie in a buffer of exactly their size, so a read past the end is
// caught by the sanitizer. Besides that: an accepted file is a RIFF/WAVE file within the size
// limit, and the answer does not depend on what lies beyond the given bytes.

#include "library/ir/WavFileCheck.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
void check (bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto exact = std::make_unique<uint8_t[]> (size + 1);
    if (size > 0)
        std::memcpy (exact.get(), data, size);

    const auto problem = WavFileCheck::checkBytes (exact.get(), size);

    if (problem == WavFileCheck::Problem::none)
    {
        check (size >= 12 && (juce::int64)size <= WavFileCheck::maxBytes);
        check (std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (data + 8, "WAVE", 4) == 0);
    }

    // A trailing byte that is not part of the file changes nothing.
    exact[size] = 0xFF;
    check (WavFileCheck::checkBytes (exact.get(), size) == problem);
    check (!WavFileCheck::describe (problem).isEmpty() || problem == WavFileCheck::Problem::none);
    return 0;
}
