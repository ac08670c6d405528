// The application shell with a command target of the tests' own as its content: the program's
// real start-up, window, menus, keys, quit path and single instance, observable from outside.
// It prints one line per event on stdout ("<event> <milliseconds since start>"), so a test
// that launches it can follow what happened and when.
//
//   performed <id>       a command reached the target (hex id)
//   dialog <n> opened / dialog <n> closed <result>
//   content destroyed    the window's content is gone (shutdown)
//
// SONORIX_PROBE_GALLERY shows one thing for a screenshot: "overlay:<state number>" (the
// device-status overlay over the content below a 98-pixel band), "dialog:ok", "dialog:okcancel",
// "dialog:none" (a notice), "header" (a table with a favourites column).
//
// About and Preferences open a dialog. SONORIX_PROBE_SECOND_DIALOG=1: when it closes, a second
// one opens 50 ms later (inside the quit's 200 ms wait).
#include "app/AppCommandManager.h"
#include "app/CommandIds.h"
#include "app/DeviceStatusOverlay.h"
#include "app/SonorixApplication.h"
#include "app/SonxDialogComponent.h"
#include "support/TestCommandTarget.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const double startMs = juce::Time::getMillisecondCounterHiRes();

void report (const juce::String& event)
{
    std::printf ("%s %d\n", event.toRawUTF8(), (int)(juce::Time::getMillisecondCounterHiRes() - startMs));
    std::fflush (stdout);
}

int dialogsOpened = 0;

void openDialog (bool thenAnother)
{
    const int number = ++dialogsOpened;
    SonxDialogComponent::show (new SonxDialogComponent ("Probe dialog " + juce::String (number), true, true),
                               "QORV Sonorix", 352, 124);
    auto* modal = juce::ModalComponentManager::getInstance();
    auto* window = dynamic_cast<juce::DialogWindow*> (modal->getModalComponent (0));
    if (window == nullptr)
    {
        report ("dialog " + juce::String (number) + " not modal");
        return;
    }
    report ("dialog " + juce::String (number) + " opened: close button " +
            juce::String (window->getCloseButton() != nullptr ? 1 : 0) + ", resizable " +
            juce::String (window->isResizable() ? 1 : 0) + ", title bar " + juce::String (window->getTitleBarHeight()) +
            ", content " + juce::String (window->getContentComponent()->getWidth()) + "x" +
            juce::String (window->getContentComponent()->getHeight()));
    modal->attachCallback (modal->getModalComponent (0),
                           juce::ModalCallbackFunction::create (
                               [=] (int result)
                               {
                                   report ("dialog " + juce::String (number) + " closed " + juce::String (result));
                                   if (thenAnother)
                                       juce::Timer::callAfterDelay (50, [] { openDialog (false); });
                               }));
}

class ProbeContent : public sonorix::test::TestCommandTarget
{
public:
    ProbeContent()
    {
        // As the main content does: its commands are registered as it is built.
        getCommandManager().registerAllCommandsForTarget (this);
        onPerform = [] (juce::CommandID id)
        {
            report ("performed 0x" + juce::String::toHexString (id));
            if (id == CommandIds::showAbout || id == CommandIds::showPreferences)
                openDialog (juce::SystemStats::getEnvironmentVariable ("SONORIX_PROBE_SECOND_DIALOG", {}) == "1");
        };
        juce::MessageManager::callAsync ([] { report ("ready"); });

        const auto gallery = juce::SystemStats::getEnvironmentVariable ("SONORIX_PROBE_GALLERY", {});
        if (gallery.startsWith ("overlay:"))
            overlayState = gallery.fromFirstOccurrenceOf (":", false, false).getIntValue();
        else if (gallery.startsWith ("dialog:"))
        {
            const auto kind = gallery.fromFirstOccurrenceOf (":", false, false);
            juce::MessageManager::callAsync (
                [kind]
                {
                    const auto message = kind == "none" ? juce::translate ("Updating Effects...")
                                                        : juce::translate ("ALL Initialize, Processing...");
                    SonxDialogComponent::show (new SonxDialogComponent (message, kind != "none", kind == "okcancel"),
                                               "QORV Sonorix", 352, 124);
                });
        }
        else if (gallery == "header")
        {
            table.getHeader().addColumn ("Fav", 1, 60, 30, -1, juce::TableHeaderComponent::defaultFlags);
            table.getHeader().addColumn (juce::translate ("Error"), 2, 300);
            table.getHeader().addColumn ("Undo", 3, 200);
            table.getHeader().setSortColumnId (2, true);
            table.setBounds (40, 40, 600, 300);
            addAndMakeVisible (table);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        if (overlayState >= 0)
        {
            g.setColour (juce::Colour (40, 47, 57));
            g.fillRect (0, 0, getWidth(), 98);
            g.saveState();
            g.setOrigin (0, 98);
            drawDeviceStatusOverlay (g, getWidth(), getHeight() - 98, (DeviceState)overlayState);
            g.restoreState();
        }
    }

    ~ProbeContent() override { report ("content destroyed"); }

private:
    int overlayState = -1;
    juce::TableListBox table;
};
} // namespace

int main (int argc, char* argv[])
{
    SonorixApplication::setContentFactory ([] { return std::make_unique<ProbeContent>(); });
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new SonorixApplication(); };
    const int result = juce::JUCEApplicationBase::main (argc, (const char**)argv);
    report ("exited " + juce::String (result));
    return result;
}
