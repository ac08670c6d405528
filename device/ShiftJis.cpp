/*
 * Converts a text through iconv and hands back the input itself when the converter does not open
 * or any byte fails. The result replaces the input only after the whole text and the final flush
 * went through.
 */
#include "device/ShiftJis.h"

#include <cerrno>
#include <iconv.h>

namespace
{
constexpr const char* shiftJisName = "CP932";
constexpr const char* utf8Name = "UTF-8";

/** Owns one iconv descriptor. */
struct Converter
{
    Converter (const char* to, const char* from) : handle (iconv_open (to, from)) {}
    ~Converter()
    {
        if (isOpen())
            iconv_close (handle);
    }

    // A copy would close the same descriptor twice.
    Converter (const Converter&) = delete;
    Converter& operator= (const Converter&) = delete;

    bool isOpen() const noexcept { return handle != reinterpret_cast<iconv_t> (-1); }

    iconv_t handle;
};

/** The whole text converted, or false when any byte cannot be converted. */
bool convertAll (Converter& converter, const std::string& text, std::string& result)
{
    // A first guess, not a limit: 10 input bytes get 36, and the loop doubles the buffer when that
    // runs out.
    std::string out (text.size() * 2 + 16, '\0');
    auto* in = const_cast<char*> (text.data());
    size_t inLeft = text.size();
    size_t written = 0;
    bool flushed = false;

    while (!flushed)
    {
        char* outPtr = out.data() + written;
        size_t outLeft = out.size() - written;
        const bool flushing = inLeft == 0;
        // Once the input is used up, a call with null input writes out any pending state; the loop
        // ends only when that call succeeds.
        const size_t rc = flushing ? iconv (converter.handle, nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv (converter.handle, &in, &inLeft, &outPtr, &outLeft);
        written = static_cast<size_t> (outPtr - out.data());

        if (rc == static_cast<size_t> (-1))
        {
            if (errno != E2BIG)
                return false; // EILSEQ: not readable or not representable; EINVAL: cut inside a character

            // iconv has already moved in and inLeft past what it converted, so the next pass
            // continues there. outPtr is taken afresh each time because resize may move the
            // buffer.
            out.resize (out.size() * 2);
            continue;
        }

        flushed = flushing;
    }

    out.resize (written);
    result = std::move (out);
    return true;
}
} // namespace

std::string convertShiftJis (const std::string& text, bool fromShiftJis)
{
    if (text.empty())
        return {};

    Converter converter (fromShiftJis ? utf8Name : shiftJisName, fromShiftJis ? shiftJisName : utf8Name);

    if (!converter.isOpen())
        return text;

    std::string result;
    return convertAll (converter, text, result) ? result : text;
}
