/*
 * Builds BMP files in memory, decodes them and checks either the pixels or the reason for refusal.
 * Sound files come from makeBmp, and the malformed ones are mostly such files with a header field
 * overwritten, bytes cut off or bytes inserted. The decoder returns an empty optional on failure
 * and describes the cause in an optional error text, which the tests match by a fragment. A last
 * test decodes the fuzzer's seed files from disk, so it needs the source tree at run time.
 */
#include "device/BmpReader.h"

#include "support/TestBmp.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

using sonorix::test::makeBmp;
using sonorix::test::putU16;
using sonorix::test::putU32;
namespace bmp = sonorix::test::bmp;

namespace
{
/** Decodes from a heap block of exactly the file's size, so that a read past its end is
    caught by the address sanitizer. */
std::optional<BmpReader::Picture> decodeExact (const std::vector<uint8_t>& file, std::string* error = nullptr)
{
    // An empty file still gets a one-byte block, but the size handed to the decoder stays 0.
    std::unique_ptr<uint8_t[]> exact (new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
    std::copy (file.begin(), file.end(), exact.get());
    return BmpReader::decode (exact.get(), file.size(), error);
}

// The parts are not masked, so each must lie within 0 to 255 or it spills into the part above it.
uint32_t argb (uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A picture whose every pixel differs from its neighbours, so that a swapped row, column or
// channel shows.
uint32_t gradient (int x, int y)
{
    // At x 1, y 2 this gives alpha 201, red 39, green 113 and blue 17. Alpha starts at 200 so that
    // the small 32-bit pictures are not taken for ones whose alpha is zero throughout, which
    // decode as opaque.
    return argb ((uint32_t)(200 + x) & 0xFF, (uint32_t)(x * 37 + y) & 0xFF, (uint32_t)(y * 53 + 7) & 0xFF,
                 (uint32_t)(x * 11 + y * 3) & 0xFF);
}

// Entries are 0xRRGGBB and differ from one another, so a wrong index shows up as a wrong colour.
const std::vector<uint32_t> palette16 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080,
                                         0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x123456,
                                         0x654321, 0xABCDEF, 0xFEDCBA, 0x0F0F0F};

struct DecodeCase
{
    const char* name;
    int width;
    int height;
    int bits;
    bool topDown;
};

class BmpReaderDecodes : public testing::TestWithParam<DecodeCase>
{
};

// Rows in a BMP file are padded to a multiple of four bytes, so five 24-bit pixels take 15 bytes
// but occupy 16. A decoder that ignored the padding or the row order would put pixels after the
// first row in the wrong place.
TEST_P (BmpReaderDecodes, EveryPixelComesOutWhereTheFilePutsIt)
{
    const auto& c = GetParam();
    const bool indexed = c.bits <= 8;
    // One bit allows 2 colours and four bits 16. Eight bits would allow 256 but are held to the 16
    // available, so those cases also cover a palette shorter than the depth permits.
    const auto paletteSize = indexed ? (size_t)std::min (16, 1 << c.bits) : 0;
    const std::vector<uint32_t> palette (palette16.begin(), palette16.begin() + (long)(indexed ? paletteSize : 0));

    // For indexed files this yields a palette index, otherwise a colour. In the 7 by 3 picture
    // with 16 colours, x 6 and y 2 give 28 % 16 = 12, which stands for 0x654321.
    auto source = [&] (int x, int y) -> uint32_t
    { return indexed ? (uint32_t)((x * 3 + y * 5) % (int)paletteSize) : gradient (x, y); };

    std::string error;
    const auto picture = decodeExact (makeBmp (c.width, c.height, c.bits, c.topDown, source, palette), &error);
    // Must stop the test on failure, because the lines below dereference the picture.
    ASSERT_TRUE (picture.has_value()) << error;
    ASSERT_EQ (picture->width, c.width);
    ASSERT_EQ (picture->height, c.height);

    for (int y = 0; y < c.height; ++y)
    {
        for (int x = 0; x < c.width; ++x)
        {
            const uint32_t v = source (x, y);
            const uint32_t rgb = indexed ? palette[v] : v & 0xFFFFFF;
            // Only 32-bit files carry alpha; at the other depths each pixel must come out opaque.
            const uint32_t alpha = c.bits == 32 ? v >> 24 : 255;
            const auto p = picture->getPixel (x, y);
            ASSERT_EQ ((uint32_t)p.red, (rgb >> 16) & 0xFF) << "x " << x << " y " << y;
            ASSERT_EQ ((uint32_t)p.green, (rgb >> 8) & 0xFF) << "x " << x << " y " << y;
            ASSERT_EQ ((uint32_t)p.blue, rgb & 0xFF) << "x " << x << " y " << y;
            ASSERT_EQ ((uint32_t)p.alpha, alpha) << "x " << x << " y " << y;
        }
    }
}

// Odd widths make every bit depth pad its rows.
INSTANTIATE_TEST_SUITE_P (
    Layouts, BmpReaderDecodes,
    testing::Values (DecodeCase{"rgb24BottomUp", 5, 3, 24, false}, DecodeCase{"rgb24TopDown", 5, 3, 24, true},
                     DecodeCase{"argb32BottomUp", 3, 4, 32, false}, DecodeCase{"argb32TopDown", 3, 4, 32, true},
                     DecodeCase{"palette8", 7, 3, 8, false}, DecodeCase{"palette8TopDown", 7, 3, 8, true},
                     DecodeCase{"palette4", 5, 2, 4, false}, DecodeCase{"palette1", 11, 3, 1, false},
                     DecodeCase{"onePixel", 1, 1, 24, false}),
    [] (const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST (BmpReader, Rgb32WithAllAlphaZeroIsOpaque)
{
    // Many writers leave the fourth byte of 32-bit pixels at zero; such a file is opaque.
    const auto picture = decodeExact (makeBmp (2, 2, 32, false, [] (int x, int y) { return 0x00336699u; }));
    ASSERT_TRUE (picture.has_value());
    EXPECT_EQ (picture->getPixel (1, 1).alpha, 255);
    // The colour must survive when the alpha is replaced: 0x66 is the green part of 0x00336699.
    EXPECT_EQ (picture->getPixel (1, 1).green, 0x66);
}

// The file is a function, so a case can build its bytes when the test runs. The reason is matched
// as a fragment, so the rest of the wording may change freely.
struct MalformedCase
{
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    const char* reason; // a part of the failure text
};

// With the default 4 by 3 size a row takes 12 bytes and needs no padding, so the pixel data is
// exactly 36 bytes, the amount the missing-data case cuts off.
std::vector<uint8_t> rgb24 (int w = 4, int h = 3)
{
    return makeBmp (w, h, 24, false, gradient);
}

// The pixels alternate between indices 0 and 1, so a palette passed in needs at least two entries.
std::vector<uint8_t> indexed8 (int w = 4, int h = 3, std::vector<uint32_t> palette = {0x000000, 0xFFFFFF})
{
    return makeBmp (
        w, h, 8, false, [] (int x, int y) { return (uint32_t)(x + y) % 2; }, palette);
}

template <typename Edit> std::function<std::vector<uint8_t>()> edited (std::vector<uint8_t> file, Edit edit)
{
    // The closure edits its own copy and keeps the result, so a second call would edit the already
    // edited file. The edits here assign fixed values, which makes repeating them harmless.
    return [file, edit]() mutable
    {
        edit (file);
        return file;
    };
}

// Overwrites four bytes and adjusts nothing else, so the file contradicts itself in just that
// field.
std::vector<uint8_t> with (std::vector<uint8_t> file, size_t at, uint32_t value)
{
    putU32 (file, at, value);
    return file;
}

// The count is what to remove, so a caller that wants to keep 16 bytes passes the size less 16. It
// must not exceed the size, or the unsigned subtraction wraps round.
std::vector<uint8_t> truncated (std::vector<uint8_t> file, size_t drop)
{
    file.resize (file.size() - drop);
    return file;
}

// The height is signed and a negative one means that the top row comes first. 0x80000000 has no
// positive counterpart in 32 bits, so it has to be refused by the size bound. The pairs around a
// limit, such as a width of maxDimension + 1, are there to catch comparisons that are off by one.
const MalformedCase malformedCases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }, "not a BMP"},
    {"badMagic", edited (rgb24(), [] (auto& f) { f[1] = 'X'; }), "not a BMP"},
    {"pngMagic", [] { return std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10}; }, "not a BMP"},
    {"onlyTheTag",
     [] {
         return std::vector<uint8_t>{'B', 'M'};
     },
     "header truncated"},
    {"fileHeaderOnly", [] { return truncated (rgb24(), rgb24().size() - 16); }, "header truncated"},
    {"infoHeaderCut", [] { return truncated (rgb24(), rgb24().size() - 30); }, "header truncated"},
    {"unknownHeaderSize", [] { return with (rgb24(), bmp::headerSizeAt, 20); }, "header size 20"},
    {"hugeHeaderSize", [] { return with (rgb24(), bmp::headerSizeAt, 0xFFFFFFF0); }, "header size"},
    {"v5HeaderPastTheEnd", [] { return with (truncated (rgb24(), rgb24().size() - 60), bmp::headerSizeAt, 124); },
     "header truncated"},
    {"zeroWidth", [] { return with (rgb24(), bmp::widthAt, 0); }, "empty"},
    {"negativeWidth", [] { return with (rgb24(), bmp::widthAt, (uint32_t)-4); }, "empty"},
    {"zeroHeight", [] { return with (rgb24(), bmp::heightAt, 0); }, "empty"},
    {"hugeWidth", [] { return with (rgb24(), bmp::widthAt, 0x7FFFFFFF); }, "exceeds"},
    {"mostNegativeHeight", [] { return with (rgb24(), bmp::heightAt, 0x80000000u); }, "exceeds"},
    {"widthJustOverTheBound", [] { return with (rgb24(), bmp::widthAt, BmpReader::maxDimension + 1); }, "exceeds"},
    {"twoPlanes", edited (rgb24(), [] (auto& f) { putU16 (f, bmp::planesAt, 2); }), "plane count"},
    {"zeroBits", edited (rgb24(), [] (auto& f) { putU16 (f, bmp::bitsAt, 0); }), "bit depth 0"},
    {"twoBits", edited (rgb24(), [] (auto& f) { putU16 (f, bmp::bitsAt, 2); }), "bit depth 2"},
    {"runLengthEncoded", [] { return with (indexed8(), bmp::compressionAt, 1); }, "compression 1"},
    {"bitFieldsOn24Bits", [] { return with (rgb24(), bmp::compressionAt, 3); }, "compression 3"},
    {"embeddedPng", [] { return with (rgb24(), bmp::compressionAt, 5); }, "compression 5"},
    {"pixelOffsetPastTheEnd", [] { return with (rgb24(), bmp::pixelOffsetAt, 100000); }, "lies outside"},
    {"pixelOffsetAtMaximum", [] { return with (rgb24(), bmp::pixelOffsetAt, 0xFFFFFFFF); }, "lies outside"},
    {"pixelOffsetInsideTheHeader", [] { return with (rgb24(), bmp::pixelOffsetAt, 20); }, "does not follow"},
    {"pixelOffsetZero", [] { return with (rgb24(), bmp::pixelOffsetAt, 0); }, "does not follow"},
    {"paletteWithoutRoom", [] { return with (indexed8(), bmp::pixelOffsetAt, bmp::paletteAt); }, "no palette"},
    {"paletteOfMoreThan256",
     []
     {
         auto f = indexed8 (4, 3);
         // The palette lies between the header and the pixels. Its two entries take 8 bytes, and
         // 2000 more make room for 2008 / 4 = 502 entries, well over 256.
         f.insert (f.begin() + (long)bmp::paletteAt + 8, 2000, 0);
         // The pixel offset has to move along with the inserted bytes, since it is what marks the
         // end of the palette.
         putU32 (f, bmp::pixelOffsetAt, (uint32_t)(bmp::paletteAt + 8 + 2000));
         return f;
     },
     "more than 256"},
    {"lastPixelByteMissing", [] { return truncated (rgb24(), 1); }, "truncated"},
    {"pixelDataMissing", [] { return truncated (rgb24(), 4 * 3 * 3); }, "truncated"},
    {"sizeLiesLargerThanData", [] { return with (rgb24(), bmp::heightAt, 1000); }, "truncated"},
    {"topDownSizeLiesLarger", [] { return with (rgb24(), bmp::heightAt, (uint32_t)-1000); }, "truncated"},
    {"paletteIndexOutsidePalette",
     [] {
         // A single pixel, the last one of the picture, points past the two colours, so checking
         // only the first few indices would miss it.
         return makeBmp (3, 2, 8, false, [] (int x, int y) { return x == 2 && y == 1 ? 7u : 0u; }, {0, 0xFFFFFF});
     },
     "palette index 7"},
    {"fourBitIndexOutsidePalette",
     [] {
         // Index 3 is the first one beyond three colours. It sits in the low half of the first
         // byte, so both halves of a byte need the check.
         return makeBmp (3, 1, 4, false, [] (int x, int) { return x == 1 ? 3u : 1u; }, {0, 0xFFFFFF, 0x808080});
     },
     "palette index 3"},
    {"bitFieldMasksAllEqual",
     []
     {
         auto f = makeBmp (2, 2, 32, false, gradient);
         // The three colour masks take 12 bytes between header and pixels, so the pixel offset is
         // raised by the same amount to keep the rest of the file consistent.
         f.insert (f.begin() + (long)bmp::paletteAt, 12, 0);
         putU32 (f, bmp::compressionAt, 3);
         putU32 (f, bmp::pixelOffsetAt, bmp::paletteAt + 12);
         // All three masks select the same byte, so red, green and blue cannot be told apart.
         for (size_t i = 0; i < 3; ++i)
             putU32 (f, bmp::paletteAt + 4 * i, 0xFF);
         return f;
     },
     "not decoded"},
};

