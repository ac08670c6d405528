// Shutting the controller down ends it for the rest of the process: keep this in a test of
// its own (each CTest entry runs in its own process).
#include "support/ConnectedController.h"
#include "support/RecordingDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sonorix::test;

namespace
{
TEST (SonxShutdownThreaded, StateChangesDuringAndAfterShutdownAreNotAnnounced)
{
    ConnectedController cc (PedalProfile::Kind::embedded);
    ASSERT_TRUE (cc.connected());
    auto& sonx = cc.controller();
    RecordingDelegate listener;
    Registration registration (sonx, listener);

    sonx.shutdown();
    EXPECT_EQ (sonx.getState(), DeviceState::Disconnected);
    EXPECT_FALSE (sonx.getMidiManager().isOpen());

    sonx.setState (DeviceState::Error);
    EXPECT_EQ (sonx.getState(), DeviceState::Error);

    // A sign of life that does reach the listener, so its absence above means something.
    sonx.call ([] (SonorixDeviceDelegate*& l) { l->reservedEvent(); });
    ASSERT_TRUE (listener.waitFor ("reservedEvent", 1));
    EXPECT_EQ (listener.count ("deviceStateChanged"), 0);
}
} // namespace
