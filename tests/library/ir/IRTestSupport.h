#pragma once

// Small WAV fixtures and a fake controller's slot table for the impulse-response tests.

#include "library/LibraryController.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sonorix::test
{
/** A RIFF/WAVE file of exactly totalBytes (at least 44): a 16-byte "fmt " chunk and a "data"
    chunk that fills the rest. */
inline juce::MemoryBlock wavBytes (size_t totalBytes = 108)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (uint32_t)(totalBytes - 44);
    out.write ("RIFF", 4);
    out.writeInt ((int)(totalBytes - 8));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)dataBytes);
    for (uint32_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char)(i * 7));
    return out.getMemoryBlock();
}

/** Writes bytes to folder / name (folder made when missing). */
inline juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    if (bytes.getSize() > 0)
        file.replaceWithData (bytes.getData(), bytes.getSize());
    else
        file.create();
    return file;
}

/** A slot table of count slots, the first factory of them factory slots, named "F01".. and
    "U01".., each with its 0x1B record (and, when withOthers, an effect record between them). */
inline LibraryController::ImpulseResponseSlots slotTable (int count, int factory, bool withOthers = false)
{
    LibraryController::ImpulseResponseSlots slots;
    slots.factoryCount = factory;
    for (int i = 0; i < count; ++i)
    {
        if (withOthers && i == 1)
            slots.records.push_back ({0x01000010, "COMP", 2});
        const auto name = (i < factory ? "F" : "U") + juce::String (i + 1).paddedLeft ('0', 2).toStdString();
        slots.records.push_back ({0x1B000010u + (uint32_t)i, "IR" + std::to_string (i), 0});
        slots.slotNames.push_back (name);
    }
    return slots;
}
} // namespace sonorix::test
