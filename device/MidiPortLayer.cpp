/*
 * Guards one process-wide layer pointer with a mutex; getDefault creates the system layer on first
 * need.
 */
#include "device/MidiPortLayer.h"

#include "device/SystemMidiPorts.h"

#include <mutex>

namespace
{
struct DefaultLayer
{
    std::mutex lock;
    std::shared_ptr<MidiPortLayer> layer;
};

DefaultLayer& defaultLayer()
{
    static DefaultLayer instance;
    return instance;
}
} // namespace

std::shared_ptr<MidiPortLayer> MidiPortLayer::getDefault()
{
    // The static holder is built on the first call, which C++ makes thread-safe, so static
    // initialisation order doesn't matter.
    auto& d = defaultLayer();
    std::lock_guard<std::mutex> guard (d.lock);
    if (d.layer == nullptr)
        d.layer = std::make_shared<SystemMidiPorts>();
    return d.layer;
}

void MidiPortLayer::setDefault (std::shared_ptr<MidiPortLayer> layer)
{
    auto& d = defaultLayer();
    std::lock_guard<std::mutex> guard (d.lock);
    d.layer = std::move (layer);
}
