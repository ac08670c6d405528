#pragma once

#include <string>

/** Converts Japanese patch and effect texts between Shift-JIS and UTF-8.

    fromShiftJis true reads Shift-JIS bytes and gives UTF-8; false reads UTF-8 and gives
    Shift-JIS. The Shift-JIS table is the Windows one (code page 932), which keeps every
    ASCII byte as it is ("~" and "\" stay themselves).

    An empty text gives an empty result. A text that cannot be read in the source encoding,
    or that holds a character the target encoding lacks, is returned unchanged: never a
    partly converted text. The result is never cut short.

    Reentrant (each call uses its own converter). Any thread.
*/
std::string convertShiftJis (const std::string& text, bool fromShiftJis);
