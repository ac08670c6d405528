// The pedal's file system through the controller, end to end against the emulated pedal:
// reads and writes of files of every chunk boundary, the disk running full, refused and
// missing files, the file-system values, progress during a firmware update, uploads of local
// files, and the pedal writing a file to the program ("Rewrite Effects").
#include "tests/controller/PedalSession.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "emulator/PedalFault.h"

#include "device/SysExPacking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

using namespace sonorix::test;
using T = MessageTemplates;

namespace
{
// Command codes handed to the controller through ConnectedController::request or withPayload. The
// first two belong together: a find supplies the name and size that a read then needs.
constexpr uint64_t findCode = 0x6025, readCode = 0x6022, spaceCode = 0x6029, infoReadCode = 0x6011;
constexpr uint64_t getDescriptorCode = 0x6002, rewriteEffectsCode = 0x6004;
// Bytes of file data that one message carries. Sizes, space limits and expected message counts in
// the tests below derive from it, so it has to match what the controller really sends per message.
constexpr uint32_t chunk = 760;

uint32_t chunksOf (size_t n)
{
    // Rounds up without a special case for nothing: 760 bytes give 1519 / 760 = 1, 761 give 1520 /
    // 760 = 2, and an empty file gives 759 / 760 = 0, so no data message is expected for it.
    return (uint32_t)((n + chunk - 1) / chunk);
}

// Builds the payload that opens a file: the mode byte, then a name field of fixed width, 14 bytes
// in all. Shorter names are padded with zeros, longer ones are cut after 13 characters, and a name
// of exactly 13 has no zero behind it.
std::vector<uint8_t> openPayload (uint8_t mode, const std::string& name)
{
    std::vector<uint8_t> payload{mode};

    for (size_t i = 0; i < 13; ++i)
        payload.push_back (i < name.size() ? (uint8_t)name[i] : 0);

    return payload;
}

/** Finds and reads a file of the pedal through the controller's commands; the bytes read,
    or nothing (with the reason in cc.lastError). */
std::optional<juce::MemoryBlock> readThroughController (ConnectedController& cc, const std::string& name)
{
    auto find = ConnectedController::request (findCode);
    find.text = name;
    auto found = cc.run (find);

    if (found == nullptr)
        return std::nullopt;

    // The open uses the name the pedal answered with, not the one asked for, and the size from the
    // same answer goes along as the argument. The find therefore has to come first.
    auto read = ConnectedController::withPayload (readCode, openPayload (2, found->args.text));
    read.argument = found->args.value;
    auto command = cc.run (read);

    if (command == nullptr)
        return std::nullopt;

    return juce::MemoryBlock (command->args.data);
}

/** Records the fractions of firmwareUpdateProgress. */
class ProgressDelegate : public SonorixDeviceDelegate
{
public:
    void firmwareUpdateProgress (int status, float fraction) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Other status values are dropped, so the number of fractions equals the number of reports
        // with status 1.
        if (status == 1)
            fractions.push_back (fraction);
    }

    // Hands out a copy made under the lock, which the caller may sort or inspect while further
    // reports still arrive.
    std::vector<float> taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return fractions;
    }

    std::mutex lock;
    std::vector<float> fractions;
};

// An empty file, a single byte, one below, at and one above a full chunk, two full chunks, and
// 3045 bytes, which take four full chunks and a fifth of 5 bytes.
const size_t boundarySizes[] = {0, 1, 759, 760, 761, 1520, 4 * chunk + 5};

