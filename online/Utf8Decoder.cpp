/*
 * Chooses a decoding by the leading bytes. Data marked as UTF-16 goes to JUCE unchanged; all other
 * data passes through repair first, so fromUTF8 receives only well-formed sequences. repair makes
 * one pass over the bytes and copies or replaces one sequence per round.
 */
#include "online/Utf8Decoder.h"

namespace
{
constexpr const char* replacement = "\xEF\xBF\xBD";

bool startsWith (const uint8_t* bytes, size_t size, std::initializer_list<uint8_t> prefix)
{
    // Keeps the loop from reading past the end of a text shorter than the mark.
    if (size < prefix.size())
        return false;
    size_t i = 0;
    for (const auto b : prefix)
        if (bytes[i++] != b)
            return false;
    return true;
}
} // namespace

std::string Utf8Decoder::repair (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string out;
    out.reserve (size);

    size_t i = 0;
    while (i < size)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            out += static_cast<char> (lead);
            ++i;
            continue;
        }

        // The number of continuation bytes and the range of the first of them.
        int needed = 0;
        // The usual range of a continuation byte; some lead bytes narrow it for the byte right
        // after them.
        uint8_t low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            needed = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            needed = 2;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            needed = 3;
            if (lead == 0xF0)
                low = 0x90; // no overlong forms
            if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        }
        else
        {
            // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each one gets its own
            // replacement.
            out += replacement;
            ++i;
            continue;
        }

        size_t end = i + 1;
        int seen = 0;
        // With E2 82 41, 82 is taken and 41 stops the loop: seen is 1 of 2, E2 82 becomes one
        // replacement, and 41 is then read as "A".
        while (seen < needed && end < size && bytes[end] >= low && bytes[end] <= high)
        {
            // The narrowed range holds for the first continuation byte alone.
            low = 0x80;
            high = 0xBF;
            ++end;
            ++seen;
        }

        if (seen == needed)
            out.append (reinterpret_cast<const char*> (bytes + i), end - i);
        else
            out += replacement; // the byte that broke the sequence starts the next one

        // end is at least i + 1, so every round moves forward.
        i = end;
    }

    return out;
}

juce::String Utf8Decoder::decode (const void* data, size_t size)
{
    if (size == 0 || data == nullptr)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    // The mark stays in the data because JUCE reads the byte order from it.
    if (startsWith (bytes, size, {0xFE, 0xFF}) || startsWith (bytes, size, {0xFF, 0xFE}))
        return juce::String::createStringFromData (data, static_cast<int> (size));

    if (startsWith (bytes, size, {0xEF, 0xBB, 0xBF}))
    {
        bytes += 3;
        size -= 3;
    }

    const auto text = repair (bytes, size);
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}
