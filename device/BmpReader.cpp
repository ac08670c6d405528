/*
 * Decodes a BMP in two stages, its own checks first and the stb decoder after them. decode wraps
 * the input in Bytes, checkHeaders fills a Layout from it, and checkPaletteIndices scans the
 * pixels by that Layout before stb sees the data. The order matters, because the scan reads
 * without bounds checks what checkHeaders has proved present. A refusal travels back as false
 * through fail, which stores the reason. The buffer that stb allocates is copied into the Picture
 * and freed before decode returns.
 */
#include "device/BmpReader.h"

#include <climits>
#include <cstring>

// The decoder itself, compiled here with only its BMP part. Its own code is not held to our
// warning flags; ours below is.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
// Has to be defined before the include to take effect. The static_assert after the include keeps
// it equal to maxDimension.
#define STBI_MAX_DIMENSIONS 1024
#define STB_IMAGE_STATIC

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif

#include <stb/stb_image.h>

#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static_assert (STBI_MAX_DIMENSIONS == BmpReader::maxDimension, "the decoder's bound is the reader's");

namespace
{
constexpr size_t fileHeaderSize = 14;

struct Bytes
{
    // Borrowed from the caller of decode, who must keep the bytes alive during the call.
    const uint8_t* data;
    size_t size;

    // Callers check the bounds first; these never read past size.
    uint32_t u16 (size_t at) const noexcept { return (uint32_t)data[at] | ((uint32_t)data[at + 1] << 8); }

    // Little-endian whatever the host: 36 04 00 00 reads as 0x436, that is 1078.
    uint32_t u32 (size_t at) const noexcept { return u16 (at) | (u16 (at + 2) << 16); }

