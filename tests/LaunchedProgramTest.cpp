// The launcher of the window tests: a program that leaves a process behind holding its output
// (as the program's web view helper can, when the program is killed) must not keep the test
// waiting for that output to end (here it would wait past the test's time-out), and the
// leftover goes with the program.
#include "support/LaunchedProgram.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
/** True once process pid has gone (or is only a zombie waiting for its parent), waiting up to
    limitMs. */
bool processEnds (int pid, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    for (;;)
    {
        const auto status = juce::File ("/proc/" + juce::String (pid) + "/status");
        if (!status.exists() || status.loadFileAsString().contains ("State:\tZ"))
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (20);
    }
}

struct LeftoverCase
{
    const char* name;
    const char* lastLine; // the script's last line, after it has started the leftover
    bool stillRunning;    // whether the program itself still runs when the launcher goes
};

class LaunchedProgramLeftover : public testing::TestWithParam<LeftoverCase>
{
protected:
    void SetUp() override
    {
        folder = juce::File (sonorix::test::TestEnvironment::home()).getNonexistentChildFile ("launched-", "");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

TEST_P (LaunchedProgramLeftover, TheLauncherEndsAndTakesTheLeftoverWithIt)
{
    const auto pidFile = folder.getChildFile ("leftover.pid");
    const auto script = folder.getChildFile ("program.sh");
    script.replaceWithText ("#!/bin/sh\nsleep 600 &\necho $! > '" + pidFile.getFullPathName() + "'\necho started\n" +
                                GetParam().lastLine + "\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    int leftover = 0;
    {
        sonorix::test::LaunchedProgram program (script.getFullPathName().toStdString());
        ASSERT_GT (program.pid(), 0);
        ASSERT_EQ (program.waitForLine ("started", 10000), "started");
        leftover = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT (leftover, 0);
        if (!GetParam().stillRunning)
        {
            EXPECT_EQ (program.waitForExit (10000), 0);
        }
        EXPECT_FALSE (processEnds (leftover, 0)) << "the leftover should still run here";
    }

    EXPECT_TRUE (processEnds (leftover, 5000)) << "the leftover " << leftover << " outlived its launcher";
}

INSTANTIATE_TEST_SUITE_P (Cases, LaunchedProgramLeftover,
                          testing::Values (LeftoverCase{"killed", "exec sleep 600", true},
                                           LeftoverCase{"ended", "exit 0", false}),
                          [] (const testing::TestParamInfo<LeftoverCase>& info)
                          { return std::string (info.param.name); });
} // namespace
