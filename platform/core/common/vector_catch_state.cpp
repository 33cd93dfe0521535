/*
 * Remembers the last mask the probe accepted so that it can be applied again, or forgotten, under
 * one lock.
 */
#include "platform/core/common/vector_catch_state.h"

int VectorCatchState_Set(VectorCatchState *state, uint32_t mask, VectorCatchApply apply)
{
    // Held across apply, so the callback must not re-enter these functions for the same state.
    std::lock_guard<std::mutex> guard(state->lock);
    if (apply(mask) != 0)
        return -1;
    state->mask = mask;
    return 0;
}

int VectorCatchState_Reapply(VectorCatchState *state, VectorCatchApply apply)
{
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->mask == 0)
        return 0;
    return apply(state->mask);
}

void VectorCatchState_Reset(VectorCatchState *state)
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->mask = 0;
}
