// The empty window that the shell's benchmark (scripts/shell-bench.sh) measures beside the
// program: the same JUCE build, one DocumentWindow of the program's size with the native title
// bar and a content that fills itself, nothing else. It answers SONORIX_FIRST_PAINT as the
// program does (FirstPaintSignal), so start-up, idle CPU and memory compare like for like.
#include "app/FirstPaintSignal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyContent : public juce::Component
{
public:
    EmptyContent() { setSize (1280, 724); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (28, 32, 38)); }
};

class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow() : DocumentWindow ("Empty Window", juce::Colours::lightgrey, DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new EmptyContent(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    void paintOverChildren (juce::Graphics&) override { firstPaint.painted(); }

private:
    FirstPaintSignal firstPaint;
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Empty Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<EmptyWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
