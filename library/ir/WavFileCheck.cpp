/*
 * Walks the chunks of a RIFF file held in memory and reports the first problem met. checkFile()
 * rules out missing and oversized files before it loads anything, then leaves the verdict to
 * checkBytes(), which checks the header, steps from chunk to chunk and notes whether the two
 * required ones turned up. describe() turns the result into text for the user.
 */
#include "library/ir/WavFileCheck.h"

#include <cstring>

namespace
{
// Assembles the value byte by byte, so neither alignment nor the host's byte order matters: 10 00
// 00 00 (hex) gives 16. Four bytes must be readable at p. The casts come before the shifts because
// a high byte shifted as a signed int could overflow.
uint32_t readLittleEndian32 (const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

constexpr size_t riffHeaderSize = 12;
constexpr size_t chunkHeaderSize = 8;
constexpr uint32_t minFormatSize = 16;
} // namespace

WavFileCheck::Problem WavFileCheck::checkBytes (const void* data, size_t size)
{
    // Comes before any access to data, so a null pointer with size 0 is accepted.
    if (size == 0)
        return Problem::empty;

    if ((juce::int64)size > maxBytes)
        return Problem::tooLarge;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (size < riffHeaderSize)
        return Problem::truncatedHeader;

    if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return Problem::notWave;

    bool haveFormat = false, haveData = false;
    size_t pos = riffHeaderSize;

    // Every chunk is read by offsets checked against what is left, never by adding a size that
    // the file states to a position first.
    while (pos < size)
    {
        // The loop condition keeps pos below size, so this subtraction cannot wrap. One to seven
        // leftover bytes cannot hold a chunk header.
        if (size - pos < chunkHeaderSize)
            return Problem::chunkBeyondEnd;

        const auto* header = bytes + pos;
        const uint32_t chunkSize = readLittleEndian32 (header + 4);
        pos += chunkHeaderSize;

        // A chunk may end exactly at the end of the file; one that states 100 bytes with 60 left
        // is refused.
        if ((uint64_t)chunkSize > (uint64_t)(size - pos))
            return Problem::chunkBeyondEnd;

        // A shorter "fmt " chunk is passed over like an unknown one, so a later one of sufficient
        // size still counts.
        if (std::memcmp (header, "fmt ", 4) == 0 && chunkSize >= minFormatSize)
            haveFormat = true;
        else if (std::memcmp (header, "data", 4) == 0)
            haveData = true;

        // Cannot pass the end, since chunkSize was checked against the bytes left.
        pos += chunkSize;

        // A chunk of odd size is followed by a pad byte, which a last chunk may leave out.
        if ((chunkSize & 1) != 0 && pos < size)
            ++pos;
    }

    if (!haveFormat)
        return Problem::missingFormat;

    if (!haveData)
        return Problem::missingData;

    return Problem::none;
}

WavFileCheck::Problem WavFileCheck::checkFile (const juce::File& file)
{
    if (!file.existsAsFile())
        return Problem::unreadable;

    const auto size = file.getSize();

    // Refusing by size first keeps a huge file from being loaded into memory.
    if (size > maxBytes)
        return Problem::tooLarge;

    juce::MemoryBlock block;

    // An empty file skips the read and leaves the block empty, so it is reported as empty and not
    // as unreadable.
    if (size > 0 && !file.loadFileAsData (block))
        return Problem::unreadable;

    // The size may have changed since it was asked: the bytes read are what counts.
    return checkBytes (block.getData(), block.getSize());
}

juce::String WavFileCheck::describe (Problem problem)
{
    switch (problem)
    {
        case Problem::none:
            return {};
        case Problem::unreadable:
            return TRANS ("The file cannot be read.");
        case Problem::empty:
            return TRANS ("The file is empty.");
        // The limit is spelled out in the text and has to be changed together with maxBytes.
        case Problem::tooLarge:
            return TRANS ("The file is larger than 81,920 bytes.");
        case Problem::notWave:
            return TRANS ("The file is not a WAV file.");
        case Problem::truncatedHeader:
            return TRANS ("The file is too short to be a WAV file.");
        case Problem::chunkBeyondEnd:
            return TRANS ("The WAV data runs past the end of the file.");
        case Problem::missingFormat:
            return TRANS ("The WAV file has no format chunk.");
        case Problem::missingData:
            return TRANS ("The WAV file has no data chunk.");
    }

    return {};
}
