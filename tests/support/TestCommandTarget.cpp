/*
 * Offers a fixed set of commands to JUCE's command system and records those it performs. JUCE asks
 * for the ids, then for the details of an id, and hands an invocation to perform. The two public
 * flags set the enabled state whenever the details are requested.
 */
#include "support/TestCommandTarget.h"

#include "app/CommandIds.h"

namespace sonorix::test
{
TestCommandTarget::TestCommandTarget()
{
    setSize (1280, 700);
    setWantsKeyboardFocus (true);
}

juce::ApplicationCommandTarget* TestCommandTarget::getNextCommandTarget()
{
    // Passes the search on to the nearest parent component that is a command target.
    return findFirstTargetParentComponent();
}

void TestCommandTarget::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    using namespace CommandIds;
    commands.addArray (
        {showAbout, showPreferences, showManual, showDeviceSettings, showUpdateHistory, allInitialize, undo});
}

void TestCommandTarget::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    using namespace CommandIds;
    const auto cmd = juce::ModifierKeys::commandModifier;
    switch (id)
    {
        case showAbout:
            result.setInfo ("About", "Shows about box", "General", 0);
            break;
        case showPreferences:
            result.setInfo ("Preferences...", "Shows the settings window", "General", 0);
            result.addDefaultKeypress (',', cmd);
            break;
        case showManual:
            result.setInfo ("QORV Sonorix Manual", "Shows help docs", "General", 0);
            result.addDefaultKeypress ('h', cmd);
            break;
        case showDeviceSettings:
            result.setInfo ("Device Settings...", "Shows the device settings window", "General", 0);
            // The flag is read at this moment, so a later change shows only when the details are
            // requested again.
            result.setActive (interfaceKind);
            break;
        case showUpdateHistory:
            result.setInfo ("Update History", "Shows app update info", "General", 0);
            break;
        case allInitialize:
            result.setInfo ("ALL Initialize...", "Initialize device settings", "General", 0);
            result.setActive (interfaceKind);
            break;
        case undo:
            result.setInfo ("Undo", "Undo action", "General", 0);
            result.addDefaultKeypress ('z', cmd);
            result.setActive (undoEnabled);
            break;
        default:
            break;
    }
}

bool TestCommandTarget::perform (const InvocationInfo& info)
{
    using namespace CommandIds;
    // The range test relies on the numbering in CommandIds: showAbout must be the lowest id
    // accepted, while undo may lie above allInitialize. Returning false tells JUCE that the
    // command was not handled here.
    if (info.commandID < showAbout || (info.commandID > allInitialize && info.commandID != undo))
        return false;
    // Recorded before the callback runs, so the callback already finds its own command last in the
    // list.
    performed.push_back (info.commandID);
    if (onPerform)
        onPerform (info.commandID);
    return true;
}
} // namespace sonorix::test
