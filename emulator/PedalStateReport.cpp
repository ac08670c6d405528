/*
 * Turns the responder's state into one line of JSON and stores such a line in a file when it has
 * changed. The two steps are separate: describe reads the live state and takes no lock itself,
 * while write works on finished text under its own mutex, so the file access does not need the
 * pedal's state lock.
 */
#include "emulator/PedalStateReport.h"

#include "emulator/PedalResponder.h"

PedalStateReport::PedalStateReport (juce::File reportFile) : file (std::move (reportFile)) {}

std::string PedalStateReport::describe (const PedalResponder& responder)
{
    // Raw only until wrapped in a juce::var, which keeps a counted reference and frees the object
    // with the last one.
    auto* root = new juce::DynamicObject();

    auto* edit = new juce::DynamicObject();
    edit->setProperty ("name", juce::String (responder.editBuffer.name()));
    edit->setProperty ("units", (juce::int64)responder.editBuffer.unitCount());
    juce::Array<juce::var> slots;
    for (int slot = 0; slot < responder.getProfile().effectSlots; ++slot)
    {
        // Element 0 is the on flag, 1 the effect id and the rest the parameter values. Unused
        // slots are written too, so an array index equals its slot number.
        const auto record = responder.editBuffer.record (slot);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("on", record[0] != 0);
        entry->setProperty ("effectId", (juce::int64)record[1]);
        juce::Array<juce::var> values;
        for (size_t i = 2; i < record.size(); ++i)
            values.add ((juce::int64)record[i]);
        entry->setProperty ("values", values);
        slots.add (juce::var (entry));
    }
    edit->setProperty ("slots", slots);
    root->setProperty ("editBuffer", juce::var (edit));

    auto* globals = new juce::DynamicObject();
    // Keys become text, as JSON requires. The 64-bit cast keeps large values positive: 0xFFFFFFFF
    // is written as 4294967295, not -1.
    for (const auto& [param, value] : responder.globals)
        globals->setProperty (juce::Identifier (juce::String (param)), (juce::int64)value);
    root->setProperty ("globals", juce::var (globals));

    root->setProperty ("selectedPatch", (juce::int64)responder.selectedPatch);
    root->setProperty ("tuner", responder.tunerOn);
    root->setProperty ("asyncMode", responder.asyncMode);
    root->setProperty ("syncMode", responder.syncMode);
    root->setProperty ("appScreen", responder.appScreen);

    juce::Array<juce::var> errors;
    for (const auto& error : responder.protocolErrors)
        errors.add (juce::String (error));
    root->setProperty ("protocolErrors", errors);

    return juce::JSON::toString (juce::var (root), true).toStdString() + "\n";
}

void PedalStateReport::write (const std::string& text)
{
    // Held through the file replacement, so lastWritten and the file stay in step when threads
    // overlap.
    const std::lock_guard<std::mutex> guard (writeLock);
    if (text == lastWritten)
        return;

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (!temporary.getFile().replaceWithText (text) || !temporary.overwriteTargetFileWithTemporary())
        return;
    // Reached after success only; a failed write is tried again on the next call, even with the
    // same text.
    lastWritten = text;
}
