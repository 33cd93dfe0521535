// GDB remote serial protocol client, all-stop mode.
//
// Rules this client keeps for every server (all measured on QEMU 7.2):
// - ack mode unless the server offers QStartNoAckMode; a NAK makes it send the packet again;
// - the target description is read before any p/P/g (QEMU answers them empty before that);
// - while the target runs nothing but the interrupt byte 0x03 is sent (any packet would stop it);
// - resuming from a PC that holds an inserted breakpoint, or after a watchpoint hit, lifts the
//   points concerned, steps one instruction and puts them back (QEMU re-hits them otherwise).
#pragma once

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/rsp/packet.h"
#include "platform/probe/src/rsp/target_desc.h"
#include "platform/probe/src/rsp/transport.h"

#include <functional>
#include <string>
#include <vector>

namespace vorta {

struct RspServerFeatures
{
    uint32_t packetSize = 0x200; // PacketSize=, payload bytes the server accepts
    bool noAckMode = false;      // QStartNoAckMode+ offered
    bool featuresXml = false;    // qXfer:features:read+
    bool memoryMap = false;      // qXfer:memory-map:read+
    bool multiprocess = false;
    bool vCont = false;       // vCont? answered with c and s
    bool vContQuery = false;  // vCont? answered at all (with "vCont...")
    bool binaryWrite = false; // X answered (probed on the first write)
    bool binaryWriteProbed = false;
};

// The only monitor commands this library ever sends; user text never reaches qRcmd.
enum class RspMonitorCommand
{
    QemuSystemReset, // "system_reset"
    QemuMemoryTree,  // "info mtree -f": QEMU's flattened memory map
    ResetHalt        // "reset halt": OpenOCD and pyOCD reset the core and keep it halted
};

// How logs and errors name a request: its command and address, never the data it carries.
std::string rspRequestName(const std::string &payload);

class RspClient
{
public:
    using OutputFn = std::function<void(const std::string &text)>;

    RspClient() = default;

    Transport &transport() { return transport_; }
    // Closes the link and forgets everything learned about the server, ready for a new connection.
    void reset();
    // Console text from "O" packets (and, for QEMU, nothing else).
    void setOutputHandler(OutputFn fn) { output_ = std::move(fn); }
    void setLogHandler(BackendLogFn fn) { log_ = std::move(fn); }
    // Cap for one m packet (QEMU refuses more than 0x800 bytes); 0 = PacketSize / 2.
    void setMaxReadChunk(uint32_t bytes) { maxReadChunk_ = bytes; }
    // The server takes the next packet while it answers one and never waits for the
    // acknowledgement of its reply (QEMU's stub): reads keep several requests in flight with
    // acknowledgements on too. Without it they do so only in no-ack mode.
    void setPipelinedReads(bool pipelined) { pipelinedReads_ = pipelined; }
    void setBigEndian(bool big) { bigEndian_ = big; }
    void setCommandTimeout(int ms) { commandTimeoutMs_ = ms; }

    // qSupported, optional no-ack mode, vCont?, target description, memory map when offered, "?".
    // xmlArch is "arm" or "riscv" (what GDB would announce in xmlRegisters=).
    int handshake(const char *xmlArch, std::string *error);

    // --- framing (public for tests and for the backends' own fixed packets) ---
    int sendPacket(const std::string &payload);
    // Next packet (checksum verified and acknowledged, run-length expanded); skips stray acks.
    int receivePacket(std::string *payload, int timeoutMs);
    // Sends and waits for the reply, passing "O" packets to the output handler. A stop reply that
    // arrives late (a race with our interrupt) is dropped unless expectStop.
    int request(const std::string &payload, std::string *reply, int timeoutMs = -1, bool expectStop = false);
    // The reply to `payload`, sent already: console output and (unless expectStop) late stop replies
    // on the way are passed on or dropped as request() does.
    int receiveReply(const std::string &payload, std::string *reply, int timeoutMs, bool expectStop);

