/*
 * Reads a flash-programming ELF file into a flat block of bytes and runs its functions on the
 * target through a debug backend. The reader collects the bytes, the symbol addresses and the
 * positions of words that hold absolute addresses; the runner shifts these by the distance between
 * link address and load address. load() has to come first, since it writes the image and a small
 * call stub to RAM, then saves and sets the interrupt mask. After that call() sets up registers,
 * starts the core in the stub and waits for it to stop at the return point. restoreInterruptMask()
 * ends the sequence.
 */
#include "core/flash_loader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace vorta {

namespace {

constexpr uint32_t kMaxImageFile = 4u << 20;
constexpr uint32_t kMaxImageSpan = 1u << 20;
constexpr uint32_t kShtSymtab = 2, kShtRel = 9, kShnUndef = 0, kShnLoReserve = 0xFF00;
constexpr uint32_t kRArmAbs32 = 2, kRArmThmCall = 10;
// The call stub, in Thumb halfwords:
//   +0  cpsid i            mask interrupts for the call (again: the function may have unmasked them)
//   +2  blx r12            the function (r12 = its address); returns to +4
//   +4  bkpt               the return stop (a debugger breakpoint sits here too)
//   +6  bkpt               padding
//   +8  mrs r0, primask    stepped alone by load() to save the mask
//   +12 msr primask, r0    stepped alone by restoreInterruptMask()
//   +16 cpsid i            stepped alone by load(): masked before the first call resumes the core,
//                          or an interrupt pending at that moment is taken before +0 runs
//   +18 bkpt
constexpr uint16_t kThumbBkpt = 0xBE00;
constexpr uint16_t kCallStub[] = {0xB672, 0x47E0, kThumbBkpt, kThumbBkpt, 0xF3EF,
                                  0x8010, 0xF380, 0x8810,     0xB672,     kThumbBkpt};
// Byte offsets into kCallStub, which must change together with its layout.
constexpr uint32_t kStubCall = 0, kStubReturn = 4, kStubSavePrimask = 8, kStubRestorePrimask = 12;
constexpr uint32_t kStubMask = 16;
constexpr int kStubStepTimeoutMs = 5000;
constexpr int kRegR12 = 12;
// The Thumb state bit. A Cortex-M core faults on its next instruction if this bit is clear.
constexpr uint32_t kXpsrThumb = 0x01000000;
constexpr int kRegSp = 13, kRegLr = 14, kRegPc = 15, kRegXpsr = 16;

// Assembles the value byte by byte, so it does not depend on the host's byte order. There is no
// bounds check: the caller must know that at + 4 lies within the buffer.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

struct Section
{
    std::string name;
    uint32_t type, addr, offset, size, link, info, entsize;
};

// Returns -1 so that callers can report and leave in one statement. A null error is allowed here,
// unlike in the runner's methods.
int fail(std::string *error, const std::string &path, const std::string &why)
{
    if (error) {
        *error = "Flash loader " + path + ": " + why;
    }
    return -1;
}

} // namespace

