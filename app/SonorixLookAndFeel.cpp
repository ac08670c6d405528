/*
 * Paints the program's widgets by overriding the JUCE look-and-feel hooks: the framework calls a
 * hook with a graphics context and the component's state, and the hook draws straight away and
 * keeps nothing between calls. The state shared by the drawing code is the colour table, filled
 * once in the constructor and read back through findColour, so a component that sets its own
 * colour usually wins over the table. Pictures come from AppPictures and are checked for validity
 * before drawing, so a missing one leaves a gap and not an error. Two hooks create components for
 * the framework to own, and the last one turns font names into typefaces for text drawn through
 * this class.
 */
#include "app/SonorixLookAndFeel.h"

#include "app/AppPictures.h"
#include "app/SonorixApplication.h"
#include "app/SonorixWindowButton.h"
#include "device/AppUtils.h"
#include "device/FontFallback.h"

#include <cmath>

namespace
{
// The casts keep only the low eight bits, so each component must lie in 0 to 255. The result is
// fully opaque.
juce::Colour rgb (int r, int g, int b)
{
    return juce::Colour ((juce::uint8)r, (juce::uint8)g, (juce::uint8)b);
}

// Takes the strongest channel as the brightness, on a scale of 0 to 1: (40, 47, 57) gives 57 /
// 255, about 0.22, and (212, 236, 243) gives about 0.95. Alpha plays no part.
float brightnessOf (juce::Colour c)
{
    return (float)juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
}

/** The colour under the mouse: brighter while pressed, else darker for light colours and
    brighter for dark ones. */
juce::Colour hoverAdjusted (juce::Colour c, bool down)
{
    // Pressed is tested first, so it brightens light and dark colours alike.
    if (down)
        return c.brighter (0.4f);
    // The change goes towards the middle of the range, where it stays visible: a white would not
    // show a further brightening. A grey of 140 has brightness 0.55 and is darkened; the button
    // colour at 0.22 is brightened.
    return brightnessOf (c) > 0.5f ? c.darker (0.1f) : c.brighter (0.1f);
}

// Joins thick lines into one fillable path. The thickness is in the same units as the points, so
// in a unit square 0.25 is a quarter of the glyph's side.
juce::Path lineSegments (std::initializer_list<juce::Line<float>> lines, float thickness)
{
    juce::Path path;
    for (const auto& line : lines)
        path.addLineSegment (line, thickness);
    return path;
}
} // namespace

SonorixLookAndFeel::SonorixLookAndFeel()
{
    // Pairs of colour id and value, kept as a table so that a new colour is one more row. Ids used
    // below but absent here, such as the slider's thumb colour, come from the base class.
    const struct
    {
        int id;
        juce::Colour colour;
    } colours[] = {
        {juce::PopupMenu::backgroundColourId, rgb (28, 32, 38)},
        {juce::PopupMenu::textColourId, rgb (223, 248, 255)},
        {juce::PopupMenu::highlightedTextColourId, rgb (223, 248, 255)},
        {juce::PopupMenu::highlightedBackgroundColourId, rgb (54, 66, 88)},
        {juce::TextEditor::backgroundColourId, rgb (28, 32, 38)},
        {juce::TextEditor::outlineColourId, rgb (54, 66, 80)},
        {juce::TextEditor::textColourId, rgb (255, 255, 255)},
        {juce::TextEditor::highlightColourId, rgb (212, 236, 243)},
        {juce::TextEditor::highlightedTextColourId, rgb (0, 0, 0)},
        {juce::TextEditor::focusedOutlineColourId, rgb (247, 170, 103)},
        {juce::CaretComponent::caretColourId, rgb (140, 140, 140)},
        {juce::TextButton::buttonColourId, rgb (40, 47, 57)},
        {juce::TextButton::textColourOffId, rgb (212, 236, 243)},
        {juce::ComboBox::buttonColourId, rgb (40, 47, 57)},
        {juce::ComboBox::textColourId, rgb (140, 140, 140)},
        {juce::ComboBox::arrowColourId, rgb (140, 140, 140)},
        {juce::ComboBox::outlineColourId, rgb (92, 92, 92)},
        {juce::AlertWindow::backgroundColourId, rgb (28, 32, 38)},
        {juce::AlertWindow::textColourId, rgb (212, 236, 243)},
        {juce::AlertWindow::outlineColourId, rgb (54, 66, 80)},
        {juce::DocumentWindow::textColourId, rgb (212, 236, 243)},
        {juce::ResizableWindow::backgroundColourId, rgb (28, 32, 38)},
        {juce::ProgressBar::backgroundColourId, rgb (40, 47, 57)},
        {juce::ProgressBar::foregroundColourId, rgb (140, 140, 140)},
        {juce::BubbleComponent::backgroundColourId, rgb (61, 82, 125)},
        {juce::TooltipWindow::textColourId, rgb (230, 250, 255)},
        {juce::ListBox::backgroundColourId, rgb (40, 47, 57)},
        {juce::Slider::rotarySliderFillColourId, rgb (143, 159, 167)},
        {juce::Slider::rotarySliderOutlineColourId, rgb (143, 159, 167)},
    };
    // The base class's constructor has already run, so setColour replaces its value for each id
    // listed.
    for (const auto& entry : colours)
        setColour (entry.id, entry.colour);
}

