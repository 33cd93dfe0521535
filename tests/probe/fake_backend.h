// An in-process stand-in for a backend: a little target with RAM, registers and a run state, that
// records what the API layer asked of it. Tests install it through session_setBackendFactory.
#pragma once

#include "backends/backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace vorta_test {

// Simulates a debug target in memory and answers the backend interface from it. All state sits in
// one FakeTarget, shared by shared_ptr between the test, the backend and the readers the backend
// opens, so a test can change a flag or inspect a record while they are in use. Backend calls
// first check the lost and halted flags where those matter, then bump a counter or record their
// arguments, then act on the RAM, registers or sets. The halted, running, pipelined and direct
// read paths all end in fakeCopyOut, so they share the same bounds, fault window and clock.
struct FakeTarget
{
    // RAM at ramBase; reads outside it or inside the fault window answer "E nn".
    uint64_t ramBase = 0x20000000;
    // 64 KiB of zeros, so the default RAM covers 0x20000000 up to but not including 0x20010000.
    // directFirst and directEnd default to the same range and must be moved along with ramBase or
    // the size.
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
    // A read that touches even one byte of the window fails as a whole. Writes do not consult it.
    uint64_t faultStart = 0;
    uint64_t faultEnd = 0; // exclusive; empty when equal

    bool halted = true;
    // Makes connect, run control, halted memory access, pipeline and direct reads answer kErrLost.
    // open() still succeeds.
    bool lost = false;
    bool bigEndian = false;
    // Selects the register layout: ArmM has 96 indices with pc at 15, anything else 128 with pc at
    // 32.
    vorta::TargetArch arch = vorta::TargetArch::ArmM;
    // Handed out unchanged by caps(). Of its fields only backgroundRead changes what the fake
    // does, by enabling readMemoryRunning().
    vorta::BackendCaps caps;
    uint64_t regs[128] = {};

    // What halt() reports: 2 for our own interrupt; set 5 to play a breakpoint that raced it.
    int haltSignal = 2;
    bool hardwareBreakpointsRefused = false;
    // Plays a server that answers writes "OK" and loses them.
    bool dropWrites = false;

    // Removal must name the same three values as the insertion. Inserting the same triple twice
    // leaves one entry, so a single removal clears it.
    std::set<std::tuple<int, uint64_t, uint32_t>> breakpoints; // kind, address, rsp kind
    std::set<std::tuple<int, uint64_t, uint32_t>> watchpoints; // kind, address, length
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> flashWrites;
    std::vector<std::pair<uint64_t, uint32_t>> flashErases;

    // Calls to open(), connect() and close() are counted even when the target is lost. Halts, gos,
    // steps, resets and halted reads count only once the lost check has passed.
    int opens = 0;
    int connects = 0;
    int closes = 0;
    int halts = 0;
    int gos = 0;
    int steps = 0;
    int resets = 0;
    int haltedReads = 0;
    int runningReads = 0;

    // A read pipeline of its own for the sampler, when set: every read answered in order, each a
    // fixed time after it was sent, however many are in flight. The count of reads it answered, and
    // the most that were in flight at once.
    bool readPipeline = false;
    std::chrono::microseconds pipelineRoundTrip{3000};
    // How long one background read through readMemoryRunning() takes.
    std::chrono::microseconds runningReadTime{0};
    // Atomic, so a test can watch the count while another thread is receiving. Reads that end in
    // kErrTarget are counted too.
    std::atomic<int> pipelineReads{0};
    std::atomic<int> pipelineMostInFlight{0};
    // Direct reads of the RAM in [directFirst, directEnd), when set; the count of reads they made.
    bool directReads = false;
    uint64_t directFirst = 0x20000000;
    uint64_t directEnd = 0x20010000;
    std::atomic<int> directReadCount{0};
    // When set, every read of the 4 bytes at clockAddress gives the microseconds since clockOrigin at
    // the moment the bytes are read, instead of the RAM's bytes: the time of each read, as data.
    uint64_t clockAddress = 0;
    std::chrono::steady_clock::time_point clockOrigin;
    vorta::BackendOpenParams lastParams;
};

