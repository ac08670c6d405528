#include "app/MainContentComponent.h"
#include "app/SonorixApplication.h"
#include "editor/EditorPageComponent.h"
#include "library/effects/EffectPageComponent.h"
#include "library/ir/IRPageComponent.h"
#include "library/patches/PatchPageComponent.h"
#include "library/patches/UndoHistory.h"
#include "online/news/NewsPageComponent.h"

#include "emulator/EmulatedPedalStartup.h"

JUCE_CREATE_APPLICATION_DEFINE (SonorixApplication)

namespace
{
/** The pages of this program. A page not listed here is shown as the stand-in page. */
PageSet programPages()
{
    PageSet pages;
    pages.effectPage = [] { return std::make_unique<EffectPageComponent>(); };
    pages.patchPage = [] { return std::make_unique<PatchPageComponent>(); };
    pages.editorPage = [] { return std::make_unique<EditorPageComponent>(); };
    // Packs downloaded from the news pages go into the patch page's pool (none while the
    // patch page is a stand-in).
    pages.newsPage = [] (juce::Component& patchPage) -> std::unique_ptr<juce::Component>
    {
        auto* patches = dynamic_cast<PatchPageComponent*> (&patchPage);
        return std::make_unique<NewsPageComponent> (patches != nullptr ? &patches->getPatchPool() : nullptr);
    };
    pages.irPage = [] { return std::make_unique<IRPageComponent>(); };
    pages.canUndo = [] { return getUndoManager().canUndo(); };
    pages.undo = [] { getUndoManager().undo(); };
    return pages;
}
} // namespace

// The framework's entry point, with two additions before it: SONORIX_EMULATED_PEDAL may put an
// emulated pedal in place of the system's MIDI ports (see README.md), and the main window
// gets the main content with the program's pages.
int main (int argc, char* argv[])
{
    const EmulatedPedalStartup emulatedPedal (argc, argv);
    SonorixApplication::setContentFactory ([] { return std::make_unique<MainContentComponent> (programPages()); });
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
