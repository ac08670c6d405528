// The effect list's rows: which descriptors get one, the sorts of each column with their
// tie-breaks, the comment text and the reaction to each device state.
#include "library/effects/EffectListRows.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
EffectRecord record (uint32_t id, const std::string& name = "E")
{
    EffectRecord r;
    r.id = id;
    r.name = name;
    return r;
}

// Goes through EffectListRow::of instead of filling a row's fields, so the category and number
// that break ties are derived from the id just as RowCopiesTheRecord checks.
EffectListRow row (uint32_t id, const std::string& name, float power, uint32_t uses, bool favourite)
{
    auto r = record (id, name);
    r.power = power;
    r.useCount = uses;
    r.favourite = favourite;
    return EffectListRow::of (r);
}

std::vector<uint32_t> idsOf (const std::vector<EffectListRow>& rows)
{
    std::vector<uint32_t> ids;

    for (const auto& r : rows)
        ids.push_back (r.effectId);

    return ids;
}
} // namespace

TEST (EffectListRows, RowFilterLeavesOutBypassAndTheHiddenCategories)
{
    struct Case
    {
        uint32_t id;
        bool listed;
    };

    // The category is the id's top byte, and the hidden ones do not form one range: 0x1A, 0x1B,
    // 0x1E and 0x1F are left out, but 0x1C and 0x1D between them are listed, as is 0x20 after
    // them. 0x19FFFFFF is the highest id below the first of these.
    const Case cases[] = {
        {0x00000000, false}, {0x1A000001, false}, {0x1B000010, false}, {0x1E000003, false}, {0x1F000000, false},
        {0x1C000001, true},  {0x1D000002, true},  {0x01000000, true},  {0x19FFFFFF, true},  {0x20000001, true},
    };

    std::vector<EffectRecord> records;

    for (const auto& c : cases)
    {
        EXPECT_EQ (EffectListRows::isListed (c.id), c.listed) << std::hex << c.id;
        records.push_back (record (c.id));
    }

    // build filters without sorting: 0x1C000001 stays ahead of 0x01000000 because the records came
    // that way.
    EXPECT_EQ (idsOf (EffectListRows::build (records)),
               (std::vector<uint32_t>{0x1C000001, 0x1D000002, 0x01000000, 0x19FFFFFF, 0x20000001}));
}

TEST (EffectListRows, RowCopiesTheRecord)
{
    EffectRecord r;
    // Splits into category and number: 0x0400002A >> 24 is 4, and the lower 24 bits are 0x2A, or
    // 42.
    r.id = 0x0400002A;
    r.name = "Chorus";
    r.categoryName = "MOD";
    r.description = "Wide";
    r.power = 12.5f;
    r.useCount = 3;
    r.favourite = true;
    r.installState = 1;
    r.colour = {10, 200, 30};

    const auto row = EffectListRow::of (r);
    EXPECT_EQ (row.category, 4);
    EXPECT_EQ (row.number(), 0x2Au);
    EXPECT_EQ (row.categoryName, "MOD");
    EXPECT_EQ (row.name, "Chorus");
    EXPECT_EQ (row.comment, "Wide");
    EXPECT_FLOAT_EQ (row.power, 12.5f);
    EXPECT_EQ (row.useCount, 3u);
    EXPECT_TRUE (row.favourite);
    EXPECT_EQ (row.installState, 1u);
    EXPECT_EQ (row.colour, juce::Colour (10, 200, 30));
    EXPECT_TRUE (row.picture.isNull());
}

