#pragma once

#include <string>

/** One effect module that the controller rewrote on the pedal because the server lists a
    newer version of it. */
struct EffectUpdateInfo
{
    std::string name;
    std::string oldVersion;
    std::string newVersion;
};
