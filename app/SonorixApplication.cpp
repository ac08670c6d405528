#include "app/SonorixApplication.h"

#include "app/LanguageSettings.h"
#include "app/MainContentComponent.h"
#include "device/AppProperties.h"
#include "device/AppUtils.h"
#include "device/DebugLog.h"

namespace
{
SonorixApplication::ContentFactory& contentFactory()
{
    static SonorixApplication::ContentFactory factory;
    return factory;
}

/** The window's content until the main content exists: an empty 1280 x 700 component. */
std::unique_ptr<juce::Component> makeDefaultContent()
{
    auto content = std::make_unique<juce::Component>();
    content->setSize (1280, 700);
    return content;
}
} // namespace

/** Calls systemRequestedQuit again once, intervalMs after it was started; owns itself. */
class SonorixApplication::AsyncQuitRetrier : private juce::Timer
{
public:
    explicit AsyncQuitRetrier (int intervalMs = quitRetryIntervalMs) { startTimer (intervalMs); }

private:
    void timerCallback() override
    {
        stopTimer();
        delete this;

        if (auto* app = JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};

SonorixApplication::~SonorixApplication()
{
    if (settings != nullptr)
    {
        settings->saveIfNeeded();
        settings->closeFiles();
        settings = nullptr;
    }
    mainWindow.reset();
}

void SonorixApplication::setContentFactory (ContentFactory factory)
{
    contentFactory() = std::move (factory);
}

void SonorixApplication::initialise (const juce::String&)
{
    // The process-wide settings object already exists (other threads may read it from the
    // start); the application takes it over with the settings file's options.
    settings = &getAppProperties();
    settings->setStorageParameters (getAppPropertiesOptions());
    LanguageSettings::applyAtStart (*settings, juce::String (AppUtils::GetLocalisationFile()));

    auto content = contentFactory() ? contentFactory()() : makeDefaultContent();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::move (content));
    quitSignals = std::make_unique<QuitSignalWatcher> ([this] { systemRequestedQuit(); });
}

void SonorixApplication::shutdown()
{
    quitSignals.reset();
    // The main content's destructor leaves and stops the controller and the server connection.
    mainWindow.reset();

    if (settings != nullptr)
    {
        settings->saveIfNeeded();
        settings->closeFiles();
        settings = nullptr;
    }
}

void SonorixApplication::systemRequestedQuit()
{
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        new AsyncQuitRetrier();
        return;
    }

    // The controller's connection job may be waiting for the message thread (to open the ports
    // or to hand a notice over): the quit waits for it here, between messages, so that nothing
    // of the controller still runs once shutdown has returned.
    auto* content =
        mainWindow != nullptr ? dynamic_cast<MainContentComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (content != nullptr && !content->readyToQuit())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (quitWorkStartedMs == 0)
            quitWorkStartedMs = now;
        if (now - quitWorkStartedMs < quitWorkLimitMs)
        {
            new AsyncQuitRetrier (quitWorkRetryIntervalMs);
            return;
        }
        debugLog ("WARNING: the connection work is still running at exit");
    }
    quit();
}

juce::String getSansSerifFontName()
{
    return LanguageSettings::fontNameFor (LanguageSettings::FontRole::sansSerif,
                                          LanguageSettings::currentLanguageOrSentinel());
}

juce::String getSerifFontName()
{
    return LanguageSettings::fontNameFor (LanguageSettings::FontRole::serif,
                                          LanguageSettings::currentLanguageOrSentinel());
}

juce::String getMonospacedFontName()
{
    return LanguageSettings::fontNameFor (LanguageSettings::FontRole::monospaced,
                                          LanguageSettings::currentLanguageOrSentinel());
}
