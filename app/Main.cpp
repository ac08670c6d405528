#include "app/SonorixApplication.h"

START_JUCE_APPLICATION (SonorixApplication)
