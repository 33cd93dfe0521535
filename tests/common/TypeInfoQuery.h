#pragma once

// Installs a core type query for the lifetime of the object and restores the built-in table
// afterwards, so that a test can give the basic C types the sizes of a data model.

#include "foundation/ValueFormat.h"

class CTypeInfoQueryScope
{
public:
    explicit CTypeInfoQueryScope(Util::C_TYPE_INFO_QUERY query) { Util::SetCTypeInfoQuery(query); }
    ~CTypeInfoQueryScope() { Util::SetCTypeInfoQuery(nullptr); }
    CTypeInfoQueryScope(const CTypeInfoQueryScope &) = delete;
    CTypeInfoQueryScope &operator=(const CTypeInfoQueryScope &) = delete;
};
