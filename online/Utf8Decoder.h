#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/** Turns the bytes of a server list (downloaded or cached) into text.

    The lists are UTF-8. A byte sequence that is not valid UTF-8 (a stray byte, a sequence cut
    short, an overlong form, a surrogate, a value above U+10FFFF) becomes one U+FFFD for each
    of its maximal parts, as the WHATWG decoder does; every valid character around it stays as
    it was, so one damaged byte does not garble the rest of the list. A leading UTF-8
    byte-order mark is dropped; a text that starts with a UTF-16 byte-order mark is read as
    UTF-16. Stateless; any thread.
*/
class Utf8Decoder
{
public:
    /** The text of size bytes at data (which may be null when size is 0). */
    static juce::String decode (const void* data, size_t size);

private:
    /** The same bytes as valid UTF-8: each invalid part replaced by U+FFFD (EF BF BD). */
    static std::string repair (const void* data, size_t size);
};
