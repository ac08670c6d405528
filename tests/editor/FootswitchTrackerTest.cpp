// The footswitch as a momentary switch: a press sends 1 and a release 0; a second press
// within 500 ms of the last single press sends 2, with an injected clock.
#include "editor/FootswitchTracker.h"

#include <gtest/gtest.h>

TEST (FootswitchTracker, PressReleaseAndTheDoublePressBoundary)
{
    uint32_t now = 100000;
    FootswitchTracker tracker ([&now] { return now; });

    auto e = tracker.click (true);
    EXPECT_EQ (e.state, 1u);
    EXPECT_TRUE (e.repaint);
    EXPECT_EQ (tracker.getLastPressTime(), 100000u);

    now += 100;
    e = tracker.click (false);
    EXPECT_EQ (e.state, 0u);

    now = 100000 + 499;
    e = tracker.click (true);
    EXPECT_EQ (e.state, 2u);
    EXPECT_FALSE (e.repaint);
    EXPECT_EQ (tracker.getLastPressTime(), 100000u) << "a double press does not move the last press";

    e = tracker.click (false);
    EXPECT_EQ (e.state, 0u) << "the release of a double press still sends 0";

    now = 100000 + 500;
    e = tracker.click (true);
    EXPECT_EQ (e.state, 1u);
    EXPECT_EQ (tracker.getLastPressTime(), 100500u);
}

TEST (FootswitchTracker, TheCounterWrapsAround)
{
    uint32_t now = 0xFFFFFF00u;
    FootswitchTracker tracker ([&now] { return now; });
    EXPECT_EQ (tracker.click (true).state, 1u);
    now += 0x200; // wrapped; 512 ms later
    EXPECT_EQ (tracker.click (true).state, 1u);
    now += 10;
    EXPECT_EQ (tracker.click (true).state, 2u);
}
