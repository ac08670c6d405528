#pragma once

#include "device/SysExMessage.h"

#include <map>
#include <string>

/** Turns a reply that carries only a result code into a yes/no answer and a readable text.
    Code 0 means success. Built, asked and destroyed by one thread; shares nothing. */
class RespondenceParser
{
public:
    virtual ~RespondenceParser();

    /** The reply's result code: the byte at the reply template's first wildcard (0 to 255). */
    virtual int code() const;

    /** Whether the code is 0. Exceptions from code() pass on. */
    virtual bool isOk() const;

    /** The text of the code; "Unknown response code!" for a code without a text or when the code
        cannot be read. */
    std::string message() const;

protected:
    RespondenceParser (const SysExMessage& reply, std::map<int, std::string> texts);

    /** A copy of the matched reply, captured bytes included. */
    SysExMessage reply;

    /** Result code to text. */
    std::map<int, std::string> texts;
};