    int32_t i32 (size_t at) const noexcept
    {
        const uint32_t v = u32 (at);
        int32_t result;
        // Copies the bit pattern, so FE FF FF FF becomes -2 without relying on how an out-of-range
        // value converts to a signed type.
        std::memcpy (&result, &v, sizeof result);
        return result;
    }
};

// Returns false in every case, so a check can refuse with a single return statement.
bool fail (std::string* error, std::string reason)
{
    if (error != nullptr)
        *error = std::move (reason);
    return false;
}

/** What the headers say, once they are known to be consistent with the bytes. */
struct Layout
{
    int width = 0;
    int height = 0; // rows, always positive
    uint32_t bitsPerPixel = 0;
    size_t pixelOffset = 0;
    // Includes the padding at the end of each row.
    size_t rowBytes = 0;
    // 0 for files without a palette.
    uint32_t paletteEntries = 0;
};

bool checkHeaders (const Bytes& in, Layout& layout, std::string* error)
{
    if (in.size < 2 || in.data[0] != 'B' || in.data[1] != 'M')
        return fail (error, "not a BMP file (no \"BM\" tag)");

    // The four extra bytes are the header's own size field, read next.
    if (in.size < fileHeaderSize + 4)
        return fail (error, "BMP header truncated");

    const uint32_t headerSize = in.u32 (fileHeaderSize);

    if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return fail (error, "unsupported BMP header size " + std::to_string (headerSize));

    if (in.size < fileHeaderSize + headerSize)
        return fail (error, "BMP header truncated");

    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0;

    if (headerSize == 12)
    {
        // The 12-byte header holds unsigned 16-bit sizes, so a file with it cannot be top-down.
        // The longer headers have signed 32-bit sizes, which moves the later fields.
        width = in.u16 (18);
        height = in.u16 (20);
        planes = in.u16 (22);
        bits = in.u16 (24);
    }
    else
    {
        width = in.i32 (18);
        height = in.i32 (22);
        planes = in.u16 (26);
        bits = in.u16 (28);
        compression = in.u32 (30);
    }

    if (planes != 1)
        return fail (error, "BMP plane count is " + std::to_string (planes) + ", not 1");

    // A negative height marks a top-down file; the absolute value is taken in 64 bits, so the
    // most negative height cannot overflow.
    const int64_t rows = height < 0 ? -height : height;

    if (width <= 0 || rows == 0)
        return fail (error, "BMP size " + std::to_string (width) + " x " + std::to_string (height) + " is empty");

    if (width > BmpReader::maxDimension || rows > BmpReader::maxDimension)
        return fail (error, "BMP size " + std::to_string (width) + " x " + std::to_string (rows) + " exceeds " +
                                std::to_string (BmpReader::maxDimension));

    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    const bool direct = bits == 24 || (headerSize != 12 && (bits == 16 || bits == 32));

    // The 12-byte core header is taken without a palette only: its palette entries are
    // three bytes each, which the decoder does not count reliably.
    if (!(direct || (indexed && headerSize != 12)))
        return fail (error, "unsupported BMP bit depth " + std::to_string (bits));

    if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32))))
        return fail (error, "unsupported BMP compression " + std::to_string (compression));

    // Bit masks follow the two short headers when the file gives them explicitly.
    size_t headerEnd = fileHeaderSize + headerSize;
    // Three masks of four bytes each, so a 40-byte header then ends at 14 + 40 + 12 = 66. The
    // 108-byte and 124-byte headers already contain the masks.
    if (compression == 3 && (headerSize == 40 || headerSize == 56))
        headerEnd += 12;

    if (in.size < headerEnd)
        return fail (error, "BMP header truncated");

    const uint64_t pixelOffset = in.u32 (10);

    // Also keeps the subtraction from in.size further down from wrapping around.
    if (pixelOffset > in.size)
        return fail (error, "BMP pixel data offset " + std::to_string (pixelOffset) + " lies outside the " +
                                std::to_string (in.size) + "-byte file");

    uint32_t paletteEntries = 0;

    if (indexed)
    {
        // The palette is everything between the header and the pixel data, four bytes an entry.
        if (pixelOffset < headerEnd + 4)
            return fail (error, "BMP pixel data offset " + std::to_string (pixelOffset) + " leaves no palette");

        // With a 40-byte header and pixel data at 1078 this gives (1078 - 54) / 4 = 256 entries.
        // The test above guarantees at least one, so a count of 0 marks a file without a palette.
        const uint64_t entries = (pixelOffset - headerEnd) / 4;
        if (entries > 256)
            return fail (error, "BMP pixel data offset " + std::to_string (pixelOffset) +
                                    " gives a palette of more than 256 entries");

        paletteEntries = (uint32_t)entries;
    }
    else if (pixelOffset != headerEnd)
    {
        return fail (error, "BMP pixel data offset " + std::to_string (pixelOffset) + " does not follow the header (" +
                                std::to_string (headerEnd) + ")");
    }

    // Rows are padded to whole groups of 32 bits. Three pixels of 24 bits make 72 bits, and (72 +
    // 31) / 32 * 4 gives 12 bytes.
    const uint64_t rowBytes = ((uint64_t)width * bits + 31) / 32 * 4;
    const uint64_t pixelBytes = rowBytes * (uint64_t)rows; // at most 1024 * 1024 * 4: no overflow

    // Only missing bytes are refused; extra ones after the last row are allowed.
    if (in.size - pixelOffset < pixelBytes)
        return fail (error, "BMP pixel data truncated: " + std::to_string (in.size - pixelOffset) + " of " +
                                std::to_string (pixelBytes) + " bytes");

    // Written only after all the checks have passed, so a refused file leaves the layout at its
    // defaults.
    layout.width = (int)width;
    layout.height = (int)rows;
    layout.bitsPerPixel = bits;
    layout.pixelOffset = (size_t)pixelOffset;
    layout.rowBytes = (size_t)rowBytes;
    layout.paletteEntries = paletteEntries;
    return true;
}

