#pragma once

#include "device/WorkerSet.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

/** The readings that the emulated pedal sends by itself while its tuner is on: one reading
    (note, then position) every interval, a fixed sweep from flat through in tune to sharp and
    back, so the same steps always give the same readings.

    The pedal calls follow after everything it handled; the stream runs as one job of its own
    worker set while the tuner is on, the ports are there and the stream is enabled, and ends
    when any of them stops. Each reading is handed to the pedal's queue (queueReading), so it
    goes out in order with the pedal's other messages.

    Any thread.
*/
class TunerReadingStream
{
public:
    /** Queues the reading of this step of the sweep on the pedal. */
    using QueueReading = std::function<void (uint64_t step)>;

    /** The interval between readings unless setIntervalMs changes it (20 readings a second). */
    static constexpr int defaultIntervalMs = 50;

    explicit TunerReadingStream (QueueReading queueReading);

    /** Stops the stream and waits for its job. */
    ~TunerReadingStream();

    TunerReadingStream (const TunerReadingStream&) = delete;
    TunerReadingStream& operator= (const TunerReadingStream&) = delete;

    /** The switch: a disabled stream sends nothing (for tests that send readings of their
        own). Enabled by default. */
    void setEnabled (bool enabled);
    bool isEnabled() const;

    void setIntervalMs (int ms);

    /** The pedal's state after it handled something: the stream runs while tunerOn and plugged
        (and it is enabled) and stops otherwise. */
    void follow (bool tunerOn, bool plugged);

    /** True while the stream's job runs. */
    bool isRunning() const;

    /** The number of readings queued since construction. */
    uint64_t getStepsSent() const;

    /** The reading (note, position) of a step of the sweep: the monochrome position runs
        0..14 and back (7 in tune), the colour position 1..126 and back (64 in tune); the note
        moves on with each pass (0..11, or the strings 1..6 in a string type). */
    static std::pair<uint8_t, uint8_t> reading (uint64_t step, bool colourTuner, bool stringType) noexcept;

private:
    void run();
    bool shouldRun() const { return enabled && tunerOn && plugged && !closing; }

    QueueReading queueReading;
    mutable std::mutex lock; // guards everything below
    std::condition_variable changed;
    bool enabled = true;
    bool tunerOn = false;
    bool plugged = false;
    bool closing = false;
    bool running = false;
    int intervalMs = defaultIntervalMs;
    uint64_t step = 0;

    WorkerSet workers{"emulated tuner"}; // last: its jobs end before the members above go
};