TEST (BmpReader, MalformedFilesAreRefusedWithAReason)
{
    for (const auto& c : malformedCases)
    {
        SCOPED_TRACE (c.name);
        std::string error;
        EXPECT_FALSE (decodeExact (c.file(), &error).has_value());
        // Refusal alone is not enough: a file turned down by a different check than the intended
        // one fails here.
        EXPECT_NE (error.find (c.reason), std::string::npos) << "reason: " << error;
    }
}

TEST (BmpReader, NullDataIsRefused)
{
    std::string error;
    EXPECT_FALSE (BmpReader::decode (nullptr, 54, &error).has_value());
    EXPECT_FALSE (error.empty());
    // Leaves out the error text as well, so the decoder must cope with having nowhere to write the
    // reason.
    EXPECT_FALSE (BmpReader::decode (nullptr, 0).has_value());
}

TEST (BmpReader, EveryShorterPrefixOfAValidFileIsRefused)
{
    const std::vector<std::vector<uint8_t>> files = {
        indexed8 (5, 3, palette16),
        makeBmp (3, 2, 32, true, gradient),
        makeBmp (9, 2, 1, false, [] (int x, int y) { return (uint32_t)(x + y) & 1; }, {0, 0xFFFFFF}),
    };

    for (const auto& file : files)
    {
        // Proves the whole file sound first; otherwise the refusals below could have a cause other
        // than the missing bytes.
        ASSERT_TRUE (decodeExact (file).has_value());

        // Runs up to one byte short of the full size. Rows of five 8-bit pixels end in three
        // padding bytes, so a file that lacks only padding must be refused too.
        for (size_t n = 0; n < file.size(); ++n)
        {
            std::vector<uint8_t> prefix (file.begin(), file.begin() + (long)n);
            std::string error;
            EXPECT_FALSE (decodeExact (prefix, &error).has_value()) << "prefix of " << n << " bytes";
            EXPECT_FALSE (error.empty());
        }
    }
}

