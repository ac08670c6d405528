// The pedal's effect list: reading, reconciling and rewriting it.
#include "controller/Sonx.h"

#include <stdexcept>

void Sonx::getFxParamInfo()
{
    reportNotAvailable ("reading the pedal's effect list");
    throw std::runtime_error ("ERROR: reading the pedal's effect list is not available yet");
}

int Sonx::writeQmfList (std::vector<QmfEffect*>, FxCmd, bool)
{
    reportNotAvailable ("writing the pedal's effect list");
    return 0;
}

void Sonx::writeQmf (QmfEffect*, FxCmd)
{
    reportNotAvailable ("writing an effect to the pedal");
    throw std::runtime_error ("ERROR: writing an effect to the pedal is not available yet");
}

void Sonx::setHardwareUiDisabled (bool)
{
    reportNotAvailable ("locking the pedal's controls");
}
