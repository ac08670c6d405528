// The About box's lines and the Preferences dialog's settings: what each line says for the
// pedal of the moment, the defaults of missing settings, the key each switch writes and the
// translation table a language choice leaves behind. Off-screen; the language choices, which
// show the restart notice in a window of their own, are clicked in ShellProgramDialogsTest.
#include "app/AboutLines.h"
#include "app/PreferenceSettings.h"
#include "app/SettingsComponent.h"
#include "app/SonorixLookAndFeel.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"
#include "support/ScopedAppLanguage.h"

#include "device/AppProperties.h"
#include "device/FontFallback.h"
#include "device/SharedConstants.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using sonorix::test::flushMessageThread;
using sonorix::test::runOnMessageThread;
using sonorix::test::ScopedAppLanguage;

// The device word decides where the model line comes from. With 0x6E001000 it reads UXA-3 whether
// the name given is QX-5 or ---, while with 0x6E001300 the name K927 itself is shown. The firmware
// text is passed through as it is, so an empty one leaves the line ending after its colon and
// space.
TEST (AboutLines, ShowTheVersionTheModelAndTheFirmwareOfTheMoment)
{
    struct Case
    {
        const char* what;
        uint32_t deviceWord;
        // What is passed in along with the device word; the two fields below are the whole lines
        // expected back.
        std::string deviceName, firmware;
        const char* model;
        const char* firmwareLine;
    };
    const Case cases[] = {
        {"no pedal", 0, "---", "", "Device Model: ---", "Firmware Version: "},
        {"interface kind, emulating another model", 0x6E001000, "QX-5", "2.10", "Device Model: UXA-3",
         "Firmware Version: 2.10"},
        {"interface kind without a description", 0x6E001000, "---", "2.10", "Device Model: UXA-3",
         "Firmware Version: 2.10"},
        {"embedded kind", 0x6E001300, "K927", "1.00", "Device Model: K927", "Firmware Version: 1.00"},
    };
    for (const auto& c : cases)
    {
        const auto lines = AboutLines::make ("6.0.0.94", c.deviceWord, c.deviceName, c.firmware);
        EXPECT_EQ (lines.applicationVersion, "Application Version: 6.0.0.94") << c.what;
        EXPECT_EQ (lines.deviceModel, c.model) << c.what;
        EXPECT_EQ (lines.firmwareVersion, c.firmwareLine) << c.what;
        EXPECT_TRUE (lines.copyright.contains ("QORV")) << c.what;
        EXPECT_FALSE (lines.copyright.contains ("{version}")) << c.what;
    }
}

TEST (PreferenceSettings, MissingValuesTakeTheirDefaultsAndEachWriteStoresItsOwnKey)
{
    // A set of its own in memory, empty at first, so the process-wide settings play no part and
    // each read falls back on its default.
    juce::PropertySet settings;
    EXPECT_TRUE (PreferenceSettings::notifyNewApp (settings));
    EXPECT_TRUE (PreferenceSettings::notifyNewFirmware (settings));
    EXPECT_EQ (PreferenceSettings::language (settings), "en");

    PreferenceSettings::setNotifyNewApp (settings, false);
    EXPECT_FALSE (PreferenceSettings::notifyNewApp (settings));
    EXPECT_TRUE (PreferenceSettings::notifyNewFirmware (settings)) << "the other notice is untouched";
    // Read as raw text because the stored form matters too: a switch that is off is kept as 0, the
    // same form that the SettingsComponent cases below store by hand.
    EXPECT_EQ (settings.getValue (SettingsKeys::notifyNewApp), "0");

    // The two switches end up the other way round from the step before (the app notice on, the
    // firmware notice off), so a write that went to the wrong key would show in one of the two
    // reads.
    PreferenceSettings::setNotifyNewFirmware (settings, false);
    PreferenceSettings::setNotifyNewApp (settings, true);
    EXPECT_TRUE (PreferenceSettings::notifyNewApp (settings));
    EXPECT_FALSE (PreferenceSettings::notifyNewFirmware (settings));
    EXPECT_FALSE (settings.containsKey (SettingsKeys::language)) << "no language written by the notices";
}

