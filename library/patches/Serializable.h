#pragma once

#include <juce_core/juce_core.h>

/** The save and load of a pool's index file, which the undo of a pool edit calls to save the
    restored tree. Implemented by the patch pool and the impulse-response pool. Message thread.
    Objects are never deleted through this interface. */
class Serializable
{
public:
    /** Writes the pool's tree to its index file; the failure in words for the user otherwise. */
    virtual juce::Result serialize() = 0;

    /** Reads the pool's tree from its index file (a new tree when there is none or it is
        refused); why it was refused, in words, otherwise. */
    virtual juce::Result deserialize() = 0;

protected:
    ~Serializable() = default;
};
