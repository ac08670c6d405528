#pragma once

#include <cstdint>
#include <vector>

/** Which of the controller's reply handlers a catalogue command is bound to. */
enum class ReplyHandler
{
    none,       // the caller reads the reply from the command after completion
    general,    // Sonx::commandReceived
    fileSystem, // Sonx::filesystemCommandReceived
    effectData, // Sonx::fxCommandReceived
    patch,      // Sonx::patchCommandReceived
    deviceEvent // Sonx::linuxCommandReceived
};

/** Which Command constructor builds a catalogue command, and so its initial flags. */
enum class CommandForm
{
    oneRequest,   // one request template, no reply: completes once sent
    requestReply, // one request and one reply template: lock-step
    templateLists // lists of request and reply templates
};

/** One command of the pedal's fixed catalogue: its name and code, the templates it sends and
    expects (indexes into MessageTemplates), its reply handler and the three transaction
    settings it runs with (possibly changed after construction). */
struct CatalogueEntry
{
    const char* name;
    uint64_t code;
    bool listener; // in the listener table (receives what the pedal sends on its own)
    ReplyHandler handler;
    CommandForm form;
    std::vector<int> requests;
    std::vector<int> replies;
    bool sendOnReply;
    bool completeOnLastRequest;
    int repeatResponse;
};

/** The catalogue in registration order (the listener entries in the order an unsolicited
    message is offered to them). Built before first use, never changed; any thread. */
const std::vector<CatalogueEntry>& commandCatalogue();
