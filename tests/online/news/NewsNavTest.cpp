// The news navigation panel without a web view: the tree it builds from the news list, how
// its entries look, what selecting them does, and how it follows a changed or replaced tree.
#include "device/AppUtils.h"
#include "online/news/NewsNavComponent.h"
#include "online/news/NewsNavItem.h"
#include "support/ImageProbe.h"
#include "support/MessageThread.h"
#include "tests/online/news/NewsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace sonorix::test;

/** Every item below item, depth first. */
void collect (juce::TreeViewItem& item, std::vector<NewsNavItem*>& out)
{
    // An item is stored before its own sub-items, so with everything open the order of the vector
    // is the order of the rows from top to bottom. Tests rely on this when they use fixed indices.
    // Sub-items must be NewsNavItems, as the cast's result is used at once.
    for (int i = 0; i < item.getNumSubItems(); ++i)
    {
        auto* sub = dynamic_cast<NewsNavItem*> (item.getSubItem (i));
        out.push_back (sub);
        collect (*sub, out);
    }
}

/** Every item below item is open and holds one sub-item per child of its node. */
bool fullyOpen (NewsNavItem& item)
{
    // The item passed in is checked as well as those below it. A leaf passes with zero sub-items
    // against zero children, but must still report itself open.
    if (!item.isOpen() || item.getNumSubItems() != item.getNode().getNumChildren())
        return false;
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (!fullyOpen (*dynamic_cast<NewsNavItem*> (item.getSubItem (i))))
            return false;
    return true;
}

// The hidden root is left out, so index 0 is the first model. Before a tree is shown there is no
// root, and the result is empty.
std::vector<NewsNavItem*> itemsOf (NewsNavComponent& panel)
{
    std::vector<NewsNavItem*> items;
    if (panel.getRootItem() != nullptr)
        collect (*panel.getRootItem(), items);
    return items;
}

// Returns the first match in row order. Group names repeat under each model, so "CREATOR PATCHES"
// yields the group of the first model; a later one has to be reached by its index.
NewsNavItem* findItem (NewsNavComponent& panel, const juce::String& name)
{
    for (auto* item : itemsOf (panel))
        if (item->getUniqueName() == name)
            return item;
    return nullptr;
}

juce::StringArray namesOf (NewsNavComponent& panel)
{
    juce::StringArray names;
    for (auto* item : itemsOf (panel))
        names.add (item->getUniqueName());
    return names;
}

/** A panel with its recorder, laid out as on the news page. */
struct Panel
{
    // Declared before the panel because the panel is given its address: members are destroyed in
    // reverse order, so the recorder outlives the panel.
    RecordingNewsView view;
    NewsNavComponent panel{&view};

    Panel() { panel.setSize (256, 600); }

    void show (juce::ValueTree tree) { panel.setNewsTree (tree); }
};

// Vireo has entries in both groups, while UXA-3 has no creator patches. That gives the tests one
// empty group next to filled ones, and 14 rows in all: 8 for Vireo and 6 for UXA-3.
juce::ValueTree twoModels()
{
    return newsRoot ({newsModel (0x6E001300, "Vireo", {"Ambient Pack", "Lead Pack"}, {"Factory Set 1"}),
                      newsModel (0x6E001000, "UXA-3", {}, {"Factory Set"})});
}

