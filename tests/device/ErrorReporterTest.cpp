/*
 * Checks that ErrorReporter keeps its texts in order, answers with the newest one or with "-" when
 * it has none, and sends each new text to the debug log. LogCapture receives that output, and its
 * take() hands over the lines so far and starts afresh, which lets a test tell the lines of
 * report() from those of printErrors(). The last test repeats this with several writers and a
 * reader at once.
 */
#include "device/ErrorReporter.h"
#include "device/DebugLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using sonorix::test::LogCapture;

TEST (ErrorReporter, KeepsTheNewestTextUntilCleared)
{
    ErrorReporter reporter;
    EXPECT_EQ (reporter.lastError(), "-");

    reporter.report (std::string ("A"));
    reporter.report (std::string ("B"));
    EXPECT_EQ (reporter.lastError(), "B");

    reporter.clearErrors();
    EXPECT_EQ (reporter.lastError(), "-");
}

TEST (ErrorReporter, ReportsOfExceptions)
{
    ErrorReporter reporter;

    reporter.report (std::exception_ptr());
    EXPECT_EQ (reporter.lastError(), "-") << "a null pointer records nothing";

    reporter.report (std::make_exception_ptr (std::runtime_error ("ERROR: Fetching DATA")));
    EXPECT_EQ (reporter.lastError(), "ERROR: Fetching DATA");

    reporter.report (std::make_exception_ptr (std::out_of_range ("range")));
    EXPECT_EQ (reporter.lastError(), "range");

    // Anything that is not a standard exception passes on and is not recorded.
    EXPECT_THROW (reporter.report (std::make_exception_ptr (42)), int);
    EXPECT_EQ (reporter.lastError(), "range");
}

TEST (ErrorReporter, EveryReportGoesToTheDebugLogAsText)
{
    LogCapture log;
    ErrorReporter reporter;

    // The text must reach the log as data. Used as a format string, it would make %s read an
    // argument that was never passed and %n write through one.
    reporter.report (std::string ("100% of %s and %n"));
    reporter.report (std::make_exception_ptr (std::runtime_error ("failed")));

    EXPECT_EQ (log.take(), (std::vector<std::string>{"100% of %s and %n", "failed"}));
}

TEST (ErrorReporter, PrintErrorsUnderTheCallersLabel)
{
    LogCapture log;
    ErrorReporter reporter;

    reporter.printErrors ("MidiManager");
    EXPECT_EQ (log.take(), (std::vector<std::string>{"MidiManager: no errors"}));

    reporter.report (std::string ("A"));
    reporter.report (std::string ("B"));
    // Throws away the two lines logged by the reports themselves, so that only the output of
    // printErrors is compared.
    log.take();

    reporter.printErrors ("Device");
    EXPECT_EQ (log.take(), (std::vector<std::string>{"Device errors:", "\t0: A", "\t1: B"}));
    EXPECT_EQ (reporter.lastError(), "B") << "printing keeps the list";
}

TEST (ErrorReporter, CopiesStartWithAnEmptyList)
{
    ErrorReporter original;
    original.report (std::string ("A"));

    // Neither copying nor assigning transfers texts: a copy starts empty, and the target of an
    // assignment keeps its own list.
    ErrorReporter copy (original);
    EXPECT_EQ (copy.lastError(), "-");

    ErrorReporter assigned;
    assigned.report (std::string ("own"));
    assigned = original;
    EXPECT_EQ (assigned.lastError(), "own");
    EXPECT_EQ (original.lastError(), "A");
}

TEST (ErrorReporterThreaded, ConcurrentReportsAreAllKept)
{
    constexpr int threadCount = 4;
    constexpr int reportsPerThread = 200;

    LogCapture log;
    ErrorReporter reporter;
    std::atomic<bool> writing{true};

    // Reads and prints while the list is growing, so both have to cope with reports that arrive in
    // between.
    std::thread reader (
        [&]
        {
            while (writing)
            {
                reporter.lastError();
                reporter.printErrors ("r");
            }
        });

    std::vector<std::thread> writers;

    for (int t = 0; t < threadCount; ++t)
        writers.emplace_back (
            [&reporter, t]
            {
                for (int i = 0; i < reportsPerThread; ++i)
                    reporter.report ("t" + std::to_string (t) + "-" + std::to_string (i));
            });

    // The writers finish first, because the reader loops until writing becomes false and should
    // overlap with all of them.
    for (auto& w : writers)
        w.join();

    writing = false;
    reader.join();
    // Drops everything logged during the run, leaving only the lines of the single printErrors
    // call below.
    log.take();

    reporter.printErrors ("all");
    const auto lines = log.take();
    // 4 * 200 texts and one heading make 801 lines.
    ASSERT_EQ (lines.size(), (size_t)(threadCount * reportsPerThread + 1));
    EXPECT_EQ (lines.front(), "all errors:");

    // Each writer's texts appear in the order it wrote them.
    std::vector<int> nextOfThread (threadCount, 0);

    for (size_t k = 1; k < lines.size(); ++k)
    {
        // A line such as "\t7: t1-5" is cut after its first ": ", which leaves "t1-5" with the
        // thread number as its second character. Reading a single digit works only while
        // threadCount is at most 10.
        const auto text = lines[k].substr (lines[k].find (": ") + 2);
        const int t = text[1] - '0';
        ASSERT_TRUE (t >= 0 && t < threadCount) << text;
        EXPECT_EQ (text, "t" + std::to_string (t) + "-" + std::to_string (nextOfThread[(size_t)t]++));
    }
}
