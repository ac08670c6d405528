/*
 * Builds BMP files in memory for tests. The builder sizes a zeroed buffer for the whole file,
 * fills the header through the little-endian writers, then adds the palette and asks the callback
 * for each pixel. Header fields it does not write stay zero. The writers use checked access, so an
 * offset past the end throws instead of writing outside the buffer.
 */
#include "support/TestBmp.h"

#include <stdexcept>

namespace sonorix::test
{
void putU16 (std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes.at (at) = (uint8_t)(value & 0xFF);
    bytes.at (at + 1) = (uint8_t)((value >> 8) & 0xFF);
}

void putU32 (std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    putU16 (bytes, at, value & 0xFFFF);
    putU16 (bytes, at + 2, value >> 16);
}

std::vector<uint8_t> makeBmp (int width, int height, int bits, bool topDown,
                              const std::function<uint32_t (int x, int y)>& pixel, const std::vector<uint32_t>& palette)
{
    const bool indexed = bits <= 8;
    if (indexed && palette.empty())
        throw std::invalid_argument ("an indexed BMP needs a palette");

    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is
    // 3, so a row takes 12 bytes.
    const size_t rowBytes = ((size_t)width * (size_t)bits + 31) / 32 * 4;
    const size_t pixelOffset = bmp::paletteAt + (indexed ? palette.size() * 4 : 0);
    std::vector<uint8_t> out (pixelOffset + rowBytes * (size_t)height, 0);

    out[0] = 'B';
    out[1] = 'M';
    putU32 (out, bmp::fileSizeAt, (uint32_t)out.size());
    putU32 (out, bmp::pixelOffsetAt, (uint32_t)pixelOffset);
    putU32 (out, bmp::headerSizeAt, 40);
    putU32 (out, bmp::widthAt, (uint32_t)width);
    putU32 (out, bmp::heightAt, (uint32_t)(topDown ? -height : height));
    putU16 (out, bmp::planesAt, 1);
    putU16 (out, bmp::bitsAt, (uint32_t)bits);
    putU32 (out, bmp::compressionAt, 0);
    putU32 (out, 34, (uint32_t)(rowBytes * (size_t)height));
    putU32 (out, 46, indexed ? (uint32_t)palette.size() : 0);

    for (size_t i = 0; indexed && i < palette.size(); ++i)
    {
        const uint32_t c = palette[i];
        uint8_t* entry = out.data() + bmp::paletteAt + i * 4;
        entry[0] = (uint8_t)(c & 0xFF);
        entry[1] = (uint8_t)((c >> 8) & 0xFF);
        entry[2] = (uint8_t)((c >> 16) & 0xFF);
    }

    for (int y = 0; y < height; ++y)
    {
        // In a bottom-up file of height 4, the top row y = 0 is stored last, as row 3.
        const int storedRow = topDown ? y : height - 1 - y;
        uint8_t* row = out.data() + pixelOffset + (size_t)storedRow * rowBytes;

        for (int x = 0; x < width; ++x)
        {
            const uint32_t v = pixel (x, y);

            if (indexed)
            {
                const int perByte = 8 / bits;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. Combining them with OR relies on the zeroed buffer.
                const int shift = 8 - bits - (x % perByte) * bits;
                row[x / perByte] |= (uint8_t)((v & ((1u << bits) - 1)) << shift);
            }
            else
            {
                const int bytesPerPixel = bits / 8;
                uint8_t* p = row + (size_t)x * (size_t)bytesPerPixel;
                p[0] = (uint8_t)(v & 0xFF);
                p[1] = (uint8_t)((v >> 8) & 0xFF);
                p[2] = (uint8_t)((v >> 16) & 0xFF);
                if (bytesPerPixel == 4)
                    p[3] = (uint8_t)(v >> 24);
            }
        }
    }

    return out;
}
} // namespace sonorix::test
