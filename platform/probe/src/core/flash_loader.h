// Flash loaders: target-side flash algorithms (an ELF image with the sections PrgCode, PrgData and
// DevDscr, as the device database names it for a flash bank) loaded into target RAM and called
// there through the debug connection. The image may be loaded at another address than it was linked
// for: its absolute relocations are applied. Each call sets r0-r3 and the stack pointer and starts
// the core on a call stub behind the image: the stub masks interrupts (PRIMASK), calls the function
// and stops on a breakpoint when it returns, so the target's own interrupt handlers never run while
// the loader does (they may live in the very flash being programmed). load() saves PRIMASK and sets
// it, restoreInterruptMask() puts it back; each runs one instruction of the stub as a single step.
#pragma once

#include "backends/backend.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace vorta {

struct FlashLoaderImage
{
    uint32_t linkBase = 0;                     // address PrgCode was linked for
    std::vector<uint8_t> bytes;                // PrgCode to the end of DevDscr, PrgData zeroed, unrelocated
    std::vector<uint32_t> absoluteRelocations; // offsets into bytes of words to move with the image
    std::map<std::string, uint32_t> symbols;   // name -> linked value (Thumb bit kept)
    uint32_t devDscrOffset = 0;                // of the device descriptor in bytes
};

// Reads a loader image (a regular file of at most 4 MiB). Only R_ARM_ABS32 and R_ARM_THM_CALL
// relocations are accepted. 0, or -1 with a one-line reason in *error.
int flashLoader_readImage(const std::string &path, FlashLoaderImage *image, std::string *error);

class FlashLoaderRunner
{
public:
    // base: where the image goes in target RAM; stackTop: initial stack pointer (8-byte aligned, below
    // it at least 1 KiB of RAM the image does not use).
    FlashLoaderRunner(Backend &backend, const FlashLoaderImage &image, uint32_t base, uint32_t stackTop);
    ~FlashLoaderRunner();
    FlashLoaderRunner(const FlashLoaderRunner &) = delete;
    FlashLoaderRunner &operator=(const FlashLoaderRunner &) = delete;

    // Writes the relocated image and the call stub and saves PRIMASK; the target must be halted.
    // 0 or negative.
    int load(std::string *error);
    // Puts back the PRIMASK that load() found. 0 or negative.
    int restoreInterruptMask(std::string *error);
    // Calls a function of the image with up to four arguments and waits up to timeoutMs for its
    // return; *result gets r0. A time-out halts the target and fails with kErrTimeout; other
    // failures give another negative value.
    int call(const char *function, std::initializer_list<uint32_t> args, int timeoutMs, uint32_t *result,
             std::string *error);
    // Starts a function that does not return (a command loop) and leaves the target running. 0 or
    // negative.
    int start(const char *function, std::initializer_list<uint32_t> args, std::string *error);
    // The loaded address of a symbol of the image, or 0 when it has none.
    uint32_t address(const char *symbol) const;
    // First byte behind the image and its call stub: free RAM for the caller's buffers and records.
    uint32_t freeRam() const { return freeRam_; }
    // Bytes of the call stub behind the image.
    static constexpr uint32_t kStubBytes = 20;

private:
    int stepStub(uint32_t offset, uint32_t size, std::string *error);

    Backend &backend_;
    const FlashLoaderImage &image_;
    uint32_t base_;
    uint32_t stackTop_;
    uint32_t stub_ = 0; // the call stub, behind the image
    uint32_t freeRam_ = 0;
    uint32_t savedPrimask_ = 0;
    bool primaskSaved_ = false;
    bool breakpointSet_ = false;
};

} // namespace vorta
