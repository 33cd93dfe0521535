/*
 * Answers questions about the selected stack frame and register names through callbacks that other
 * layers register, falling back to neutral results when a callback is absent. The service table
 * and the name query are separate atomic pointers, so either can be registered or withdrawn
 * without the other.
 */
#include "program/links/FrameContext.h"

#include <atomic>

namespace {

std::atomic<const ELF_FRAME_SERVICES *> g_FrameServices{nullptr};
std::atomic<ELF_REG_NAME_QUERY> g_RegNameQuery{nullptr};

} // namespace

void FrameContext_RegisterFrameServices(const ELF_FRAME_SERVICES *services)
{
    g_FrameServices.store(services, std::memory_order_release);
}

void FrameContext_SetRegisterNameQuery(ELF_REG_NAME_QUERY query)
{
    g_RegNameQuery.store(query, std::memory_order_release);
}

U64 FrameContext_GetSelectedFramePC()
{
    const ELF_FRAME_SERVICES *services = g_FrameServices.load(std::memory_order_acquire);
    return services && services->SelectedFramePC ? services->SelectedFramePC() : ~0ull;
}

U64 FrameContext_GetSelectedFrameLocationPC()
{
    const ELF_FRAME_SERVICES *services = g_FrameServices.load(std::memory_order_acquire);
    if (services && services->SelectedFrameLocationPC)
        return services->SelectedFrameLocationPC();
    return FrameContext_GetSelectedFramePC();
}

int FrameContext_EvalDataLocation(const ELF_SYM_LOC &input, ELF_SYM_LOC *output)
{
    if (!output)
        return -1;
    const ELF_FRAME_SERVICES *services = g_FrameServices.load(std::memory_order_acquire);
    if (services && services->EvalDataLocation) {
        // Evaluation works on a scratch copy, so a service that fails halfway leaves no partial
        // result in `output`, and `input` stays intact even if both refer to the same object.
        ELF_SYM_LOC evaluated = input;
        if (services->EvalDataLocation(input, &evaluated) >= 0) {
            *output = evaluated;
            return 0;
        }
    }
    *output = input;
    return -1;
}

QString FrameContext_GetRegisterName(U32 coreReg)
{
    const ELF_REG_NAME_QUERY query = g_RegNameQuery.load(std::memory_order_acquire);
    return query ? query(coreReg) : QString();
}
