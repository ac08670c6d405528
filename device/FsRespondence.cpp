/*
 * Supplies the file-system result codes and their texts to RespondenceParser, and reads the code
 * as a signed number out of the matched reply.
 */
#include "device/FsRespondence.h"

#include <cstring>

FsRespondence::FsRespondence (const SysExMessage& matchedReply)
    : RespondenceParser (matchedReply, {
                                           {0, "Correctly processed"},
                                           {-1, "Error: Status"},
                                           {-2, "Error: Parameter"},
                                           {-3, "Error: Disk access"},
                                           {-4, "Error: Not enough disk space"},
                                           {-5, "Error: Invalid format"},
                                           {-6, "Error: File not found"},
                                           {-7, "Error: Already"},
                                           {-8, "Error: End of file"},
                                           {-100, "Error: CRC"},
                                           {-101, "Error: Too large size"},
                                       })
{
}

int FsRespondence::code() const
{
    auto pos = reply.wildcardPosition (0);
    // Code -2 is 0xFFFFFFFE, which arrives as the groups 7E 7F 7F 7F 0F.
    const uint32_t value = reply.getUInt32L7 (pos);

    int32_t signedValue = 0;
    // Copies the bits as they are; converting a value above INT32_MAX to int32_t is
    // implementation-defined before C++20.
    std::memcpy (&signedValue, &value, sizeof (signedValue));
    return signedValue;
}
