/*
 * Carries out what NewsLinks decides about the addresses a page asks for. A pack address leads
 * from pageAboutToLoad to importPack, which shows a notice and starts the importer; the outcome
 * returns through packImported, which takes the notice down and reports a failure. One importer
 * serves all packs, one at a time, and busyNotice ties the running import to its dialog.
 */
#include "online/news/NewsLinkHandler.h"

#include "app/ShellLauncher.h"
#include "app/SonxDialogComponent.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"
#include "online/ServerConnection.h"

namespace
{
constexpr int noticeWidth = 352;
constexpr int noticeHeight = 124;

const char* actionName (NewsLinks::PageAction action)
{
    switch (action)
    {
        case NewsLinks::PageAction::load:
            return "load";
        case NewsLinks::PageAction::importPack:
            return "import";
        case NewsLinks::PageAction::refuse:
            break;
    }
    return "refuse";
}
} // namespace

// Only stores the view and must not call it: NewsBrowserComponent passes itself in while it is
// still being constructed.
NewsLinkHandler::NewsLinkHandler (NewsHosts h, PatchPackTarget* p, NewsNavigator& v)
    : hosts (std::move (h)), pool (p), view (v)
{
}

NewsLinkHandler::~NewsLinkHandler()
{
    // Members are destroyed in reverse order, so busyNotice would go before the importer whose
    // callback uses it. The explicit reset ends the importer while all members still exist.
    importer.reset();
}

bool NewsLinkHandler::pageAboutToLoad (const juce::String& url)
{
    const auto action = NewsLinks::classifyPage (url, hosts);
    debugLog ("News page %s: %s", actionName (action), url.toRawUTF8());

    switch (action)
    {
        case NewsLinks::PageAction::load:
            return true;
        case NewsLinks::PageAction::importPack:
            importPack (url);
            return false;
        case NewsLinks::PageAction::refuse:
            break;
    }
    return false;
}

void NewsLinkHandler::newWindowAttemptingToLoad (const juce::String& url)
{
    const auto action = NewsLinks::classifyNewWindow (url, hosts);
    debugLog ("News new window %s: %s",
              action == NewsLinks::WindowAction::openHere              ? "here"
              : action == NewsLinks::WindowAction::openInSystemBrowser ? "browser"
                                                                       : "ignored",
              url.toRawUTF8());

    switch (action)
    {
        case NewsLinks::WindowAction::openHere:
            view.goToNewsPage (url);
            break;
        case NewsLinks::WindowAction::openInSystemBrowser:
            ShellLauncher::openUrl (juce::URL (url));
            break;
        case NewsLinks::WindowAction::ignore:
            break;
    }
}

bool NewsLinkHandler::isImporting() const
{
    // The importer stays after its import has ended, so its existence alone does not mean that one
    // is running.
    return importer != nullptr && importer->isRunning();
}

void NewsLinkHandler::importPack (const juce::String& url)
{
    // Made at the first pack and kept for later ones.
    if (importer == nullptr)
        importer = std::make_unique<PatchPackImport> (ServerConnection::getInstance(),
                                                      AppUtils::GetLibraryFolder().getChildFile ("Temp"));

    if (importer->isRunning())
    {
        // The second pack is dropped, not queued. Returning before the notice is made also
        // matters: a new notice would overwrite busyNotice, and the first dialog could no longer
        // be closed from here.
        debugLog ("News pack ignored while another one is imported: %s", url.toRawUTF8());
        return;
    }

    // The notice is up before the import starts, so an outcome that comes at once finds it.
    auto* notice = new SonxDialogComponent (TRANS ("Adding Patches to the Patch Pool..."), true, false);
    // A safe pointer turns null when the dialog is deleted, so a notice that has already gone does
    // no harm at the end of the import.
    busyNotice = notice;
    SonxDialogComponent::show (notice, "QORV Sonorix", noticeWidth, noticeHeight);

    // The outcome arrives on the message thread, never after the importer (a member) is gone.
    if (!importer->start (url, pool, [this] (const PatchPackImport::Outcome& outcome) { packImported (outcome); }))
        closeBusyNotice();
}

// Reaches the dialog window through the notice's parents. Without a notice or a window it closes
// nothing, so a repeated call is harmless.
void NewsLinkHandler::closeBusyNotice()
{
    // Only this import's own notice closes; any other dialog stays.
    if (auto* notice = busyNotice.getComponent())
        if (auto* window = notice->findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    busyNotice = nullptr;
}

void NewsLinkHandler::packImported (const PatchPackImport::Outcome& outcome)
{
    // Comes before the test of the outcome, so success and failure both remove the notice and an
    // error dialog never opens beside it.
    closeBusyNotice();

    if (outcome.ok)
    {
        debugLog ("News pack imported: %s, %d patch files", outcome.groupName.toRawUTF8(), outcome.patchFiles.size());
        return;
    }

    // The importer has logged the failure ("Unable to download ...").
    SonxDialogComponent::show (new SonxDialogComponent (outcome.error, true, false), TRANS ("Error"), noticeWidth,
                               noticeHeight);
}