int flashLoader_readImage(const std::string &path, FlashLoaderImage *image, std::string *error)
{
    struct stat st = {};
    // lstat does not follow symbolic links, so a link to an image is refused as well.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxImageFile) {
        return fail(error, path, "not a regular file of at most 4 MiB");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An ELF32 header is 52 bytes long, which covers the fixed offsets read below, the last being
    // the halfword at 50.
    if (f.size() < 52 ||
        std::memcmp(f.data(),
                    "\x7F"
                    "ELF\x01\x01",
                    6) != 0 ||
        le16(f, 18) != 40) {
        return fail(error, path, "not a 32-bit little-endian ARM ELF file");
    }
    uint32_t shoff = le32(f, 32);
    uint16_t shentsize = le16(f, 46), shnum = le16(f, 48), shstrndx = le16(f, 50);
    // The subtraction is evaluated only once shoff is known to be within the file, so it cannot
    // wrap. The last test also refuses a file with no sections, since no index is below zero.
    if (shentsize != 40 || shoff > f.size() || uint64_t(shnum) * 40 > f.size() - shoff || shstrndx >= shnum) {
        return fail(error, path, "bad section header table");
    }
    std::vector<Section> sections(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        size_t h = shoff + size_t(i) * 40;
        Section &s = sections[i];
        s.type = le32(f, h + 4);
        s.addr = le32(f, h + 12);
        s.offset = le32(f, h + 16);
        s.size = le32(f, h + 20);
        s.link = le32(f, h + 24);
        s.info = le32(f, h + 28);
        s.entsize = le32(f, h + 36);
        // Type 8 marks a section that occupies no bytes in the file, so its size says nothing
        // about the file's length.
        if (s.type != 8 && (s.offset > f.size() || s.size > f.size() - s.offset)) {
            return fail(error, path, "section outside the file");
        }
        s.name = std::to_string(le32(f, h)); // resolved below
    }
    const Section &names = sections[shstrndx];
    // An offset beyond the table gives an empty string, and a string without a terminator ends at
    // the table's end.
    auto text = [&](const Section &table, uint32_t at) -> std::string {
        if (at >= table.size) {
            return {};
        }
        const char *p = reinterpret_cast<const char *>(f.data() + table.offset + at);
        return std::string(p, strnlen(p, table.size - at));
    };
    // Until now each name holds its offset in the name table as decimal digits, because that
    // table's location is known only after the headers have been read.
    for (Section &s : sections) {
        s.name = text(names, uint32_t(std::stoul(s.name)));
    }
    auto find = [&](const char *name) -> int {
        for (size_t i = 0; i < sections.size(); ++i) {
            if (sections[i].name == name) {
                return int(i);
            }
        }
        return -1;
    };
    int code = find("PrgCode"), data = find("PrgData"), dscr = find("DevDscr");
    if (code < 0 || data < 0 || dscr < 0) {
        return fail(error, path, "the sections PrgCode, PrgData and DevDscr are required");
    }
    const Section &c = sections[code], &d = sections[data], &x = sections[dscr];
    uint32_t end = x.addr + x.size;
    // Gaps between the sections are allowed, overlaps are not. The test of end against x.addr
    // catches a descriptor that wraps past the top of the 32-bit address space.
    if (d.addr < c.addr + c.size || x.addr < d.addr + d.size || end < x.addr ||
        end - c.addr > kMaxImageSpan) {
        return fail(error, path, "PrgCode, PrgData and DevDscr must follow each other within 1 MiB");
    }
    // From here on *image is modified, so a later failure leaves it partly filled.
    image->linkBase = c.addr;
    // The block starts zeroed and only PrgCode and DevDscr are copied in, so PrgData and any gaps
    // stay zero. With PrgCode at 0 and DevDscr at 0x410, devDscrOffset becomes 0x410.
    image->bytes.assign(end - c.addr, 0);
    std::memcpy(image->bytes.data(), f.data() + c.offset, c.size);
    std::memcpy(image->bytes.data() + (x.addr - c.addr), f.data() + x.offset, x.size);
    image->devDscrOffset = x.addr - c.addr;
    image->symbols.clear();
    image->absoluteRelocations.clear();
    int symtab = -1;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].type == kShtSymtab) {
            symtab = int(i);
        }
    }
    if (symtab < 0 || sections[symtab].link >= sections.size()) {
        return fail(error, path, "no symbol table");
    }
    const Section &syms = sections[symtab], &strs = sections[syms.link];
    uint32_t numSyms = syms.size / 16;
    std::vector<uint16_t> symSection(numSyms);
    // The section index is kept for every symbol, named or not, because relocations refer to
    // symbols by number. The map takes only named symbols defined in a real section; index 0 means
    // undefined, and indexes from 0xFF00 up are reserved.
    for (uint32_t i = 0; i < numSyms; ++i) {
        size_t e = syms.offset + size_t(i) * 16;
        symSection[i] = le16(f, e + 14);
        std::string name = text(strs, le32(f, e));
        if (!name.empty() && symSection[i] != kShnUndef && symSection[i] < kShnLoReserve) {
            image->symbols[name] = le32(f, e + 4);
        }
    }
    for (const Section &r : sections) {
        // r.info is the section the entries apply to. Relocations for other sections, such as
        // debug data, are ignored.
        if (r.type != kShtRel || r.info != uint32_t(code)) {
            continue;
        }
        // An entry is 8 bytes and carries no addend, which sits in the relocated word itself. An
        // info word of 0x0502 means type 2 with symbol 5.
        for (uint32_t at = 0; at + 8 <= r.size; at += 8) {
            uint32_t offset = le32(f, r.offset + at), info = le32(f, r.offset + at + 4);
            uint32_t type = info & 0xFF, sym = info >> 8;
            if (type == kRArmThmCall) {
                continue; // relative: moves with the image
            }
            if (type != kRArmAbs32) {
                return fail(error, path, "relocation type " + std::to_string(type) + " is not supported");
            }
            if (offset < c.addr || offset - c.addr + 4 > c.size) {
                return fail(error, path, "relocation outside PrgCode");
            }
            // Only words that point into the image move with it.
            if (sym < numSyms && (symSection[sym] == uint16_t(code) || symSection[sym] == uint16_t(data) ||
                                  symSection[sym] == uint16_t(dscr))) {
                // Stored relative to the start of the image, where load() finds the word whatever
                // the load address.
                image->absoluteRelocations.push_back(offset - c.addr);
            }
        }
    }
    return 0;
}