/** Every palette index of an indexed file must name one of its palette entries. */
bool checkPaletteIndices (const Bytes& in, const Layout& layout, std::string* error)
{
    // A palette that covers each value the bit depth can express cannot be missed, so the scan is
    // skipped. Files without a palette have nothing to check.
    if (layout.paletteEntries == 0 || layout.paletteEntries >= (1u << layout.bitsPerPixel))
        return true;

    const uint32_t bits = layout.bitsPerPixel;
    const uint32_t perByte = 8 / bits;
    const uint32_t mask = (1u << bits) - 1;

    for (int row = 0; row < layout.height; ++row)
    {
        // Rows are taken in file order, bottom-up or not, because every one of them is scanned
        // anyway.
        const uint8_t* line = in.data + layout.pixelOffset + (size_t)row * layout.rowBytes;

        for (int x = 0; x < layout.width; ++x)
        {
            const uint32_t byte = line[(size_t)x / perByte];
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives a shift of 4 and
            // x = 1 a shift of 0.
            const uint32_t shift = 8 - bits - ((uint32_t)x % perByte) * bits;
            const uint32_t index = (byte >> shift) & mask;

            if (index >= layout.paletteEntries)
                return fail (error, "BMP palette index " + std::to_string (index) + " outside the palette of " +
                                        std::to_string (layout.paletteEntries) + " entries");
        }
    }

    return true;
}
} // namespace

BmpReader::Pixel BmpReader::Picture::getPixel (int x, int y) const noexcept
{
    // There is no bounds check here. In a picture 10 wide, pixel (2, 1) starts at byte (10 + 2) *
    // 4 = 48.
    const uint8_t* p = rgba.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::optional<BmpReader::Picture> BmpReader::decode (const void* data, size_t size, std::string* error)
{
    // A null pointer with size 0 passes on to checkHeaders, which refuses it by its size before
    // reading a byte.
    if (data == nullptr && size != 0)
    {
        fail (error, "no BMP data");
        return std::nullopt;
    }

    const Bytes in{static_cast<const uint8_t*> (data), size};
    Layout layout;

    // The short circuit is needed: the palette scan may run only on a layout that checkHeaders has
    // filled.
    if (!checkHeaders (in, layout, error) || !checkPaletteIndices (in, layout, error))
        return std::nullopt;

    // The decoder is given exactly the bytes the headers account for; the header checks above
    // bound that length far below INT_MAX.
    const size_t length = layout.pixelOffset + layout.rowBytes * (size_t)layout.height;
    // The 2048 leaves room for what precedes the pixels: at most 14 + 124 bytes of headers, 256
    // palette entries of four bytes and up to three odd bytes.
    static_assert ((uint64_t)maxDimension * maxDimension * 4 + 2048 < (uint64_t)INT_MAX, "length fits an int");

    int width = 0, height = 0, components = 0;
    // The final 4 asks for red, green, blue and alpha whatever the file holds; components receives
    // the file's own channel count.
    stbi_uc* pixels = stbi_load_from_memory (in.data, (int)length, &width, &height, &components, 4);

    if (pixels == nullptr)
    {
        const char* reason = stbi_failure_reason();
        fail (error, std::string ("BMP not decoded: ") + (reason != nullptr ? reason : "unknown reason"));
        return std::nullopt;
    }

    Picture picture;

    // The copy below trusts these sizes, so they must match the checked header. On a mismatch
    // picture stays empty, and its width of 0 reports that once the buffer has been freed.
    if (width == layout.width && height == layout.height)
    {
        picture.width = width;
        picture.height = height;
        picture.rgba.assign (pixels, pixels + (size_t)width * (size_t)height * 4);
    }

    // Comes before the mismatch test so that both ways out have released the buffer.
    stbi_image_free (pixels);

    if (picture.width == 0)
    {
        fail (error, "BMP decoded to another size than its header gives");
        return std::nullopt;
    }

    return picture;
}
