// The target-data functions of the script API: each formats its numbers as the command's
// argument texts and runs the command as a script call.

#include "commands/script/ScriptTargetData.h"
#include "commands/actions/UserActions.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/script/ScriptApi.h"
#include "device/Device.h"
#include "device/common/DeviceJob.h"
#include "foundation/NumberFormat.h"

#include <QtGlobal>

#include <cstring>

namespace {

// The shared failure answer; the block read narrows it to int, the one-value calls return it as it
// is.
constexpr I64 kTargetDataFailed = -1;

QString QuietText(bool quiet)
{
    return QLatin1String(quiet ? "true" : "false");
}

// Maps a width to the command that reads it. The -1 for any other width lets
// ScriptTargetData_ReadU refuse before a command is run.
int ReadCommandOf(U32 size)
{
    switch (size) {
    case 1:
        return ACTION_ID_TARGET_READ_U8;
    case 2:
        return ACTION_ID_TARGET_READ_U16;
    case 4:
        return ACTION_ID_TARGET_READ_U32;
    case 8:
        return ACTION_ID_TARGET_READ_U64;
    default:
        return -1;
    }
}

int WriteCommandOf(U32 size)
{
    switch (size) {
    case 1:
        return ACTION_ID_TARGET_WRITE_U8;
    case 2:
        return ACTION_ID_TARGET_WRITE_U16;
    case 4:
        return ACTION_ID_TARGET_WRITE_U32;
    case 8:
        return ACTION_ID_TARGET_WRITE_U64;
    default:
        return -1;
    }
}

// Size 2 gives the mask (1 << 16) - 1 = 0xFFFF, so 0x12345 becomes 0x2345. Size 8 bypasses the
// mask because shifting a 64-bit value by 64 is undefined.
U64 LowBytes(U64 value, U32 size)
{
    return size >= 8 ? value : value & ((U64(1) << (size * 8)) - 1);
}

} // namespace

int ScriptTargetData_ReadMemory(U64 address, U32 size, U8 *data, bool quiet)
{
    const I64 result = ACTION_ExecFromScript(ACTION_ID_TARGET_READ_MEMORY, Util::FormatHex(address),
                                             Util::FormatHex(size), QuietText(quiet));
    // The low 32 bits of the result, read as signed, must equal the requested size. A size of
    // 0x80000000 or more therefore ends as -1, since its low half turns negative.
    if (static_cast<I32>(static_cast<U32>(result)) != static_cast<I64>(size))
        return int(kTargetDataFailed);
    const QByteArray bytes = ACTION_GetReadMemoryBytes();
    // The count alone does not prove that the byte result holds that much, and the memcpy below
    // reads size bytes from it.
    if (U64(bytes.size()) < size)
        return int(kTargetDataFailed);
    if (data && size > 0)
        std::memcpy(data, bytes.constData(), size);
    return int(size);
}

I64 ScriptTargetData_ReadU(U64 address, U32 size, bool quiet)
{
    const int id = ReadCommandOf(size);
    if (id < 0) {
        qWarning("Unsupported read size");
        return kTargetDataFailed;
    }
    const I64 result = ACTION_ExecFromScript(id, ScriptApi_FormatAddress(address), QuietText(quiet));
    // A failed read stays -1 rather than passing for data.
    return result < 0 ? kTargetDataFailed : I64(LowBytes(U64(result), size));
}

I64 ScriptTargetData_WriteU(U64 address, U32 size, U64 value)
{
    // The width is settled before anything is formatted, so a refused write leaves the target
    // untouched.
    const int id = WriteCommandOf(size);
    if (id < 0) {
        qWarning("Unsupported write size");
        return kTargetDataFailed;
    }
    const I64 result =
        ACTION_ExecFromScript(id, ScriptApi_FormatAddress(address), Util::FormatHex(LowBytes(value, size)));
    // Looked up after the command has run. Without a connected device, or after a negative result,
    // there is no job to wait for and the result goes straight back.
    CDevice *device = CDevice::GetExisting();
    // The write is a device job: the next command must find it done.
    if (result >= 0 && device && device->IsConnected())
        device->WaitForJobCompletionOrTO(JT_WRITE_MEM, false, -1);
    return result;
}