TEST (NewsNav, TheTreeIsBuiltFullyOpenWithHeadingsOfFortyAndEntriesOfTwentyPixels)
{
    runOnMessageThread (
        []
        {
            Panel p;
            p.show (twoModels());

            EXPECT_FALSE (p.panel.getTreeView().isRootItemVisible());
            ASSERT_NE (p.panel.getRootItem(), nullptr);
            EXPECT_TRUE (fullyOpen (*p.panel.getRootItem()));
            // The whole list is compared, so this checks order and nesting as well as names. The
            // empty group of UXA-3 still gets its row, at index 11.
            EXPECT_EQ (
                namesOf (p.panel),
                juce::StringArray ({"Vireo", "LATEST UPDATE", "2024.05.10", "CREATOR PATCHES", "Ambient Pack",
                                    "Lead Pack", "QORV FACTORY PATCHES", "Factory Set 1", "UXA-3", "LATEST UPDATE",
                                    "2024.05.10", "CREATOR PATCHES", "QORV FACTORY PATCHES", "Factory Set"}));

            struct Case
            {
                const char* name;
                int height;
            };
            // The second model's empty group has no sub-items: it is as high as an entry.
            const Case cases[] = {{"Vireo", 40},        {"LATEST UPDATE", 40},        {"2024.05.10", 20},
                                  {"Ambient Pack", 20}, {"QORV FACTORY PATCHES", 40}, {"Factory Set", 20}};
            for (const auto& c : cases)
            {
                auto* item = findItem (p.panel, c.name);
                ASSERT_NE (item, nullptr) << c.name;
                EXPECT_EQ (item->getItemHeight(), c.height) << c.name;
            }
            // The empty group is fetched by position, since a search by name would stop at index
            // 3, Vireo's filled group, which is 40 high.
            const auto items = itemsOf (p.panel);
            EXPECT_EQ (items[11]->getUniqueName(), "CREATOR PATCHES");
            EXPECT_EQ (items[11]->getItemHeight(), 20);

            // Rows are placed one under the other with these heights, without indent (below the
            // hidden root's own row).
            int y = items.front()->getItemPosition (false).getY();
            // The expected top of each row is the sum of the heights above it. Counted from the
            // first row, the first five start at 0, 40, 80, 100 and 140. Starting from the first
            // item's own position keeps the hidden root's height out of the sum.
            for (auto* item : items)
            {
                EXPECT_EQ (item->getItemPosition (false).getY(), y) << item->getUniqueName();
                EXPECT_EQ (item->getItemPosition (false).getX(), 0) << item->getUniqueName();
                y += item->getItemHeight();
            }
        });
}

TEST (NewsNav, HeadingsAndEntriesArePaintedInTheirColoursAndSizes)
{
    runOnMessageThread (
        []
        {
            // The same text as a heading (a node with children) and as an entry.
            juce::ValueTree heading ("ModelTree");
            heading.setProperty ("name", "HHHH", nullptr);
            // The child alone makes this node a heading; its text is the same as the entry's, so
            // differences between the two images come from the style and not from the letters.
            heading.appendChild (juce::ValueTree ("LatestUpdate"), nullptr);
            juce::ValueTree entry ("Patch");
            entry.setProperty ("name", "HHHH", nullptr);
            entry.setProperty ("url", "http://news.test/a.html", nullptr);

            NewsNavItem headingItem (heading, nullptr), entryItem (entry, nullptr);
            // Both items are painted into the same 216 by 40 area, although an entry's row in the
            // tree is 20 high. The vertical centre is therefore 20 for both.
            const auto paint = [] (NewsNavItem& item)
            { return paintInto (216, 40, [&] (juce::Graphics& g) { item.paintItem (g, 216, 40); }); };
            const auto headingImage = paint (headingItem);
            const auto entryImage = paint (entryItem);
            const juce::Rectangle<int> all (0, 0, 216, 40);

            // Each colour must appear in one image and be absent from the other, so swapped or
            // mixed colours fail too.
            EXPECT_GT (countColour (headingImage, all, juce::Colour (169, 169, 169), 6), 20);
            EXPECT_EQ (countColour (headingImage, all, juce::Colour (77, 108, 207), 30), 0);
            EXPECT_GT (countColour (entryImage, all, juce::Colour (77, 108, 207), 6), 20);
            EXPECT_EQ (countColour (entryImage, all, juce::Colour (169, 169, 169), 30), 0);

            // Left-aligned 4 pixels in, centred vertically; 18 against 14 pixels of font.
            const auto headingBox = paintedBounds (headingImage, 128);
            const auto entryBox = paintedBounds (entryImage, 128);
            EXPECT_NEAR (headingBox.getX(), 4, 2);
            EXPECT_NEAR (entryBox.getX(), 4, 2);
            EXPECT_NEAR (headingBox.getCentreY(), 20, 2);
            EXPECT_NEAR (entryBox.getCentreY(), 20, 2);
            // An "H" has a flat top and foot, so the height of the painted box grows with the font
            // size. 18 / 14 is about 1.29, and the tolerance of 0.12 allows for whole-pixel
            // heights while still ruling out equal sizes, whose ratio would be 1.
            const double ratio = (double)headingBox.getHeight() / entryBox.getHeight();
            EXPECT_NEAR (ratio, 18.0 / 14.0, 0.12) << headingBox.toString() << " " << entryBox.toString();
            // Bold: the strokes of a bold "H" are wider than a plain one's at the same size.
            const auto plain = paintInto (216, 40,
                                          [] (juce::Graphics& g)
                                          {
                                              // The reference uses the entry's size, text and
                                              // position, so the weight of the font is what makes
                                              // the counts differ.
                                              g.setColour (juce::Colours::black);
                                              g.setFont (getAppFont (juce::Font::plain, 14.0f));
                                              g.drawText ("HHHH", 4, 0, 212, 40, juce::Justification::centredLeft);
                                          });
            EXPECT_GT (countPainted (entryImage, all, 128), countPainted (plain, all, 128));
        });
}

