#pragma once

#include "foundation/Types.h"

// Loading multi-byte values from byte arrays in either byte order, independent of
// the host's order and of the array's alignment.
namespace Util {

// The four bytes at `bytes`, most significant first when `bigEndian` is set.
U32 LoadU32(const U8 *bytes, bool bigEndian);

// The eight bytes at `bytes`, most significant first when `bigEndian` is set.
U64 LoadU64(const U8 *bytes, bool bigEndian);

} // namespace Util
