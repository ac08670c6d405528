#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's look-and-feel: the dark palette, outlined text buttons, picture toggle
    marks and knobs, dark table headers with a favourites star, and bare title-bar glyphs.
    One instance per process (getInstance), made the default by the main window. Everything
    runs on the message thread, inside the framework's painting. */
class SonorixLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** Fills the colour table; every colour it does not name keeps the base class's value. */
    SonorixLookAndFeel();

    /** The process-wide instance, made on first use and destroyed at exit. */
    static SonorixLookAndFeel& getInstance();

    /** Draws the outline of a rounded rectangle (no fill) in the colour adjusted for the mouse;
        nothing for a fully transparent colour. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The on or off mark at half size at (4, 4), then the text right of it. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    /** The box background, a 30-pixel band in the outline colour and the text; no icon. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    /** On the taskbar, with a drop shadow. */
    int getAlertBoxWindowFlags() override;

    /** A triangle pointing down (open) or right (closed). */
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;

    /** A 2-pixel frame, in the focused colour while an editable editor has the focus. */
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** Icon-only items drawn here (highlight, tick frame, icon); every other item by the base. */
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    /** Bars as a filled rectangle; other linear styles through the background and thumb below. */
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;

    /** A 1-pixel frame (nothing for rotary styles). */
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;

    /** A square thumb for horizontal sliders; the base class's thumb for the others. */
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;

    /** The knob face (with a centre mark for a symmetric skew) and the pointer. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** A plain, transparent label in the application font. */
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** A flat bar with the window's name (and icon) in the application font. */
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

    /** A SonorixWindowButton for close (4), minimise (1) and maximise (2); null otherwise. */
    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** Dark bands with a darker bottom strip and column separators. */
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

    /** The column name (or the star for "Fav") and the sort arrow; no hover highlight. */
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    /** Resolves the framework's three default family placeholders to the application's default
        names for the current language and every family name to an installed one
        (FontFallback), so text never falls back to a family without the needed glyphs. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
};
