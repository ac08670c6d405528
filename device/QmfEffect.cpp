/*
 * Fetches one effect module's data in the background and turns its picture into an image.
 * fetchAsync claims the fetch by moving fetchState from 0 to 1, books it in the registry and hands
 * runFetch to a worker. runFetch calls the installed fetcher, settles the state as 2 or 3 and
 * signs off at the registry. Readers check isFetchDone before they use what the fetch fills, and
 * getImage keeps the picture it makes.
 */
#include "device/QmfEffect.h"

#include "device/BmpReader.h"
#include "device/DebugLog.h"
#include "device/DevicePatch.h"
#include "device/EffectSeams.h"
#include "device/QmfEffectRegistry.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <thread>

namespace
{
std::string trimSpace (const std::string& text)
{
    // std::isspace is undefined for negative values, which UTF-8 bytes become where char is
    // signed; hence the cast.
    auto isSpace = [] (char c) { return std::isspace (static_cast<unsigned char> (c)) != 0; };

    size_t begin = 0, end = text.size();
    while (begin < end && isSpace (text[begin]))
        ++begin;
    while (end > begin && isSpace (text[end - 1]))
        --end;

    // For text that is all white space begin meets end, so this gives an empty string.
    return text.substr (begin, end - begin);
}

std::string textBeforeLastDot (const std::string& text)
{
    // Only the last dot counts: "Hall.v2.qm2" gives "Hall.v2".
    const auto dot = text.rfind ('.');
    return dot == std::string::npos ? text : text.substr (0, dot);
}

/** The embedded picture is drawn 8/3 times its size. */
constexpr double bmpScale = 8.0 / 3.0;

/** Pictures larger than the BMP reader takes on either side are not drawn. */
constexpr int maxPictureSide = BmpReader::maxDimension;

std::shared_ptr<juce::Image> imageFromSvg (const std::string& svgPath)
{
    if (!juce::File::isAbsolutePath (svgPath))
        return {};

    const juce::File file (juce::String::fromUTF8 (svgPath.c_str()));
    if (!file.existsAsFile())
        return {};

    auto drawable = juce::Drawable::createFromImageFile (file);
    if (drawable == nullptr)
        return {};

    const auto bounds = drawable->getDrawableBounds();
    const float w = bounds.getWidth(), h = bounds.getHeight();

    // An empty, endless or absurdly large drawing cannot be shown: no image, as for a file
    // that does not load.
    if (!std::isfinite (w) || !std::isfinite (h) || w < 1.0f || h < 1.0f || w > (float)maxPictureSide ||
        h > (float)maxPictureSide)
        return {};

    // Cleared to transparent first, since the drawing need not cover every pixel; fractional sizes
    // are cut, 40.7 to 40.
    juce::Image picture (juce::Image::ARGB, (int)w, (int)h, true);
    {
        juce::Graphics g (picture);
        drawable->drawAt (g, 0.0f, 0.0f, 1.0f);
    }
    return std::make_shared<juce::Image> (std::move (picture));
}

std::shared_ptr<juce::Image> imageFromBmp (const std::vector<uint8_t>& data, uint64_t pictureSize)
{
    // The stated size may exceed the bytes held, so the smaller one bounds the read: 5000 stated
    // with 4096 held decodes 4096.
    const size_t length = (size_t)std::min<uint64_t> (pictureSize, data.size());
    const auto bmp = BmpReader::decode (data.data(), length);
    if (!bmp.has_value())
        return {};

    // A grey alpha mask: white is transparent, black opaque white.
    juce::Image mask (juce::Image::ARGB, bmp->width, bmp->height, false);
    {
        // The inner scope ends pixel access before the mask is rescaled.
        juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < bmp->height; ++y)
        {
            for (int x = 0; x < bmp->width; ++x)
            {
                // Green alone stands for the grey level: 255 gives 0 in all four channels, 200
                // gives 55, 0 gives 255.
                const auto v = (juce::uint8) (255 - bmp->getPixel (x, y).green);
                pixels.setPixelColour (x, y, juce::Colour (v, v, v, v));
            }
        }
    }