// The translation table is global to the process, so the steps depend on each other: Japanese
// installs a table, English removes it, and the cases without a file then start from no table at
// all. The last case leaves none behind.
TEST (PreferenceSettings, ALanguageChoiceIsStoredAndTheTableFollowsItWhenItCan)
{
    runOnMessageThread (
        []
        {
            const auto fixture = ScopedAppLanguage::japaneseFixture();
            // Inside a lambda a failed ASSERT returns from the lambda only: the remaining steps
            // are skipped, and the test function itself goes on after runOnMessageThread.
            ASSERT_TRUE (fixture.existsAsFile());
            juce::PropertySet settings;

            PreferenceSettings::chooseLanguage (settings, "ja", fixture.getFullPathName());
            EXPECT_EQ (settings.getValue (SettingsKeys::language), "ja");
            // Checked before the translated word, since with no table translate() hands back the
            // text it was given.
            ASSERT_NE (juce::LocalisedStrings::getCurrentMappings(), nullptr);
            EXPECT_NE (juce::translate ("Cancel"), "Cancel") << "the fixture's table is current";

            // English needs no file, hence the empty path: a null table makes translate() return
            // the English source texts.
            PreferenceSettings::chooseLanguage (settings, "en", {});
            EXPECT_EQ (settings.getValue (SettingsKeys::language), "en");
            EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);

            // Without a translation file Japanese is still stored; the texts stay English.
            for (const juce::String& path :
                 {juce::String(), fixture.getSiblingFile ("missing.trans").getFullPathName()})
            {
                // The round before stored "ja" as well; clearing makes sure that the value read
                // below was written by this call.
                settings.clear();
                PreferenceSettings::chooseLanguage (settings, "ja", path);
                EXPECT_EQ (settings.getValue (SettingsKeys::language), "ja") << path;
                EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr) << path;
            }
        });
}

/** The process-wide user settings with the preferences' keys as given (absent when empty),
    restored afterwards. */
class ScopedPreferences
{
public:
    // Existing values are saved before the first write, since the writes below replace them. A key
    // that is absent is not put into saved, which is how the destructor can tell that it has to be
    // removed again. Two instances alive at once must end in the reverse order of their making, or
    // the older values would not be the last ones restored.
    ScopedPreferences (const juce::String& notifyApp, const juce::String& notifyFirmware, const juce::String& language)
    {
        for (const auto* key : keys())
            if (settings().containsKey (*key))
                saved.set (*key, settings().getValue (*key));
        set (SettingsKeys::notifyNewApp, notifyApp);
        set (SettingsKeys::notifyNewFirmware, notifyFirmware);
        set (SettingsKeys::language, language);
    }

    ~ScopedPreferences()
    {
        // A key that was not saved reads as an empty string from saved, and set() turns that into
        // a removal, so a key absent before is absent again afterwards.
        for (const auto* key : keys())
            set (*key, saved[*key]);
    }

    // The pointer is dereferenced at once, so the application properties must be able to give user
    // settings whenever this is called.
    static juce::PropertySet& settings() { return *getAppProperties().getUserSettings(); }

private:
    // The keys that are saved and restored. The constructor's three set() calls must stay within
    // this list: a key written there but missing here would keep its test value after the scope
    // ends.
    static std::vector<const juce::String*> keys()
    {
        // Pointers to the constants themselves, which have static storage, so they stay valid
        // after the vector is gone.
        return {&SettingsKeys::notifyNewApp, &SettingsKeys::notifyNewFirmware, &SettingsKeys::language};
    }

    // An empty value means "no such key". This lets a test ask for a missing setting by passing
    // "", and lets the destructor undo a key that it never saved.
    static void set (const juce::String& key, const juce::String& value)
    {
        if (value.isEmpty())
            settings().removeValue (key);
        else
            settings().setValue (key, value);
    }

    // Holds only the keys that existed when the object was made.
    juce::StringPairArray saved;
};

