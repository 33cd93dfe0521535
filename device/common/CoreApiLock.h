#pragma once
// The core plug-in's API lock, declared here so that the device thread's own code (which sits
// below the parts that use the plug-in) can check the lock order without the plug-in host.
#include "foundation/TrackedMutex.h"

namespace Core {
// The plug-in's API lock: held while the plug-in is loaded, reconfigured or released and
// around every call into its slots. It is the last lock of the target engine's order (the
// device's global lock, the program-model lock, this lock); take it through CCoreCallLock.
CTrackedRecursiveMutex &GetApiLock();
} // namespace Core
