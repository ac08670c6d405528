#pragma once

#include "device/RespondenceParser.h"

/** Parser of the file-system result (52 00 6E 60 03 followed by the code as a 32-bit value in five
    7-bit groups, least significant first), with the texts of codes 0, -1 to -8, -100 and -101. */
class FsRespondence : public RespondenceParser
{
public:
    /** Copies the matched reply. */
    explicit FsRespondence (const SysExMessage& reply);

    /** The 32-bit value at the first wildcard, taken as signed (the groups of 0xFFFFFFFF give -1).
        Throws std::runtime_error when the reply is too short to hold it. */
    int code() const override;
};
