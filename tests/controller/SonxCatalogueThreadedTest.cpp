// The catalogue as the controller builds it, and a few of its exchanges against the
// emulated pedal.
#include "tests/controller/ControllerTestSupport.h"

#include "controller/CommandCatalogue.h"

#include "device/BasicRespondence.h"
#include "device/MessageTemplates.h"

#include <gtest/gtest.h>

#include <optional>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
using Bytes = std::vector<uint8_t>;

// Compares the command manager with the catalogue table, entry by entry: messages, reply handling
// and completion flags. A change to the table or to the code that builds commands from it must
// keep the two in step.
TEST (SonxCatalogueThreaded, EveryCommandIsBuiltAsListed)
{
    auto& manager = testController().getCommandManager();

    for (const auto& entry : commandCatalogue())
    {
        auto* command = manager.findCommand (entry.code);
        // Stops the test here, because the lines below use the pointer.
        ASSERT_NE (command, nullptr) << entry.name;
        EXPECT_EQ (command->name, entry.name);
        EXPECT_EQ (command->id, entry.code);

        // The sizes must match before the loop, which indexes both lists with the same i; the
        // replies below follow the same rule.
        ASSERT_EQ (command->requests.size(), entry.requests.size()) << entry.name;
        for (size_t i = 0; i < entry.requests.size(); ++i)
            EXPECT_TRUE (command->requests[i] == T::get ((size_t)entry.requests[i])) << entry.name << " request " << i;

        ASSERT_EQ (command->responses.size(), entry.replies.size()) << entry.name;
        for (size_t i = 0; i < entry.replies.size(); ++i)
            EXPECT_TRUE (command->responses[i] == T::get ((size_t)entry.replies[i])) << entry.name << " reply " << i;

        EXPECT_EQ ((bool)command->handler, entry.handler != ReplyHandler::none) << entry.name;
        EXPECT_EQ (command->sendOnReply, entry.sendOnReply) << entry.name;
        EXPECT_EQ (command->completeOnLastRequest, entry.completeOnLastRequest) << entry.name;
        EXPECT_EQ (command->repeatResponse, entry.repeatResponse) << entry.name;
    }

    // An unknown code gives null. This one needs more than 32 bits, so a lookup that shortened it
    // would search for 0x23456789 instead.
    EXPECT_EQ (manager.findCommand (0x123456789), nullptr);
}

// The command has no reply to wait for, so it must reach Completed by sending alone and put
// exactly one message on the wire.
TEST (SonxCatalogueThreaded, PowerdownAnswerIsOneMessageThatCompletesOnceSent)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());

    auto* found = cc.controller().getCommandManager().findCommand (0xF0002D);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->name, "HW Powerdown Done");

    // Switched on after connecting, so the transcript holds only what this command sends.
    cc.pedal().setTranscriptEnabled (true);
    auto command = cc.run (ConnectedController::request (0xF0002D));
    ASSERT_NE (command, nullptr) << cc.lastError;
    EXPECT_EQ (command->state.load(), CommandState::Completed);

    // Completion here means sent, not received, so the pedal needs time to take the message in
    // before its transcript is read.
    ASSERT_TRUE (cc.pedal().waitUntilIdle (2000));
    EXPECT_EQ (transcriptBodies (cc.pedal(), true), (std::vector<Bytes>{{0x52, 0x00, 0x6E, 0x64, 0x2D}}));
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

// The same reply code message has two possible receivers. With no command waiting it signals
// respondenceEvent; while a command waits for a reply code it belongs to that command alone.
TEST (SonxCatalogueThreaded, AnUnaskedReplyCodeGoesToRespondenceUnlessACommandWaitsForOne)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();

    auto* event = new WaitEvent();
    // The exchange hands the new event to the controller and frees the one it replaces. The local
    // pointer stays usable until the event is taken out again at the end.
    delete sonx.respondenceEvent.exchange (event);

    cc.pedal().sendRespondence (5);
    // A false result means that the event was signalled in time. This wait must also use up the
    // signal, or the check with a zero wait below would find the old one.
    EXPECT_FALSE (event->wait (2000)) << "\"Respondence\" did not signal the waiting event";

    // While "Enable Audio" waits for its reply code, the same message is its answer.
    auto command = runWithReplacedAnswer (cc, ConnectedController::request (0x57), T::enableAudio,
                                          sysEx ({0x52, 0x00, 0x6E, 0x00, 0x05}));
    ASSERT_NE (command, nullptr) << cc.lastError;
    // The command holds the same code 5 that the event was signalled with before, so only the
    // receiver has changed.
    EXPECT_EQ (BasicRespondence (command->responses[0]).code(), 5);
    // Messages still on their way could signal the event later, so delivery must be finished
    // before the event is checked.
    ASSERT_TRUE (controllerPorts()->waitUntilDelivered (2000));
    EXPECT_TRUE (event->wait (0)) << "the command's answer also signalled the event";

    // Null goes in before the event is freed, so the controller keeps no pointer to it.
    delete sonx.respondenceEvent.exchange (nullptr);
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