TEST (FileSystemThreaded, WrittenFilesEqualTheirSourceByteForByteAtEveryChunkBoundary)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    for (const auto size : boundarySizes)
    {
        const auto name = "W" + std::to_string (size) + ".BIN";
        // The size doubles as the second argument of patternBlock, so that the files of different
        // sizes are built from different patterns.
        auto source = patternBlock (size, (uint32_t)size);
        // The pedal's counters run on through the whole session, so each round compares the
        // difference from a count taken just before its own transfer.
        const auto chunksBefore = s.pedal().countReceived (T::fileData);

        auto command = s.sonx().writeDeviceFile (name, true, false, &source, 0);
        ASSERT_NE (command, nullptr) << size;
        EXPECT_FALSE (command->args.flag) << size;
        // A finished write leaves its position one past the end: 761 for a file of 760 bytes and 1
        // for an empty one. That tells a completed transfer from one whose last byte has merely
        // been sent.
        EXPECT_EQ (command->ownRequest.argument, size + 1) << "everything sent and the end marked: " << size;

        const auto onPedal = s.pedalFile (name);
        ASSERT_TRUE (onPedal.has_value()) << size;
        EXPECT_EQ (bytesOf (*onPedal), bytesOf (source)) << size;
        EXPECT_EQ (s.pedal().countReceived (T::fileData) - chunksBefore, (int)chunksOf (size)) << size;
    }

    // Checked once after all sizes: a single transfer that forgot its close would leave the count
    // above zero.
    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.openHandleCount(); }), 0);
}

TEST (FileSystemThreaded, ReadFilesEqualWhatThePedalHoldsAtEveryChunkBoundary)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    for (const auto size : boundarySizes)
    {
        const auto name = "R" + std::to_string (size) + ".BIN";
        const auto stored = patternBlock (size, (uint32_t)size + 3);
        s.putPedalFile (name, stored);
        const auto readsBefore = s.pedal().countReceived (T::fsReadRequest);

        const auto read = readThroughController (s.cc, name);
        ASSERT_TRUE (read.has_value()) << size << ": " << s.cc.lastError;
        EXPECT_EQ (bytesOf (*read), bytesOf (stored)) << size;
        // For the empty file this demands that no read request goes out at all; the size from the
        // find is enough to end the read.
        EXPECT_EQ (s.pedal().countReceived (T::fsReadRequest) - readsBefore, (int)chunksOf (size)) << size;
    }

    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.openHandleCount(); }), 0);
}

// Reaches the lack of space in two ways, by an injected refusal and by a disk that is really too
// small, and expects the same outcome of both: a result with the flag set, one notice, one close
// and an untouched old file.
TEST (FileSystemThreaded, DiskFullMidFileIsAnnouncedOnceClosesTheFileAndFailsTheTransfer)
{
    struct Case
    {
        const char* what;
        bool fault; // the pedal refuses the second chunk; otherwise the file is bigger than the space
    };

    for (const auto& c : {Case{"refused second chunk", true}, Case{"file larger than the free space", false}})
    {
        auto profile = PedalFixture::getDefault().profile (PedalProfile::Kind::embedded);

        if (!c.fault)
        {
            // Room for the pedal's own files, the old file and two chunks more.
            const PedalResponder probe (profile);
            profile.totalSpace = probe.fileSystem.totalSpace() - probe.fileSystem.freeSpace() + 10 + 2 * chunk;
        }

        PedalSession s (profile);
        ASSERT_TRUE (s.cc.connected()) << c.what;

        s.putPedalFile ("FULL.BIN", patternBlock (10, 99));
        const auto freeBefore = s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.freeSpace(); });
        // In the fault case three chunks, so that the refusal of the second falls in the middle.
        // Otherwise two chunks more than what is free: with 1520 bytes free the source has 3040,
        // and the space ends partway through.
        auto source = patternBlock (c.fault ? 3 * chunk : freeBefore + 2 * chunk);

        if (c.fault)
            s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 1));

        const auto closesBefore = s.pedal().countReceived (T::fsClose);

        // Declared outside the macro because EXPECT_NO_THROW runs its statement in a block of its
        // own, and the result is needed afterwards. Lack of space is reported through the returned
        // command, unlike a refused open, which throws.
        std::shared_ptr<const CommandResult> command;
        EXPECT_NO_THROW (command = s.sonx().writeDeviceFile ("FULL.BIN", false, false, &source, 0)) << c.what;
        ASSERT_NE (command, nullptr) << c.what;
        EXPECT_TRUE (command->args.flag) << c.what;
        EXPECT_EQ (command->state.load(), CommandState::Error) << c.what;
        // The source block belongs to this test and dies with the round, so the finished command
        // must not keep a pointer to it.
        EXPECT_EQ (command->ownRequest.data, nullptr) << c.what;

        EXPECT_TRUE (s.listener.waitFor ("fileLimitExceeded 0")) << c.what;
        EXPECT_EQ (s.pedal().countReceived (T::fsClose) - closesBefore, 1) << c.what;

        // The old file stays as it was; nothing of the failed transfer is left.
        EXPECT_EQ (s.pedalFile ("FULL.BIN"), std::optional<juce::MemoryBlock> (patternBlock (10, 99))) << c.what;
        EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.freeSpace(); }), freeBefore)
            << c.what;

        // The wait above shows only that the notice came at least once. Emptying the message
        // thread first lets a second one arrive, if there were any, before the count is compared
        // with 1.
        ASSERT_TRUE (flushMessageThread());
        EXPECT_EQ (s.listener.count ("fileLimitExceeded 0"), 1) << c.what;
        s.pedal().clearFaults();
    }
}