// The whole range must fit, and it may end exactly at the end of RAM. With the defaults, 4 bytes
// at 0x2000FFFC end at 0x20010000 and pass, while 4 bytes at 0x2000FFFE do not.
inline bool fakeInRam(const FakeTarget &t, uint64_t address, uint32_t size)
{
    return address >= t.ramBase && address + size <= t.ramBase + t.ram.size();
}

// The bytes of the fake RAM, or kErrTarget outside it and inside the fault window.
inline int fakeCopyOut(const FakeTarget &t, uint64_t address, uint32_t size, uint8_t *data)
{
    // Both ranges are half-open, so touching ends do not overlap. With a window of 0x20000100 to
    // 0x20000104, 4 bytes at 0x200000FC pass, but 5 bytes there reach into the window and fail.
    if (!fakeInRam(t, address, size) || (address < t.faultEnd && t.faultStart < address + size)) {
        return vorta::kErrTarget;
    }
    memcpy(data, &t.ram[address - t.ramBase], size);
    // The clock replaces the RAM bytes only when the read covers all 4 of them. A read of 16 bytes
    // that starts 8 below clockAddress gets the time at data + 8. The value is in host byte order
    // whatever bigEndian says, and as 32 bits of microseconds it wraps after about 71 minutes.
    if (t.clockAddress != 0 && address <= t.clockAddress && t.clockAddress + 4 <= address + size) {
        const uint32_t now = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - t.clockOrigin)
                                          .count());
        memcpy(data + (t.clockAddress - address), &now, 4);
    }
    return int(size);
}

class FakeDirectReader : public vorta::DirectReader
{
public:
    explicit FakeDirectReader(std::shared_ptr<FakeTarget> target) : t_(std::move(target)) {}
    bool covers(uint64_t address, uint32_t size) const override
    {
        return size > 0 && address >= t_->directFirst && address + size <= t_->directEnd;
    }
    // Returns a status, not a byte count, unlike readMemory(). A range outside the window is
    // refused before the lost check and is not counted, while a read that then hits the fault
    // window is.
    int read(uint64_t address, uint32_t size, uint8_t *data) const override
    {
        if (!covers(address, size)) {
            return vorta::kErrBadArgument;
        }
        if (t_->lost) {
            return vorta::kErrLost;
        }
        ++t_->directReadCount;
        return fakeCopyOut(*t_, address, size, data) < 0 ? vorta::kErrTarget : vorta::kBackendOk;
    }

private:
    std::shared_ptr<FakeTarget> t_;
};

// Keeps sent requests in a queue, each stamped with the time its answer is due. Delays overlap
// instead of adding up: with a 3 ms round trip, requests sent at 0 and 1 ms are due at 3 and 4 ms.
class FakeReadPipeline : public vorta::ReadPipeline
{
public:
    explicit FakeReadPipeline(std::shared_ptr<FakeTarget> target) : t_(std::move(target)) {}
    uint32_t maxRequestBytes() const override { return 256; }
    size_t maxInFlight() const override { return 8; }
    int send(uint64_t tag, uint64_t address, uint32_t size) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        // A ninth request before any receive() is refused here and not queued, so the caller has
        // to receive an answer before it can send more.
        if (size == 0 || size > maxRequestBytes() || pending_.size() >= maxInFlight()) {
            return vorta::kErrBadArgument;
        }
        pending_.push_back({tag, address, size, std::chrono::steady_clock::now() + t_->pipelineRoundTrip});
        inFlight_ = pending_.size();
        // Keeps a high-water mark, so the peak stays visible after the queue has drained.
        if (int(pending_.size()) > t_->pipelineMostInFlight.load())
            t_->pipelineMostInFlight.store(int(pending_.size()));
        return vorta::kBackendOk;
    }
    int receive(std::chrono::steady_clock::time_point deadline, uint64_t *tag, uint8_t *data) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        // An empty queue also waits out the full deadline, as a silent link would. After a
        // time-out the request stays at the front, and a later receive() can still return it.
        if (pending_.empty() || pending_.front().answerAt > deadline) {
            std::this_thread::sleep_until(deadline);
            return vorta::kErrTimeout;
        }
        const Request request = pending_.front();
        std::this_thread::sleep_until(request.answerAt);
        // The request is removed and its tag handed back even if the copy below fails, so the
        // caller can match an error to its request. The bytes are copied now, not at send(), so
        // they show the RAM as it is when the answer is received. The data buffer must hold the
        // size given to send().
        pending_.pop_front();
        inFlight_ = pending_.size();
        *tag = request.tag;
        ++t_->pipelineReads;
        return fakeCopyOut(*t_, request.address, request.size, data) < 0 ? vorta::kErrTarget
                                                                         : vorta::kBackendOk;
    }

