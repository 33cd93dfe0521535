// Unwinding help. RISC-V has no exception frame the core builds itself (trap handlers save
// registers in software), so every frame is left to the call-frame information: answering 1
// makes the host unwind it.

#include "platform/core/riscv/rv_plugin.h"

int RvSlot_UnwindFrame(CORE_REG_SET *frame, CORE_UNWIND_REQUEST *req)
{
    if (!frame || !req)
        return -1;
    return 1;
}