TEST (EffectListRows, SortsEachColumnBothWaysWithItsTieBreaks)
{
    // Ids are category << 24 | number; names, power, uses and marks vary independently so
    // that each column's key and tie-break decide the order on their own.
    const std::vector<EffectListRow> fixture = {
        row (0x03000002, "b", 30.0f, 1, false), row (0x01000007, "B", 10.0f, 2, true),
        row (0x03000001, "a", 20.0f, 1, true),  row (0x02000005, "ab", 40.0f, 1, false),
        row (0x01000003, "A", 5.0f, 2, false),
    };

    struct Case
    {
        int column;
        bool forwards;
        std::vector<uint32_t> order;
    };

    // A backwards sort is not the forwards list reversed. By use, forwards gives the three rows
    // with 1 use, then the two with 2; backwards swaps these blocks but keeps 0x01000003 before
    // 0x01000007. The fixture holds that pair, and the two rows of category 3, with the higher
    // number first, so a stable sort that merely left ties alone would fail.
    const Case cases[] = {
        // Category; ties by number ascending in both directions.
        {1, true, {0x01000003, 0x01000007, 0x02000005, 0x03000001, 0x03000002}},
        {1, false, {0x03000001, 0x03000002, 0x02000005, 0x01000003, 0x01000007}},
        // Effect: case-sensitive, character by character ("A" < "B" < "a" < "ab" < "b").
        {2, true, {0x01000003, 0x01000007, 0x03000001, 0x02000005, 0x03000002}},
        {2, false, {0x03000002, 0x02000005, 0x03000001, 0x01000007, 0x01000003}},
        // Power.
        {3, true, {0x01000003, 0x01000007, 0x03000001, 0x03000002, 0x02000005}},
        {3, false, {0x02000005, 0x03000002, 0x03000001, 0x01000007, 0x01000003}},
        // Use; ties by category, then number, ascending in both directions.
        {5, true, {0x02000005, 0x03000001, 0x03000002, 0x01000003, 0x01000007}},
        {5, false, {0x01000003, 0x01000007, 0x02000005, 0x03000001, 0x03000002}},
        // Fav: favourites first (forwards) or last; each part by category, then number.
        {6, true, {0x01000007, 0x03000001, 0x01000003, 0x02000005, 0x03000002}},
        {6, false, {0x01000003, 0x02000005, 0x03000002, 0x01000007, 0x03000001}},
        // Comment is not sortable, nor is an unknown column: the order stays.
        {4, true, {0x03000002, 0x01000007, 0x03000001, 0x02000005, 0x01000003}},
        {9, false, {0x03000002, 0x01000007, 0x03000001, 0x02000005, 0x01000003}},
    };

    for (const auto& c : cases)
    {
        // sort works in place, so each case starts from a fresh copy; the unsortable columns are
        // compared with the fixture's own order.
        auto rows = fixture;
        EffectListRows::sort (rows, c.column, c.forwards);
        EXPECT_EQ (idsOf (rows), c.order) << "column " << c.column << (c.forwards ? " forwards" : " backwards");
    }
}

TEST (EffectListRows, PowerThatIsNotANumberSortsAsZero)
{
    std::vector<EffectListRow> rows;

    // Every third row from i = 0 holds a NaN, 14 of the 40; the others fall from 39 to 2. NaN
    // compares false with every number, so ordering by a bare < would break the strict weak
    // ordering that std::sort requires.
    for (uint32_t i = 0; i < 40; ++i)
        rows.push_back (row (0x01000000 + i, "E", i % 3 == 0 ? std::nanf ("") : (float)(40 - i), 0, false));

    EffectListRows::sort (rows, EffectListRows::powerColumn, true);
    ASSERT_EQ (rows.size(), 40u);

    for (size_t i = 1; i < rows.size(); ++i)
    {
        // Reads NaN as 0, as the sort does; compared raw, EXPECT_LE would fail on any pair with a
        // NaN. The smallest real power is 2, so the NaN rows must all come first.
        const auto key = [] (float p) { return std::isnan (p) ? 0.0f : p; };
        EXPECT_LE (key (rows[i - 1].power), key (rows[i].power));
    }
}

TEST (EffectListRows, CommentDrawsLineBreaksAsSpaces)
{
    EXPECT_EQ (EffectListRows::commentText ("a\r\nb"), juce::String ("a  b"));
    EXPECT_EQ (EffectListRows::commentText ("x\ny\rz"), juce::String ("x y z"));
    EXPECT_EQ (EffectListRows::commentText (""), juce::String());
    // The three bytes are one UTF-8 character, which must come through whole while the break after
    // it is replaced.
    EXPECT_EQ (EffectListRows::commentText ("\xe9\x9f\xb3\n"), juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3 ")));
}

TEST (EffectListRows, ReactionToEachDeviceState)
{
    using R = EffectListRows::StateReaction;

    // Connected alone rebuilds the rows. The list also clears on Unloading and AllInitializing,
    // where EffectPoolModel keeps its tree.
    const std::pair<DeviceState, R> cases[] = {
        {DeviceState::Offline, R::none},
        {DeviceState::Loading, R::repaint},
        {DeviceState::UpgradingFx, R::none},
        {DeviceState::Connected, R::rebuild},
        {DeviceState::Disconnected, R::clear},
        {DeviceState::Unloading, R::clear},
        {DeviceState::Error, R::none},
        {DeviceState::AllInitializing, R::clear},
        {DeviceState::UpdatingFirmware, R::none},
    };

    for (const auto& [state, reaction] : cases)
        EXPECT_EQ (EffectListRows::reactionTo (state), reaction) << (int)state;
}
