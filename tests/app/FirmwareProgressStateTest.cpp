// The firmware progress panel's states, driven by the controller's notices: downloading (no
// bar), writing (bar up to 90 %), ended (text and OK, no bar), and nothing after the end.
#include "app/FirmwareProgressState.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// Each case feeds a fresh state a list of notices and checks all four getters at the end. Status 0
// is a start, 1 writing, 2 completion and 3 failure; other values are ignored.
TEST (FirmwareProgressState, NoticesMoveItThroughItsStatesAndNothingFollowsTheEnd)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> notices;
        const char* text;
        // -1 stands for no progress yet, 0 to 0.9 for the bar while writing, and 2 for the end
        // mark. A fraction of 0.5 is expected as 0.5 x 0.9 = 0.45.
        float progress;
        bool ended;
    };
    const Case cases[] = {
        {"opened", {}, "Downloading...", -1.0f, false},
        {"started after opening", {{0, 0.0f}}, "Downloading...", -1.0f, false},
        {"half written", {{0, 0.0f}, {1, 0.5f}}, "Updating...", 0.45f, false},
        {"all written is 90 %", {{1, 1.0f}}, "Updating...", 0.9f, false},
        {"a start while writing changes nothing", {{1, 0.5f}, {0, 0.0f}}, "Updating...", 0.45f, false},
        {"written, then done", {{1, 0.5f}, {2, 1.0f}}, "Complete! Please restart the device.", 2.0f, true},
        {"failed", {{1, 0.2f}, {3, 0.0f}}, "Error updating device firmware.", 2.0f, true},
        {"a failure notice after completion",
         {{2, 1.0f}, {3, 0.0f}},
         "Complete! Please restart the device.",
         2.0f,
         true},
        {"writing after a failure", {{3, 0.0f}, {1, 0.5f}}, "Error updating device firmware.", 2.0f, true},
        {"unknown statuses", {{1, 0.5f}, {4, 0.9f}, {-1, 0.1f}}, "Updating...", 0.45f, false},
    };
    for (const auto& c : cases)
    {
        FirmwareProgressState state;
        for (const auto& [status, fraction] : c.notices)
            state.apply (status, fraction);
        EXPECT_EQ (state.getStatusText(), c.text) << c.what;
        EXPECT_FLOAT_EQ (state.getProgress(), c.progress) << c.what;
        EXPECT_EQ (state.hasEnded(), c.ended) << c.what;
        // The end mark 2 is also above zero, so hasEnded has to be tested as well; progress alone
        // would show a bar after the end.
        EXPECT_EQ (state.showsBar(), !c.ended && c.progress >= 0.0f) << c.what;
    }

    // apply tells whether anything changed, so the panel repaints only then.
    FirmwareProgressState state;
    // A new state already reads as downloading, so a start notice changes nothing and returns
    // false.
    EXPECT_FALSE (state.apply (0, 0.0f));
    EXPECT_TRUE (state.apply (1, 0.1f));
    EXPECT_TRUE (state.apply (2, 1.0f));
    // The state ended with the completion above, so a later failure is refused and causes no
    // repaint.
    EXPECT_FALSE (state.apply (3, 0.0f));
}
} // namespace
