#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Decodes a BMP file held in memory (the picture embedded in an effect-module file).

    The file's headers are checked before any pixel is decoded: the "BM" tag, a supported
    header size, bit depth and compression, positive and bounded dimensions, a pixel-data
    offset and palette that lie inside the file, pixel rows that are all present and palette
    indices that name palette entries. Anything else is refused with a short reason; no read
    ever goes outside the given bytes. Bottom-up and top-down files both come out with the top
    row first. Any thread; no shared state.
*/
class BmpReader
{
public:
    /** The largest width or height accepted. */
    static constexpr int maxDimension = 1024;

    /** One pixel's colour components. */
    struct Pixel
    {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        uint8_t alpha = 0;
    };

    /** A decoded picture: width × height pixels, top row first, four bytes (red, green, blue,
        alpha) per pixel. Files without an alpha channel give alpha 255. */
    struct Picture
    {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;

        /** The pixel at column x, row y (0, 0 = top left); both must be inside the picture. */
        Pixel getPixel (int x, int y) const noexcept;
    };

    /** Decodes size bytes at data. Returns the picture, or nothing with the reason in error
        (when error is not null). */
    static std::optional<Picture> decode (const void* data, size_t size, std::string* error = nullptr);
};