private:
    struct Request
    {
        uint64_t tag;
        uint64_t address;
        uint32_t size;
        std::chrono::steady_clock::time_point answerAt;
    };
    std::shared_ptr<FakeTarget> t_;
    std::deque<Request> pending_;
};

class FakeBackend : public vorta::Backend
{
public:
    FakeBackend(std::shared_ptr<FakeTarget> target, vorta::BackendKind kind)
        : t_(std::move(target)), kind_(kind)
    {}

    vorta::BackendKind kind() const override { return kind_; }
    int open(const vorta::BackendOpenParams &params, std::string *error) override
    {
        ++t_->opens;
        t_->lastParams = params;
        return vorta::kBackendOk;
    }
    void close() override { ++t_->closes; }
    int connect(std::string *error) override
    {
        ++t_->connects;
        return t_->lost ? vorta::kErrLost : vorta::kBackendOk;
    }
    int pollHalted() override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        return t_->halted ? 1 : 0;
    }
    vorta::StopInfo lastStop() const override { return stop_; }
    // Halting a target that is already halted keeps the earlier stop reason. Only a running target
    // gets a fresh StopInfo with haltSignal, which lastStop() then repeats. go(), step() and
    // reset() leave stop_ as it was.
    int halt(int timeoutMs, vorta::StopInfo *stop) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        ++t_->halts;
        if (!t_->halted) {
            stop_ = vorta::StopInfo();
            stop_.signal = t_->haltSignal;
        }
        t_->halted = true;
        if (stop) {
            *stop = stop_;
        }
        return vorta::kBackendOk;
    }
    int go() override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        ++t_->gos;
        t_->halted = false;
        return vorta::kBackendOk;
    }
    int step(int timeoutMs) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        ++t_->steps;
        // Moves pc by a fixed 2 bytes and does not decode the instruction in RAM.
        t_->regs[pcIndex()] += 2;
        return vorta::kBackendOk;
    }
    int reset(vorta::ResetKind kind) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        ++t_->resets;
        // Only ResetKind::Halt leaves the target halted; other kinds leave it running. RAM,
        // registers and breakpoints keep their contents.
        t_->halted = kind == vorta::ResetKind::Halt;
        return vorta::kBackendOk;
    }
    int readMemory(uint64_t address, uint32_t size, uint8_t *data, uint32_t accessWidth) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        // Counted after the lost and running checks but before the copy, so a read outside RAM or
        // in the fault window still counts. Success returns the number of bytes, not kBackendOk.
        ++t_->haltedReads;
        return copyOut(address, size, data);
    }
    int writeMemory(uint64_t address, uint32_t size, const uint8_t *data, uint32_t accessWidth) override
    {
        if (t_->lost) {
            return vorta::kErrLost;
        }
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        if (!inRam(address, size)) {
            return vorta::kErrTarget;
        }
        // A dropped write has still passed the state and bounds checks and reports its full size.
        // Only reading the memory back reveals that nothing changed.
        if (!t_->dropWrites) {
            memcpy(&t_->ram[address - t_->ramBase], data, size);
        }
        return int(size);
    }
    int readMemoryRunning(uint64_t address, uint32_t size, uint8_t *data) override
    {
        // The capability alone decides; halted is not consulted, so this path answers in either
        // run state.
        if (t_->caps.backgroundRead != vorta::BackgroundAccess::True) {
            return vorta::kErrNotSupported;
        }
        ++t_->runningReads;
        std::this_thread::sleep_for(t_->runningReadTime);
        return copyOut(address, size, data);
    }
    std::unique_ptr<vorta::ReadPipeline> openReadPipeline(std::string *error) override
    {
        // A null result with error left untouched means that the target offers no pipeline.
        if (!t_->readPipeline) {
            return nullptr;
        }
        return std::make_unique<FakeReadPipeline>(t_);
    }
    std::shared_ptr<const vorta::DirectReader> openDirectReader(std::string *error) override
    {
        if (!t_->directReads) {
            return nullptr;
        }
        return std::make_shared<FakeDirectReader>(t_);
    }
    bool isMapped(uint64_t address, uint32_t size) const override { return inRam(address, size); }
    int registerIndexCount() const override { return t_->arch == vorta::TargetArch::ArmM ? 96 : 128; }
    // Works in either run state. The index goes straight into regs, so callers must keep it from 0
    // to registerIndexCount() - 1.
    int readRegister(int probeIndex, uint64_t *value) override
    {
        if (probeIndex == 17) {
            return vorta::kErrNotSupported; // like msp on QEMU 7.2
        }
        *value = t_->regs[probeIndex];
        return vorta::kBackendOk;
    }
    int writeRegister(int probeIndex, uint64_t value) override
    {
        t_->regs[probeIndex] = value;
        return vorta::kBackendOk;
    }
    int registerIndexByName(const char *name) const override
    {
        return strcmp(name, "pc") == 0 ? pcIndex() : -1;
    }
    int insertBreakpoint(vorta::BreakKind kind, uint64_t address, uint32_t kindOrLength) override
    {
        // Checked before the run state, so refused hardware breakpoints give kErrNotSupported even
        // on a running target.
        if (kind == vorta::BreakKind::Hardware && t_->hardwareBreakpointsRefused) {
            return vorta::kErrNotSupported;
        }
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        t_->breakpoints.insert({int(kind), address, kindOrLength});
        return vorta::kBackendOk;
    }
    int removeBreakpoint(vorta::BreakKind kind, uint64_t address, uint32_t kindOrLength) override
    {
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        // erase() returns how many entries went, so removing one that was never inserted gives
        // kErrTarget.
        return t_->breakpoints.erase({int(kind), address, kindOrLength}) ? vorta::kBackendOk
                                                                         : vorta::kErrTarget;
    }
    int insertWatchpoint(vorta::WatchKind kind, uint64_t address, uint32_t length) override
    {
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        t_->watchpoints.insert({int(kind), address, length});
        return vorta::kBackendOk;
    }
    int removeWatchpoint(vorta::WatchKind kind, uint64_t address, uint32_t length) override
    {
        if (!t_->halted) {
            return vorta::kErrRunning;
        }
        return t_->watchpoints.erase({int(kind), address, length}) ? vorta::kBackendOk : vorta::kErrTarget;
    }
    vorta::BackendCaps caps() const override { return t_->caps; }
    vorta::TargetArch arch() const override { return t_->arch; }
    bool bigEndian() const override { return t_->bigEndian; }
    int flashErase(uint64_t address, uint32_t length) override
    {
        // Flash calls are only recorded, in call order. The fake RAM does not change.
        t_->flashErases.emplace_back(address, length);
        return vorta::kBackendOk;
    }
    int flashWrite(uint64_t address, uint32_t size, const uint8_t *data) override
    {
        // Copies the bytes, so the record outlives the caller's buffer.
        t_->flashWrites.emplace_back(address, std::vector<uint8_t>(data, data + size));
        return vorta::kBackendOk;
    }
    int flashDone() override { return vorta::kBackendOk; }
    std::string firmwareText() const override { return "Fake target"; }
    uint32_t backendVersion() const override { return 10203; }

private:
    int pcIndex() const { return t_->arch == vorta::TargetArch::ArmM ? 15 : 32; }
    bool inRam(uint64_t address, uint32_t size) const { return fakeInRam(*t_, address, size); }
    int copyOut(uint64_t address, uint32_t size, uint8_t *data)
    {
        return fakeCopyOut(*t_, address, size, data);
    }

    std::shared_ptr<FakeTarget> t_;
    vorta::BackendKind kind_;
    vorta::StopInfo stop_;
};

} // namespace vorta_test
