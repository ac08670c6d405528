#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sonorix::test
{
/** Byte offsets of the BMP header fields that tests change to make malformed files. */
namespace bmp
{
constexpr size_t fileSizeAt = 2;
constexpr size_t pixelOffsetAt = 10;
constexpr size_t headerSizeAt = 14;
constexpr size_t widthAt = 18;
constexpr size_t heightAt = 22;
constexpr size_t planesAt = 26;
constexpr size_t bitsAt = 28;
constexpr size_t compressionAt = 30;
constexpr size_t paletteAt = 54; // also the pixel data of a file without palette
} // namespace bmp

/** Writes a little-endian u16 / u32 into bytes at the offset (the bytes must be there). */
void putU16 (std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void putU32 (std::vector<uint8_t>& bytes, size_t at, uint32_t value);

/** A BMP file with a 40-byte info header and no compression.

    bits is 1, 4, 8 (then palette holds the entries as 0xRRGGBB and pixel gives each pixel's
    palette index), 24 or 32 (pixel gives 0xAARRGGBB; alpha is written for 32 bits only).
    Rows are stored bottom-up, or top-down (negative height) when topDown is true; x and y of
    pixel count from the top-left corner either way. */
std::vector<uint8_t> makeBmp (int width, int height, int bits, bool topDown,
                              const std::function<uint32_t (int x, int y)>& pixel,
                              const std::vector<uint32_t>& palette = {});
} // namespace sonorix::test
