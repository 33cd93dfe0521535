// Probe register index space (shared with the API layer and the core plug-ins) → names a target
// description uses. Indexes never follow the server's g order: QEMU's xpsr is regnum 25.
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/target_desc.h"

#include <vector>

namespace vorta {

// 96 for ARM M, 128 for RISC-V, 0 for an unknown architecture.
int regmapIndexCount(TargetArch arch);
// The names a server may use for the index, preferred first; empty when the slot is unused.
std::vector<const char *> regmapNames(TargetArch arch, int index);
// Name (any alias, any case) → index; -1 when the architecture has no such register.
int regmapIndexOfName(TargetArch arch, const char *name);
// Architecture from the description's <architecture> ("arm", "riscv:rv32"); Unknown otherwise.
TargetArch regmapArchOf(const TargetDescription &description);

// Probe index → RSP register of the description, built once after the handshake.
struct RegisterMap
{
    std::vector<const RspRegister *> byIndex;
    void build(TargetArch arch, const TargetDescription &description);
    const RspRegister *at(int index) const
    {
        return index >= 0 && size_t(index) < byIndex.size() ? byIndex[size_t(index)] : nullptr;
    }
};

} // namespace vorta