// Compares pictures rather than font names. The notice is rendered in the default font before and
// after the switch and set against a render in the Japanese family named outright: the first must
// differ from it, the second must match it pixel for pixel. The same is then done for English with
// the Latin family.
TEST (PreferenceSettings, AfterASwitchToJapaneseTheRestartNoticeDrawsJapaneseGlyphs)
{
    // The family that stands in for this name on the machine. When it is none of the four below
    // there is nothing to draw the reference with, so the test is skipped instead of failing.
    const auto japaneseFamily = FontFallback::resolve ("Arial Unicode MS");
    if (!juce::StringArray{"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "Noto Sans JP"}.contains (japaneseFamily))
        GTEST_SKIP() << "no Japanese font family installed (scripts/setup.sh installs one)";

    // Made before the lambda and destroyed after it, so the language choices written inside are
    // undone in the user settings however the lambda ends.
    const ScopedPreferences stored ("", "", "en");
    runOnMessageThread (
        [&]
        {
            // The default look-and-feel is global and is put back at the end of the lambda. The
            // message font is asked of this same object, so that it follows the language of the
            // moment.
            auto& lookAndFeel = SonorixLookAndFeel::getInstance();
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

            // The notice's text as the alert box lays it out, in the look-and-feel's message font
            // (the framework's default family) or in a font given.
            const auto render = [&] (const juce::String& text, std::optional<juce::Font> font)
            {
                // Each picture has the same size, which is what allows same() to compare them
                // point by point.
                return sonorix::test::paintInto (520, 40,
                                                 [&] (juce::Graphics& g)
                                                 {
                                                     juce::AttributedString line;
                                                     // Without a font given, the message font is fetched
                                                     // anew at each render, so a picture shows the font
                                                     // in force at that moment and not one kept from
                                                     // before a switch.
                                                     line.append (
                                                         text, font.value_or (lookAndFeel.getAlertWindowMessageFont()),
                                                         juce::Colours::white);
                                                     juce::TextLayout layout;
                                                     layout.createLayout (line, 520.0f);
                                                     layout.draw (g, {0.0f, 0.0f, 520.0f, 40.0f});
                                                 });
            };
            // Walks over the first image's size only, so both images must be equally large, as
            // those from render() are. One differing pixel is enough to make it false.
            const auto same = [] (const juce::Image& a, const juce::Image& b)
            {
                for (int y = 0; y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                            return false;
                return true;
            };

            // The program's own translation file, not the fixture used above: the text drawn here
            // has to be the notice that a user would see.
            const auto translation =
                juce::File (SONORIX_SOURCE_DIR).getChildFile ("resources/Localization/strings.trans");
            ASSERT_TRUE (translation.existsAsFile());

            PreferenceSettings::chooseLanguage (ScopedPreferences::settings(), "ja", translation.getFullPathName());
            // Fetched while Japanese is current and kept as a string, because the same text is
            // drawn below under both languages.
            const auto japanese = SettingsComponent::restartNoticeText();
            PreferenceSettings::chooseLanguage (ScopedPreferences::settings(), "en", {});
            const auto english = SettingsComponent::restartNoticeText();
            // Equal texts would mean that the notice was not translated, and the pictures below
            // would then say nothing about Japanese glyphs.
            ASSERT_NE (japanese, english) << "the translation was current";

            // In English the default family has no Japanese glyphs: Japanese text comes out as
            // boxes.
            const auto boxes = render (japanese, std::nullopt);

            // Switched to Japanese while running: the notice (and what follows) is drawn as in
            // a run that chose the Japanese family from the start.
            PreferenceSettings::chooseLanguage (ScopedPreferences::settings(), "ja", translation.getFullPathName());
            // The same call that gave the boxes; only the language choice lies between the two, so
            // a difference in the picture comes from the switch.
            const auto switched = render (japanese, std::nullopt);
            // Takes its height from the message font and is plain, so that the family is the only
            // thing the comparison tests.
            const juce::Font japaneseFont (japaneseFamily, lookAndFeel.getAlertWindowMessageFont().getHeight(),
                                           juce::Font::plain);
            const auto reference = render (japanese, japaneseFont);
            // Guards against an empty reference, which an equally empty render would match.
            EXPECT_GT (sonorix::test::countPainted (reference, reference.getBounds(), 128), 200);
            // Without this difference the next check would hold even if the switch had changed
            // nothing.
            ASSERT_FALSE (same (boxes, reference)) << "the Latin family draws this text otherwise";
            EXPECT_TRUE (same (switched, reference)) << "the notice is drawn in boxes";

            // And back: English text is drawn in the Latin family again.
            PreferenceSettings::chooseLanguage (ScopedPreferences::settings(), "en", {});
            const juce::Font latinFont (FontFallback::resolve ("Lucida Grande"),
                                        lookAndFeel.getAlertWindowMessageFont().getHeight(), juce::Font::plain);
            // Both pictures are made after the switch back, so a Japanese family left in place by
            // the step before would show here.
            EXPECT_TRUE (same (render (english, std::nullopt), render (english, latinFont)));

            // Null brings back JUCE's built-in look-and-feel. Clearing the cache drops the
            // typefaces looked up here, so later tests look up their own.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        });
}

// Each case takes three turns on the message thread with a flush between them, because
// triggerClick() only posts the click: the switch changes, and its key is written, after the
// lambda that clicked has returned.
TEST (SettingsComponent, StartsFromTheStoredValuesAndEachSwitchWritesItsKey)
{
    struct Case
    {
        // The stored texts, where an empty one stands for a key that is absent.
        const char *notifyApp, *notifyFirmware, *language;
        bool appOn, firmwareOn, japanese;
    };
    // The first case shows the defaults: with nothing stored both notices are on and the language
    // is English.
    const Case cases[] = {
        {"", "", "", true, true, false}, // nothing stored
        {"0", "1", "ja", false, true, true},
        {"1", "0", "en", true, false, false},
        {"1", "1", "fr", true, true, false}, // anything but "ja" is English
    };
    for (const auto& c : cases)
    {
        // Must be in place before the dialog is made, as the dialog takes its first states from
        // these settings.
        const ScopedPreferences stored (c.notifyApp, c.notifyFirmware, c.language);
        // Declared outside the lambdas so that it lives through all three turns; it is both made
        // and destroyed on the message thread.
        std::unique_ptr<SettingsComponent> dialog;
        runOnMessageThread (
            [&]
            {
                dialog = std::make_unique<SettingsComponent>();
                EXPECT_EQ (dialog->getNewAppSwitch().getToggleState(), c.appOn) << c.notifyApp;
                EXPECT_EQ (dialog->getNewFirmwareSwitch().getToggleState(), c.firmwareOn) << c.notifyFirmware;
                EXPECT_EQ (dialog->getJapaneseChoice().getToggleState(), c.japanese) << c.language;
                EXPECT_EQ (dialog->getEnglishChoice().getToggleState(), !c.japanese) << c.language;
                dialog->getNewAppSwitch().triggerClick();
            });
        ASSERT_TRUE (flushMessageThread());
        runOnMessageThread (
            [&]
            {
                auto& settings = ScopedPreferences::settings();
                EXPECT_EQ (settings.getBoolValue (SettingsKeys::notifyNewApp, !c.appOn), !c.appOn);
                // The key must be present exactly when the case stored it: "" in the first case
                // means still absent after the app switch was clicked, "0" in the third means
                // still there.
                EXPECT_EQ (settings.containsKey (SettingsKeys::notifyNewFirmware), *c.notifyFirmware != 0)
                    << "the other switch writes nothing";
                dialog->getNewFirmwareSwitch().triggerClick();
            });
        ASSERT_TRUE (flushMessageThread());
        runOnMessageThread (
            [&]
            {
                auto& settings = ScopedPreferences::settings();
                EXPECT_EQ (settings.getBoolValue (SettingsKeys::notifyNewFirmware, !c.firmwareOn), !c.firmwareOn);
                // Compared with the text stored at the start. An absent key reads as empty, which
                // matches the first case, and "fr" must still be "fr" although the dialog shows
                // English for it.
                EXPECT_EQ (settings.getValue (SettingsKeys::language), c.language) << "no language written";
                dialog.reset();
            });
    }
}

TEST (SettingsComponent, PaintsItsBackgroundAndTheSwitchesPlacedAsSet)
{
    // One switch off and one on, so that a single picture shows both states.
    const ScopedPreferences stored ("0", "1", "en");
    runOnMessageThread (
        []
        {
            SettingsComponent dialog;
            dialog.setSize (535, 350);

            const std::pair<juce::Component*, juce::Rectangle<int>> placed[] = {
                {&dialog.getNewAppSwitch(), {68, 71, 18, 18}},
                {&dialog.getNewFirmwareSwitch(), {68, 115, 18, 18}},
                {&dialog.getEnglishChoice(), {68, 215, 160, 22}},
                {&dialog.getJapaneseChoice(), {198, 215, 160, 22}},
            };
            for (const auto& [component, bounds] : placed)
                EXPECT_EQ (component->getBounds(), bounds) << component->getName();

            // Renders the dialog into an image without a window on the screen. The two points read
            // next lie clear of the controls placed above, so they show the plain background.
            const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds());
            EXPECT_EQ (image.getPixelAt (4, 340), juce::Colour (28, 32, 38));
            EXPECT_EQ (image.getPixelAt (520, 10), juce::Colour (28, 32, 38));

            // The switch that is off shows the empty square, the one that is on the filled one:
            // their centres differ while their corners (the squares' frames) are drawn alike.
            const auto offCentre = image.getPixelAt (68 + 9, 71 + 9);
            // The middle of an 18-pixel square is 9 pixels in from its corner: (77, 80) for the
            // switch that is off and (77, 124) for the one that is on.
            const auto onCentre = image.getPixelAt (68 + 9, 115 + 9);
            EXPECT_NE (offCentre, onCentre);
            EXPECT_EQ (offCentre, juce::Colour (28, 32, 38)) << "an empty square shows the background";

            // Headings and notice texts are drawn in the text colour inside their boxes.
            const juce::Colour text (212, 236, 243);
            // Glyph edges blend into the background and differ with the font, so a minimum count
            // of text-coloured pixels is asked for, not an exact picture.
            EXPECT_GT (sonorix::test::countColour (image, {54, 35, 200, 20}, text, 24), 10) << "OPTIONS";
            EXPECT_GT (sonorix::test::countColour (image, {88, 70, 320, 20}, text, 24), 10) << "new-version text";
            EXPECT_GT (sonorix::test::countColour (image, {54, 170, 320, 20}, text, 24), 10) << "LANGUAGE";
        });
}
} // namespace
