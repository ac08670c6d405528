#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace sonorix::test
{
/** A 1280 x 700 content component that is the command target of the application's seven
    commands, with the names and default keys the main content gives them; it records what it
    performs and runs onPerform (when set). Message thread. */
class TestCommandTarget : public juce::Component, public juce::ApplicationCommandTarget
{
public:
    TestCommandTarget();

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The commands performed so far, in order. */
    std::vector<juce::CommandID> performed;

    /** Run after each command is recorded. */
    std::function<void (juce::CommandID)> onPerform;

    /** Whether "Undo" is enabled (it stands for "the patch page is shown and can undo"). */
    bool undoEnabled = true;

    /** Whether the interface-kind commands are enabled. */
    bool interfaceKind = false;
};
} // namespace sonorix::test