// Lays out target RAM as image, stub, free space. With base 0x20000000 and an image of 0x415
// bytes, the stub is rounded up to 0x20000418, and the free RAM after its 20 bytes starts at
// 0x20000430.
FlashLoaderRunner::FlashLoaderRunner(Backend &backend, const FlashLoaderImage &image, uint32_t base,
                                     uint32_t stackTop)
    : backend_(backend), image_(image), base_(base), stackTop_(stackTop)
{
    stub_ = (base_ + uint32_t(image_.bytes.size()) + 3) & ~3u;
    freeRam_ = (stub_ + kStubBytes + 7) & ~7u;
}

// Takes back only the breakpoint. The interrupt mask stays set unless restoreInterruptMask() was
// called before.
FlashLoaderRunner::~FlashLoaderRunner()
{
    // The breakpoint may be absent: load() accepts a failed insertion because the stub has a BKPT
    // at the same place.
    if (breakpointSet_) {
        backend_.removeBreakpoint(BreakKind::Software, stub_ + kStubReturn, 2);
    }
}

// Returns 0 for an unknown symbol. The Thumb bit of a function symbol is kept: 0x101 linked at 0
// and loaded at 0x20000000 gives 0x20000101.
uint32_t FlashLoaderRunner::address(const char *symbol) const
{
    auto it = image_.symbols.find(symbol);
    return it == image_.symbols.end() ? 0 : it->second - image_.linkBase + base_;
}

int FlashLoaderRunner::load(std::string *error)
{
    // The patches go into a copy, so the image keeps its link-time words and can be loaded again
    // at another base.
    std::vector<uint8_t> bytes = image_.bytes;
    // Unsigned arithmetic wraps, so a base below the link address works too.
    uint32_t delta = base_ - image_.linkBase;
    for (uint32_t at : image_.absoluteRelocations) {
        uint32_t v = le32(bytes, at) + delta;
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = uint8_t(v >> (8 * i));
        }
    }
    if (backend_.writeMemory(base_, uint32_t(bytes.size()), bytes.data(), 0) != int(bytes.size())) {
        *error = "Flash loader: the image could not be written to target RAM";
        return -1;
    }
    static_assert(sizeof kCallStub == kStubBytes, "the stub's size");
    uint8_t stub[kStubBytes];
    // Thumb code is stored low byte first, so 0xB672 goes out as 0x72, 0xB6.
    for (size_t i = 0; i < sizeof kCallStub / sizeof kCallStub[0]; ++i) {
        stub[2 * i] = uint8_t(kCallStub[i]);
        stub[2 * i + 1] = uint8_t(kCallStub[i] >> 8);
    }
    if (backend_.writeMemory(stub_, kStubBytes, stub, 0) != int(kStubBytes)) {
        *error = "Flash loader: the call stub could not be written";
        return -1;
    }
    // A debugger breakpoint catches the return also where BKPT itself would not stop the core.
    breakpointSet_ = backend_.insertBreakpoint(BreakKind::Software, stub_ + kStubReturn, 2) >= 0;
    uint64_t primask = 0;
    // The mask must be read before the step at kStubMask sets it, or the saved value would be 1
    // regardless of the earlier state. The stepped instruction leaves it in r0.
    if (stepStub(kStubSavePrimask, 4, error) < 0 || backend_.readRegister(0, &primask) < 0) {
        // stepStub() has already set a message if it failed, so this one covers a failed register
        // read. It relies on the caller passing in an empty string.
        if (error->empty()) {
            *error = "Flash loader: the interrupt mask could not be read";
        }
        return -1;
    }
    savedPrimask_ = uint32_t(primask) & 1;
    // Set before the masking step, so that restoreInterruptMask() still acts if that step fails.
    primaskSaved_ = true;
    return stepStub(kStubMask, 2, error);
}

