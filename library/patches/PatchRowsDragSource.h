#pragma once

#include <vector>

/** A component whose rows of the pedal's patches can be dragged into the patch pool with the
    description "PatchListRows" (the device patch list). The pool takes a drop only from a
    source component that implements this. Message thread. */
class PatchRowsDragSource
{
public:
    /** The selected rows (device slots), in ascending order. */
    virtual std::vector<int> getSelectedPatchRows() = 0;

protected:
    ~PatchRowsDragSource() = default;
};
