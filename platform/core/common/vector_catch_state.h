#pragma once

// The vector catch a plug-in last set, kept so that it can be set again after a connect or a
// reset (which may have replaced the vector table). How a mask reaches the probe is the plug-in's.

#include <cstdint>
#include <mutex>

struct VectorCatchState
{
    std::mutex lock; // set on the device thread, re-applied from the GUI thread
    uint32_t mask = 0;
};

// How the plug-in hands a mask to the probe; 0 when the probe took it.
using VectorCatchApply = int (*)(uint32_t mask);

// Applies the mask (already cut to what the plug-in offers) and keeps it when the probe took it.
int VectorCatchState_Set(VectorCatchState *state, uint32_t mask, VectorCatchApply apply);
// Applies the kept mask again; nothing to do while none is kept.
int VectorCatchState_Reapply(VectorCatchState *state, VectorCatchApply apply);
// Forgets the kept mask (a new core: nothing caught until the user asks).
void VectorCatchState_Reset(VectorCatchState *state);
