// The reference reader for the probe benchmark: a QEMU of the board, halted, with its gdbstub on a
// free loopback port, and gdb-multiarch driven over GDB/MI that attaches to it on request. The
// gdbstub serves one client at a time, so gdb and the library under test take turns on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class CHaltedQemu;

class GdbReference
{
public:
    GdbReference();
    GdbReference(const GdbReference &) = delete;
    GdbReference &operator=(const GdbReference &) = delete;
    ~GdbReference();

    // Starts QEMU (machine and cpu as given, the program loaded, halted) and gdb, not yet attached;
    // returns once QEMU's gdbstub listens, so either client may connect first. Returns 0, or -1
    // with the reason in *error.
    int start(const std::string &machine, const std::string &cpu, const std::string &programPath,
              std::string *error);
    // The gdbstub's loopback port, for the other client.
    int port() const { return port_; }
    // gdb's "target remote" to the stub (halts the target), and its detach (the target runs on).
    int attach(std::string *error);
    int detach(std::string *error);
    // One "dump binary memory <file> <start> <end>", returned when gdb has finished it. 0 or -1.
    int dumpMemory(uint64_t start, uint64_t end, const std::string &file, std::string *error);
    // Ends gdb and QEMU by their process ids; every wait is bounded.
    void stop();

private:
    // Sends "<token><command>" and waits for that token's result record.
    int command(const std::string &command, int timeoutMs, std::string *error);

    int port_ = -1;
    std::unique_ptr<CHaltedQemu> qemu_; // the tests' halted board: started, waited for and killed
    pid_t gdbPid_ = -1;
    int toGdb_ = -1;
    int fromGdb_ = -1;
    unsigned nextToken_ = 1;
    std::string received_;
};
