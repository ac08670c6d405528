#pragma once

/** Every wall-clock wait of the program, in milliseconds, in one table.

    The program always runs with the defaults. Tests install a faster table once,
    before any thread of the program starts, so that no test waits longer than the
    time-out it tests. Read from any thread without a lock: the table is only
    replaced while nothing else runs.
*/
struct Timing
{
    // Transaction layer
    int defaultCommandTimeoutMs = 5000; // a request's time-out unless set
    int workerWaitSliceMs = 1500;       // the command worker's wait for work

    // Device base
    int portPollIntervalMs = 2000; // the poll for the pedal's ports

    // Server connection
    int serverProbeTimeoutMs = 3000;
    int serverMonitorIntervalMs = 10000;
    int effectFetchTestIntervalMs = 50;        // test whether every listed effect has been fetched
    int serverDownloadIdleTimeoutMs = 15000;   // longest silence of the server during a download
    int serverDownloadTotalTimeoutMs = 300000; // longest whole download (lists, pictures, firmware)

    // Controller
    int respondenceWaitMs = 40000;             // waits for "Respondence"
    int teardownPauseMs = 500;                 // after the ring drained, before the ports close
    int effectWriterRetryMs = 50;              // retry of the process-wide effect-list writer flag
    int effectListReadTimeoutMs = 60000;       // reading the pedal's effect list
    int effectUploadPauseMs = 100;             // before each file the effect-list writer sends
    int patchWriteTimeoutMs = 10000;           // "Patch Write"
    int firmwareWriteTimeoutMs = 500000;       // writing the firmware file into the pedal
    int connectSettleMs = 5000;                // the handshake's wait before it opens the ports
    int paramInfoHandshakeTimeoutMs = 15000;   // "FX Param Info" during the handshake
    int effectFetchWaitStepMs = 50;            // the handshake's test whether effect downloads ended
    int effectFetchWaitLimitMs = 330000;       // longest wait of the handshake for effect downloads
    int emulationDownloadWaitLimitMs = 330000; // longest wait of the handshake for emulation data
    int ringDrainLimitMs = 65000;              // longest wait of the teardown for queued requests
    int fileReceptionIdleTimeoutMs = 20000;    // longest silence of the pedal while it sends a file
    int serverShutdownLimitMs = 3000;          // longest wait at exit for cancelled downloads to end
    int followUpShutdownLimitMs = 10000;       // longest wait at exit for the controller's reply follow-ups
    int emulationWriteWaitStepMs = 50;         // the emulation change's test whether effect-list writes ended

    /** The table in force. */
    static const Timing& get() noexcept { return current(); }

    /** The program's own values. */
    static Timing defaults() noexcept { return {}; }

    /** A table for tests: short waits that still leave sanitizer builds room. */
    static Timing fast() noexcept
    {
        Timing t;
        t.defaultCommandTimeoutMs = 1000;
        t.workerWaitSliceMs = 50;
        t.portPollIntervalMs = 50;
        t.serverProbeTimeoutMs = 500;
        t.serverMonitorIntervalMs = 200;
        t.effectFetchTestIntervalMs = 5;
        t.serverDownloadIdleTimeoutMs = 500;
        t.serverDownloadTotalTimeoutMs = 4000;
        t.respondenceWaitMs = 1000;
        t.teardownPauseMs = 10;
        t.effectWriterRetryMs = 5;
        t.effectListReadTimeoutMs = 2000;
        t.effectUploadPauseMs = 1;
        t.patchWriteTimeoutMs = 1000;
        t.firmwareWriteTimeoutMs = 3000;
        t.connectSettleMs = 10;
        t.paramInfoHandshakeTimeoutMs = 1500;
        t.effectFetchWaitStepMs = 5;
        t.effectFetchWaitLimitMs = 2000;
        t.emulationDownloadWaitLimitMs = 2000;
        t.ringDrainLimitMs = 1500;
        t.fileReceptionIdleTimeoutMs = 400;
        t.serverShutdownLimitMs = 3000;
        t.followUpShutdownLimitMs = 5000;
        t.emulationWriteWaitStepMs = 5;
        return t;
    }

    /** Replaces the table. Only while no other thread of the program runs. */
    static void install (const Timing& t) noexcept { current() = t; }

private:
    static Timing& current() noexcept
    {
        static Timing table;
        return table;
    }
};
