#include "device/QmfEffect.h"

#include "device/DebugLog.h"
#include "device/EffectSeams.h"
#include "device/QmfEffectRegistry.h"

#include <cctype>
#include <system_error>
#include <thread>

namespace
{
std::string trimSpace (const std::string& text)
{
    auto isSpace = [] (char c) { return std::isspace (static_cast<unsigned char> (c)) != 0; };

    size_t begin = 0, end = text.size();
    while (begin < end && isSpace (text[begin]))
        ++begin;
    while (end > begin && isSpace (text[end - 1]))
        --end;

    return text.substr (begin, end - begin);
}

std::string textBeforeLastDot (const std::string& text)
{
    const auto dot = text.rfind ('.');
    return dot == std::string::npos ? text : text.substr (0, dot);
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
    effect.fetchState.compare_exchange_strong (stillRunning,
                                               succeeded ? QmfEffect::fetchSucceeded : QmfEffect::fetchFailed);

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
    uint32_t expected = fetchNotStarted;
    if (!fetchState.compare_exchange_strong (expected, fetchRunning))
        return;

    auto& registry = QmfEffectRegistry::get();
    registry.fetchStarted (this);

    try
    {
        std::thread ([this] { runFetch (*this); }).detach();
    }
    catch (const std::exception&)
    {
        // Without a thread the fetch can never end on its own: mark it failed, so that nothing
        // waits for it forever.
        fetchState = fetchFailed;
        registry.fetchEnded (this);
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "thread constructor failed");
    }
}

bool QmfEffect::isFetchDone() const noexcept
{
    const auto state = fetchState.load();
    return state == fetchSucceeded || state == fetchFailed;
}
