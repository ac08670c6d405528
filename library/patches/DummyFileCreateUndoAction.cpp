/*
 * Lets a file creation that has already happened take part in undo, through its path alone.
 */
#include "library/patches/DummyFileCreateUndoAction.h"

DummyFileCreateUndoAction::DummyFileCreateUndoAction (juce::File f) : file (std::move (f)) {}

bool DummyFileCreateUndoAction::perform()
{
    return true;
}

bool DummyFileCreateUndoAction::undo()
{
    if (file.existsAsFile())
        file.deleteFile();

    return true;
}