    // The cast drops the fraction: 100 pixels become 266.
    const int w = (int)(bmp->width * bmpScale);
    const int h = (int)(bmp->height * bmpScale);
    return std::make_shared<juce::Image> (mask.rescaled (w, h, juce::Graphics::mediumResamplingQuality));
}

/** The body of a descriptor's fetch thread. The descriptor stays alive until fetchEnded. */
void runFetch (QmfEffect& effect)
{
    bool succeeded = false;

    if (auto fetcher = currentEffectFetcher())
    {
        try
        {
            succeeded = fetcher (effect);
        }
        catch (const std::exception& e)
        {
            debugLog ("Fetch of %s failed: %s", effect.fileName.c_str(), e.what());
        }
        catch (...)
        {
            debugLog ("Fetch of %s failed", effect.fileName.c_str());
        }
    }
    else
    {
        debugLog ("Fetch of %s failed: no effect fetcher", effect.fileName.c_str());
    }

    // Never leave the descriptor looking as if it were still being fetched.
    uint32_t stillRunning = QmfEffect::fetchRunning;
    // Changes the state only if it is still 1, so a final state set by the fetcher itself is kept.
    effect.fetchState.compare_exchange_strong (stillRunning,
                                               succeeded ? QmfEffect::fetchSucceeded : QmfEffect::fetchFailed);

    // Must come last: this call may delete the descriptor.
    QmfEffectRegistry::get().fetchEnded (&effect);
}
} // namespace

QmfEffect::QmfEffect() = default;
QmfEffect::~QmfEffect() = default;

std::string QmfEffect::getName (bool trimmed) const
{
    std::string result = name.empty() ? getBaseName (fileName, {}) : name;
    return trimmed ? trimSpace (result) : result;
}

std::string QmfEffect::getBaseName (const std::string& fileName, const std::string& name)
{
    return textBeforeLastDot (name.empty() ? fileName : name);
}

std::string QmfEffect::getQm2FileName() const
{
    return getBaseName (fileName, {}) + ".QM2";
}

void QmfEffect::fetchAsync()
{
    // Of several threads calling at once, one wins this exchange; the others return without
    // starting a second fetch.
    uint32_t expected = fetchNotStarted;
    if (!fetchState.compare_exchange_strong (expected, fetchRunning))
        return;

    auto& registry = QmfEffectRegistry::get();
    // Booked before the worker starts, because the job holds a bare pointer: a pool release from
    // here on leaves the descriptor to fetchEnded.
    registry.fetchStarted (this);

    if (!registry.fetchWorkers().start ("effect fetch", [this] { runFetch (*this); }))
    {
        // Without a thread the fetch can never end on its own: mark it failed, so that nothing
        // waits for it forever.
        fetchState = fetchFailed;
        // May delete this object, so the state is set before it and no member is used after it.
        registry.fetchEnded (this);
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "thread constructor failed");
    }
}

std::shared_ptr<juce::Image> QmfEffect::getImage()
{
    if (image != nullptr)
        return image;

    const bool hasBmp = pictureData != nullptr && !pictureData->empty() && pictureSize > 0;
    if (!hasBmp && svgPath.empty())
        return {};

    const int generation = highestSetBit (currentQmfGenerationMask());

    // The SVG takes precedence from generation 2 on. If it fails to load, the BMP is not tried and
    // image stays null, so the next call starts over.
    if (generation >= 2 && !svgPath.empty())
        image = imageFromSvg (svgPath);
    else if (hasBmp)
        image = imageFromBmp (*pictureData, pictureSize);

    return image;
}

bool QmfEffect::isFetchDone() const noexcept
{
    // One load serves both comparisons. Seeing 2 or 3 also makes the field writes that preceded
    // that state visible to this thread.
    const auto state = fetchState.load();
    return state == fetchSucceeded || state == fetchFailed;
}
