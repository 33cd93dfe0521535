// The value types that travel through queued signals between the device thread and the
// windows, registered under the names the signal signatures use. Every type goes by value or
// by const reference: a type registered under a name with "&" would hand the receiver a copy,
// so its writes would be lost.

#include "mainwindow/MainWindow.h"

#include "device/common/DeviceJob.h"
#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymLocation.h"
#include "views/breakpoints/CallStack.h"
#include "views/breakpoints/WatchpointRecord.h"

#include <QList>
#include <QMetaType>

void CMainWindow::RegisterMetaTypes()
{
    qRegisterMetaType<U8>("U8");
    qRegisterMetaType<U32>("U32");
    qRegisterMetaType<I32>("I32");
    qRegisterMetaType<I64>("I64");
    qRegisterMetaType<U64>("U64");
    qRegisterMetaType<QList<U32>>("QList<U32>");
    qRegisterMetaType<QList<I64>>("QList<I64>");
    qRegisterMetaType<CCallFrame>("CCallFrame");
    qRegisterMetaType<CAddrRange>("CAddrRange");
    qRegisterMetaType<QAddrRanges>("QAddrRanges");
    qRegisterMetaType<QAddrRanges>("QList<CAddrRange>");
    qRegisterMetaType<CMemBlock>("CMemBlock");
    qRegisterMetaType<QMemBlocks>("QMemBlocks");
    qRegisterMetaType<QMemBlocks>("QList<CMemBlock>");
    qRegisterMetaType<DEVICE_JOB>("DEVICE_JOB");
    // Source locations ("CSrcLoc", "QSrcLoc"), symbol handles and locations
    // ("ELF_SYM_HANDLE", "ELF_SYM_LOC", "ELF_SYM_LOCS") and watchpoints.
    CSrcLoc::RegisterMetaType();
    ElfLoc_RegisterMetaTypes();
    Watchpoint_RegisterMetaTypes();
}
