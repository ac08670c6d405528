#pragma once

#include "online/news/NewsNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <vector>

namespace sonorix::test
{
/** The web view of the news tests: records every address it is sent to (on the message
    thread); the record may be read from any thread through visited. */
class RecordingNewsView : public juce::Component, public NewsNavigator
{
public:
    void goToNewsPage (const juce::String& url) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        pages.add (url);
    }

    juce::StringArray visited() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return pages;
    }

    juce::StringArray pages;

private:
    mutable std::mutex lock;
};

/** A news tree as the server's list gives it: per model a heading with "modelid" and
    "defaultUrl", its latest update, its creator patches and its factory patches. */
inline juce::ValueTree newsModel (int modelId, const juce::String& name, const juce::StringArray& creatorPatches,
                                  const juce::StringArray& factoryPatches)
{
    const auto page = [&] (const juce::String& entry)
    { return "http://news.test/" + name + "/" + entry.removeCharacters (" ") + ".html"; };

    juce::ValueTree model ("ModelTree");
    model.setProperty ("modelid", modelId, nullptr);
    model.setProperty ("name", name, nullptr);
    model.setProperty ("defaultUrl", page ("latest"), nullptr);

    juce::ValueTree latest ("LatestUpdate");
    latest.setProperty ("name", "LATEST UPDATE", nullptr);
    juce::ValueTree date ("UpdateDate");
    date.setProperty ("name", "2024.05.10", nullptr);
    date.setProperty ("url", page ("latest"), nullptr);
    latest.appendChild (date, nullptr);
    model.appendChild (latest, nullptr);

    const auto group = [&] (const char* title, const juce::StringArray& entries)
    {
        juce::ValueTree node ("CreatorPatchesTree");
        node.setProperty ("name", title, nullptr);
        for (const auto& entry : entries)
        {
            juce::ValueTree patch ("Patch");
            patch.setProperty ("name", entry, nullptr);
            patch.setProperty ("url", page (entry), nullptr);
            node.appendChild (patch, nullptr);
        }
        return node;
    };
    model.appendChild (group ("CREATOR PATCHES", creatorPatches), nullptr);
    model.appendChild (group ("QORV FACTORY PATCHES", factoryPatches), nullptr);
    return model;
}

inline juce::ValueTree newsRoot (std::initializer_list<juce::ValueTree> models)
{
    juce::ValueTree root ("root");
    for (const auto& model : models)
        root.appendChild (model, nullptr);
    return root;
}
} // namespace sonorix::test
