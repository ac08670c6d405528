#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** For a component's methods that any thread may call but that do their work on the message
    thread. Called on another thread, it posts call (*component) to the message thread, where
    it runs only while the component still exists, and returns true: the caller returns then.
    On the message thread it posts nothing and returns false. */
template <typename ComponentType, typename Call> bool postedToMessageThread (ComponentType* component, Call&& call)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return false;

    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<ComponentType> (component), call = std::forward<Call> (call)]
        {
            if (auto* c = safe.getComponent())
                call (*c);
        });
    return true;
}
