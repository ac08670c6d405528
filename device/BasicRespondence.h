#pragma once

#include "device/RespondenceParser.h"

/** Parser of the general reply (52 00 6E 00 <code>), with the texts of codes 0 to 16. */
class BasicRespondence : public RespondenceParser
{
public:
    /** Copies the matched reply. */
    explicit BasicRespondence (const SysExMessage& reply);
};
