#pragma once

#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

// The probe settings text as the probe settings dialog reads, summarises, edits and applies it:
// the record of its values, the three summary lines, the commands of each group and the
// replacement of one group element. GUI thread only; nothing here runs a command.

struct PROBE_SETTINGS
{
    I32 ConnectMode = 1;
    I32 UseSerialNo = 0;
    U32 USBSerialNo = 0;
    I32 CoreIndex = 0;
    I32 Endian = 0;
    I32 TargetIF = 1;
    I32 DRPre = 0;
    I32 IRPre = 0;
    I32 Speed = 0; // Hz; 65535 adaptive, 0 automatic
    bool MultipleTargets = false;
    bool UseAdaptive = false;
    bool UseMaxSpeed = false;
    QString HostName;
    QString DeviceName;
};

// One user command of a group: the action and its arguments.
struct PROBE_COMMAND
{
    int ActionId;
    QStringList Args;
    bool operator==(const PROBE_COMMAND &other) const = default;
};

enum PROBE_ACTION_IDS : int
{
    PROBE_ACTION_SET_DEVICE = 129,
    PROBE_ACTION_SET_HOST_IF = 133,
    PROBE_ACTION_SET_TARGET_IF = 134,
    PROBE_ACTION_SET_TIF_SPEED = 135,
    PROBE_ACTION_SET_JTAG_CONFIG = 136,
    PROBE_ACTION_SET_ENDIANESS = 225,
};

// Which groups differ between two readings.
enum PROBE_GROUPS : int
{
    PROBE_GROUP_NONE = 0,
    PROBE_GROUP_DEVICE = 0x1,
    PROBE_GROUP_TARGET_IF = 0x2,
    PROBE_GROUP_HOST_IF = 0x4,
};

PROBE_SETTINGS ProbeSettings_Read(const QString &settingsText);
QString ProbeSettings_HostSummary(const PROBE_SETTINGS &settings);
QString ProbeSettings_TargetInterfaceSummary(const PROBE_SETTINGS &settings);
QString ProbeSettings_DeviceSummary(const PROBE_SETTINGS &settings);
int ProbeSettings_ChangedGroups(const PROBE_SETTINGS &now, const PROBE_SETTINGS &before);

QList<PROBE_COMMAND> ProbeSettings_DeviceCommands(const PROBE_SETTINGS &settings);
QList<PROBE_COMMAND> ProbeSettings_TargetInterfaceCommands(const PROBE_SETTINGS &settings);
QList<PROBE_COMMAND> ProbeSettings_HostCommands(const PROBE_SETTINGS &settings);

// The settings text with its group element of the fragment's name replaced by the fragment (or
// the fragment appended to the root when the text has none). False, text unchanged, when the
// text or the fragment is not a document.
bool ProbeSettings_ReplaceElement(QString *settingsText, const QString &fragment);

// The TargetDevice element of a choice; a name with a blank is written in double quotes.
QString ProbeSettings_DeviceElement(const QString &deviceName, int coreIndex, int endian);
