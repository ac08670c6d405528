#pragma once

/** Routes the sound library's own error lines (printed to stderr by default, once per failed
    open of the MIDI sequencer, so every port poll on a machine without one) to the diagnostics:
    the first is logged through debugLog with a note that later ones are dropped, the others
    are dropped. Installs its handler once per process; later calls do nothing. Any thread. */
void routeAlsaErrorsToDiagnostics();