// The upload differs from the direct write above: after running out of space no file of that name
// remains, not even the older one, and the caller gets false instead of a command.
TEST (FileSystemThreaded, UploadThatRunsOutOfSpaceRemovesThePartialFileAndAnswersFalse)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    const auto local = juce::File (TestEnvironment::home()).getChildFile ("upload-full.bin");
    ASSERT_TRUE (local.replaceWithData (patternBlock (3 * chunk).getData(), 3 * chunk));
    // An older file of the same name, so that its absence at the end shows that the upload removed
    // it and did not just fail to create a new one.
    s.putPedalFile ("UPLOAD.BIN", patternBlock (5));
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -4, 1));

    LogCapture log;
    EXPECT_FALSE (s.sonx().uploadFile ("UPLOAD.BIN", local.getFullPathName().toStdString()));
    EXPECT_TRUE (log.contains ("Error: unable to write [UPLOAD.BIN], out of space"));
    EXPECT_FALSE (s.pedalFile ("UPLOAD.BIN").has_value());
    EXPECT_TRUE (s.listener.waitFor ("fileLimitExceeded 0"));
}

TEST (FileSystemThreaded, AChunkOrCloseThePedalRefusesFailsTheUploadAndLeavesNoFile)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    const auto local = juce::File (TestEnvironment::home()).getChildFile ("upload-refused.bin");
    ASSERT_TRUE (local.replaceWithData (patternBlock (3 * chunk).getData(), 3 * chunk));

    struct Case
    {
        const char* what;
        PedalFault fault;
    };

    // The local file has three chunks, so letting two messages pass puts the refusal on the last
    // chunk, and letting one acknowledgement pass refuses the second. Together the cases cover the
    // start, middle and end of a transfer.
    const Case cases[] = {
        {"first chunk refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -3)},
        {"last chunk refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fileData, -3, 2)},
        {"acknowledgement refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fsAcknowledge, -1, 1)},
        {"close refused", PedalFault::make (PedalFault::Kind::fsStatus, T::fsClose, -3)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this, the error text checked below could still be the one of the previous case.
        s.sonx().clearErrors();
        s.pedal().addFault (c.fault);

        bool sent = true;

        // A refusal may come back as false or as a runtime_error, and both count as a failed
        // upload here. Exceptions of other types are not caught and fail the test.
        try
        {
            sent = s.sonx().uploadFile ("UPLOAD.BIN", local.getFullPathName().toStdString());
        }
        catch (const std::runtime_error&)
        {
            sent = false;
        }

        EXPECT_FALSE (sent);
        EXPECT_NE (s.sonx().lastError().find ("ERROR writing UPLOAD.BIN"), std::string::npos) << s.sonx().lastError();
        EXPECT_FALSE (s.pedalFile ("UPLOAD.BIN").has_value());
        // The fault has to go before the second upload, which must meet a pedal that accepts
        // everything. Its success shows that the failed transfer left nothing behind that disturbs
        // the next one.
        s.pedal().clearFaults();

        // The next upload is whole.
        EXPECT_TRUE (s.sonx().uploadFile ("UPLOAD.BIN", local.getFullPathName().toStdString()));
        EXPECT_EQ (s.pedalFile ("UPLOAD.BIN"), std::optional<juce::MemoryBlock> (patternBlock (3 * chunk)));
        // Removes the complete file again, directly in the emulated pedal, so that the next case
        // also begins without a file of this name.
        s.pedal().withState ([] (PedalResponder& r) { r.fileSystem.unlink ("UPLOAD.BIN"); });
    }
}

TEST (FileSystemThreaded, UploadSendsALocalFileUnderItsDeviceNameAndRefusesMissingOrEmptyFiles)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    const auto folder = juce::File (TestEnvironment::home()).getChildFile ("uploads");
    ASSERT_TRUE (folder.createDirectory());
    const auto good = folder.getChildFile ("good.qm2");
    const auto empty = folder.getChildFile ("empty.qm2");
    const auto missing = folder.getChildFile ("missing.qm2");
    ASSERT_TRUE (good.replaceWithData (patternBlock (1000).getData(), 1000));
    ASSERT_TRUE (empty.create());

    struct Case
    {
        const char* what;
        juce::File local;
        std::string deviceName;
        bool sent;
        std::string stored; // the name the pedal keeps
        std::string log;
    };

    // Defined ahead of the table because the expected log texts of the two refused files contain
    // their full local paths.
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const Case cases[] = {
        {"a module", good, "GOOD.QM2", true, "GOOD.QM2", {}},
        {"a name longer than the pedal keeps", good, "ABCDEFGHIJKLMNOPQRST", true, "ABCDEFGHIJKLM", {}},
        {"a missing file", missing, "MISSING.QM2", false, {}, "Error: Invalid file - " + path (missing)},
        {"an empty file", empty, "EMPTY.QM2", false, {}, "Error: Unable to read file into memory - " + path (empty)},
    };

    for (const auto& c : cases)
    {
        // A new capture for each case, so that an error logged for one file cannot satisfy the
        // check for the next.
        LogCapture log;
        // Serves as the sign that an upload began to talk to the pedal. A local file that is
        // missing or empty has to be turned down before that, which leaves the count unchanged.
        const auto unlinksBefore = s.pedal().countReceived (T::fsUnlink);
        EXPECT_EQ (s.sonx().uploadFile (c.deviceName, path (c.local)), c.sent) << c.what;

        if (c.sent)
        {
            EXPECT_EQ (s.pedalFile (c.stored), std::optional<juce::MemoryBlock> (patternBlock (1000))) << c.what;
        }
        else
        {
            EXPECT_TRUE (log.contains (c.log)) << c.what;
            EXPECT_EQ (s.pedal().countReceived (T::fsUnlink), unlinksBefore) << c.what << ": nothing sent";
        }
    }
}

TEST (FileSystemThreaded, MissingFilesAndRefusedOpensFailWithoutFurtherMessages)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    // A module that the pedal does not hold: the find fails and nothing follows it.
    QmfEffectList list;
    auto* absent = list.findOrCreate ("ABSENT.QM2", 7);
    // A find that fails must not be followed by a continue message, so this count has to stay the
    // same across the call.
    const auto continuesBefore = s.pedal().countReceived (T::fsFindContinue);
    EXPECT_EQ (s.sonx().readDeviceFile (absent), nullptr);
    EXPECT_EQ (s.pedal().countReceived (T::fsFindContinue), continuesBefore);

    // A read whose open the pedal refuses, and one that fails after the open: the file the
    // pedal opened is closed again, and both reads fail.
    struct Case
    {
        const char* what;
        int trigger;
        int closes;
    };

    // The last number is how many closes must follow. A refused open gave no handle, so there is
    // nothing to close; a refused read happens with the file already open, and exactly one close
    // must release it.
    const Case cases[] = {{"refused open", T::fsOpen, 0}, {"refused read", T::fsReadRequest, 1}};
    s.putPedalFile ("SOME.BIN", patternBlock (100));

    for (const auto& c : cases)
    {
        s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, c.trigger, -3));
        const auto closesBefore = s.pedal().countReceived (T::fsClose);
        const auto acksBefore = s.pedal().countReceived (T::fsAcknowledge);

        auto read = ConnectedController::withPayload (readCode, openPayload (2, "SOME.BIN"));
        // No find runs before this read, so the size is given by hand; it equals the 100 bytes
        // stored above.
        read.argument = 100;
        EXPECT_EQ (s.cc.run (read), nullptr) << c.what;
        EXPECT_EQ (s.pedal().countReceived (T::fsClose) - closesBefore, c.closes) << c.what;

        if (c.closes == 0)
        {
            EXPECT_EQ (s.pedal().countReceived (T::fsAcknowledge), acksBefore) << c.what;
        }

        s.pedal().clearFaults();
    }

    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.openHandleCount(); }), 0);

    // A write whose open the pedal refuses (not for lack of space) fails at once.
    auto data = patternBlock (10);
    // With -3 on the open, the write throws instead of returning a command with its flag set. The
    // unchanged chunk count then shows that not even the single chunk of these 10 bytes was sent.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::fsStatus, T::fsOpen, -3));
    const auto chunksBefore = s.pedal().countReceived (T::fileData);
    EXPECT_THROW (s.sonx().writeDeviceFile ("REFUSED.BIN", false, false, &data, 0), std::runtime_error);
    EXPECT_EQ (s.pedal().countReceived (T::fileData), chunksBefore);
}

