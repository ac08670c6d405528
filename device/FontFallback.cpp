/*
 * Picks a font family by trying the requested name, then its chain of substitutes, then the
 * framework's default sans-serif. chainFor holds the table, chooseFamily searches it against a
 * given list, and resolve supplies the fonts of this machine.
 */
#include "device/FontFallback.h"

namespace
{
const juce::StringArray& latinSans()
{
    static const juce::StringArray chain{"Liberation Sans", "DejaVu Sans"};
    return chain;
}
} // namespace

juce::StringArray FontFallback::chainFor (const juce::String& requested)
{
    if (requested == "Arial" || requested == "Lucida Grande")
        return latinSans();
    if (requested == "Times New Roman")
        return {"Liberation Serif", "DejaVu Serif"};
    if (requested == "Menlo")
        return {"Liberation Mono", "DejaVu Sans Mono"};
    if (requested == "Arial Unicode MS")
    {
        // The proportional face first: the name asked for is proportional, and the fixed-width
        // face draws Latin letters as wide as Japanese ones.
        juce::StringArray chain{"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "Noto Sans JP"};
        chain.addArray (latinSans());
        return chain;
    }
    return {};
}

juce::String FontFallback::chooseFamily (const juce::String& requested, const juce::StringArray& installed)
{
    if (installed.contains (requested))
        return requested;

    for (const auto& family : chainFor (requested))
        if (installed.contains (family))
            return family;

    // A name without a chain goes back unchanged, although it is not installed; only a name with a
    // chain reaches the default below.
    if (chainFor (requested).isEmpty())
        return requested;

    return juce::Font::getDefaultSansSerifFontName();
}

juce::String FontFallback::resolve (const juce::String& requested)
{
    // Filled on the first call, so fonts installed later are not seen until the program restarts.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return chooseFamily (requested, installed);
}
