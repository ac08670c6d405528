// A second program whose window is the source of an outside file drag: a press on its window
// starts the framework's external drag of the file named by SONORIX_DRAG_FILE, as a file
// manager would. It prints "ready <x> <y> <w> <h>" (its window on the screen) once it shows,
// then "drag started" and "drag ended" around the drag.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
void report (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

struct SourceWindow : juce::Component
{
    SourceWindow()
    {
        setOpaque (true);
        setBounds (1300, 800, 200, 120);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    void mouseDrag (const juce::MouseEvent&) override
    {
        if (started)
            return;

        started = true;
        const auto* path = std::getenv ("SONORIX_DRAG_FILE");
        report ("drag started");
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({juce::String (path != nullptr ? path : "")}, false,
                                                                    this, [] { report ("drag ended"); });
    }

    bool started = false;
};

class FileDragSource : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "FileDragSource"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<SourceWindow>();
        juce::Timer::callAfterDelay (300,
                                     [this]
                                     {
                                         const auto b = window->getScreenBounds();
                                         report ("ready " + juce::String (b.getX()) + " " + juce::String (b.getY()) +
                                                 " " + juce::String (b.getWidth()) + " " +
                                                 juce::String (b.getHeight()));
                                     });
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<SourceWindow> window;
};
} // namespace

START_JUCE_APPLICATION (FileDragSource)
