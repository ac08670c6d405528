#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>

/** The argument block of a command. The transaction layer only resets it; the controller and its
    reply handlers give the fields their meaning per command (a parameter edit keeps the knob
    window start, unit and parameter number in bytes and the value in value; a file transfer keeps
    the expected size, the bytes received so far and the received data). */
struct CommandArguments
{
    std::string text;
    uint32_t value = 0;
    uint32_t count = 0;
    std::array<uint8_t, 5> bytes{};
    bool flag = false;
    juce::MemoryBlock data;

    /** Where a transfer writes what it receives; not owned. */
    juce::OutputStream* stream = nullptr;
};
