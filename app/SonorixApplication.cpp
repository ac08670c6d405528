#include "app/SonorixApplication.h"

namespace
{
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& title)
        : DocumentWindow (title, juce::Colours::darkgrey, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        centreWithSize (1024, 720);
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
};
} // namespace

void SonorixApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    controllerStartup = std::make_unique<ControllerStartup>();
}

void SonorixApplication::shutdown()
{
    controllerStartup.reset();
    mainWindow.reset();
}

void SonorixApplication::systemRequestedQuit()
{
    quit();
}