TEST (FileSystemThreaded, QueriesFillTheFileSystemValues)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    // Each query fills its own part of fileSystemInfo, so all three have to succeed before the
    // values are compared.
    for (auto code : {infoReadCode, getDescriptorCode, spaceCode})
        ASSERT_NE (s.cc.run (ConnectedController::request (code)), nullptr) << s.cc.lastError;

    const auto& fs = s.sonx().fileSystemInfo;
    EXPECT_EQ (fs.infoWords, s.profile().infoWords);
    EXPECT_EQ (fs.descriptorWords, s.profile().descriptorWords);
    EXPECT_EQ (fs.totalSpace, s.profile().totalSpace);
    const auto freeNow = s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.freeSpace(); });
    EXPECT_EQ (fs.freeSpace, freeNow);

    auto data = patternBlock (2000);
    s.sonx().writeDeviceFile ("SPACE.BIN", true, false, &data, 0);
    ASSERT_NE (s.cc.run (ConnectedController::request (spaceCode)), nullptr) << s.cc.lastError;
    // The pedal charges the exact length and not whole chunks: 2000 bytes travel in three
    // messages, yet the free space falls by 2000 and not by 2280. The space is queried again
    // first, so that the value is a new answer.
    EXPECT_EQ (s.sonx().fileSystemInfo.freeSpace, freeNow - 2000);
}

