/*
 * Looks up the editor's pictures by enumerator and returns them as JUCE images. Each lookup goes
 * from a switch case through a macro that names the embedded PNG's bytes and size to one helper
 * that asks ImageCache for the decoded image. No image is stored here, so repeated calls depend on
 * the cache for speed.
 */
#include "editor/EditorPictures.h"

#include "SonorixPictures.h"

namespace
{
// Non-owning view of one PNG compiled into the program, so copying it is cheap and nothing is
// freed.
struct Embedded
{
    const char* data;
    int size;
};

// The returned Image shares its pixels with the cached one, so a caller that wants to draw into it
// must make a duplicate first. The cache may drop a picture that nobody holds and decode it again
// on the next call.
juce::Image fromMemory (const Embedded& e)
{
    return juce::ImageCache::getFromMemory (e.data, e.size);
}

// Pastes both symbol names from one stem, so data and size can't be mismatched: pedal_led_on gives
// pedal_led_on_png and pedal_led_on_pngSize. Being a macro, it ignores the namespace and stays
// usable in the methods below.
#define SONORIX_PICTURE(name)                                                                                          \
    Embedded                                                                                                           \
    {                                                                                                                  \
        SonorixPictures::name##_png, SonorixPictures::name##_pngSize                                                   \
    }
} // namespace

// Measures the decoded image, so replacing a PNG changes the answer without a table to update; a
// first call therefore pays for the decoding. A null image gives (0, 0).
juce::Point<int> EditorPictures::sizeOf (Picture picture)
{
    const auto image = get (picture);
    return {image.getWidth(), image.getHeight()};
}

// The switch has no default case, so a compiler with enum warnings on can report an enumerator
// added without a picture.
juce::Image EditorPictures::get (Picture picture)
{
    switch (picture)
    {
        case Picture::ledOn:
            return fromMemory (SONORIX_PICTURE (pedal_led_on));
        case Picture::ledOff:
            return fromMemory (SONORIX_PICTURE (pedal_led_off));
        case Picture::footswitchUp:
            return fromMemory (SONORIX_PICTURE (pedal_footswitch_up));
        case Picture::footswitchDown:
            return fromMemory (SONORIX_PICTURE (pedal_footswitch_down));
        case Picture::bannerSingle:
            return fromMemory (SONORIX_PICTURE (pedal_banner_single));
        case Picture::bannerLeft:
            return fromMemory (SONORIX_PICTURE (pedal_banner_left));
        case Picture::bannerRight:
            return fromMemory (SONORIX_PICTURE (pedal_banner_right));
        case Picture::output:
            return fromMemory (SONORIX_PICTURE (pedal_output));
        case Picture::emptySlot:
            return fromMemory (SONORIX_PICTURE (pedal_empty_slot));
        case Picture::missingEffect:
            return fromMemory (SONORIX_PICTURE (pedal_missing_effect));
        // Two warning pictures are easy to mix up: this one is the triangle, while stripWarning
        // below is the strip's not-processed picture.
        case Picture::overflow:
            return fromMemory (SONORIX_PICTURE (warning_triangle));
        case Picture::press:
            return fromMemory (SONORIX_PICTURE (pedal_press));
        case Picture::hold:
            return fromMemory (SONORIX_PICTURE (pedal_hold));
        case Picture::stripWarning:
            return fromMemory (SONORIX_PICTURE (strip_not_processed));
        case Picture::scissors:
            return fromMemory (SONORIX_PICTURE (strip_scissors));
        case Picture::insertMarker:
            return fromMemory (SONORIX_PICTURE (strip_insertion_marker));
        case Picture::cursorHand:
            return fromMemory (SONORIX_PICTURE (cursor_move));
        case Picture::cursorBin:
            return fromMemory (SONORIX_PICTURE (cursor_delete));
        case Picture::cursorScissors:
            return fromMemory (SONORIX_PICTURE (cursor_scissors));
        case Picture::cursorPlus:
            return fromMemory (SONORIX_PICTURE (cursor_add));
        case Picture::cursorNoEntry:
            return fromMemory (SONORIX_PICTURE (cursor_no_entry));
    }

    // A value outside the enumerators yields a null image, which callers can detect with isNull.
    return {};
}

// Works like get. Dotted values carry the suffix at the end of the resource name, so dottedEighth
// maps to note_eighth_dotted.
juce::Image EditorPictures::note (PedalDisplay::Note n)
{
    using Note = PedalDisplay::Note;

    switch (n)
    {
        case Note::thirtySecond:
            return fromMemory (SONORIX_PICTURE (note_thirtysecond));
        case Note::sixteenth:
            return fromMemory (SONORIX_PICTURE (note_sixteenth));
        case Note::eighth:
            return fromMemory (SONORIX_PICTURE (note_eighth));
        case Note::quarter:
            return fromMemory (SONORIX_PICTURE (note_quarter));
        case Note::half:
            return fromMemory (SONORIX_PICTURE (note_half));
        case Note::dottedSixteenth:
            return fromMemory (SONORIX_PICTURE (note_sixteenth_dotted));
        case Note::dottedEighth:
            return fromMemory (SONORIX_PICTURE (note_eighth_dotted));
        case Note::dottedQuarter:
            return fromMemory (SONORIX_PICTURE (note_quarter_dotted));
        case Note::dottedHalf:
            return fromMemory (SONORIX_PICTURE (note_half_dotted));
    }

    return {};
}
