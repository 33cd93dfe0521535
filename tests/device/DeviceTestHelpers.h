#pragma once

// Names the device tests share: the core ids of the real core plug-ins, the ARM M profile's
// register numbers, the limit on a QEMU start, the built target programs, and a capture of the
// log's console (each fixture empties it in SetUp and unhooks it in TearDown).

#include "foundation/Log.h"
#include "foundation/SysVars.h"

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr int kArmCoreId = 0x030000FF;   // Cortex-M3
inline constexpr int kRiscvCoreId = 0x13FFFFFF; // RV32

// Probe register indexes of the ARM M profile, and the core plug-in's number for the PC.
inline constexpr int kPcIndex = 15;
inline constexpr int kSpIndex = 13;
inline constexpr U32 kPcCoreReg = 15;

// How long QEMU may take to start and answer.
inline constexpr int kStartLimitMs = 30000;

inline QString TargetsPath(const char *file)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(file);
}

inline void SetSysVar(int id, U64 value)
{
    SysVar_SetValue(SysVar_GetRow(id), value, false);
}

inline QStringList s_Lines;
inline QList<MSG_FLAGS> s_Flags;

inline void CaptureLog(const QString &text, MSG_FLAGS flags)
{
    s_Lines.append(text);
    s_Flags.append(flags);
}
