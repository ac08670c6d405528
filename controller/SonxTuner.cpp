// The pedal's tuner: the settings that the tuner views draw.

#include "controller/Sonx.h"

Sonx::TunerSettings Sonx::getTunerSettings()
{
    TunerSettings t;
    const std::lock_guard<std::mutex> guard (settingsLock);
    t.tunerType = settings.tunerType;
    t.flatCount = settings.tunerFlat;
    t.calibration = settings.tunerCalibration;
    t.colourTuner = settings.colourTuner;
    t.instrumentIndex = productInfo.tunerVariant;
    return t;
}
