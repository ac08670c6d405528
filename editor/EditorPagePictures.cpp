/*
 * Maps each button and the header panel to PNG data compiled into the program, building the
 * resource names by token pasting and fetching the images through JUCE's ImageCache.
 */
#include "editor/EditorPagePictures.h"

#include "SonorixPictures.h"

// Pastes the suffixes, so editor_add_normal becomes editor_add_normal_png and
// editor_add_normal_pngSize; a misspelt name fails to compile.
#define SONORIX_PAGE_PICTURE(name)                                                                                     \
    juce::ImageCache::getFromMemory (SonorixPictures::name##_png, SonorixPictures::name##_pngSize)

// The initialisers are positional and must keep ButtonSet's member order: normal, down, over,
// disabled.
#define SONORIX_PAGE_BUTTON(prefix)                                                                                    \
    ButtonSet                                                                                                          \
    {                                                                                                                  \
        SONORIX_PAGE_PICTURE (prefix##_normal), SONORIX_PAGE_PICTURE (prefix##_down),                                  \
            SONORIX_PAGE_PICTURE (prefix##_over), SONORIX_PAGE_PICTURE (prefix##_disabled)                             \
    }

EditorPagePictures::ButtonSet EditorPagePictures::button (Button which)
{
    switch (which)
    {
        case Button::add:
            return SONORIX_PAGE_BUTTON (editor_add);
        case Button::remove:
            return SONORIX_PAGE_BUTTON (editor_delete);
        case Button::clip:
            return SONORIX_PAGE_BUTTON (editor_clip);
        case Button::save:
            return SONORIX_PAGE_BUTTON (editor_save);
        case Button::tap:
            return SONORIX_PAGE_BUTTON (editor_tap);
        case Button::tuner:
            return SONORIX_PAGE_BUTTON (editor_tuner);
        case Button::fullSize:
            return SONORIX_PAGE_BUTTON (editor_fullsize);
    }
    // Reached only by a value outside the enumerators; the set then holds four null images.
    return {};
}

juce::Image EditorPagePictures::headerPanel (int generationIndex)
{
    // There is no lower bound, so a negative index also gets the light panel.
    return generationIndex >= 2 ? SONORIX_PAGE_PICTURE (editor_header_dark)
                                : SONORIX_PAGE_PICTURE (editor_header_light);
}
