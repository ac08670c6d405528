/*
 * Answers from one captured reply byte, read through the virtual code(), so an override of it
 * changes both the yes/no answer and the text.
 */
#include "device/RespondenceParser.h"

#include <exception>

RespondenceParser::RespondenceParser (const SysExMessage& matchedReply, std::map<int, std::string> codeTexts)
    : reply (matchedReply), texts (std::move (codeTexts))
{
}

RespondenceParser::~RespondenceParser() = default;

int RespondenceParser::code() const
{
    return reply.byteAt (reply.wildcardPosition (0));
}

bool RespondenceParser::isOk() const
{
    return code() == 0;
}

std::string RespondenceParser::message() const
{
    // An override of code() may throw; the caller then gets the fallback text.
    try
    {
        const auto found = texts.find (code());

        if (found != texts.end())
            return found->second;
    }
    catch (const std::exception&)
    {
    }

    return "Unknown response code!";
}