    // --- state ---
    bool isLost() const { return lost_ || transport_.isLost(); }
    bool isRunning() const { return running_; }
    const RspStopReply &lastStop() const { return lastStop_; }
    // After a reset done outside RSP (QMP): the old watchpoint hit no longer applies.
    void forgetStopReason()
    {
        lastStop_.watchKind = 0;
        lastStop_.watchAddress = 0;
    }
    const RspServerFeatures &features() const { return features_; }
    const TargetDescription &targetDescription() const { return targetDesc_; }
    const std::vector<MemoryRegion> &memoryRegions() const { return memoryRegions_; }

    // While running: consumes what arrived within timeoutMs. 1 halted (now or already),
    // 0 still running, negative when the link is lost or the target exited.
    int pollStop(int timeoutMs);
    // 0x03 and wait for the stop reply; already halted → 0 without sending anything.
    int interrupt(int timeoutMs);
    // Continue (step == false) or one instruction (waits up to stepTimeoutMs), with the step-over rule.
    int resume(bool step, int stepTimeoutMs);
    // Continue without the step-over rule (after a reset, where the core starts is not the PC it had).
    int continueAsIs();

    // --- registers (RSP register numbers, values in host order) ---
    int readRegister(uint32_t regnum, uint64_t *value);
    int writeRegister(uint32_t regnum, uint64_t value);
    int readRegisterBytes(uint32_t regnum, std::vector<uint8_t> *bytes);
    int readPc(uint64_t *pc);
    // The "g" block: every register in the server's order, raw target bytes ("xx" → 0).
    int readAllRegisters(std::vector<uint8_t> *bytes);

    // --- memory (target byte order); return bytes transferred or a negative BackendError ---
    int readMemory(uint64_t address, uint32_t size, uint8_t *data);
    // How many m requests a pipelined read keeps in flight. With QEMU's 2 KiB replies that is
    // 32 KiB of hex on the way, well inside a loopback socket's buffers.
    static constexpr size_t kReadPipelineDepth = 8;
    // Bytes one receive takes from the socket: several whole replies of a pipelined read.
    static constexpr size_t kReceiveChunk = 64u << 10;
    int writeMemory(uint64_t address, uint32_t size, const uint8_t *data);

    // --- breakpoints and watchpoints: Z/z type 0..4 ---
    int insertPoint(int type, uint64_t address, uint32_t kind);
    int removePoint(int type, uint64_t address, uint32_t kind);

    // The command's console text goes to *output, at most kMaxMonitorOutput bytes: past that the rest
    // of the reply is drained (for a short while only) and dropped, and the result is kErrTooLong.
    int monitor(RspMonitorCommand command, std::string *output);
    static constexpr size_t kMaxMonitorOutput = 1u << 20;

    // --- flash programming (servers whose memory map has flash regions) ---
    // vFlashErase over whole erase blocks; vFlashWrite in packets of PacketSize; vFlashDone ends the
    // sequence (the server may only then actually program). 0 or a negative BackendError.
    int flashErase(uint64_t address, uint64_t length);
    int flashWrite(uint64_t address, uint32_t size, const uint8_t *data);
    int flashDone();
    int selectThread(uint32_t index);
    // Leaves the target running and ends the session ("D;pid" in multiprocess mode; never "k").
    int detach();

    // Sees each piece of a qXfer object as it arrives; a non-empty return refuses the object with
    // that reason (logged, kErrTransport).
    using XferPieceCheck = std::function<std::string(const char *piece, size_t size)>;
    // qXfer:<object>:read:<annex> in PacketSize pieces, binary-unescaped. An object longer than
    // maxBytes is refused (kErrTooLong) as soon as the piece that passes it arrives.
    // deadlineMs (monotonicMs(), 0 = none) bounds the whole object, not just each piece.
    int readXfer(const std::string &object, const std::string &annex, std::string *data,
                 size_t maxBytes = kMaxXferBytes, const XferPieceCheck &check = XferPieceCheck(),
                 int64_t deadlineMs = 0);
    static constexpr size_t kMaxXferBytes = 4u << 20;
    // Real target descriptions are a few tens of KB, all included files together.
    static constexpr size_t kMaxTargetDescriptionBytes = 1u << 20;
    // The whole description (and, apart, the memory map) must be read within this.
    void setDescriptionTimeLimit(int ms) { descriptionTimeLimitMs_ = ms; }
    static constexpr int kDefaultDescriptionTimeLimitMs = 15000;

private:
    int readMemoryPipelined(uint64_t address, uint32_t size, uint32_t chunk, uint8_t *data);
    struct Point
    {
        int type;
        uint64_t address;
        uint32_t kind;
    };

