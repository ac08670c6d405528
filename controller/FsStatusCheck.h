#pragma once

#include "device/Command.h"
#include "device/SysExMessage.h"

#include <cstdint>

/** The check that every file-system exchange runs on each answer of the pedal.

    True when the answer is a file-system status (52 00 6E 60 03 and a signed 32-bit status in
    five 7-bit groups), false for any other answer. A status of 0 has no other effect. For a
    non-zero status it debug-logs "ERROR in command : <name> - <status text>", then stores the
    status in code when one is given, and otherwise fails the command (state Error, its waiter
    released). Throws std::runtime_error when a status answer is too short for its value.
    MIDI input thread (any thread that owns the command's run). */
bool checkFsStatusReply (const SysExMessage& answer, Command& cmd, int32_t* code);