TEST (FileSystemThreaded, WritesDuringAFirmwareUpdateReportTheirProgressPerChunk)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    ProgressDelegate progress;
    // Declared after the delegate and the session, so it is destroyed before both and the delegate
    // is no longer registered when it goes away.
    Registration registration (s.sonx(), progress);

    // The state is set just around the write, and the write returns before it changes back, so the
    // whole transfer falls within the update.
    s.sonx().setState (DeviceState::UpdatingFirmware);
    auto data = patternBlock (3 * chunk);
    s.sonx().writeDeviceFile ("FIRMWARE.BIN", true, false, &data, 0);
    s.sonx().setState (DeviceState::Connected);

    // One report per data answer: after the open, after each chunk, the last one past the end.
    ASSERT_TRUE (waitUntil ([&] { return progress.taken().size() >= 4; }));
    auto fractions = progress.taken();
    ASSERT_EQ (fractions.size(), 4u);
    // The order in which the reports arrive is not part of the test, so the values are sorted
    // before they are compared.
    std::sort (fractions.begin(), fractions.end());
    // Three chunks are 2280 bytes, and the first report already counts the chunk about to be sent:
    // 760 / 2280. The third reaches 1, and the one after the last chunk lies above 1, in line with
    // the end position of size + 1 in the write test.
    EXPECT_FLOAT_EQ (fractions[0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (fractions[2], 1.0f);
    EXPECT_GT (fractions[3], 1.0f);

    // The notices go out on a follow-up thread; none may outlive the process's controller.
    EXPECT_TRUE (s.sonx().waitForReplyFollowUps (2000));
}

TEST (FileSystemThreaded, AWriteWhoseCallerGaveUpLeavesTheNextWriteIntact)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());

    // The second chunk's answer comes later than the caller waits.
    auto slow = patternBlock (3 * chunk, 5);
    // The first chunk is answered normally, the second only after 400 ms, while the caller below
    // waits 150 ms and gives up in the middle of the file.
    s.pedal().addFault (PedalFault::make (PedalFault::Kind::delay, T::fileData, 400, 1));
    EXPECT_THROW (s.sonx().writeDeviceFile ("SLOW.BIN", true, false, &slow, 150), std::runtime_error);
    s.pedal().clearFaults();
    // The late answer may still be on its way when the write throws. Waiting for the pedal to fall
    // idle, well beyond the delay, lets it pass before the next write starts.
    ASSERT_TRUE (s.pedal().waitUntilIdle (2000));

    // Another pattern and another length than the abandoned block, so bytes left over from that
    // one would show in the comparison.
    auto next = patternBlock (2 * chunk, 6);
    ASSERT_NO_THROW (s.sonx().writeDeviceFile ("NEXT.BIN", true, false, &next, 0));
    EXPECT_EQ (s.pedalFile ("NEXT.BIN"), std::optional<juce::MemoryBlock> (next));
    EXPECT_FALSE (s.pedalFile ("SLOW.BIN").has_value());
}