SonorixLookAndFeel& SonorixLookAndFeel::getInstance()
{
    // A function-local static is built by the first call, and later calls return the same object.
    // Callers borrow it and must not delete it.
    static SonorixLookAndFeel instance;
    return instance;
}

void SonorixLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                               bool shouldDrawButtonAsDown)
{
    // Only an alpha of zero counts as transparent here; a partly transparent colour still gets its
    // outline.
    if (backgroundColour.isTransparent())
        return;

    // The pressed state counts only while the button is also highlighted; otherwise the plain
    // colour is used.
    const auto colour =
        shouldDrawButtonAsHighlighted ? hoverAdjusted (backgroundColour, shouldDrawButtonAsDown) : backgroundColour;

    const int width = button.getWidth(), height = button.getHeight();
    // A tenth of the shorter side, rounded: a 100 x 24 button gives min (10, 2) = 2. A height
    // under 5 rounds to 0 and gives square corners.
    const float corner = (float)juce::jmin (juce::roundToInt (width * 0.1f), juce::roundToInt (height * 0.1f));

    g.setColour (colour);
    // The 2-pixel line is centred on a rectangle inset by 2, so it covers the band from 1 to 3
    // pixels inside the edge and is not clipped by the component's bounds.
    g.drawRoundedRectangle (2.0f, 2.0f, (float)width - 4.0f, (float)height - 4.0f, corner, 2.0f);
}

// The highlighted and pressed flags are ignored, so the mark and text depend only on the toggle
// state and on whether the button is enabled.
void SonorixLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto mark = button.getToggleState() ? AppPictures::toggleOn() : AppPictures::toggleOff();
    // Scaling comes before the translation, so the offset of 4 is in component pixels and is not
    // halved.
    if (mark.isValid())
        g.drawImageTransformed (mark, juce::AffineTransform::scale (0.5f).translated (4.0f, 4.0f));

    // The text grows with the button up to a cap: a height of 16 gives 12, and from 20 upwards it
    // stays at 15.
    const float fontHeight = juce::jmin (0.75f * (float)button.getHeight(), 15.0f);
    g.setFont (getAppFont (juce::Font::plain, fontHeight));
    g.setColour (
        button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // The text starts at 28 to clear the mark, even when no mark was drawn, and ends 2 pixels
    // before the right edge: in a width of 100 it spans 28 to 98. Long text may wrap to as many as
    // 10 lines.
    g.drawFittedText (button.getButtonText(), 28, 0, button.getWidth() - 30, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

void SonorixLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                       const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    // The order matters: the fill covers the whole box, the band goes over it, and the text comes
    // last so that neither hides it.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.fillRect (0, 0, alert.getWidth(), 30);
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    layout.draw (g, textArea.toFloat());
}

int SonorixLookAndFeel::getAlertBoxWindowFlags()
{
    // Leaving out the windowHasTitleBar flag means the system adds no title bar of its own.
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow;
}

void SonorixLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver)
{
    // The triangle is built in a unit square and sized only when filled, so one shape serves every
    // row height.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // The colour is derived from the background, so the triangle shows on light and dark rows
    // alike; the mouse only raises its opacity.
    g.setColour (backgroundColour.contrasting (1.0f).withAlpha (isMouseOver ? 0.7f : 0.5f));
    // Six pixels are taken off each side and the proportions are kept: a 20 x 20 area leaves 8 x 8
    // for the triangle.
    g.fillPath (triangle, triangle.getTransformToScaleToFit (area.reduced (6.0f), true));
}

void SonorixLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::Colour colour;
    // Disabled is decided first and fades the normal outline to half. The focus test includes
    // child components, and a read-only editor keeps the normal outline even with the focus, since
    // nothing can be typed there.
    if (editor.isEnabled())
        colour = editor.hasKeyboardFocus (true) && !editor.isReadOnly()
                     ? editor.findColour (juce::TextEditor::focusedOutlineColourId)
                     : editor.findColour (juce::TextEditor::outlineColourId);
    else
        colour = editor.findColour (juce::TextEditor::outlineColourId).withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.drawRect (0, 0, width, height, 2);
}

void SonorixLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    // This test also guards the code below, which uses the icon without checking it again: past
    // this point the icon is not null, the item is no separator and its text is empty.
    if (icon == nullptr || isSeparator || text.isNotEmpty())
    {
        LookAndFeel_V3::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                           shortcutKeyText, icon, textColour);
        return;
    }

    const juce::Rectangle<int> inner (area.getX() + 1, area.getY() + 1, area.getWidth() - 2, area.getHeight() - 2);
    // Highlight, tick frame and icon are painted in this order, so a ticked item under the mouse
    // shows its frame on top of the highlight and the icon over both.
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (inner);
    }
    if (isTicked)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
        g.drawRect (inner, 2);
    }

    // A margin of 4 on each side, with the size held at zero or more for tiny items: a 40 x 24
    // item leaves 32 x 16. The icon shrinks to fit but is never enlarged.
    const juce::Rectangle<float> iconArea ((float)area.getX() + 4.0f, (float)area.getY() + 4.0f,
                                           (float)juce::jmax (0, area.getWidth() - 8),
                                           (float)juce::jmax (0, area.getHeight() - 8));
    icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                      1.0f);
}

void SonorixLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int, int, float sliderPos,
                                           float minSliderPos, float maxSliderPos,
                                           const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The slider's full size is used in place of the width and height passed in, which are left
    // unnamed.
    const int W = slider.getWidth(), H = slider.getHeight();
    // Rescales the position from the full width to the width inside 3-pixel margins: with W = 206,
    // a position of 103 gives 200 * 103 / 206 = 100. A zero width gives 0 and avoids a division by
    // zero.
    const float P = W > 0 ? ((float)W - 6.0f) * sliderPos / (float)W : 0.0f;

    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        // A disabled slider keeps its hue at half the saturation, and the next test keeps it from
        // reacting to the mouse.
        auto colour =
            slider.findColour (juce::Slider::thumbColourId).withMultipliedSaturation (slider.isEnabled() ? 1.0f : 0.5f);
        if (slider.isEnabled() && slider.isMouseOverOrDragging())
            colour = hoverAdjusted (colour, slider.isMouseButtonDown());

        g.setColour (colour);
        g.fillRect (3.0f, 3.0f, P, (float)H - 6.0f);
        return;
    }

    // The frame is drawn before the thumb so that the thumb lies over it. Both calls are virtual
    // and receive the rescaled position, while the minimum and maximum positions pass through
    // unchanged.
    drawLinearSliderBackground (g, x + 3, y + 3, W, H, P, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x + 3, y + 3, W, H, P, minSliderPos, maxSliderPos, style, slider);
}

void SonorixLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int width, int height, float, float,
                                                     float, const juce::Slider::SliderStyle style, juce::Slider&)
{
    if (style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag ||
        style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag)
        return;

    // The colour is looked up in this look-and-feel and not on the slider, so a colour set on one
    // slider does not change its frame.
    g.setColour (findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

void SonorixLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                float minSliderPos, float maxSliderPos,
                                                const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V3::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
        return;
    }

    g.setColour (
        slider.findColour (juce::Slider::thumbColourId).withMultipliedSaturation (slider.isEnabled() ? 1.0f : 0.5f));
    // The side of the square follows the height: 26 gives a side of 20, with 3 pixels free above
    // and below.
    g.fillRect (sliderPos - 6.0f, 3.0f, (float)height - 6.0f, (float)height - 6.0f);
}

void SonorixLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The picture follows the slider's skew setting, not its value. If it is not valid, the
    // pointer is still drawn.
    const auto face = slider.isSymmetricSkew() ? AppPictures::knobFaceCentred() : AppPictures::knobFace();
    if (face.isValid())
        g.drawImageWithin (face, x, y, width, height, juce::RectanglePlacement::centred);

    juce::Colour colour;
    if (!slider.isEnabled())
        colour = rgb (128, 128, 128).withAlpha ((juce::uint8)128);
    else
        colour = slider.findColour (juce::Slider::rotarySliderFillColourId)
                     .withAlpha (slider.isMouseOverOrDragging() ? 1.0f : 0.7f);

    // Stroke widths are scaled so that t is 1 at a height of 54, while the pointer's reach follows
    // the smaller side. At 54 x 54 it runs from 2 to 10.8 pixels above the centre.
    const float t = (float)height / 54.0f;
    const float r = (float)juce::jmin (width, height);
    juce::Path pointer;
    pointer.addLineSegment (juce::Line<float> (0.0f, -2.0f * t, 0.0f, -r / 5.0f), 2.0f * t);

    // Interpolates between the end angles for a position from 0 to 1. Angles are in radians,
    // clockwise from straight up, because the pointer was built along the negative y axis: from
    // 1.2 pi to 2.8 pi, a position of 0.5 gives 2 pi, which points up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    g.setColour (colour);
    // Stroking the segment's outline widens it by t on every side. The rotation must come before
    // the translation, as the pointer turns about the origin and is then moved to the knob's
    // centre.
    g.strokePath (pointer, juce::PathStrokeType (2.0f * t),
                  juce::AffineTransform::rotation (angle).translated ((float)x + (float)width / 2.0f,
                                                                      (float)y + (float)height / 2.0f));
}

juce::Label* SonorixLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Returned as a raw pointer; the slider that asked for it takes ownership.
    auto* label = new juce::Label();

    if (slider.getSliderStyle() == juce::Slider::LinearBarVertical)
    {
        // Nine tenths of the slider's height, up to 28: a height of 20 gives 18, and the cap
        // applies from 32 upwards.
        label->setFont (getAppFont (juce::Font::plain, juce::jmin (0.9f * (float)slider.getHeight(), 28.0f)));
        label->setJustificationType (juce::Justification::centredRight);
    }
    else
    {
        label->setFont (getAppFont (juce::Font::plain, 13.0f));
        label->setJustificationType (juce::Justification::centredTop);
    }

    // Only a colour set on this very slider counts as specified; otherwise the fixed grey-blue is
    // used.
    const auto text = slider.isColourSpecified (juce::Label::textColourId)
                          ? slider.findColour (juce::Label::textColourId)
                          : rgb (169, 187, 203);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    label->setColour (juce::Label::textColourId, text);
    // The label opens a text editor while a value is typed and hands it its explicit colours, so
    // the editor's colours are set here too and the text looks the same during editing.
    label->setColour (juce::TextEditor::textColourId, text);
    // Backgrounds and outlines are made transparent for both label and editor, so the slider's own
    // painting shows through and no focus frame appears. The casts give the ids, which belong to
    // different enums, one common type for the list.
    for (const int id : {(int)juce::Label::backgroundColourId, (int)juce::Label::outlineColourId,
                         (int)juce::TextEditor::backgroundColourId, (int)juce::TextEditor::outlineColourId,
                         (int)juce::TextEditor::focusedOutlineColourId})
        label->setColour (id, juce::Colours::transparentBlack);
    return label;
}

void SonorixLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                     bool drawTitleTextOnLeft)
{
    // Nothing can be seen in a bar without area, so the measuring below is skipped.
    if (w * h == 0)
        return;

    g.fillAll (rgb (54, 66, 80));

    const auto font = getAppFont (juce::Font::bold, 14.0f);
    g.setFont (font);

    int textW = font.getStringWidth (window.getName());
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconH = (int)font.getHeight();
        // The icon is scaled to the font's height with its proportions kept, plus 4 pixels of
        // space: a 32 x 32 icon at a font height of 14 needs 32 * 14 / 32 + 4 = 18. The jmax keeps
        // the divisor from being zero.
        iconW = icon->getWidth() * iconH / juce::jmax (1, icon->getHeight()) + 4;
    }
    // From here textW covers icon and name together, so both are placed as one block that is no
    // wider than the title space.
    textW = juce::jmin (titleSpaceW, textW + iconW);

    // Centring is relative to the whole bar, and the block is then pushed back into the title
    // space. With w = 300, a block of 100 and a space from 10 to 190, the centred start of 100
    // would end at 200, so it moves to 90.
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (iconW > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // The name takes what the icon leaves of the block.
        textX += iconW;
        textW -= iconW;
    }

    // A text colour set on the window or in this look-and-feel is used as it is; only without
    // either is one derived from the window's background, weaker for an inactive window.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) ||
        isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (window.getBackgroundColour().contrasting (window.isActiveWindow() ? 0.7f : 0.4f));

    // The last argument ends a name that does not fit with an ellipsis.
    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

// Each call makes a new button, which the calling window owns. Close and minimise pass the same
// shape twice; only maximise passes two different ones.
juce::Button* SonorixLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        const auto cross = lineSegments ({{0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}}, 0.35f);
        return new SonorixWindowButton ("close", rgb (221, 17, 0), cross, cross);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        const auto bar = lineSegments ({{0.0f, 0.5f, 1.0f, 0.5f}}, 0.25f);
        return new SonorixWindowButton ("minimise", rgb (170, 136, 17), bar, bar);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        // A vertical and a horizontal line crossing in the middle of the unit square.
        const auto plus = lineSegments ({{0.5f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f, 0.5f}}, 0.25f);

        // Two overlapping frames: an open corner at the top left and a whole square starting at
        // (45, 45). The points use a scale of 100, unlike the unit square of the other glyphs, so
        // the stroke of 30 has to be changed together with them.
        juce::Path fullScreen;
        fullScreen.startNewSubPath (45.0f, 100.0f);
        fullScreen.lineTo (0.0f, 100.0f);
        fullScreen.lineTo (0.0f, 0.0f);
        fullScreen.lineTo (100.0f, 0.0f);
        fullScreen.lineTo (100.0f, 45.0f);
        fullScreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::Path fullScreenOutline;
        // Turns the lines into a closed outline, so that this glyph, like the others, is a shape
        // to be filled.
        juce::PathStrokeType (30.0f).createStrokedPath (fullScreenOutline, fullScreen);

        return new SonorixWindowButton ("maximise", rgb (17, 153, 17), plus, fullScreenOutline);
    }

    return nullptr;
}

void SonorixLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto bounds = header.getLocalBounds();
    g.setColour (rgb (54, 66, 79));
    g.fillRect (bounds);

    g.setColour (rgb (40, 47, 57));
    // The strip is 5 pixels high, or the whole height of a header lower than that.
    const int strip = juce::jmin (5, bounds.getHeight());
    g.fillRect (bounds.getX(), bounds.getBottom() - strip, bounds.getWidth(), strip);

    // Counts visible columns only, which matches the index getColumnPosition expects. Each
    // separator takes the last 4 pixels of its column, so a column from 0 to 100 gets one from 96;
    // without columns the loop does nothing.
    for (int i = header.getNumColumns (true); --i >= 0;)
    {
        const auto column = header.getColumnPosition (i);
        const int edge = juce::jmin (4, column.getWidth());
        g.fillRect (column.getRight() - edge, column.getY(), edge, column.getHeight());
    }
}

void SonorixLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                const juce::String& columnName, int, int width, int height,
                                                bool isMouseOver, bool, int columnFlags)
{
    // Leaves 8 pixels of the width and 2 of the height free, and neither result drops below zero
    // in a narrow or flat column.
    int textW = juce::jmax (width - 8, 0);
    const int textH = height - juce::jmin (height, 2);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool sorted = forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    const bool sortable = (columnFlags & juce::TableHeaderComponent::sortable) != 0;

    // An unsorted but sortable column also gets an arrow under the mouse, pointing down because
    // forwards is false.
    if (sorted || (sortable && isMouseOver))
    {
        // The arrow's share is half the height, taken from the text width. For a 100 x 24 column
        // textW falls from 92 to 80, and the arrow is fitted into a 4 x 14 box at (80, 4).
        const int arrowW = juce::jmin (height / 2, textW);
        textW -= arrowW;

        juce::Path arrow;
        // The sign moves the tip above or below the base line: up for a forward sort, down
        // otherwise.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour (rgb (128, 128, 128));
        g.fillPath (arrow, arrow.getTransformToScaleToFit ((float)textW, 4.0f, (float)juce::jmax (arrowW - 8, 0),
                                                           (float)juce::jmax (textH - 8, 0), true));
    }

    // The exact name selects the star, so a column with another name shows its text. The star
    // starts at (textW - 16) / 2, which is 38 for a textW of 92; without a valid picture the
    // column stays blank.
    if (columnName == "Fav")
    {
        const auto star = AppPictures::favouriteStar();
        if (star.isValid())
            g.drawImageTransformed (star,
                                    juce::AffineTransform::scale (0.5f).translated ((float)((textW - 16) / 2), 6.0f));
        return;
    }

    g.setColour (rgb (169, 169, 169));
    g.setFont (getAppFont (juce::Font::bold, 16.0f));
    g.drawFittedText (columnName, 4, 0, textW, textH, juce::Justification::centred, 1);
}

juce::Typeface::Ptr SonorixLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The default names follow the language of the moment: the framework asks only when its
    // typeface cache misses, and a change of language empties that cache
    // (PreferenceSettings::chooseLanguage), so text drawn after the change finds its glyphs.
    const auto name = font.getTypefaceName();
    // The placeholders are compared first because they are not real family names: each is replaced
    // by the application's name for that role before FontFallback sees it. Any other name goes to
    // FontFallback directly.
    juce::String family;
    if (name == juce::Font::getDefaultSansSerifFontName())
        family = FontFallback::resolve (getSansSerifFontName());
    else if (name == juce::Font::getDefaultSerifFontName())
        family = FontFallback::resolve (getSerifFontName());
    else if (name == juce::Font::getDefaultMonospacedFontName())
        family = FontFallback::resolve (getMonospacedFontName());
    else
        family = FontFallback::resolve (name);

    // The font passed in is const, so the family is changed on a copy, which keeps the style and
    // the height asked for.
    juce::Font resolved (font);
    resolved.setTypefaceName (family);
    return juce::Font::getDefaultTypefaceForFont (resolved);
}
