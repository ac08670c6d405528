// The picture manifest, the SVG sources and the embedded PNG data agree; with
// SONORIX_CONTACT_SHEET set to a file path, a contact sheet of every picture at its drawn
// size is written there for a person to look at.
#include <SonorixPictures.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
/** One row of resources/pictures.tsv. */
struct PictureRow
{
    // A row has six tab-separated columns but eight members: the size column is split into width
    // and height, and line is the 1-based position in the file, kept for failure messages.
    std::string name;
    int width = 0;
    int height = 0;
    std::string source;
    std::string style;
    std::string component;
    std::string role;
    int line = 0;
};

juce::File resourcesFolder()
{
    return juce::File (SONORIX_SOURCE_DIR).getChildFile ("resources");
}

/** Reads the manifest; malformed rows are reported as failures and skipped. */
std::vector<PictureRow> readManifest()
{
    std::vector<PictureRow> rows;
    juce::StringArray lines;
    // A file that can't be read leaves lines empty, so the result is an empty list and no failure
    // is raised here. ManifestRowsAreWellFormedAndUnique catches that case.
    resourcesFolder().getChildFile ("pictures.tsv").readLines (lines);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        // Blank lines, comments and the column header are passed over but still advance i, so i +
        // 1 stays the line number an editor shows.
        if (line.isEmpty() || line.startsWith ("#") || line.startsWith ("name\t"))
            continue;

        juce::StringArray fields;
        // Two tabs in a row give an empty field and not a shorter list, so a row with a blank
        // column still has six fields and is caught later by the checks on its contents.
        fields.addTokens (line, "\t", "");
        if (fields.size() != 6)
        {
            ADD_FAILURE() << "pictures.tsv line " << i + 1 << " has " << fields.size() << " fields: " << line;
            continue;
        }
        const auto size = fields[1];
        PictureRow row;
        row.name = fields[0].toStdString();
        row.width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        row.height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        row.source = fields[2].toStdString();
        row.style = fields[3].toStdString();
        row.component = fields[4].toStdString();
        row.role = fields[5].toStdString();
        row.line = i + 1;
        // Rebuilding the text from the parsed numbers catches what getIntValue lets through:
        // "28x91px" parses as 28 and 91, but the rebuilt "28x91" differs from the field. Such a
        // row is reported and still returned, so the tests that follow see it too.
        if (row.width <= 0 || row.height <= 0 || size != juce::String (row.width) + "x" + juce::String (row.height))
            ADD_FAILURE() << "pictures.tsv line " << row.line << ": bad size '" << size << "'";
        rows.push_back (row);
    }
    return rows;
}

/** The embedded pictures by their resource name (manifest name + "_png"). */
std::map<std::string, juce::Image> embeddedPictures()
{
    std::map<std::string, juce::Image> pictures;
    for (int i = 0; i < SonorixPictures::namedResourceListSize; ++i)
    {
        const char* name = SonorixPictures::namedResourceList[i];
        int size = 0;
        const char* data = SonorixPictures::getNamedResource (name, size);
        // Data that doesn't decode gives an invalid image, which is stored all the same. That lets
        // a test tell a picture that is missing from one that is embedded but broken.
        pictures[name] = juce::ImageFileFormat::loadFrom (data, (size_t)size);
    }
    return pictures;
}

std::string resourceName (const PictureRow& row)
{
    // The dot of the file name becomes an underscore in the generated symbol: nav_eject_over.png
    // is found as nav_eject_over_png.
    return row.name + "_png";
}
} // namespace

TEST (Pictures, ManifestRowsAreWellFormedAndUnique)
{
    const auto rows = readManifest();
    // Without this check a missing or empty manifest would pass, as the loop below would have
    // nothing to look at.
    ASSERT_FALSE (rows.empty());

    std::set<std::string> names;
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("pictures.tsv line " + std::to_string (row.line) + ": " + row.name);
        EXPECT_TRUE (names.insert (row.name).second) << "listed twice";
        // The name becomes part of a C++ symbol, so it is held to characters that need no
        // replacing. Otherwise resourceName would build a name that differs from the generated
        // one.
        EXPECT_TRUE (juce::String (row.name).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789_"));
        EXPECT_FALSE (row.component.empty());
        EXPECT_FALSE (row.role.empty());
        // The build splits rows into CMake lists: a ';' or a bracket would split a field.
        for (const auto* field : {&row.component, &row.role})
            EXPECT_EQ (field->find_first_of (";[]"), std::string::npos) << *field;
    }
}

