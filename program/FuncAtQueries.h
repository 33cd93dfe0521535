#pragma once

// The function at an address: the innermost or outermost function entity
// (subprogram or inlined instance) whose code holds the address.

#include "program/SymHandle.h"

// The function at `address`: with `enclosing` set the outermost function that
// holds it, otherwise the deepest inlined instance holding it (the function when
// none does). 0 when nothing holds the address.
ELF_SYM_HANDLE ELF_GetFuncAtAddr(U64 address, bool enclosing);
