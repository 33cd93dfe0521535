// The names of target memory that callers reach through the device, forwarded to the memory part.

#include "device/Device.h"

// The ticket pointer is handed on as it is; nothing is read from it or written to it here.
int CDevice::EndDownloadAsync(const char *programPath, int downloadMode, DEVICE_JOB_TICKET *ticket)
{
    return m_Memory.EndDownloadAsync(programPath, downloadMode, ticket);
}

// Takes no data or status buffer, unlike ReadMem, so the bytes read cannot come back through the
// arguments.
int CDevice::ReadMemAsync(U64 address, U32 byteCount, U32 chunkSize, int accessWidth, U32 flags,
                          const char *zone, int queue)
{
    return m_Memory.ReadMemAsync(address, byteCount, chunkSize, accessWidth, flags, zone, queue);
}

// The data pointer comes before chunkSize here but last in WriteMem. The three numbers after it
// convert silently into one another, so a swapped pair would still compile.
int CDevice::WriteMemAsync(U64 address, U32 byteCount, const U8 *data, U32 chunkSize, int accessWidth,
                           U32 flags, const char *zone)
{
    return m_Memory.WriteMemAsync(address, byteCount, data, chunkSize, accessWidth, flags, zone);
}

// Has no accessWidth, unlike WriteMemMultiple, so flags follow chunkSize directly.
int CDevice::WriteMemMultipleAsync(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                                   U32 flags, const char *zone, DEVICE_JOB_TICKET *ticket)
{
    return m_Memory.WriteMemMultipleAsync(count, ranges, byteCount, data, chunkSize, flags, zone, ticket);
}

// ReadMemChunkWise and ReadMemIgnoreStatus have exactly this parameter list, so the compiler
// cannot notice a call forwarded to the wrong one.
int CDevice::ReadMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                     U8 *data, U8 *status)
{
    return m_Memory.ReadMem(address, byteCount, chunkSize, accessWidth, flags, zone, data, status);
}

// Leaves out chunkSize and otherwise matches ReadMem; ReadMemItemWise takes the same arguments.
int CDevice::ReadMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone, U8 *data,
                           U8 *status)
{
    return m_Memory.ReadMemSimple(address, byteCount, accessWidth, flags, zone, data, status);
}

int CDevice::ReadMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                             U8 *data, U8 *status)
{
    return m_Memory.ReadMemItemWise(address, byteCount, accessWidth, flags, zone, data, status);
}

int CDevice::ReadMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                              const char *zone, U8 *data, U8 *status)
{
    return m_Memory.ReadMemChunkWise(address, byteCount, chunkSize, accessWidth, flags, zone, data, status);
}

// Despite the name, the status pointer is still passed on to the memory part.
int CDevice::ReadMemIgnoreStatus(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                                 const char *zone, U8 *data, U8 *status)
{
    return m_Memory.ReadMemIgnoreStatus(address, byteCount, chunkSize, accessWidth, flags, zone, data,
                                        status);
}

// Writes take no status buffer, so the returned int is the only result a caller gets.
int CDevice::WriteMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                      const U8 *data)
{
    return m_Memory.WriteMem(address, byteCount, chunkSize, accessWidth, flags, zone, data);
}

int CDevice::WriteMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                            const U8 *data)
{
    return m_Memory.WriteMemSimple(address, byteCount, accessWidth, flags, zone, data);
}

// Shares its parameter list with WriteMemSimple; only the name of the forwarded call tells them
// apart.
int CDevice::WriteMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                              const U8 *data)
{
    return m_Memory.WriteMemItemWise(address, byteCount, accessWidth, flags, zone, data);
}

int CDevice::WriteMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                               const char *zone, const U8 *data)
{
    return m_Memory.WriteMemChunkWise(address, byteCount, chunkSize, accessWidth, flags, zone, data);
}

// The data pointer stands in the middle, as in the asynchronous form, and not last as in the other
// blocking writes.
int CDevice::WriteMemMultiple(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                              I8 accessWidth, U32 flags, const char *zone)
{
    return m_Memory.WriteMemMultiple(count, ranges, byteCount, data, chunkSize, accessWidth, flags, zone);
}

// One check serves both directions: data is an untyped const pointer, so it accepts a read's
// destination as well as a write's source, and isRead says which it is.
int CDevice::ValidateMemoryAccessParams(bool isRead, U64 address, U32 byteCount, I8 accessWidth, U32 flags,
                                        const void *data, const U8 *status)
{
    return m_Memory.ValidateMemoryAccessParams(isRead, address, byteCount, accessWidth, flags, data, status);
}

// Not const, unlike the queries that follow, so it cannot be called on a const device.
bool CDevice::IsMemAccessAllowed(U32 flags)
{
    return m_Memory.IsMemAccessAllowed(flags);
}

bool CDevice::IsBgMemAccessAvailable() const
{
    return m_Memory.IsBgMemAccessAvailable();
}

U32 CDevice::GetDefaultMemAccessFlags() const
{
    return m_Memory.GetDefaultMemAccessFlags();
}

U32 CDevice::GetSymbolMemAccessFlags(bool itemWise) const
{
    return m_Memory.GetSymbolMemAccessFlags(itemWise);
}

// This and ResumeAfterMemoryIO return nothing and record nothing here, so a caller learns from
// neither whether the target was really halted or resumed.
void CDevice::HaltBeforeMemoryIO()
{
    m_Memory.HaltBeforeMemoryIO();
}

void CDevice::ResumeAfterMemoryIO()
{
    m_Memory.ResumeAfterMemoryIO();
}

int CDevice::EraseChip()
{
    return m_Memory.EraseChip();
}

int CDevice::BeginDownload()
{
    return m_Memory.BeginDownload();
}

// The caller's doHalt choice goes through unchanged; the asynchronous form takes a program path
// and a mode instead.
int CDevice::EndDownload(bool doHalt)
{
    return m_Memory.EndDownload(doHalt);
}

int CDevice::GetLastDownloadError() const
{
    return m_Memory.GetLastDownloadError();
}

// A separate, non-const call, while GetLastDownloadError can be used on a const device.
void CDevice::ClearLastDownloadResult()
{
    m_Memory.ClearLastDownloadResult();
}

bool CDevice::IsStartupComplete() const
{
    return m_Memory.IsStartupComplete();
}

// Setter and getter both go to the memory part, so no second copy of the state has to be kept in
// step here.
void CDevice::SetStartupComplete(bool complete)
{
    m_Memory.SetStartupComplete(complete);
}
