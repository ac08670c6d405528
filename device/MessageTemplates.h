#pragma once

#include "device/SysExMessage.h"

#include <array>
#include <cstddef>

/** The pedal's closed vocabulary: the 94 message templates, indexed 0 to 93.

    One process-wide, read-only table, built before the application starts and read from any
    thread without a lock. The entries are only read and compared (operator==); whoever needs to
    match, fill or build a template takes a copy of it (the command catalogue keeps copies in its
    commands).

    System Exclusive templates start with the manufacturer byte 0x52, a device byte and the model
    byte 0x6E. The device byte is 00 in every message the program sends (except the display
    request, whose device byte is filled from its arguments); in replies it is either fixed at 00
    or open for any device byte. Five templates are channel messages on MIDI channel 1.
*/
struct MessageTemplates
{
    /** Number of templates in the table. */
    static constexpr size_t count = 94;

    /** Names of the table's entries, equal to their indexes. */
    enum Index : size_t
    {
        replyCode = 0,       // 52 00 6E 00 [code]
        identityRequest = 1, // 7E [device] 06 01
        identityReply = 2,   // 7E 00 06 02 52 [8 bytes]
        enterAsyncMode = 3,
        exitAsyncMode = 4,
        enterSyncMode = 5,
        exitSyncMode = 6,
        disableAudio = 7,
        enableAudio = 8,
        disableUi = 9,
        enableUi = 10,
        supportQmfRequest = 11,
        supportQmfReply = 12, // data follows
        supportPatchRequest = 13,
        supportPatchReply = 14,   // data follows
        fsAcknowledge = 15,       // 52 00 6E 60 05 00
        fsAcknowledgeStatus = 16, // 52 [dev] 6E 60 05 [status]
        fsResult = 17,            // 52 00 6E 60 03 [5 bytes]
        fsDataReply = 18,         // 52 [dev] 6E 60 04 [3 bytes], data follows
        fsDataBlock = 19,         // 52 00 6E 60 04, data follows
        fileRequest = 20,         // 52 [dev] 6E 60 20 [2 bytes], data follows
        fsInfoRead = 21,
        fsGetDescriptor = 22,
        fsFind = 23, // 13 argument bytes, data follows
        fsFindContinue = 24,
        fsOpen = 25,        // first message of a read or write, data follows
        fsReadRequest = 26, // 10 argument bytes
        fileData = 27,      // data follows
        fsClose = 28,       // 5 argument bytes
        fsSpace = 29,
        fsUnlink = 30, // 13 argument bytes
        fsFlush = 31,
        fxProductInfoRequest = 32,
        fxProductInfoReply = 33, // data follows
        fxParamInfoRequest = 34,
        fxParamInfoEnd = 35,
        fxParamInfoNext = 36,
        fxParamInfoData = 37, // data follows
        fxGlobalDataRequest = 38,
        fxGlobalDataReply = 39, // data follows
        editPatchDumpRequest = 40,
        editPatchDump = 41,       // data follows
        displayParamRequest = 42, // 52 [dev] 6E 64 02 [3 bytes]
        displayParamReply = 43,   // data follows
        patchInfoRequest = 44,
        patchInfoReply = 45,   // data follows
        patchLoadRequest = 46, // 6 argument bytes
        patchData = 47,        // data follows
        patchSelect = 48,      // data follows
        patchGetSelected = 49,
        bankSelectMsb = 50,    // B0 00 [value]
        bankSelectLsb = 51,    // B0 20 [value]
        programChange = 52,    // C0 [value]
        paramMessage = 53,     // 52 00 6E 64 03 [8 bytes]
        paramMessage2 = 54,    // 52 00 6E 64 20 [8 bytes]
        patchSaveRequest = 55, // 6 argument bytes
        enterTuner = 56,
        leaveTuner = 57,
        tunerDataLsb = 58,        // B0 62 [value]
        tunerDataMsb = 59,        // B0 63 [value]
        emulationModelReply = 60, // 4 captured bytes
        emulationModelRequest = 61,
        emulationModelSend = 62, // no wildcard
        emulationModelSubReady = 63,
        emulationModelSubCheckRequest = 64,
        emulationModelSubCheckReply = 65,
        resetMachine = 66,
        allInitialize = 67,
        versionRequest = 68,
        versionReply = 69, // data follows
        enterStartupMode = 70,
        exitStartupMode = 71,
        songlistNameRequest = 72, // 4 argument bytes
        songlistName = 73,        // data follows
        irInfoRequest = 74,
        irInfoReply = 75,    // data follows
        preselectPatch = 76, // 6 captured bytes
        bareHeader = 77,     // 52 00 6E; no command uses it
        scanAllEffectParamInfo = 78,
        appScreenChange = 79,  // 1 argument byte
        pedalCalibration = 80, // 4 argument bytes
        patchDelete = 81,      // 6 argument bytes
        bankDelete = 82,       // 4 argument bytes
        bankDeleteReply = 83,
        startIrLoad = 84,
        analyzeIr = 85,        // data follows
        rhythmLooperInfo = 86, // data follows
        allInitDone = 87,
        enterTapMode = 88,
        exitTapMode = 89,
        hwPowerdown = 90,
        hwPowerdownDone = 91,
        reconnectHw = 92,
        updaterDone = 93
    };

    /** The template at an index below count; throws std::out_of_range for any other index. */
    static const SysExMessage& get (size_t index);

    /** The whole table, in index order. */
    static const std::array<SysExMessage, count>& all();
};
