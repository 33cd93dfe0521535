/*
 * Creates the shared signal object once and never deletes it.
 */
#include "gui/CallStackSignals.h"

CCallStackSignals *CCallStackSignals::GetInstance()
{
    static CCallStackSignals *instance = new CCallStackSignals();
    return instance;
}
