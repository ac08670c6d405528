#pragma once

#include <cstdint>

/** The four values of the pedal's "FX Product Info" reply. */
struct ProductInfo
{
    uint16_t dspCapacity = 0; // the pedal's processing capacity (also called processingCapacity)
    uint8_t infoByte1 = 0;
    uint8_t knobWindowSize = 0; // parameters shown at once by the pedal (also called screenUnitCount)
    uint32_t tunerVariant = 0;  // tuner-type list: 0 guitar, any other value bass (also called the instrument index)
};
