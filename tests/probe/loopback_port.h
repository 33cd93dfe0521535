#pragma once

namespace vorta_test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago (for a server the test starts
// next), or -1 when the system gave none.
int freeLoopbackPort();

} // namespace vorta_test
