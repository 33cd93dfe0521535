// QEMU's execution log ("-d exec,nochain" with one instruction per translation block) read as the
// executed program counters, for the QEMU probe's instruction trace.
//
// A line "Trace <cpu>: <host pointer> [<a>/<pc>/<b>/<c>] <name>" is one instruction; the PC is the
// second bracketed field. When the next line is "Stopped execution of TB chain before <same host
// pointer> ..." the instruction did not run (an interrupt came first; QEMU logs it again when it
// does), so it is dropped. Under -icount, when the next line is "cpu_io_recompile: rewound execution
// of TB to <same PC>" the instruction was abandoned at an I/O access and is logged again when it
// reruns, so it is dropped too. Every other line is ignored. The log is fed in pieces of any size: a line
// split between two pieces is joined, and the last "Trace" line stays pending until the line after it
// is known (finish() settles it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorta {

class ExecLogParser
{
public:
    // Longest line kept; a longer line is not a line QEMU writes for an instruction and is skipped.
    static constexpr size_t kMaxLineLength = 4096;

    // Appends the PCs of the executed instructions completed by this piece to *pcs, oldest first.
    void feed(const char *data, size_t size, std::vector<uint32_t> *pcs);
    // The end of the log: the pending instruction counts as executed.
    void finish(std::vector<uint32_t> *pcs);
    void reset();
    // Lines that looked like "Trace" lines but did not parse.
    uint64_t malformedLines() const { return malformed_; }

private:
    void line(const char *text, size_t length, std::vector<uint32_t> *pcs);

    std::string partial_;   // the start of a line the last piece cut
    bool skipping_ = false; // inside an over-long line: drop up to its end
    bool havePending_ = false;
    uint64_t pendingHost_ = 0;
    uint32_t pendingPc_ = 0;
    uint64_t malformed_ = 0;
};

} // namespace vorta
