/*
 * Holds one table of the commands exchanged with the device and turns each row into a Command in
 * the command manager of a Sonx. A row names its message templates by index and its reply handler
 * by kind, so the table itself needs no Sonx object. Registration walks the rows in order, looks
 * the indexes up in MessageTemplates, binds the handler kind to a member function, builds the
 * Command by the row's form and sets three more values on it before handing it over. A new command
 * of a known form and handler kind therefore takes a new row and no other change here.
 */
#include "controller/CommandCatalogue.h"

#include "controller/Sonx.h"

#include "device/CommandManager.h"
#include "device/MessageTemplates.h"

#include <functional>

// A row gives the name, code, listener flag, handler kind, form, request templates and reply
// templates, then sendOnReply, completeOnLastRequest and repeatResponse. Naming templates by index
// lets rows build on each other, and the order in a list counts. Patch Write sends { 7, 47, 8 }: 7
// is the request of Disable Audio, 47 is the reply of Patch Load and 8 is the request of Enable
// Audio. Its three replies are all template 0, the one that both audio commands expect.
const std::vector<CatalogueEntry>& commandCatalogue()
{
    // Built on the first call, which the language makes thread-safe, so even a caller that runs
    // during static initialisation gets the full table. The form must fit the lists: a oneRequest
    // row has one request and no reply, a requestReply row has one of each, and a templateLists
    // row may have several or none on either side. No two rows share a code, even where they share
    // a template: 53 serves 0x6403, 0x6403A, 0x6403B, 0x6403C, 0x6403D and 0x6403E.
    static const std::vector<CatalogueEntry> entries {
        { "Identity", 0x6, false, ReplyHandler::general, CommandForm::requestReply, { 1 }, { 2 }, true, false, -1 },
        { "Enter Async mode", 0x52, false, ReplyHandler::none, CommandForm::requestReply, { 3 }, { 0 }, true, false, -1 },
        { "Enter Sync mode", 0x50, false, ReplyHandler::none, CommandForm::requestReply, { 5 }, { 0 }, true, false, -1 },
        { "Exit Async mode", 0x53, false, ReplyHandler::none, CommandForm::oneRequest, { 4 }, {}, false, true, -1 },
        { "Exit Sync mode", 0x51, false, ReplyHandler::none, CommandForm::requestReply, { 6 }, { 0 }, true, false, -1 },
        { "Enable Audio", 0x57, false, ReplyHandler::none, CommandForm::requestReply, { 8 }, { 0 }, true, false, -1 },
        { "Disable Audio", 0x56, false, ReplyHandler::none, CommandForm::requestReply, { 7 }, { 0 }, true, false, -1 },
        { "Support QMF", 0x55, false, ReplyHandler::general, CommandForm::requestReply, { 11 }, { 12 }, true, false, -1 },
        { "Support Patch", 0x48, false, ReplyHandler::general, CommandForm::requestReply, { 13 }, { 14 }, true, false, -1 },
        { "Enable UI", 0x640F, false, ReplyHandler::none, CommandForm::requestReply, { 10 }, { 0 }, true, false, -1 },
        { "Disable UI", 0x640E, false, ReplyHandler::none, CommandForm::requestReply, { 9 }, { 0 }, true, false, -1 },
        { "FFS InfoRead", 0x6011, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 21, 15 }, { 18, 17 }, true, false, -1 },
        { "FFS GetDescriptor", 0x6002, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 22, 15 }, { 18, 17 }, true, false, -1 },
        { "FFS Find", 0x6025, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 23, 15, 24 }, { 18, 17, 17 }, true, false, 1 },
        { "FFS Read", 0x6022, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 25, 15, 26, 15, 28 }, { 18, 17, 18, 17, 17 }, true, false, 3 },
        { "FFS Space", 0x6029, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 29, 15 }, { 18, 17 }, true, false, -1 },
        { "FFS Unlink", 0x6024, false, ReplyHandler::none, CommandForm::requestReply, { 30 }, { 17 }, true, false, -1 },
        { "FFS Write", 0x6023, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 25, 15, 27, 15, 28 }, { 18, 17, 18, 17, 17 }, true, false, 1 },
        { "FFS Flush", 0x6009, false, ReplyHandler::none, CommandForm::requestReply, { 31 }, { 15 }, true, false, -1 },
        { "Rewrite Effects", 0x6004, false, ReplyHandler::fileSystem, CommandForm::templateLists, { 19, 17, 19, 17, 17 }, { 16, 27, 16, 28 }, true, true, 3 },
        { "FX Product Info", 0x6411, false, ReplyHandler::effectData, CommandForm::requestReply, { 32 }, { 33 }, true, false, -1 },
        { "FX Param Info", 0x6404, false, ReplyHandler::effectData, CommandForm::templateLists, { 34, 36 }, { 0, 37, 35 }, true, false, 2 },
        { "FX Global Data", 0x640A, false, ReplyHandler::effectData, CommandForm::requestReply, { 38 }, { 39 }, true, false, -1 },
        { "FX Edit Patch Dump", 0x6413, false, ReplyHandler::effectData, CommandForm::templateLists, { 40, 0 }, { 41 }, true, false, -1 },
        { "FX Display Param", 0x6402, false, ReplyHandler::effectData, CommandForm::requestReply, { 42 }, { 43 }, true, false, -1 },
        { "Patch Info", 0x44, false, ReplyHandler::patch, CommandForm::requestReply, { 44 }, { 45 }, true, false, -1 },
        { "Patch Load", 0x46, false, ReplyHandler::patch, CommandForm::requestReply, { 46 }, { 47 }, true, false, -1 },
        { "Patch Write", 0x45, false, ReplyHandler::patch, CommandForm::templateLists, { 7, 47, 8 }, { 0, 0, 0 }, true, false, 2 },
        { "Patch Write Only", 0x45B, false, ReplyHandler::patch, CommandForm::requestReply, { 47 }, { 0 }, true, false, -1 },
        { "Patch Import Clipboard", 0x45A, false, ReplyHandler::patch, CommandForm::templateLists, { 9, 47, 10 }, { 0, 0, 0 }, true, false, -1 },
        { "Patch Select", 0x28, false, ReplyHandler::none, CommandForm::oneRequest, { 48 }, {}, false, true, -1 },
        { "Patch Get Selected", 0x33, false, ReplyHandler::patch, CommandForm::templateLists, { 49 }, { 50, 51, 52 }, true, false, -1 },
        { "Patch Select Editor", 0xB0C0, false, ReplyHandler::patch, CommandForm::templateLists, { 50, 51, 52 }, { 50, 51, 52 }, false, false, -1 },
        { "Patch Param Change", 0x6403, false, ReplyHandler::patch, CommandForm::requestReply, { 53 }, { 41 }, true, false, -1 },
        { "Patch Param Change 2", 0x26403, false, ReplyHandler::patch, CommandForm::requestReply, { 54 }, { 41 }, true, false, -1 },
        { "Patch Param Change Listen", 0x6403D, true, ReplyHandler::patch, CommandForm::templateLists, {}, { 53 }, true, false, -1 },
        { "Patch Param Change 2 Listen", 0x26403D, true, ReplyHandler::patch, CommandForm::templateLists, {}, { 54 }, true, false, -1 },
        { "Patch Param Type Change", 0x6403C, false, ReplyHandler::patch, CommandForm::templateLists, { 53, 53 }, { 41 }, false, false, -1 },
        { "Patch Param Type Change 2", 0x26403C, false, ReplyHandler::patch, CommandForm::templateLists, { 54, 54 }, { 41 }, false, false, -1 },
        { "Patch Param Scroll", 0x6403A, false, ReplyHandler::patch, CommandForm::requestReply, { 53 }, { 53 }, true, false, -1 },
        { "Patch Param Scroll 2", 0x26403A, false, ReplyHandler::patch, CommandForm::requestReply, { 54 }, { 54 }, true, false, -1 },
        { "Patch Param FSW", 0x6403E, false, ReplyHandler::none, CommandForm::oneRequest, { 53 }, {}, false, true, -1 },
        { "Patch Param FSW 2", 0x26403E, false, ReplyHandler::none, CommandForm::oneRequest, { 54 }, {}, false, true, -1 },
        { "Patch Param Edit", 0x6403B, false, ReplyHandler::patch, CommandForm::templateLists, { 53, 53 }, {}, false, true, -1 },
        { "Patch Param Edit 2", 0x26403B, false, ReplyHandler::patch, CommandForm::templateLists, { 54, 54 }, {}, false, true, -1 },
        { "Patch Change Listen", 0x6412, true, ReplyHandler::patch, CommandForm::templateLists, {}, { 41 }, true, false, -1 },
        { "Patch Selection Listen", 0xB0C0A, true, ReplyHandler::patch, CommandForm::templateLists, {}, { 50, 51, 52 }, true, false, -1 },
        { "Patch Save", 0x640D, false, ReplyHandler::patch, CommandForm::templateLists, { 55 }, { 47, 50, 51, 52 }, true, false, -1 },
        { "Patch Dump", 0x45C, true, ReplyHandler::patch, CommandForm::templateLists, {}, { 47 }, true, false, -1 },
        { "Enter Tuner", 0x640B, false, ReplyHandler::none, CommandForm::oneRequest, { 56 }, {}, false, true, -1 },
        { "Leave Tuner", 0x640C, false, ReplyHandler::none, CommandForm::oneRequest, { 57 }, {}, false, true, -1 },
        { "Enter Tuner Listener", 0x640BA, true, ReplyHandler::general, CommandForm::templateLists, {}, { 56 }, true, false, -1 },
        { "Leave Tuner Listener", 0x640CA, true, ReplyHandler::general, CommandForm::templateLists, {}, { 57 }, true, false, -1 },
        { "Tuner Data LSB", 0x6200, true, ReplyHandler::general, CommandForm::templateLists, {}, { 58 }, true, false, -1 },
        { "Tuner Data MSB", 0x6300, true, ReplyHandler::general, CommandForm::templateLists, {}, { 59 }, true, false, -1 },
        { "Emulation Model", 0x58, false, ReplyHandler::general, CommandForm::requestReply, { 61 }, { 60 }, true, false, -1 },
        { "Emulation Model Send", 0x583, false, ReplyHandler::none, CommandForm::oneRequest, { 62 }, {}, false, true, -1 },
        { "Emulation Model Sub Ready", 0x584, false, ReplyHandler::none, CommandForm::requestReply, { 63 }, { 0 }, true, false, -1 },
        { "Emulation Model Sub Check", 0x585, false, ReplyHandler::general, CommandForm::requestReply, { 64 }, { 65 }, true, false, -1 },
        { "Reset Maschine", 0x59, false, ReplyHandler::none, CommandForm::oneRequest, { 66 }, {}, false, true, -1 },
        { "All Initialize", 0x5A, false, ReplyHandler::none, CommandForm::oneRequest, { 67 }, {}, false, true, -1 },
        { "Respondence", 0x0, true, ReplyHandler::general, CommandForm::templateLists, {}, { 0 }, true, false, -1 },
        { "Respondence Send", 0xF00032, false, ReplyHandler::none, CommandForm::oneRequest, { 0 }, {}, false, true, -1 },
        { "Version Request", 0xF00006, false, ReplyHandler::general, CommandForm::requestReply, { 68 }, { 69 }, true, false, -1 },
        { "Enter Startup Mode", 0xF00016, false, ReplyHandler::none, CommandForm::requestReply, { 70 }, { 0 }, true, false, -1 },
        { "Exit Startup Mode", 0xF00017, false, ReplyHandler::none, CommandForm::requestReply, { 71 }, { 0 }, true, false, -1 },
        { "App Screen Change", 0xF00022, false, ReplyHandler::none, CommandForm::requestReply, { 79 }, { 0 }, true, false, -1 },
        { "Songlist Name Request", 0xF00018, false, ReplyHandler::deviceEvent, CommandForm::requestReply, { 72 }, { 73 }, true, false, -1 },
        { "IR Info Request", 0xF0001A, false, ReplyHandler::deviceEvent, CommandForm::requestReply, { 74 }, { 75 }, true, false, -1 },
        { "Preselect Patch", 0xF00030, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 76 }, true, false, -1 },
        { "Enter Async mode Listener", 0xF00034, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 3 }, true, false, -1 },
        { "Exit Async mode Listener", 0xF00035, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 4 }, true, false, -1 },
        { "Scan All Efx Prm Info Listener", 0xF00033, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 78 }, true, false, -1 },
        { "Songlist Name Set", 0xF00036, false, ReplyHandler::deviceEvent, CommandForm::requestReply, { 73 }, { 0 }, true, false, -1 },
        { "Pedal Calibration", 0xF00023, false, ReplyHandler::none, CommandForm::requestReply, { 80 }, { 0 }, true, false, -1 },
        { "Patch Delete", 0xF0001F, false, ReplyHandler::patch, CommandForm::requestReply, { 81 }, { 47 }, true, false, -1 },
        { "Bank Delete", 0xF0001E, false, ReplyHandler::none, CommandForm::requestReply, { 82 }, { 83 }, true, false, -1 },
        { "Start IR Load", 0xF00021, false, ReplyHandler::none, CommandForm::requestReply, { 84 }, { 0 }, true, false, -1 },
        { "Analyze IR", 0xF00027, false, ReplyHandler::none, CommandForm::requestReply, { 85 }, { 0 }, true, false, -1 },
        { "Rhythm Looper Info", 0xF0002B, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 86 }, true, false, -1 },
        { "All Init Done", 0xF00029, false, ReplyHandler::none, CommandForm::requestReply, { 87 }, { 0 }, true, false, -1 },
        { "Enter Tap Mode", 0xF00024, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 88 }, true, false, -1 },
        { "Exit Tap Mode", 0xF00025, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 89 }, true, false, -1 },
        { "HW Powerdown Listener", 0xF0002C, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 90 }, true, false, -1 },
        { "HW Powerdown Done", 0xF0002D, true, ReplyHandler::none, CommandForm::oneRequest, { 91 }, {}, false, true, -1 },
        { "f_open", 0xF06020, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 20 }, true, false, -1 },
        { "Reconnect Hw", 0xF0002A, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 92 }, true, false, -1 },
        { "Enable UI Listener", 0x640F1, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 10 }, true, false, -1 },
        { "Disable UI Listener", 0x640E1, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 9 }, true, false, -1 },
        { "Updater Done", 0xF0642F, false, ReplyHandler::none, CommandForm::oneRequest, { 93 }, {}, false, true, -1 },
        { "Updater Done Listener", 0x2F0642F, true, ReplyHandler::deviceEvent, CommandForm::templateLists, {}, { 93 }, true, false, -1 },
    };
    // Callers share this one table by reference, and its being const keeps them from changing a
    // row for each other.
    return entries;
}

