#include "tick.h"
/* Takes the helper's address: this unit keeps an out-of-line copy of it. */
int (*tick_step_ref(void))(int)
{
    return tick_step;
}
