#include "device/EffectSeams.h"

#include <mutex>
#include <utility>

namespace
{
struct Seams
{
    std::mutex lock;
    EffectFetcher fetcher;
    QmfGenerationMaskSource generationMask;
};

// Kept until the process ends: detached fetch threads may still ask for the fetcher while
// static objects are being destroyed at exit.
Seams& seams()
{
    static Seams* instance = new Seams();
    return *instance;
}
} // namespace

EffectFetcher setEffectFetcher (EffectFetcher fetcher)
{
    auto& s = seams();
    std::lock_guard<std::mutex> guard (s.lock);
    std::swap (s.fetcher, fetcher);
    return fetcher;
}

EffectFetcher currentEffectFetcher()
{
    auto& s = seams();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.fetcher;
}

QmfGenerationMaskSource setQmfGenerationMaskSource (QmfGenerationMaskSource source)
{
    auto& s = seams();
    std::lock_guard<std::mutex> guard (s.lock);
    std::swap (s.generationMask, source);
    return source;
}

uint32_t currentQmfGenerationMask()
{
    QmfGenerationMaskSource source;
    {
        auto& s = seams();
        std::lock_guard<std::mutex> guard (s.lock);
        source = s.generationMask;
    }
    return source ? source() : 0;
}
