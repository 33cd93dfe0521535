/*
 * Turns speed text into Hz: a bare number counts as kHz, other text goes through the script
 * constants' speed parser, and both results then share the same rounding and range check.
 */
#include "mainwindow/InterfaceSpeed.h"

#include "foundation/ScriptConstants.h"

#include <limits>

namespace {

// A whole unsigned number with the C prefix convention and nothing else around it but blanks.
bool ParsePlainUnsigned(const QString &text, U64 *value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !trimmed.at(0).isDigit())
        return false;
    bool ok = false;
    const qulonglong parsed = trimmed.toULongLong(&ok, 0);
    if (!ok)
        return false;
    *value = parsed;
    return true;
}

} // namespace

I64 InterfaceSpeed_RoundToKHz(I64 hz)
{
    if (hz < TIF_SPEED_MIN_HZ)
        return TIF_SPEED_MIN_HZ;
    // 1500 Hz leaves 500 and becomes 1000; 1501 Hz leaves 501 and becomes 2000.
    const I64 remainder = hz % TIF_SPEED_STEP_HZ;
    return remainder <= TIF_SPEED_STEP_HZ / 2 ? hz - remainder : hz - remainder + TIF_SPEED_STEP_HZ;
}

TIF_SPEED_PARSE_RESULTS InterfaceSpeed_Parse(const QString &text, I32 *hz)
{
    constexpr I64 kMaxHz = std::numeric_limits<I32>::max();
    I64 value = 0;
    U64 kHz = 0;
    if (ParsePlainUnsigned(text, &kHz)) {
        // Checked before multiplying, so that the product cannot overflow: the largest number
        // taken is 2147483.
        if (kHz > U64(kMaxHz / TIF_SPEED_STEP_HZ))
            return TIF_SPEED_TOO_FAST;
        value = I64(kHz) * TIF_SPEED_STEP_HZ;
    } else {
        const QByteArray latin = text.trimmed().toLatin1();
        value = Const_ParseSpeed(latin.constData());
        if (value < 0)
            return TIF_SPEED_NOT_A_SPEED;
    }
    // Rounding would turn automatic (0) into 1000 Hz and adaptive (65535) into 66000 Hz.
    if (value != TIF_SPEED_AUTOMATIC && value != TIF_SPEED_ADAPTIVE)
        value = InterfaceSpeed_RoundToKHz(value);
    // Rounding up can pass the limit: 2147483647 Hz becomes 2147484000.
    if (value > kMaxHz)
        return TIF_SPEED_TOO_FAST;
    *hz = I32(value);
    return TIF_SPEED_OK;
}