TEST (BmpReader, TrailingBytesAfterThePixelsAreIgnored)
{
    auto file = rgb24 (2, 2);
    const auto plain = decodeExact (file);
    // The extra bytes are not zero, so reading them as pixels would change the result.
    file.insert (file.end(), 100, 0xAB);
    const auto padded = decodeExact (file);
    ASSERT_TRUE (plain.has_value());
    ASSERT_TRUE (padded.has_value());
    EXPECT_EQ (plain->rgba, padded->rgba);
}

TEST (BmpReader, TheLargestAcceptedSizeDecodes)
{
    const int n = BmpReader::maxDimension;
    // Blue carries the low eight bits of the column, so the last pixel shows whether the row was
    // read right to its end.
    const auto picture = decodeExact (makeBmp (n, 1, 24, false, [] (int x, int) { return (uint32_t)x & 0xFF; }));
    ASSERT_TRUE (picture.has_value());
    EXPECT_EQ (picture->width, n);
    EXPECT_EQ (picture->getPixel (n - 1, 0).blue, (n - 1) & 0xFF);
}
} // namespace

namespace
{
TEST (BmpReader, EverySeedOfTheFuzzerDecodes)
{
    const juce::File corpus (juce::String (SONORIX_SOURCE_DIR) + "/fuzz/corpus/BmpReaderFuzzer");
    const auto seeds = corpus.findChildFiles (juce::File::findFiles, false, "*.bmp");
    // Without a lower bound, a missing or empty folder would let the loop below pass without
    // decoding anything.
    EXPECT_GE (seeds.size(), 6);

    for (const auto& seed : seeds)
    {
        SCOPED_TRACE (seed.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (seed.loadFileAsData (bytes));
        std::string error;
        EXPECT_TRUE (BmpReader::decode (bytes.getData(), bytes.getSize(), &error).has_value()) << error;
    }
}
} // namespace
