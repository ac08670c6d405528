#include "app/SonorixApplication.h"

#include "emulator/EmulatedPedalStartup.h"

JUCE_CREATE_APPLICATION_DEFINE (SonorixApplication)

// The framework's entry point, with one addition before it: SONORIX_EMULATED_PEDAL may put an
// emulated pedal in place of the system's MIDI ports (see README.md).
int main (int argc, char* argv[])
{
    const EmulatedPedalStartup emulatedPedal (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
