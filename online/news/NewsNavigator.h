#pragma once

#include <juce_core/juce_core.h>

/** Where the news views send the web view: the news browser implements it (by loading the
    address), and tests put a recorder in its place, since a web view cannot be made without
    the program's own runner. Message thread. */
class NewsNavigator
{
public:
    virtual ~NewsNavigator() = default;

    /** Loads the address in the web view. */
    virtual void goToNewsPage (const juce::String& url) = 0;
};
