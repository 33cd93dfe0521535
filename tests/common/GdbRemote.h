#pragma once

#include <string>
#include <vector>

namespace telvo_test {

// The gdb commands that attach to a QEMU gdbstub on a loopback port. QEMU opens the stub's port
// before it has built the board, so on a loaded machine its first answer can come seconds after
// the port accepts; gdb's default wait of two seconds then drops the connection and every later
// command runs without a target.
inline std::vector<std::string> GdbAttachCommands(unsigned port)
{
    return {"set remotetimeout 30", "target remote 127.0.0.1:" + std::to_string(port)};
}

} // namespace telvo_test
