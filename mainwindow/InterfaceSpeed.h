#pragma once

#include "foundation/Types.h"

#include <QString>

// The target-interface speed a user or a project gives as text, turned into the value the
// device takes: Hz in whole kHz, or one of the two special values.

enum : I32
{
    TIF_SPEED_AUTOMATIC = 0,     // the probe picks the speed
    TIF_SPEED_ADAPTIVE = 0xFFFF, // the probe follows the target's return clock
    TIF_SPEED_MIN_HZ = 1000,     // the slowest speed the probe is asked for
    TIF_SPEED_STEP_HZ = 1000,    // speeds are whole kHz
};

// What a speed text came to.
enum TIF_SPEED_PARSE_RESULTS : int
{
    TIF_SPEED_OK = 0,
    TIF_SPEED_NOT_A_SPEED = -1, // neither a number nor a speed with a unit or a speed name
    TIF_SPEED_TOO_FAST = -2,    // beyond what the device's speed setting holds
};

// A plain unsigned number (C prefixes: "0x" hexadecimal, a leading "0" octal) counts in
// kHz; anything else is read as a speed ("4 MHz", "2500 Hz", "Adaptive", "Automatic",
// "max"). Speeds other than automatic and adaptive are brought to whole kHz: below 1 kHz
// to 1 kHz, a remainder up to 500 Hz cut off, a larger one rounded up. On success `*hz`
// holds the value; on failure it is left as it was.
TIF_SPEED_PARSE_RESULTS InterfaceSpeed_Parse(const QString &text, I32 *hz);

// Brings a speed in Hz (not automatic or adaptive) to whole kHz as above.
I64 InterfaceSpeed_RoundToKHz(I64 hz);
