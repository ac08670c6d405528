#include "online/news/NewsBrowserComponent.h"

#include "device/AppProperties.h"

namespace
{
juce::String languageSetting()
{
    auto* settings = getAppProperties().getUserSettings();
    return settings != nullptr ? settings->getValue ("language", "en") : juce::String ("en");
}
} // namespace

HelperSignalBlock::HelperSignalBlock()
{
    sigset_t quitSignals;
    sigemptyset (&quitSignals);
    sigaddset (&quitSignals, SIGINT);
    sigaddset (&quitSignals, SIGTERM);
    held = pthread_sigmask (SIG_BLOCK, &quitSignals, &previous) == 0;
}

HelperSignalBlock::~HelperSignalBlock()
{
    release();
}

void HelperSignalBlock::release()
{
    if (held)
        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    held = false;
}

// The base before the view holds the quit signals while the view starts its helper process.
// The default options unload the page while the view is hidden.
NewsBrowserComponent::NewsBrowserComponent (PatchPackTarget* pool)
    : juce::WebBrowserComponent (juce::WebBrowserComponent::Options{}),
      links (NewsHosts::fromEnvironment(), pool, *this)
{
    release();
    goToURL (NewsLinks::startPage (links.getHosts(), languageSetting()));
}

NewsBrowserComponent::~NewsBrowserComponent() = default;

bool NewsBrowserComponent::pageAboutToLoad (const juce::String& newURL)
{
    return links.pageAboutToLoad (newURL);
}

void NewsBrowserComponent::newWindowAttemptingToLoad (const juce::String& newURL)
{
    links.newWindowAttemptingToLoad (newURL);
}

void NewsBrowserComponent::goToNewsPage (const juce::String& url)
{
    goToURL (url);
}