TEST (Pictures, EveryRowHasItsSourceAndStylesheet)
{
    const auto pictures = resourcesFolder().getChildFile ("pictures");
    std::set<std::string> usedSources;
    for (const auto& row : readManifest())
    {
        SCOPED_TRACE (row.name);
        // Several rows may share one SVG, for example at different sizes or with different styles,
        // so source names are collected in a set and are not required to be unique.
        const auto svg = pictures.getChildFile (row.source + ".svg");
        EXPECT_TRUE (svg.existsAsFile()) << svg.getFullPathName();
        EXPECT_TRUE (svg.loadFileAsString().contains ("<svg")) << svg.getFullPathName();
        // A "-" in the style column means the picture is rendered without a stylesheet, so there
        // is no file to look for.
        if (row.style != "-")
        {
            EXPECT_TRUE (pictures.getChildFile ("styles/" + row.style + ".css").existsAsFile()) << row.style;
        }
        usedSources.insert (row.source);
    }

    // A source that no row renders is artwork the program never shows.
    for (const auto& file : pictures.findChildFiles (juce::File::findFiles, false, "*.svg"))
        EXPECT_EQ (usedSources.count (file.getFileNameWithoutExtension().toStdString()), 1u)
            << file.getFileName() << " is rendered by no row of pictures.tsv";

    std::set<std::string> usedStyles;
    for (const auto& row : readManifest())
        usedStyles.insert (row.style);
    // This is the reverse check: the loop over the rows proves that each named stylesheet exists,
    // this one that each stylesheet in the folder is named by some row.
    for (const auto& file : pictures.getChildFile ("styles").findChildFiles (juce::File::findFiles, false, "*.css"))
        EXPECT_EQ (usedStyles.count (file.getFileNameWithoutExtension().toStdString()), 1u)
            << file.getFileName() << " is used by no row of pictures.tsv";
}

TEST (Pictures, EmbeddedDataMatchesTheManifest)
{
    const auto rows = readManifest();
    const auto pictures = embeddedPictures();
    // The count only shows that the two sides differ. The look-ups below, from row to picture and
    // from picture to row, name the one that is at fault.
    EXPECT_EQ (pictures.size(), rows.size());

    std::set<std::string> listed;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        listed.insert (resourceName (row));
        const auto found = pictures.find (resourceName (row));
        // This has to be an ASSERT, because found is dereferenced next. It ends the whole test, so
        // later rows are not checked after a missing picture.
        ASSERT_NE (found, pictures.end()) << "not embedded";
        const auto& image = found->second;
        ASSERT_TRUE (image.isValid()) << "does not decode";
        EXPECT_EQ (image.getWidth(), row.width);
        EXPECT_EQ (image.getHeight(), row.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        // hasAlphaChannel is also true for a single-channel image, so the format is checked as
        // well to be sure that colour is there.
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

        int size = 0;
        EXPECT_NE (SonorixPictures::getNamedResource (resourceName (row).c_str(), size), nullptr);
        EXPECT_GT (size, 0);
        // The original file name is kept beside the data, so it shows that the symbol was made
        // from the row's own .png and not from another file whose name maps to the same symbol.
        EXPECT_STREQ (SonorixPictures::getNamedResourceOriginalFilename (resourceName (row).c_str()),
                      (row.name + ".png").c_str());
    }
    for (const auto& [name, image] : pictures)
        EXPECT_EQ (listed.count (name), 1u) << name << " is embedded but not in pictures.tsv";
}

TEST (Pictures, EmbeddedSymbolsAreNamedAfterTheManifest)
{
    // Code names pictures through these symbols; the build fails when one goes missing.
    const auto eject = juce::ImageFileFormat::loadFrom (SonorixPictures::nav_eject_over_png,
                                                        (size_t)SonorixPictures::nav_eject_over_pngSize);
    // The expected sizes here are written out and not read from the manifest. A picture redrawn at
    // another size needs its number changed here too. An image that fails to decode has width 0
    // and fails as well.
    EXPECT_EQ (eject.getWidth(), 28);
    const auto warning = juce::ImageFileFormat::loadFrom (SonorixPictures::warning_triangle_png,
                                                          (size_t)SonorixPictures::warning_triangle_pngSize);
    EXPECT_EQ (warning.getBounds(), juce::Rectangle<int> (0, 0, 87, 91));
}

