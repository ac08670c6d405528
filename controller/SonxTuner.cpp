// The pedal's tuner: the settings that the tuner views draw.

#include "controller/Sonx.h"

Sonx::TunerSettings Sonx::getTunerSettings()
{
    TunerSettings t;
    t.instrumentIndex = getProductInfoCopy().tunerVariant; // the "FX Product Info" reply rewrites it
    const std::lock_guard<std::mutex> guard (settingsLock);
    t.tunerType = settings.tunerType;
    t.flatCount = settings.tunerFlat;
    t.calibration = settings.tunerCalibration;
    t.colourTuner = settings.colourTuner;
    return t;
}