TEST (NewsNav, ThePanelIsWhiteWithUpdatesCentredInGreyAndTheTreeBelow)
{
    runOnMessageThread (
        []
        {
            Panel p;
            // The tree starts 32 pixels down, below the title, and reaches the bottom: 32 + 568 =
            // 600. Its right edge is at 248, which leaves 8 of the panel's 256 pixels free.
            EXPECT_EQ (p.panel.getTreeView().getBounds(), juce::Rectangle<int> (32, 32, 216, 568));
            p.panel.getTreeView().setVisible (false); // the title alone
            const auto image = p.panel.createComponentSnapshot (p.panel.getLocalBounds());

            EXPECT_EQ (image.getPixelAt (5, 300).getARGB(), juce::Colours::white.getARGB());
            EXPECT_GT (countColour (image, {0, 8, 240, 24}, juce::Colour (153, 153, 153), 4), 20);
            // Non-white pixels: the title only, centred in (0, 8, width - 16, 24).
            juce::Image ink (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
            // The snapshot includes the white background, so its painted bounds would be the whole
            // panel. Copying just the darker pixels to a transparent image leaves the letters: the
            // title's grey has a brightness of 153 / 255 = 0.6, well under the limit of 0.9, and
            // white has 1.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getBrightness() < 0.9f)
                        ink.setPixelAt (x, y, juce::Colours::black);
            const auto box = paintedBounds (ink);
            EXPECT_TRUE (juce::Rectangle<int> (0, 8, 240, 24).contains (box)) << box.toString();
            // The centre of the title's area is 240 / 2 = 120 across and 8 + 24 / 2 = 20 down.
            EXPECT_NEAR (box.getCentreX(), 120, 2);
            EXPECT_NEAR (box.getCentreY(), 20, 2);
        });
}

TEST (NewsNav, SelectingAndDeselectingEntriesNavigatesAndHeadingsDoNothing)
{
    runOnMessageThread (
        []
        {
            Panel p;
            p.show (twoModels());
            auto* ambient = findItem (p.panel, "Ambient Pack");
            auto* lead = findItem (p.panel, "Lead Pack");
            ASSERT_TRUE (ambient != nullptr && lead != nullptr);

            // The second argument deselects the other items first, so selecting the lead entry
            // next also triggers the deselection of this one.
            ambient->setSelected (true, true);
            lead->setSelected (true, true);
            // The first entry's deselection sends the view to its page again, then the second
            // entry's selection to the second page, where it ends.
            EXPECT_EQ (p.view.pages, juce::StringArray ({"http://news.test/Vireo/AmbientPack.html",
                                                         "http://news.test/Vireo/AmbientPack.html",
                                                         "http://news.test/Vireo/LeadPack.html"}));

            // Clearing the record does not change the selection: "Lead Pack" is still selected
            // when the loop begins.
            p.view.pages.clear();
            for (const char* heading : {"Vireo", "CREATOR PATCHES", "LATEST UPDATE"})
                findItem (p.panel, heading)->setSelected (true, true);
            // Only the entry left behind by the first heading's selection navigates.
            EXPECT_EQ (p.view.pages, juce::StringArray ({"http://news.test/Vireo/LeadPack.html"}));

            p.view.pages.clear();
            auto* date = findItem (p.panel, "2024.05.10");
            // The item selected before this is a heading, whose deselection opens nothing, so a
            // single page is recorded. The address is Vireo's because the name search finds the
            // first model's date.
            date->setSelected (true, true);
            EXPECT_EQ (p.view.pages, juce::StringArray ({"http://news.test/Vireo/latest.html"}));
            juce::Component source;
            // An entry refuses a dragged "PatchPoolItem".
            EXPECT_FALSE (date->isInterestedInDragSource ({"PatchPoolItem", &source, {}}));
        });
}

TEST (NewsNav, AReplacedTreeShowsOnlyItselfFullyOpen)
{
    runOnMessageThread (
        []
        {
            Panel p;
            // A ValueTree is a handle to shared nodes. Keeping this one lets the test change the
            // old tree after the panel has moved on to another.
            auto first = twoModels();
            p.show (first);
            auto second = newsRoot ({newsModel (0x6E000E00, "K9", {"Heavy"}, {})});
            p.show (second);

            // Comparing two ValueTrees tests whether they refer to the same node, so an equal copy
            // would not pass.
            EXPECT_EQ (p.panel.getNewsTree(), second);
            EXPECT_TRUE (fullyOpen (*p.panel.getRootItem()));
            EXPECT_EQ (namesOf (p.panel), juce::StringArray ({"K9", "LATEST UPDATE", "2024.05.10", "CREATOR PATCHES",
                                                              "Heavy", "QORV FACTORY PATCHES"}));

            // The old tree is no longer heard.
            first.getChild (0).getChild (1).appendChild (juce::ValueTree ("Patch"), nullptr);
            // The group changed above belongs to the first tree. Had the panel still reacted to
            // it, the six rows of the second tree would not have stayed as they were.
            EXPECT_EQ (namesOf (p.panel).size(), 6);
        });
}

TEST (NewsNav, TheItemsFollowChangesOfTheirNodes)
{
    runOnMessageThread (
        []
        {
            Panel p;
            auto tree = twoModels();
            p.show (tree);
            // This handle refers to the very node shown as Vireo's creator group, so the edits
            // made through it below are edits of the displayed tree.
            auto creators = tree.getChild (0).getChild (1);

            juce::ValueTree added ("Patch");
            added.setProperty ("name", "Clean Pack", nullptr);
            added.setProperty ("url", "http://news.test/Vireo/CleanPack.html", nullptr);
            creators.appendChild (added, nullptr);
            // The new entry goes behind "Ambient Pack" (4) and "Lead Pack" (5), which moves the
            // factory heading from 6 to 7.
            EXPECT_EQ (namesOf (p.panel)[6], "Clean Pack");
            EXPECT_TRUE (fullyOpen (*p.panel.getRootItem()));

            // Child 0 is "Ambient Pack". The full list is compared afterwards to show that the
            // other rows, including the second model's, are kept in order.
            creators.removeChild (0, nullptr);
            EXPECT_EQ (namesOf (p.panel).joinIntoString (","),
                       "Vireo,LATEST UPDATE,2024.05.10,CREATOR PATCHES,Lead Pack,Clean Pack,QORV FACTORY PATCHES,"
                       "Factory Set 1,UXA-3,LATEST UPDATE,2024.05.10,CREATOR PATCHES,QORV FACTORY PATCHES,"
                       "Factory Set");

            // Swaps the two remaining entries, so "Clean Pack" takes index 4, the first place
            // below the group's heading.
            creators.moveChild (1, 0, nullptr);
            EXPECT_EQ (namesOf (p.panel)[4], "Clean Pack");

            // A group closed (a double click) and then given a child opens with all its entries.
            auto* group = findItem (p.panel, "CREATOR PATCHES");
            group->setOpen (false);
            // A closed group holds no sub-items at all, so reopening it has to create them again
            // from the node's children.
            EXPECT_EQ (group->getNumSubItems(), 0);
            juce::ValueTree another ("Patch");
            another.setProperty ("name", "Fuzz Pack", nullptr);
            creators.appendChild (another, nullptr);
            // The group is looked up again because the pointer from before the change need not be
            // its current item.
            group = findItem (p.panel, "CREATOR PATCHES");
            EXPECT_TRUE (group->isOpen());
            // The three are "Clean Pack", "Lead Pack" and the new "Fuzz Pack": the entries from
            // before the closing must come back along with the added one.
            EXPECT_EQ (group->getNumSubItems(), 3);

            // A renamed entry keeps its item.
            auto* fuzz = findItem (p.panel, "Fuzz Pack");
            another.setProperty ("name", "Fuzz Pack II", nullptr);
            // The pointers are compared, so an item rebuilt under the new name would fail even
            // though its text is right.
            EXPECT_EQ (findItem (p.panel, "Fuzz Pack II"), fuzz);
        });
}
} // namespace
