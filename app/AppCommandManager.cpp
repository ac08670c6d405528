/*
 * Keeps the one command manager in a function-local static pointer, so it can be destroyed before
 * static destruction at exit.
 */
#include "app/AppCommandManager.h"

namespace
{
std::unique_ptr<juce::ApplicationCommandManager>& holder()
{
    static std::unique_ptr<juce::ApplicationCommandManager> manager;
    return manager;
}
} // namespace

juce::ApplicationCommandManager& getCommandManager()
{
    auto& manager = holder();
    if (manager == nullptr)
        manager = std::make_unique<juce::ApplicationCommandManager>();
    return *manager;
}

void deleteCommandManager()
{
    // References handed out earlier dangle after this.
    holder().reset();
}
