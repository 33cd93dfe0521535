#pragma once

#include "foundation/Types.h"

#include <QString>
#include <QStringList>

// The device list that the configuration dialogs and the new-project wizard hand to the device
// selection dialog, its converter from the probe library's device records, and the small texts
// the device table shows. GUI thread only; no function here calls the probe library.

// One device of the list; the caller zero-fills the array before filling it.
struct DEVICE_LIST_ENTRY
{
    char Name[128];          // NUL-terminated, at most 127 characters
    char Manufacturer[128];  // likewise
    char FlashSizeText[256]; // the Flash Size column's text, at most 255 characters
    U32 CoreId;              // the probe library's core id
    U32 FlashSize;           // total flash bytes (the Flash Size column's sort key)
    U32 RamSize;             // RAM bytes
};

// The result of one device selection run: Accepted 0 means cancelled, with every index -1.
struct DEVICE_SELECTION
{
    U8 Accepted = 0;
    U8 BigEndian = 0;
    I32 CoreIndex = -1;
    I32 CoreId = -1;
    I32 DeviceIndex = -1; // position in the caller's array
    QString DeviceName;
};

// At most this many flash banks of one device are read: the capacity of the library's record.
constexpr int DEVICE_LIST_MAX_BANKS = 33;
// At most this many block pairs of one bank are read, so that a list without its end marker
// never runs on through memory.
constexpr int DEVICE_LIST_MAX_BLOCKS = 4096;

// Fills `entry` from a device record of the probe library (a RADAZIRU_DEVICE_INFO) and returns
// the total flash size in bytes (saturated at 0xFFFFFFFF). Null texts leave their field as it is.
U32 FillDeviceListEntry(DEVICE_LIST_ENTRY *entry, const void *deviceInfo);

// The name of a core id, "???" for an id the table does not hold.
QString DeviceList_GetCoreName(U32 coreId);

// A RAM size: whole kibibytes below 1,024 KB ("128 KB"), else mebibytes with six significant
// digits ("1 MB", "2048 MB"). Both units are binary, like the flash texts beside it.
QString FormatMemorySize(U32 bytes);

// Whether a cell text passes a column filter, ignoring case: empty matches, "*x" ends with x,
// "x*" begins with x, otherwise equality when exact, else containment.
bool MatchFilterText(const QString &cellText, const QString &filter, bool exact);

// The entries ordered by their lower-case texts; of entries equal but for case the last one is kept.
QStringList SortCaseInsensitive(const QStringList &list);

// The text between the first "<tag>" and the first "</tag>", empty when absent or out of order.
QString GetTagText(const QString &text, const QString &tag);
// Appends "<tag>value</tag>" (or, for an empty value, the opening or closing tag alone) after a
// line feed, or as the whole text when the text is empty.
void AppendTagText(QString &text, const QString &tag, const QString &value, bool opening);