TEST (Pictures, PicturesAreNotBlankAndMasksHaveTransparency)
{
    const auto pictures = embeddedPictures();
    for (const auto& row : readManifest())
    {
        SCOPED_TRACE (row.name);
        const auto found = pictures.find (resourceName (row));
        ASSERT_NE (found, pictures.end());
        const juce::Image::BitmapData pixels (found->second, juce::Image::BitmapData::readOnly);
        int visible = 0;
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                visible += pixels.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;
        // One pixel with any alpha above 0 is enough. This catches a render that came out fully
        // transparent, not one that is merely wrong.
        EXPECT_GT (visible, 0) << "nothing is drawn";
    }

    // Drawn as alpha masks in the current colour: the shape must be in the alpha channel.
    for (const auto* name : {"warning_triangle_png", "badge_warning_png", "star_filled_png"})
    {
        // at() throws when the name is not embedded, which GoogleTest reports as a failure of this
        // test.
        const juce::Image::BitmapData pixels (pictures.at (name), juce::Image::BitmapData::readOnly);
        // Only the top left pixel is sampled. It lies outside all three shapes, so an opaque
        // background would show up there and turn the mask into a filled rectangle.
        EXPECT_EQ (pixels.getPixelColour (0, 0).getAlpha(), 0) << name;
    }
}

TEST (Pictures, ContactSheet)
{
    const char* target = std::getenv ("SONORIX_CONTACT_SHEET");
    // An empty value counts as unset, so the test is skipped and no file is touched.
    if (target == nullptr || *target == 0)
        GTEST_SKIP() << "set SONORIX_CONTACT_SHEET to a .png path to write the contact sheet";

    const auto rows = readManifest();
    const auto pictures = embeddedPictures();
    constexpr int sheetWidth = 1760;
    constexpr int gap = 14;
    constexpr int labelHeight = 14;

    // Lay the pictures out in rows at their drawn size (half their pixel size).
    struct Placed
    {
        // Points into rows, which is const and outlives placed, so the pointer stays valid.
        const PictureRow* row;
        juce::Rectangle<int> area;
    };
    std::vector<Placed> placed;
    int x = gap, y = gap, rowHeight = 0;
    for (const auto& row : rows)
    {
        // The half size is rounded up, and a cell is at least 60 wide to leave room for the label.
        // An 87x91 picture is drawn at 44x46 and gets a cell of 60x60, label strip included.
        const int w = std::max ((row.width + 1) / 2, 60), h = (row.height + 1) / 2 + labelHeight;
        // Wraps when the cell and its right margin no longer fit. Cells of 60 start at 14, 88, 162
        // and so on; the 23rd starts at 1642 and ends within 1760 with its margin, while a 24th at
        // 1716 would not, so it opens a new row.
        if (x + w + gap > sheetWidth)
        {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        placed.push_back ({&row, {x, y, w, h}});
        x += w + gap;
        rowHeight = std::max (rowHeight, h);
    }

    // y is the top of the last row, so its height and a bottom margin complete the sheet. The
    // height is known only after the layout, which is why placing and drawing are separate passes.
    juce::Image sheet (juce::Image::ARGB, sheetWidth, y + rowHeight + gap, true);
    {
        // The inner block ends the Graphics object before the sheet is encoded, so all drawing has
        // reached the image by then.
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (28, 32, 38));
        g.setFont (juce::Font (9.0f));
        for (const auto& p : placed)
        {
            const auto& image = pictures.at (resourceName (*p.row));
            // The drawn size is worked out again because area may be wider than the picture and
            // includes the label strip.
            const int w = (p.row->width + 1) / 2, h = (p.row->height + 1) / 2;
            g.drawImage (image, p.area.getX(), p.area.getY(), w, h, 0, 0, image.getWidth(), image.getHeight());
            g.setColour (juce::Colour (92, 104, 116));
            // The label takes the bottom strip of the cell, one line that may be squeezed to half
            // its width for a long name.
            g.drawFittedText (p.row->name, p.area.getX(), p.area.getBottom() - labelHeight + 2, p.area.getWidth(),
                              labelHeight - 2, juce::Justification::topLeft, 1, 0.5f);
        }
    }

    // An absolute target is used as it is; a relative one is taken from the working directory.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (target);
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old sheet must go first or the new PNG
    // would end up behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}
