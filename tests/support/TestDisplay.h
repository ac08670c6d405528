#pragma once

namespace sonorix::test
{
/** Readies the X display of this test process, before anything of JUCE's talks to it:
    - a test that drives windows (SONORIX_WINDOW_TEST, set by CTest for the tests that hold the
      display lock) moves to SONORIX_WINDOW_DISPLAY when one is set, a display where no window of
      a test running beside it takes the focus or lies under a click;
    - the window-manager atoms that JUCE uses on every new window are interned there and kept. */
void prepareTestDisplay();
} // namespace sonorix::test