TEST (FileSystemThreaded, SeveralThreadsReadAndWriteTheirOwnFilesAtOnce)
{
    // Each run keeps its own result: the name and size that a find gave, the bytes of a read and
    // the block of a write belong to the caller that asked, however the runs of the same
    // commands interleave in the queue.
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    constexpr int threads = 4, rounds = 4;

    // Each thread's file has its own length and pattern: 763, 1523, 2283 and 3043 bytes, that is 2
    // to 5 chunks. Bytes that reached the wrong caller cannot pass as the right ones.
    auto stored = [] (int t) { return patternBlock (chunk * (size_t)(t + 1) + 3, 100u + (uint32_t)t); };
    for (int t = 0; t < threads; ++t)
        s.putPedalFile ("R" + std::to_string (t) + ".BIN", stored (t));

    std::mutex lock;
    std::vector<std::string> problems;
    auto note = [&] (const std::string& text)
    {
        const std::lock_guard<std::mutex> guard (lock);
        problems.push_back (text);
    };

    // Declared after the mutex and the list on purpose of lifetime: futures from std::async block
    // in their destructor until the thread ends, so even an early return from the test keeps what
    // the threads use by reference alive.
    std::vector<std::future<void>> callers;
    for (int t = 0; t < threads; ++t)
        callers.push_back (std::async (
            std::launch::async,
            [&, t]
            {
                const auto readName = "R" + std::to_string (t) + ".BIN";
                const auto writeName = "W" + std::to_string (t) + ".BIN";

                for (int round = 0; round < rounds; ++round)
                {
                    const auto where = " (thread " + std::to_string (t) + ", round " + std::to_string (round) + ")";
                    try
                    {
                        const auto read = s.sonx().findAndReadDeviceFile (readName);
                        if (bytesOf (read->args.data) != bytesOf (stored (t)))
                            note (readName + " read other bytes" + where);

                        auto source =
                            patternBlock (chunk * 2 + (size_t)(t * 7 + round), 200u + (uint32_t)(t * 10 + round));
                        const auto written = s.sonx().writeDeviceFile (writeName, true, false, &source, 0);
                        const auto onPedal = s.pedalFile (writeName);

                        if (written->args.flag || !onPedal || bytesOf (*onPedal) != bytesOf (source))
                            note (writeName + " does not hold its block" + where);
                    }
                    catch (const std::exception& e)
                    {
                        note (std::string (e.what()) + where);
                    }
                }
            }));

    for (auto& caller : callers)
        ASSERT_EQ (caller.wait_for (std::chrono::seconds (60)), std::future_status::ready);

    EXPECT_EQ (problems, std::vector<std::string>{});
    EXPECT_EQ (s.pedal().withState ([] (PedalResponder& r) { return r.fileSystem.openHandleCount(); }), 0);
}

