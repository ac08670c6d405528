#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGTERM and SIGINT into the application's quit path: the signal handler only sets a
    flag; a message-thread timer (every 100 ms) sees it and calls onQuitSignal there, so the
    program shuts down as after its Quit command (settings saved, the pedal left in its normal
    mode). One instance at a time. Made and destroyed on the message thread; the destructor
    gives both signals their default handling back. */
class QuitSignalWatcher : private juce::Timer
{
public:
    /** Installs the handlers and starts watching. */
    explicit QuitSignalWatcher (std::function<void()> onQuitSignal);

    /** Restores the default handling of both signals. */
    ~QuitSignalWatcher() override;

    QuitSignalWatcher (const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator= (const QuitSignalWatcher&) = delete;

    /** The interval at which the flag is looked at. */
    static constexpr int pollIntervalMs = 100;

private:
    void timerCallback() override;

    std::function<void()> onQuitSignal;
};
