/*
 * Connects the CProbe interface to the probe host library by passing each call straight on, so
 * result codes and error texts reach the engine as the library gave them. The yes-or-no answers
 * are the exception: they become bool by a comparison with zero. Memory access goes through the
 * library's 64-bit address functions.
 */
#include "device/Probe.h"

#include "platform/probe/include/vorta_api.h"

namespace {

// Forwards every call to the exported functions of the probe host library.
class CVortaProbe final : public CProbe
{
public:
    const char *Open() override { return RADAZIRU_Open(); }
    void Close() override { RADAZIRU_Close(); }
    bool IsOpen() override { return RADAZIRU_IsOpen() != 0; }
    bool IsConnected() override { return RADAZIRU_IsConnected() != 0; }
    int GetDllVersion() override { return RADAZIRU_GetDLLVersion(); }
    int IsHalted() override { return RADAZIRU_IsHalted(); }
    int Halt() override { return RADAZIRU_Halt(); }
    int GoEx(U32 maxEmulInsts, U32 flags) override { return RADAZIRU_GoEx(maxEmulInsts, flags); }
    int Step() override { return RADAZIRU_Step(); }
    int Reset() override { return RADAZIRU_Reset(); }
    int ReadMem(U64 address, U32 byteCount, void *data, U32 accessWidth) override
    {
        return VORTA_ReadMemEx_64(address, byteCount, data, accessWidth);
    }
    int WriteMem(U64 address, U32 byteCount, const void *data, U32 accessWidth) override
    {
        return VORTA_WriteMemEx_64(address, byteCount, data, accessWidth);
    }
    int ExecCommand(const char *command, char *answer, int answerSize) override
    {
        return RADAZIRU_ExecCommand(command, answer, answerSize);
    }
};

} // namespace

CProbe *Probe_GetVorta()
{
    // Made on the first call and kept until the program ends. Callers share this one object and
    // must not delete it.
    static CVortaProbe s_Probe;
    return &s_Probe;
}