    int fill(int timeoutMs);
    int fail(int status, const std::string &what);
    int waitAck(const std::string &framed, const std::string &payload);
    int resynchronise();
    int takePacket(std::string *payload, bool *complete);
    int handleStopPayload(const std::string &payload);
    // A server's XML object (target description, memory map): at most maxBytes, read by deadlineMs,
    // refused while it arrives once it nests too deep; *why says what was wrong.
    int readXmlObject(const std::string &object, const std::string &annex, std::string *text,
                      std::string *why, size_t maxBytes, int64_t deadlineMs);
    int sendPointPacket(char op, int type, uint64_t address, uint32_t kind);
    int singleStep(int timeoutMs);
    int waitForStop(int timeoutMs);
    int replyStatus(const std::string &reply);
    uint64_t valueFromBytes(const std::vector<uint8_t> &bytes) const;
    // The register's name from the description, or its number.
    std::string registerLabel(uint32_t regnum) const;
    // Why a register reply of size bytes does not fit register regnum; empty when it fits (or the
    // description does not know the register).
    std::string registerSizeMismatch(uint32_t regnum, size_t size) const;
    std::string registerBlockMismatch(size_t size) const;
    int writeChunk(uint64_t address, uint32_t size, const uint8_t *data);
    void log(LogLevel level, const std::string &line)
    {
        if (log_)
            log_(level, line);
    }

    // Whether rx_ holds a whole packet (and so the next receivePacket does not wait).
    bool hasWholePacket() const;
    // Sends what a pipelined read holds back (acknowledgements due, then requests) in one write.
    // `firstRequest` names the oldest request in `requests` for a time-out.
    int sendHeldBack(std::string *requests, const std::string &firstRequest);

    Transport transport_;
    std::string rx_; // bytes received and not consumed yet
    std::vector<char> receiveBuffer_ = std::vector<char>(kReceiveChunk);
    // During a pipelined read in acknowledgement mode: the '+' owed for replies taken, sent with the
    // next requests or before the read waits, so one write carries them all. outOfStep_ is set when
    // the server refused a request ('-') or sent a reply with a bad checksum: with several requests
    // out, which one it answers next is not known.
    bool holdAcks_ = false;
    std::string acksDue_;
    bool outOfStep_ = false;
    bool noAck_ = false;
    bool pipelinedReads_ = false;
    bool lost_ = false;
    bool running_ = false;
    bool handshakeDone_ = false;
    // The request that timed out and whose reply may still come (named for the log); empty while
    // every reply is accounted for. marker_: the request sent to find our place again, empty until
    // it has gone out.
    std::string lateRequest_;
    std::string marker_;
    bool bigEndian_ = false;
    int commandTimeoutMs_ = 2000;
    int descriptionTimeLimitMs_ = kDefaultDescriptionTimeLimitMs;
    uint32_t maxReadChunk_ = 0;
    RspServerFeatures features_;
    TargetDescription targetDesc_;
    std::vector<MemoryRegion> memoryRegions_;
    RspStopReply lastStop_;
    std::vector<Point> points_;
    // Set by monitor() while its command runs: console packets go here instead of to output_.
    struct ConsoleCapture
    {
        std::string text;
        bool overflowed = false;
        int64_t overflowAtMs = 0;
    };
    ConsoleCapture *capture_ = nullptr;
    OutputFn output_;
    BackendLogFn log_;
};

} // namespace vorta