//==============================================================================
/** An output stream that keeps what it is given, or refuses it. */
class CollectingStream : public juce::OutputStream
{
public:
    explicit CollectingStream (bool refuse = false) : refusing (refuse) {}

    bool write (const void* data, size_t n) override
    {
        // Refuses before anything is stored, so a refusing stream stays empty and reports each
        // write as failed.
        if (refusing)
            return false;

        const std::lock_guard<std::mutex> guard (lock);
        bytes.append (data, n);
        return true;
    }

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64)bytes.getSize(); }
    // No seeking: the bytes can only be appended, in the order in which they are written.
    bool setPosition (juce::int64) override { return false; }

    juce::MemoryBlock taken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return bytes;
    }

private:
    const bool refusing;
    std::mutex lock;
    juce::MemoryBlock bytes;
};

// Builds the message with which the pedal hands one chunk to the program: handle, length, then the
// data packed for SysEx, whose bytes may use only seven bits.
std::vector<uint8_t> pedalWrite (const juce::MemoryBlock& data)
{
    std::vector<uint8_t> body{0x52, 0x00, 0x6E, 0x60, 0x23};
    appendL7 (body, 7, 5); // the pedal's handle
    // The length is that of the plain data, not of the packed form. It is also the number that the
    // program has to repeat in its acknowledgement.
    appendL7 (body, (uint32_t)data.getSize(), 5);
    juce::MemoryBlock packed;
    uint32_t crc = 0;
    encodeSysExPayload (data.getData(), (uint32_t)data.getSize(), packed, crc);
    const auto* p = static_cast<const uint8_t*> (packed.getData());
    body.insert (body.end(), p, p + packed.getSize());
    return body;
}

/** Plays the pedal's side of a file it writes to the program, chunk by chunk; the host's
    messages that answer it, in order (without the first). */
std::vector<std::vector<uint8_t>> playPedalWrite (PedalSession& s, juce::OutputStream* stream, bool ready,
                                                  const std::vector<juce::MemoryBlock>& chunks, bool& completed)
{
    // The stream and the flag are set on the registered command itself, not on the request, and so
    // have to be in place before the run starts.
    auto* command = s.sonx().getCommandManager().findCommand (rewriteEffectsCode);
    command->args.stream = stream;
    command->args.flag = ready;

    auto request = ConnectedController::request (rewriteEffectsCode);
    // Keeps the run from resetting the arguments just set; otherwise the stream and the flag would
    // be lost.
    request.resetArguments = false;
    request.payload = {0x20};
    appendL7 (request.payload, 0, 2);
    appendL7 (request.payload, 4, 2);
    appendL7 (request.payload, 0, 5);
    appendL7 (request.payload, 0, 5);

    s.pedal().setTranscriptEnabled (true);
    s.pedal().clearTranscript();

    // The counts that the program must have reached, raised step by step. Two chunks end at 3 data
    // blocks and 4 results: one of each for the start, one of each per chunk, and a result for the
    // close.
    int dataBlocks = 1, results = 0;
    auto waitFor = [&] (int index, int n)
    { return waitUntil ([&] { return s.pedal().countReceived (index) >= n; }, 2000); };
    const auto blocksBase = s.pedal().countReceived (T::fsDataBlock);
    const auto resultsBase = s.pedal().countReceived (T::fsResult);
    // The run lasts until the exchange is over, so it needs its own thread while this one plays
    // the pedal. The request is captured by value.
    auto running = std::async (std::launch::async, [&s, request] { return s.cc.run (request); });
    const std::vector<uint8_t> acknowledge{0x52, 0x00, 0x6E, 0x60, 0x05, 0x00};

    EXPECT_TRUE (waitFor (T::fsDataBlock, blocksBase + dataBlocks));
    s.pedal().sendRaw (sysEx (acknowledge));
    EXPECT_TRUE (waitFor (T::fsResult, resultsBase + ++results));

    for (const auto& c : chunks)
    {
        // Strict turns: the chunk goes out, the program answers with a data block, the pedal
        // acknowledges that, and the program ends with a result. Each wait holds back the next
        // message until the answer has arrived, which keeps the order of the transcript fixed.
        s.pedal().sendRaw (sysEx (pedalWrite (c)));
        EXPECT_TRUE (waitFor (T::fsDataBlock, blocksBase + ++dataBlocks));
        s.pedal().sendRaw (sysEx (acknowledge));
        EXPECT_TRUE (waitFor (T::fsResult, resultsBase + ++results));
    }

    // Closes the file under handle 7, the same one that pedalWrite puts into each chunk.
    s.pedal().sendRaw (sysEx ({0x52, 0x00, 0x6E, 0x60, 0x21, 7, 0, 0, 0, 0}));
    EXPECT_TRUE (waitFor (T::fsResult, resultsBase + ++results));
    // Waits for the run to end, so that the transcript is read only when the exchange is complete.
    completed = running.get() != nullptr;

    auto sent = transcriptBodies (s.pedal(), true);
    s.pedal().setTranscriptEnabled (false);
    // The command outlives this call while the stream belongs to the caller and is gone after its
    // case, so the pointer must not stay behind.
    command->args.stream = nullptr;
    return sent;
}