// The order matters: the controller requests the dump, receives it and sends reply code 0, and the
// command counts as completed only with that acknowledgement sent.
TEST (SonxCatalogueThreaded, EditPatchDumpIsAcknowledgedBeforeItCompletes)
{
    ConnectedController cc (PedalProfile::Kind::interface);
    ASSERT_TRUE (cc.connected());

    cc.pedal().setTranscriptEnabled (true);
    auto command = cc.run (ConnectedController::request (0x6413));
    ASSERT_NE (command, nullptr) << cc.lastError;
    EXPECT_EQ (command->state.load(), CommandState::Completed);

    ASSERT_TRUE (cc.pedal().waitUntilIdle (2000));
    const auto sent = transcriptBodies (cc.pedal(), true);
    EXPECT_EQ (sent, (std::vector<Bytes>{{0x52, 0x00, 0x6E, 0x64, 0x13}, {0x52, 0x00, 0x6E, 0x00, 0x00}}));

    const auto received = transcriptBodies (cc.pedal(), false);
    ASSERT_EQ (received.size(), 1u);
    // Guards the slice below, which reads the bytes at positions 3 and 4.
    ASSERT_GE (received[0].size(), 5u);
    // Skips the three leading bytes to reach the message code: the request ends in 64 13, the dump
    // answers with 64 12.
    EXPECT_EQ (Bytes (received[0].begin() + 3, received[0].begin() + 5), (Bytes{0x64, 0x12}));
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}

// executeChecked returns the finished command or throws. A nonzero reply code and a missing answer
// both throw, with different texts, while commands without a reply code succeed.
TEST (SonxCatalogueThreaded, CheckedRunsReadTheReplyCode)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();

    struct Case
    {
        const char* what;
        uint64_t code;
        std::optional<PedalFault> fault;
        const char* thrown; // start of the exception's text; null when it succeeds
        bool recorded;      // the controller's error list holds the text
    };

    // The first three cases run the same command, so only the fault decides the result. The last
    // two show that having no reply code to read is not an error.
    const Case cases[] = {
        {"reply code 0", 0x52, std::nullopt, nullptr, false},
        {"reply code 3", 0x52, PedalFault::make (PedalFault::Kind::resultCode, T::enterAsyncMode, 3),
         "ERROR in command response : Enter Async mode - ", true},
        {"no answer", 0x52, PedalFault::make (PedalFault::Kind::noReply, T::enterAsyncMode),
         "ERROR executing command : Enter Async mode - ", false},
        {"a command that expects no reply", 0x53, std::nullopt, nullptr, false},
        {"a data reply carries no code", 0x48, std::nullopt, nullptr, false},
    };

    for (const auto& c : cases)
    {
        // A fault left over from the case before would otherwise spoil this one.
        cc.pedal().clearFaults();
        if (c.fault)
            cc.pedal().addFault (*c.fault);

        auto request = ConnectedController::request (c.code);

        if (c.thrown == nullptr)
        {
            std::shared_ptr<const CommandResult> command;
            EXPECT_NO_THROW (command = sonx.executeChecked (request)) << c.what;
            EXPECT_NE (command, nullptr) << c.what;
            continue;
        }

        try
        {
            sonx.executeChecked (request);
            ADD_FAILURE() << c.what << ": nothing thrown";
        }
        catch (const std::runtime_error& e)
        {
            const std::string text = e.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix and leaves the rest of the text open.
            EXPECT_EQ (text.rfind (c.thrown, 0), 0u) << c.what << ": " << text;
            // Only a true flag is checked; for the missing answer the error list is not looked at.
            if (c.recorded)
            {
                EXPECT_EQ (sonx.lastError(), text) << c.what;
            }
        }
    }

    // A stray message right behind the answer: the strict command still finds its reply.
    constexpr int strayRuns = 50;
    cc.pedal().clearFaults();
    cc.pedal().addFault (PedalFault::make (PedalFault::Kind::strayAfter, T::enterAsyncMode, 0, 0, strayRuns));
    // Whether the stray message gets in the way depends on timing, so a single run would prove
    // little. The fault is given the same count as the loop.
    for (int i = 0; i < strayRuns; ++i)
    {
        auto request = ConnectedController::request (0x52);
        EXPECT_NO_THROW (sonx.executeChecked (request)) << "stray after the answer, run " << i;
    }

    cc.pedal().clearFaults();
    EXPECT_EQ (cc.pedal().getProtocolErrors(), std::vector<std::string>{});
}
} // namespace
