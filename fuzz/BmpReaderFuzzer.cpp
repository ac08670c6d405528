// Feeds arbitrary bytes to the BMP reader: every input is either refused with a reason or
// gives a picture whose pixels are all there.
#include "device/BmpReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::string error;
    const auto picture = BmpReader::decode (data, size, &error);

    if (!picture.has_value())
    {
        if (error.empty())
            std::abort();
        return 0;
    }

    if (picture->width <= 0 || picture->height <= 0 || picture->width > BmpReader::maxDimension ||
        picture->height > BmpReader::maxDimension ||
        picture->rgba.size() != (size_t)picture->width * (size_t)picture->height * 4)
        std::abort();

    unsigned sum = 0;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x)
            sum += picture->getPixel (x, y).green;

    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
