#pragma once

// The trailing NOP instructions of the program's functions: NOPs that only NOPs follow up to the
// end of their function or up to a data area inside it (a literal pool), which padding leaves
// and no run can cover. The code-profile window excludes them from coverage. GUI thread.

#include "foundation/Types.h"

#include <QList>

// Their addresses, in function order; empty without a core plug-in.
QList<U64> CodeProfile_FindTrailingNOPs();
