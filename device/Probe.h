#pragma once

#include "foundation/Types.h"

// The device's view of the probe host library: the calls the engine makes, behind an
// interface so that tests can run the engine against a scripted probe. Return codes
// are the library's: 0 or a count for success, negative for failure.
class CProbe
{
public:
    virtual ~CProbe() = default;

    // Null on success, else the library's error text.
    virtual const char *Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual bool IsConnected() = 0;
    virtual int GetDllVersion() = 0;

    // 1 halted, 0 running, negative on error.
    virtual int IsHalted() = 0;
    virtual int Halt() = 0;
    virtual int GoEx(U32 maxEmulInsts, U32 flags) = 0;
    virtual int Step() = 0;
    virtual int Reset() = 0;

    virtual int ReadMem(U64 address, U32 byteCount, void *data, U32 accessWidth) = 0;
    virtual int WriteMem(U64 address, U32 byteCount, const void *data, U32 accessWidth) = 0;
    virtual int ExecCommand(const char *command, char *answer, int answerSize) = 0;
};

// The probe host library itself (libvorta).
CProbe *Probe_GetVorta();