namespace
{
// Keeps the order and the repeats of the indexes: { 0, 0, 0 } gives three equal messages, and {
// 25, 15, 26, 15, 28 } gives five with template 15 in second and fourth place. An empty list gives
// an empty vector, which is what the rows that only listen have for their requests.
std::vector<SysExMessage> templatesAt (const std::vector<int>& indexes)
{
    std::vector<SysExMessage> templates;
    templates.reserve (indexes.size());

    // The table's indexes run from 0 to 93. The cast would turn a negative one into a huge number,
    // so -1 cannot stand for "no template" here; an empty list does that.
    for (const auto index : indexes)
        templates.push_back (MessageTemplates::get (static_cast<size_t> (index)));

    return templates;
}
} // namespace

// Hands every row to this object's command manager in table order. The bound handlers hold a plain
// pointer to this Sonx, so it has to outlive any command that may still call them. Nothing here
// remembers an earlier run: a second call would pass all rows to the manager again.
void Sonx::registerCommands()
{
    using namespace std::placeholders;

    // The placeholders pass on the two arguments the handler is called with. The switch has no
    // default, so a compiler that warns about unhandled enumerators can point out a kind that was
    // added to ReplyHandler but not here; until it is added, its rows would get the empty handler.
    auto handlerFor = [this] (ReplyHandler kind) -> Command::Handler
    {
        switch (kind)
        {
            case ReplyHandler::general:     return std::bind (&Sonx::commandReceived, this, _1, _2);
            case ReplyHandler::fileSystem:  return std::bind (&Sonx::filesystemCommandReceived, this, _1, _2);
            case ReplyHandler::effectData:  return std::bind (&Sonx::fxCommandReceived, this, _1, _2);
            case ReplyHandler::patch:       return std::bind (&Sonx::patchCommandReceived, this, _1, _2);
            // The names differ here: rows of the deviceEvent kind, such as Preselect Patch and IR
            // Info Request, report to linuxCommandReceived.
            case ReplyHandler::deviceEvent: return std::bind (&Sonx::linuxCommandReceived, this, _1, _2);
            case ReplyHandler::none:        break;
        }
        // Reached for the none kind, for example by Enable Audio: the handler has no target, so no
        // member of Sonx is bound to that command.
        return {};
    };

    auto& manager = getCommandManager();

    for (const auto& entry : commandCatalogue())
    {
        // Both lists are looked up for every row, whatever its form. The form decides below
        // whether they are passed whole or only by their first message.
        const auto requests = templatesAt (entry.requests);
        const auto replies = templatesAt (entry.replies);
        auto handler = handlerFor (entry.handler);

        // The lambda is called on the spot, so command is initialised once, by the constructor
        // that the form selects, and can still be changed afterwards. Assigning inside a plain
        // switch would need a default-constructed Command first.
        Command command = [&]
        {
            switch (entry.form)
            {
                // front() of an empty vector is undefined, so a row of this form must name a
                // request. The replies are not passed on: Exit Async mode has { 4 } and an empty
                // list, and a reply template added to it would have no effect without a change of
                // form.
                case CommandForm::oneRequest:
                    return Command (entry.name, entry.code, requests.front(), handler);
                // Needs a template in each list and uses only the first of each. A row with more,
                // such as FX Param Info with { 34, 36 } and { 0, 37, 35 }, has to be of the
                // templateLists form or the rest would be dropped.
                case CommandForm::requestReply:
                    return Command (entry.name, entry.code, requests.front(), replies.front(), handler);
                case CommandForm::templateLists:
                    break;
            }
            // Takes both lists whole, and either may be empty: Patch Dump has no request and only
            // the reply template 47, while Patch Param Edit has template 53 twice as its requests
            // and no reply.
            return Command (entry.name, entry.code, requests, replies, handler);
        }();

        // Some commands run with other settings than their constructor gives.
        command.sendOnReply = entry.sendOnReply;
        // This flag and sendOnReply are independent, not opposites: Rewrite Effects sets both, and
        // Patch Select Editor sets neither. Rows of the oneRequest form, which have no reply
        // template, set this one and clear sendOnReply.
        command.completeOnLastRequest = entry.completeOnLastRequest;
        // It is -1 except in six rows: FFS Find, FFS Read, FFS Write, Rewrite Effects, FX Param
        // Info and Patch Write. In those it stays below the number of reply templates, for example
        // 3 with five replies in FFS Read and 2 with three in Patch Write.
        command.repeatResponse = entry.repeatResponse;

        // The listener flag alone picks the registration, not the form or an empty request list:
        // HW Powerdown Done has a request and the oneRequest form and is still added as a
        // listener. One template may serve both sides, as 56 does: it is the request of Enter
        // Tuner and the reply template of Enter Tuner Listener.
        if (entry.listener)
            manager.addListenerCommand (command);
        else
            manager.addCommand (command);
    }
}