// Runs the one instruction (of size bytes) at offset of the stub as a single step, during which
// interrupts are not taken, and checks it ended where the next one starts.
int FlashLoaderRunner::stepStub(uint32_t offset, uint32_t size, std::string *error)
{
    uint64_t pc = 0;
    // Results are combined with OR because a negative one keeps the sign bit set, which lets a
    // single test cover both writes.
    int rc = backend_.writeRegister(kRegPc, stub_ + offset);
    rc |= backend_.writeRegister(kRegXpsr, kXpsrThumb);
    // Stepping the 4-byte instruction at +8 must end at +12. Any other address, such as that of an
    // exception handler, counts as failure.
    if (rc < 0 || backend_.step(kStubStepTimeoutMs) < 0 || backend_.readRegister(kRegPc, &pc) < 0 ||
        uint32_t(pc) != stub_ + offset + size) {
        *error = "Flash loader: the interrupt mask could not be saved or restored";
        return -1;
    }
    return 0;
}

// Does nothing if no mask is saved or it was already restored. Otherwise it overwrites r0, the PC
// and xPSR, so the core must be halted.
int FlashLoaderRunner::restoreInterruptMask(std::string *error)
{
    if (!primaskSaved_) {
        return 0;
    }
    if (backend_.writeRegister(0, savedPrimask_) < 0 || stepStub(kStubRestorePrimask, 4, error) < 0) {
        if (error->empty()) {
            *error = "Flash loader: the interrupt mask could not be restored";
        }
        return -1;
    }
    // Cleared only after success, so a failed restore can be tried again.
    primaskSaved_ = false;
    return 0;
}

// Returns with the core running; waiting for the stop is up to the caller. The arguments go to r0
// to r3, the four argument registers of the ARM calling convention.
int FlashLoaderRunner::start(const char *function, std::initializer_list<uint32_t> args, std::string *error)
{
    uint32_t entry = address(function);
    if (entry == 0 || args.size() > 4) {
        *error = std::string("Flash loader: no function ") + function;
        return -1;
    }
    int reg = 0;
    int rc = 0;
    for (uint32_t a : args) {
        rc |= backend_.writeRegister(reg++, a);
    }
    // Each call starts again at the top of the stack, so nothing is left over from one that was
    // cut short.
    rc |= backend_.writeRegister(kRegSp, stackTop_);
    // Bit 0 must be set, because blx takes the instruction set state from it and these cores run
    // only Thumb code.
    rc |= backend_.writeRegister(kRegR12, entry | 1);
    rc |= backend_.writeRegister(kRegLr, stub_ + kStubReturn + 1);
    rc |= backend_.writeRegister(kRegPc, stub_ + kStubCall);
    rc |= backend_.writeRegister(kRegXpsr, kXpsrThumb);
    if (rc < 0 || backend_.go() < 0) {
        *error = std::string("Flash loader: ") + function + " could not be started";
        return -1;
    }
    return 0;
}

// A timeout returns kErrTimeout and other failures return -1. *result is written only when the
// function came back to the stub.
int FlashLoaderRunner::call(const char *function, std::initializer_list<uint32_t> args, int timeoutMs,
                            uint32_t *result, std::string *error)
{
    if (start(function, args, error) < 0) {
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int halted = 0;
    // Zero means still running and a negative value a lost connection, so both a stop and an error
    // end the loop.
    while ((halted = backend_.pollHalted()) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Stops the core so that the function does not keep running after the caller has given
            // up on it.
            backend_.halt(1000, nullptr);
            *error = std::string("Flash loader: ") + function + " did not return within " +
                     std::to_string(timeoutMs) + " ms";
            return kErrTimeout;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint64_t pc = 0, r0 = 0;
    if (halted < 0 || backend_.readRegister(kRegPc, &pc) < 0 || backend_.readRegister(0, &r0) < 0) {
        *error = "Flash loader: the connection was lost";
        return -1;
    }
    // A stop elsewhere, for instance at another breakpoint, means that r0 is not the function's
    // return value.
    if (uint32_t(pc) != stub_ + kStubReturn) {
        char text[96];
        std::snprintf(text, sizeof text, " stopped at 0x%08X instead of returning", unsigned(pc));
        *error = std::string("Flash loader: ") + function + text;
        return -1;
    }
    *result = uint32_t(r0);
    return 0;
}

} // namespace vorta
