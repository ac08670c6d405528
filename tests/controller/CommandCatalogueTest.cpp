// The catalogue as a table: its counts and groups, a few rows spelled out, and the
// settings that some commands run with, each list taken from how the pedal's exchanges
// work rather than from the table itself.
#include "controller/CommandCatalogue.h"

#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace
{
// Looks a row up by its exact name with a linear search and returns the first match, or null when
// there is none, so a caller must check the result before using it. The pointer refers to the
// catalogue's own entry, not to a copy.
const CatalogueEntry* find (const std::string& name)
{
    for (const auto& entry : commandCatalogue())
        if (name == entry.name)
            return &entry;

    return nullptr;
}

// Gathers the names of the entries that satisfy the predicate. The set sorts them and merges equal
// names, so comparisons built on it ignore the table order and would not notice a duplicate; the
// distinct-name check and the listener order test cover those two points.
std::set<std::string> namesWhere (const std::function<bool (const CatalogueEntry&)>& pred)
{
    std::set<std::string> names;

    for (const auto& entry : commandCatalogue())
        if (pred (entry))
            names.insert (entry.name);

    return names;
}

TEST (CommandCatalogue, HoldsSixtySevenRequestsAndTwentyFourListenersWithDistinctCodesAndNames)
{
    const auto& entries = commandCatalogue();
    // A wrong total ends the test here, since the counts that follow are all measured against 91.
    ASSERT_EQ (entries.size(), 91u);

    const auto listeners = std::count_if (entries.begin(), entries.end(), [] (const auto& e) { return e.listener; });
    EXPECT_EQ (listeners, 24);
    // count_if returns a signed number, so the size is cast before subtracting: 91 - 24 = 67.
    EXPECT_EQ ((long)entries.size() - listeners, 67);

    std::set<uint64_t> codes;
    std::set<std::string> names;

    for (const auto& e : entries)
    {
        codes.insert (e.code);
        names.insert (e.name);

        // Each number must index an existing message template. The cast turns a negative index
        // into a huge value, so the one comparison guards both ends of the range.
        for (auto index : e.requests)
            EXPECT_LT ((size_t)index, MessageTemplates::count) << e.name;
        for (auto index : e.replies)
            EXPECT_LT ((size_t)index, MessageTemplates::count) << e.name;
    }

    // A repeated code or name collapses in its set, which would leave fewer than 91 elements.
    EXPECT_EQ (codes.size(), 91u);
    EXPECT_EQ (names.size(), 91u);
}

TEST (CommandCatalogue, BindsEachHandlerToItsGroup)
{
    // Counts start at zero because operator[] creates a missing key with that value, so a handler
    // that no entry uses would read as 0 and fail its check rather than crash.
    std::map<ReplyHandler, int> groups;

    for (const auto& e : commandCatalogue())
        ++groups[e.handler];

    // The six counts add up to the whole table: 11 + 7 + 5 + 22 + 16 + 30 = 91. Moving a command
    // to another handler therefore breaks two of them, and a new command breaks one as well as the
    // total.
    EXPECT_EQ (groups[ReplyHandler::general], 11);
    EXPECT_EQ (groups[ReplyHandler::fileSystem], 7);
    EXPECT_EQ (groups[ReplyHandler::effectData], 5);
    EXPECT_EQ (groups[ReplyHandler::patch], 22);
    EXPECT_EQ (groups[ReplyHandler::deviceEvent], 16);
    EXPECT_EQ (groups[ReplyHandler::none], 30);

    // The two smallest groups are also compared by name, because a count alone would miss two
    // commands that had traded places between groups.
    EXPECT_EQ (namesWhere ([] (const auto& e) { return e.handler == ReplyHandler::fileSystem; }),
               (std::set<std::string>{"FFS InfoRead", "FFS GetDescriptor", "FFS Find", "FFS Read", "FFS Space",
                                      "FFS Write", "Rewrite Effects"}));
    EXPECT_EQ (namesWhere ([] (const auto& e) { return e.handler == ReplyHandler::effectData; }),
               (std::set<std::string>{"FX Product Info", "FX Param Info", "FX Global Data", "FX Edit Patch Dump",
                                      "FX Display Param"}));
}

TEST (CommandCatalogue, SpelledOutRows)
{
    using T = MessageTemplates;

    // Mirrors the catalogue fields that are compared, so that a whole row can be written out by
    // hand and checked field by field.
    struct Row
    {
        const char* name;
        uint64_t code;
        bool listener;
        ReplyHandler handler;
        // Template indices in the order they are used. The order and the repetitions matter: FFS
        // Read lists fsAcknowledge twice because it is sent after the open and again after the
        // read request.
        std::vector<int> requests, replies;
        // The two flags are independent, and the rows below cover the four combinations: Identity
        // has only the first, Patch Param Edit only the second, Rewrite Effects both and Patch
        // Select Editor neither.
        bool sendOnReply, completeOnLastRequest;
        // A value of -1 marks a command without a repeated reply; the repeat test further down
        // picks out the values from 0 upwards.
        int repeatResponse;
    };

    // The sample takes at least one row from each of the six handler groups. It includes the
    // listener that has a request and no replies, as well as commands whose requests and replies
    // differ in number.
    const Row rows[] = {
        {"Identity", 0x6, false, ReplyHandler::general, {T::identityRequest}, {T::identityReply}, true, false, -1},
        {"FFS Read",
         0x6022,
         false,
         ReplyHandler::fileSystem,
         {T::fsOpen, T::fsAcknowledge, T::fsReadRequest, T::fsAcknowledge, T::fsClose},
         {T::fsDataReply, T::fsResult, T::fsDataReply, T::fsResult, T::fsResult},
         true,
         false,
         3},
        {"Rewrite Effects",
         0x6004,
         false,
         ReplyHandler::fileSystem,
         {T::fsDataBlock, T::fsResult, T::fsDataBlock, T::fsResult, T::fsResult},
         {T::fsAcknowledgeStatus, T::fileData, T::fsAcknowledgeStatus, T::fsClose},
         true,
         true,
         3},
        {"Patch Select Editor",
         0xB0C0,
         false,
         ReplyHandler::patch,
         {T::bankSelectMsb, T::bankSelectLsb, T::programChange},
         {T::bankSelectMsb, T::bankSelectLsb, T::programChange},
         false,
         false,
         -1},
        {"Patch Param Edit",
         0x6403B,
         false,
         ReplyHandler::patch,
         {T::paramMessage, T::paramMessage},
         {},
         false,
         true,
         -1},
        {"FX Param Info",
         0x6404,
         false,
         ReplyHandler::effectData,
         {T::fxParamInfoRequest, T::fxParamInfoNext},
         {T::replyCode, T::fxParamInfoData, T::fxParamInfoEnd},
         true,
         false,
         2},
        {"Respondence", 0x0, true, ReplyHandler::general, {}, {T::replyCode}, true, false, -1},
        {"HW Powerdown Done", 0xF0002D, true, ReplyHandler::none, {T::hwPowerdownDone}, {}, false, true, -1},
        {"Updater Done Listener", 0x2F0642F, true, ReplyHandler::deviceEvent, {}, {T::updaterDone}, true, false, -1},
    };

    for (const auto& row : rows)
    {
        const auto* e = find (row.name);
        // A missing name must stop the test, because the checks below dereference the pointer.
        // Those checks use EXPECT, so one run reports every field that differs.
        ASSERT_NE (e, nullptr) << row.name;
        EXPECT_EQ (e->code, row.code) << row.name;
        EXPECT_EQ (e->listener, row.listener) << row.name;
        EXPECT_EQ (e->handler, row.handler) << row.name;
        // Vector equality compares length, order and content, so a template that was moved,
        // dropped or repeated once too often fails here.
        EXPECT_EQ (e->requests, row.requests) << row.name;
        EXPECT_EQ (e->replies, row.replies) << row.name;
        EXPECT_EQ (e->sendOnReply, row.sendOnReply) << row.name;
        EXPECT_EQ (e->completeOnLastRequest, row.completeOnLastRequest) << row.name;
        EXPECT_EQ (e->repeatResponse, row.repeatResponse) << row.name;
    }
}

// Compares two flags against complete lists of names, so a command that gains or loses a flag
// fails even if the totals stay equal. Completing on the last request does not imply sending
// without waiting: Rewrite Effects appears in the first list, yet it still sends its messages in
// answer to replies.
TEST (CommandCatalogue, CommandsThatCompleteOnceSentAndThoseThatSendBackToBack)
{
    // Without waiting for any reply: the one-message commands, the knob edits and the
    // pedal-driven effect rewrite.
    EXPECT_EQ (namesWhere ([] (const auto& e) { return e.completeOnLastRequest; }),
               (std::set<std::string>{"Exit Async mode", "Patch Select", "Patch Param FSW", "Patch Param FSW 2",
                                      "Enter Tuner", "Leave Tuner", "Emulation Model Send", "Reset Maschine",
                                      "All Initialize", "Respondence Send", "HW Powerdown Done", "Updater Done",
                                      "Patch Param Edit", "Patch Param Edit 2", "Rewrite Effects"}));

    // Of the commands with replies, only these send all their messages before the replies.
    EXPECT_EQ (namesWhere ([] (const auto& e) { return !e.replies.empty() && !e.sendOnReply; }),
               (std::set<std::string>{"Patch Select Editor", "Patch Param Type Change", "Patch Param Type Change 2"}));

    // A command without replies never waits for one before its next message.
    for (const auto& e : commandCatalogue())
        if (e.replies.empty())
        {
            // With an empty reply list there is nothing that could release the next message. Patch
            // Param Edit shows the rule: two requests, no replies, and the flag off.
            EXPECT_FALSE (e.sendOnReply) << e.name;
        }
}

TEST (CommandCatalogue, RepeatedRepliesAndMultiMessageRequests)
{
    std::map<std::string, int> repeats;

    // Entries at -1 are skipped, while 0 would be kept and show up as an unexpected key, so the
    // map catches a command that starts to repeat as well as one that changes its value.
    for (const auto& e : commandCatalogue())
        if (e.repeatResponse >= 0)
            repeats[e.name] = e.repeatResponse;

    EXPECT_EQ (repeats, (std::map<std::string, int>{{"FFS Find", 1},
                                                    {"FFS Write", 1},
                                                    {"FX Param Info", 2},
                                                    {"Patch Write", 2},
                                                    {"FFS Read", 3},
                                                    {"Rewrite Effects", 3}}));

    std::map<std::string, size_t> multi;

    // Only commands with at least two requests are collected, so one that shrinks to a single
    // message disappears from the map and fails the comparison just as a changed count does. The
    // six commands with a repeated reply all appear here too.
    for (const auto& e : commandCatalogue())
        if (e.requests.size() > 1)
            multi[e.name] = e.requests.size();

    EXPECT_EQ (multi, (std::map<std::string, size_t>{{"FFS InfoRead", 2},
                                                     {"FFS GetDescriptor", 2},
                                                     {"FFS Space", 2},
                                                     {"FX Param Info", 2},
                                                     {"FX Edit Patch Dump", 2},
                                                     {"Patch Param Type Change", 2},
                                                     {"Patch Param Type Change 2", 2},
                                                     {"Patch Param Edit", 2},
                                                     {"Patch Param Edit 2", 2},
                                                     {"FFS Find", 3},
                                                     {"Patch Write", 3},
                                                     {"Patch Import Clipboard", 3},
                                                     {"Patch Select Editor", 3},
                                                     {"FFS Read", 5},
                                                     {"FFS Write", 5},
                                                     {"Rewrite Effects", 5}}));

    // Listener commands receive only; the one exception is a plain one-message request.
    for (const auto& e : commandCatalogue())
        if (e.listener && e.code != 0xF0002D)
        {
            // The skipped code, 0xF0002D, belongs to HW Powerdown Done, whose row above has one
            // request and an empty reply list.
            EXPECT_TRUE (e.requests.empty()) << e.name;
        }
}

TEST (CommandCatalogue, ListenersInTheOrderAnUnaskedMessageIsOffered)
{
    // A vector keeps the table order, which namesWhere would lose by sorting. Here the order is
    // what is being tested, so a listener added to the catalogue must also be entered at the same
    // place in the expected list.
    std::vector<std::string> order;

    for (const auto& e : commandCatalogue())
        if (e.listener)
            order.push_back (e.name);

    const std::vector<std::string> expected{"Patch Param Change Listen",
                                            "Patch Param Change 2 Listen",
                                            "Patch Change Listen",
                                            "Patch Selection Listen",
                                            "Patch Dump",
                                            "Enter Tuner Listener",
                                            "Leave Tuner Listener",
                                            "Tuner Data LSB",
                                            "Tuner Data MSB",
                                            "Respondence",
                                            "Preselect Patch",
                                            "Enter Async mode Listener",
                                            "Exit Async mode Listener",
                                            "Scan All Efx Prm Info Listener",
                                            "Rhythm Looper Info",
                                            "Enter Tap Mode",
                                            "Exit Tap Mode",
                                            "HW Powerdown Listener",
                                            "HW Powerdown Done",
                                            "f_open",
                                            "Reconnect Hw",
                                            "Enable UI Listener",
                                            "Disable UI Listener",
                                            "Updater Done Listener"};
    EXPECT_EQ (order, expected);

    // No two listeners expect the same first template, so at most one claims a message.
    std::set<int> first;

    // Listeners without replies are skipped because front() on an empty vector is undefined; HW
    // Powerdown Done is such a listener.
    for (const auto& e : commandCatalogue())
        if (e.listener && !e.replies.empty())
        {
            // insert reports false in second when the index is already in the set, so the later of
            // two listeners sharing a first template is the one named in the failure. With
            // Respondence starting on replyCode, for example, no other listener may start on it.
            // The check compares template indices, not the bytes of the templates.
            EXPECT_TRUE (first.insert (e.replies.front()).second) << e.name;
        }
}
} // namespace