// The answer expected for one chunk, with the length that the program took: 760 for a full chunk,
// or 0 when the stream refused it.
std::vector<uint8_t> acknowledgementOf (uint32_t length)
{
    std::vector<uint8_t> body{0x52, 0x00, 0x6E, 0x60, 0x04, 0x23};
    appendL7 (body, 0, 2);
    appendL7 (body, 4, 2);
    appendL7 (body, length, 5);
    appendL7 (body, 0, 5);
    return body;
}

std::vector<uint8_t> statusOf (uint32_t status)
{
    std::vector<uint8_t> body{0x52, 0x00, 0x6E, 0x60, 0x03};
    // Five groups of seven bits hold 35 bits, enough for the whole of 0xFFFFFFFF, the status
    // expected when the stream fails.
    appendL7 (body, status, 5);
    return body;
}

TEST (FileSystemThreaded, PedalWritesAFileChunkByChunkAndHearsEachLengthAndTheOutcome)
{
    PedalSession s;
    ASSERT_TRUE (s.cc.connected());
    const std::vector<juce::MemoryBlock> chunks{patternBlock (chunk, 1), patternBlock (300, 2)};

    struct Case
    {
        const char* what;
        bool stream;
        bool refusing;
        bool ready;
        std::vector<uint32_t> lengths;
        uint32_t closeStatus;
    };

    const Case cases[] = {
        {"to a stream", true, false, true, {chunk, 300}, 0},
        {"without a stream", false, false, true, {chunk, 300}, 0},
        {"to a stream that fails", true, true, true, {0, 0}, 0xFFFFFFFF},
    };

    for (const auto& c : cases)
    {
        CollectingStream out (c.refusing);
        bool completed = false;
        const auto sent = playPedalWrite (s, c.stream ? &out : nullptr, c.ready, chunks, completed);
        EXPECT_TRUE (completed) << c.what << ": " << s.cc.lastError;

        // First message, status, then per chunk its acknowledgement and a status, then the
        // answer to the close.
        std::vector<std::vector<uint8_t>> expected;
        // The opening message is taken over as it was sent, so the comparison concerns what
        // follows it. The check for an empty list is needed because front() on an empty vector is
        // undefined.
        expected.push_back (sent.empty() ? std::vector<uint8_t>{} : sent.front());
        expected.push_back (statusOf (0));

        for (auto length : c.lengths)
        {
            expected.push_back (acknowledgementOf (length));
            expected.push_back (statusOf (0));
        }

        expected.push_back (statusOf (c.closeStatus));
        EXPECT_EQ (sent, expected) << c.what;

        if (c.stream && !c.refusing)
        {
            // The stream must hold both chunks joined in order, 1060 bytes without gap or
            // repetition.
            juce::MemoryBlock whole (chunks[0]);
            whole.append (chunks[1].getData(), chunks[1].getSize());
            EXPECT_EQ (out.taken(), whole) << c.what;
        }
    }
}
} // namespace
