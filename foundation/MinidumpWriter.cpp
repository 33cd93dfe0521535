/*
 * Writes a minidump of the running process to a file descriptor, front to back. DumpOut tracks the
 * current offset, and the put functions append bytes and hand back the place that a later record
 * stores, so data goes out before the list that points at it. Minidump_Write reserves room for
 * header and directory, reads the memory map into the caller's workspace, appends the streams and
 * finally seeks back to fill in the start. The big buffers live in MINIDUMP_WORKSPACE, and a write
 * error is kept in DumpOut and checked once near the end.
 */
#include "foundation/MinidumpWriter.h"

#include "foundation/MinidumpIo.h"
#include "foundation/MinidumpMaps.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Where the dump's bytes go and where the next one lands (its RVA).
struct DumpOut
{
    int fd;
    // Counts the bytes written since the dump began. It serves as file offset only if the
    // descriptor starts at offset 0.
    U64 position;
    // Once set it stays set, and put does nothing more, so callers need not check each step.
    bool failed;
};

const U8 kZeros[4096] = {};

// The kernel keeps this much unmapped below a growing stack (stack_guard_gap), plus a margin.
constexpr U64 kStackGuardGapBytes = 2 * 1024 * 1024;

void put(DumpOut &out, const void *data, U64 size)
{
    if (out.failed || size == 0)
        return;
    // Offsets in the dump are 32-bit, so a dump that would grow past 4 GiB fails here instead of
    // storing wrapped positions.
    if (MdIo_WriteAll(out.fd, data, size) != 0 || out.position + size > 0xffffffffull) {
        out.failed = true;
        return;
    }
    out.position += size;
}

void putZeros(DumpOut &out, U64 size)
{
    while (size > 0 && !out.failed) {
        U64 chunk = size < sizeof kZeros ? size : sizeof kZeros;
        put(out, kZeros, chunk);
        size -= chunk;
    }
}

// Pads to a multiple of 8: position 188 gets 4 zero bytes and becomes 192.
void align(DumpOut &out)
{
    if (out.position % 8)
        putZeros(out, 8 - out.position % 8);
}

U32 rva(const DumpOut &out)
{
    return static_cast<U32>(out.position);
}

MDLocationDescriptor putRecord(DumpOut &out, const void *data, U32 size)
{
    align(out);
    MDLocationDescriptor location{size, rva(out)};
    put(out, data, size);
    return location;
}

// Copies live memory. write() reports an unreadable page as EFAULT instead of faulting, so a
// bad stack pointer costs zeros in the dump, not a second crash.
MDLocationDescriptor putProcessMemory(DumpOut &out, U64 address, U64 size)
{
    align(out);
    MDLocationDescriptor location{static_cast<U32>(size), rva(out)};
    while (size > 0 && !out.failed) {
        // Chunks end at page boundaries, so one unreadable page does not cost its neighbours:
        // address 0x1ff0 first gets a chunk of 16 bytes.
        U64 chunk = 4096 - address % 4096;
        if (chunk > size)
            chunk = size;
        // The raw system call: a sanitizer's write() wrapper would check the memory itself.
        long done = syscall(SYS_write, out.fd, reinterpret_cast<const void *>(address), chunk);
        if (done < 0 && errno == EINTR)
            continue;
        if (done > 0) {
            out.position += static_cast<U64>(done);
        } else if (done < 0 && errno == EFAULT) {
            // The zeros keep the length equal to the data_size already placed in location, and
            // later bytes at their right offsets.
            putZeros(out, chunk);
            done = static_cast<long>(chunk);
        } else {
            out.failed = true;
            break;
        }
        address += static_cast<U64>(done);
        size -= static_cast<U64>(done);
    }
    return location;
}

// UTF-8 to UTF-16; malformed bytes become U+FFFD. The count of units.
U32 toUtf16(const char *text, U32 length, U16 *units, U32 capacity)
{
    U32 count = 0;
    U32 i = 0;
    // A character can take two units, so the loop goes on only while two are free; a cut text may
    // thus end one unit short of the capacity.
    while (i < length && count + 2 <= capacity) {
        U8 lead = static_cast<U8>(text[i]);
        U32 codePoint = 0xfffd;
        U32 extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : 4;
        if (extra == 0) {
            codePoint = lead;
        } else if (extra < 4 && i + extra < length) {
            // Keeps the payload bits of the lead byte. The bytes e2 82 ac have extra 2 and mask
            // 0x0f, giving 2, then 0x82, then 0x20ac.
            codePoint = lead & (0x3f >> extra);
            for (U32 k = 1; k <= extra; ++k) {
                U8 next = static_cast<U8>(text[i + k]);
                if ((next & 0xc0) != 0x80) {
                    codePoint = 0xfffd;
                    // Consumes only the continuation bytes that were good; the offending byte is
                    // read again as a lead byte.
                    extra = k - 1;
                    break;
                }
                codePoint = (codePoint << 6) | (next & 0x3f);
            }
        } else {
            extra = 0;
        }
        i += extra + 1;
        if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint < 0xe000))
            codePoint = 0xfffd;
        if (codePoint >= 0x10000) {
            // Splits the value into a surrogate pair: 0x1f600 leaves 0xf600, which gives 0xd83d
            // and 0xde00.
            codePoint -= 0x10000;
            units[count++] = static_cast<U16>(0xd800 + (codePoint >> 10));
            units[count++] = static_cast<U16>(0xdc00 + (codePoint & 0x3ff));
        } else {
            units[count++] = static_cast<U16>(codePoint);
        }
    }
    return count;
}

// An MDString: byte length, UTF-16 text, a terminating zero unit not counted.
U32 putString(DumpOut &out, MINIDUMP_WORKSPACE *ws, const char *text, U32 length)
{
    U32 units = toUtf16(text, length, ws->utf16, MINIDUMP_MAX_PATH_UTF16);
    // units can equal MINIDUMP_MAX_PATH_UTF16, so the array needs one slot beyond that limit.
    ws->utf16[units] = 0;
    align(out);
    U32 location = rva(out);
    U32 bytes = units * 2;
    put(out, &bytes, sizeof bytes);
    // Writes the terminator as well, though bytes leaves it out: "abc" has length 6 and takes 4 +
    // 8 bytes.
    put(out, ws->utf16, bytes + 2);
    return location;
}

MDLocationDescriptor putProcFile(DumpOut &out, MINIDUMP_WORKSPACE *ws, const char *path)
{
    align(out);
    // A file that cannot be opened yields an empty stream with a valid offset, not a failed dump.
    MDLocationDescriptor location{0, rva(out)};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return location;
    for (;;) {
        ssize_t done = read(fd, ws->io, sizeof ws->io);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        put(out, ws->io, static_cast<U64>(done));
        location.data_size += static_cast<U32>(done);
    }
    close(fd);
    return location;
}

// The format has one value per combination rather than separate bits, and none for write without
// read, so a writable mapping is reported as readable too.
U32 protectionOf(const MINIDUMP_MAPPING &mapping)
{
    if (!mapping.readable && !mapping.writable && !mapping.executable)
        return MD_MEMORY_PROTECT_NOACCESS;
    if (mapping.executable) {
        if (mapping.writable)
            return MD_MEMORY_PROTECT_EXECUTE_READWRITE;
        return mapping.readable ? MD_MEMORY_PROTECT_EXECUTE_READ : MD_MEMORY_PROTECT_EXECUTE;
    }
    return mapping.writable ? MD_MEMORY_PROTECT_READWRITE : MD_MEMORY_PROTECT_READONLY;
}

// The stack of a thread: from just below its stack pointer (the red zone leaf functions use)
// up to the end of its mapping, at most MINIDUMP_STACK_BYTES.
MDMemoryDescriptor putStack(DumpOut &out, MINIDUMP_WORKSPACE *ws, U64 stackPointer)
{
    MDMemoryDescriptor stack;
    memset(&stack, 0, sizeof stack);
    // Rounding down keeps the start 16-byte aligned: a stack pointer of 0x7ffc1238 minus 128 is
    // 0x7ffc11b8, and the start becomes 0x7ffc11b0.
    U64 start = (stackPointer - 128) & ~U64(15);
    I32 index = MdMaps_Find(ws->mappings, ws->mappingCount, stackPointer);
    if (index < 0) // overflowed into the guard gap: the frames lie in the mapping above
        index = MdMaps_FindAbove(ws->mappings, ws->mappingCount, stackPointer, kStackGuardGapBytes);
    if (index < 0 || !ws->mappings[index].readable) {
        // No usable stack: the size stays 0, and Minidump_Write then leaves it out of the memory
        // list.
        stack.start_of_memory_range = stackPointer;
        stack.memory.rva = rva(out);
        return stack;
    }
    const MINIDUMP_MAPPING &mapping = ws->mappings[index];
    // Applies near the bottom of the mapping and after an overflow, where the stack pointer itself
    // lies below the mapping.
    if (start < mapping.start)
        start = mapping.start;
    // The limit cuts the far end, so the innermost frames are the ones kept.
    U64 end = mapping.end - start > MINIDUMP_STACK_BYTES ? start + MINIDUMP_STACK_BYTES : mapping.end;
    stack.start_of_memory_range = start;
    stack.memory = putProcessMemory(out, start, end - start);
    return stack;
}

// Names and debug ids first, then the list that points at them. The list's location.
MDLocationDescriptor putModules(DumpOut &out, MINIDUMP_WORKSPACE *ws)
{
    ws->moduleCount =
        MdMaps_FindModules(ws->maps, ws->mappings, ws->mappingCount, ws->modules, MINIDUMP_MAX_MODULES);
    for (U32 i = 0; i < ws->moduleCount; ++i) {
        MINIDUMP_MODULE_SLOT &module = ws->modules[i];
        const char *path = ws->maps + module.pathOffset;
        module.name.rva = putString(out, ws, path, module.pathLength);

        U32 length =
            module.pathLength < MINIDUMP_MAX_PATH_UTF16 ? module.pathLength : U32(MINIDUMP_MAX_PATH_UTF16);
        memcpy(ws->path, path, length);
        ws->path[length] = 0;
        // Breakpad's Linux form of the debug id: "BpEL" and the raw build id.
        U8 record[4 + MINIDUMP_MAX_BUILD_ID];
        // The id goes behind the four bytes kept for the signature. ws->io serves as scratch,
        // which works because putProcFile, its other user, does not run at the same time.
        I32 idLength = MdMaps_ReadBuildId(ws->path, record + 4, MINIDUMP_MAX_BUILD_ID, ws->io, sizeof ws->io);
        // Without an id, codeView keeps the zeros from MdMaps_FindModules and the module is listed
        // by name and range alone.
        if (idLength > 0) {
            U32 signature = MD_CVINFOELF_SIGNATURE;
            memcpy(record, &signature, 4);
            module.codeView = putRecord(out, record, 4 + static_cast<U32>(idLength));
        }
    }
    align(out);
    U32 listStart = rva(out);
    U32 count = ws->moduleCount;
    put(out, &count, sizeof count);
    for (U32 i = 0; i < count; ++i) {
        const MINIDUMP_MODULE_SLOT &module = ws->modules[i];
        MDRawModule raw;
        memset(&raw, 0, sizeof raw);
        raw.base_of_image = module.base;
        raw.size_of_image = static_cast<U32>(module.end - module.base);
        raw.module_name_rva = module.name.rva;
        raw.cv_record = module.codeView;
        put(out, &raw, sizeof raw);
    }
    return MDLocationDescriptor{rva(out) - listStart, listStart};
}

// Index of each stream in the directory. The types array in Minidump_Write lists the stream types
// in this same order, so both must change together.
enum StreamSlot
{
    SLOT_SYSTEM_INFO,
    SLOT_MISC_INFO,
    SLOT_THREAD_LIST,
    SLOT_EXCEPTION,
    SLOT_MODULE_LIST,
    SLOT_MEMORY_LIST,
    SLOT_MEMORY_INFO_LIST,
    SLOT_LINUX_CPU_INFO,
    SLOT_LINUX_PROC_STATUS,
    SLOT_LINUX_MAPS,
    SLOT_LINUX_AUXV,
    SLOT_LINUX_CMD_LINE,
    SLOT_LINUX_ENVIRON,
    SLOT_COUNT
};

// Breakpad's reader refuses a memory list whose ranges overlap.
bool overlapsListed(const MINIDUMP_WORKSPACE *ws, U64 start, U64 size)
{
    for (U32 i = 0; i < ws->memoryCount; ++i) {
        U64 listedStart = ws->memory[i].start_of_memory_range;
        U64 listedEnd = listedStart + ws->memory[i].memory.data_size;
        if (start < listedEnd && listedStart < start + size)
            return true;
    }
    return false;
}

MDLocationDescriptor since(const DumpOut &out, U32 start)
{
    return MDLocationDescriptor{rva(out) - start, start};
}

} // namespace

// Copies the registers saved for the signal into a dump context. Fields that are not copied, such
// as the debug registers and vector_register, stay zero.
void Minidump_ContextFromUcontext(const ucontext_t *uc, MDRawContextAMD64 *context)
{
    memset(context, 0, sizeof *context);
    const greg_t *regs = uc->uc_mcontext.gregs;
    context->context_flags = MD_CONTEXT_AMD64_FULL;
    // One 64-bit slot holds three 16-bit selectors: cs in bits 0 to 15, gs in 16 to 31, fs in 32
    // to 47.
    context->cs = static_cast<U16>(regs[REG_CSGSFS] & 0xffff);
    context->gs = static_cast<U16>((regs[REG_CSGSFS] >> 16) & 0xffff);
    context->fs = static_cast<U16>((regs[REG_CSGSFS] >> 32) & 0xffff);
    context->eflags = static_cast<U32>(regs[REG_EFL]);
    context->rax = static_cast<U64>(regs[REG_RAX]);
    context->rcx = static_cast<U64>(regs[REG_RCX]);
    context->rdx = static_cast<U64>(regs[REG_RDX]);
    context->rbx = static_cast<U64>(regs[REG_RBX]);
    context->rsp = static_cast<U64>(regs[REG_RSP]);
    context->rbp = static_cast<U64>(regs[REG_RBP]);
    context->rsi = static_cast<U64>(regs[REG_RSI]);
    context->rdi = static_cast<U64>(regs[REG_RDI]);
    context->r8 = static_cast<U64>(regs[REG_R8]);
    context->r9 = static_cast<U64>(regs[REG_R9]);
    context->r10 = static_cast<U64>(regs[REG_R10]);
    context->r11 = static_cast<U64>(regs[REG_R11]);
    context->r12 = static_cast<U64>(regs[REG_R12]);
    context->r13 = static_cast<U64>(regs[REG_R13]);
    context->r14 = static_cast<U64>(regs[REG_R14]);
    context->r15 = static_cast<U64>(regs[REG_R15]);
    context->rip = static_cast<U64>(regs[REG_RIP]);
    // Without a floating-point state the image and mx_csr stay zero.
    if (uc->uc_mcontext.fpregs) {
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof context->flt_save);
        memcpy(context->flt_save, uc->uc_mcontext.fpregs, sizeof context->flt_save);
        context->mx_csr = uc->uc_mcontext.fpregs->mxcsr;
    }
}

// Returns 0, or -1 after a failed write or seek. The descriptor must be seekable and stand at
// offset 0. The memory map is read before the streams because stacks, code bytes, modules and
// memory info are all looked up in it, and ws must belong to this call alone since its buffers are
// reused from step to step.
I32 Minidump_Write(int fd, const MINIDUMP_CRASH *crash, const MINIDUMP_SYSTEM *system, MINIDUMP_WORKSPACE *ws)
{
    DumpOut out{fd, 0, false};
    MDRawDirectory directory[SLOT_COUNT];
    memset(directory, 0, sizeof directory);
    const U32 types[SLOT_COUNT] = {MD_SYSTEM_INFO_STREAM,
                                   MD_MISC_INFO_STREAM,
                                   MD_THREAD_LIST_STREAM,
                                   MD_EXCEPTION_STREAM,
                                   MD_MODULE_LIST_STREAM,
                                   MD_MEMORY_LIST_STREAM,
                                   MD_MEMORY_INFO_LIST_STREAM,
                                   MD_LINUX_CPU_INFO,
                                   MD_LINUX_PROC_STATUS,
                                   MD_LINUX_MAPS,
                                   MD_LINUX_AUXV,
                                   MD_LINUX_CMD_LINE,
                                   MD_LINUX_ENVIRON};
    for (U32 i = 0; i < SLOT_COUNT; ++i)
        directory[i].stream_type = types[i];

    // Header and directory are written again at the end, once every stream's place is known.
    MDRawHeader header;
    memset(&header, 0, sizeof header);
    put(out, &header, sizeof header);
    // Together with the header this reserves 32 bytes and 13 entries of 12 bytes, so stream data
    // begins after offset 188.
    put(out, directory, sizeof directory);

    // The process's memory layout, read once and used by every stream below.
    I64 mapsLength = MdIo_ReadFile("/proc/self/maps", ws->maps, sizeof ws->maps);
    // A failed read leaves an empty map: the dump still goes on, without stacks, modules or code
    // bytes.
    ws->mapsLength = mapsLength > 0 ? static_cast<U32>(mapsLength) : 0;
    ws->mappingCount = MdMaps_Parse(ws->maps, ws->mapsLength, ws->mappings, MINIDUMP_MAX_MAPPINGS);
    ws->memoryCount = 0;

    MDRawSystemInfo systemInfo = system->info;
    systemInfo.csd_version_rva =
        putString(out, ws, system->csdVersion, static_cast<U32>(strlen(system->csdVersion)));
    directory[SLOT_SYSTEM_INFO].location = putRecord(out, &systemInfo, sizeof systemInfo);

    MDRawMiscInfo misc;
    memset(&misc, 0, sizeof misc);
    misc.size_of_info = sizeof misc;
    misc.flags1 = MD_MISCINFO_FLAGS1_PROCESS_ID;
    misc.process_id = crash->pid;
    directory[SLOT_MISC_INFO].location = putRecord(out, &misc, sizeof misc);

    // Each thread's registers and stack; the crashing thread's registers also serve the
    // exception stream.
    U32 threadCount =
        crash->threadCount < MINIDUMP_MAX_THREADS ? crash->threadCount : U32(MINIDUMP_MAX_THREADS);
    MDLocationDescriptor crashContext{0, 0};
    for (U32 i = 0; i < threadCount; ++i) {
        const MINIDUMP_THREAD &thread = crash->threads[i];
        MDRawThread &raw = ws->rawThreads[i];
        memset(&raw, 0, sizeof raw);
        raw.thread_id = thread.tid;
        raw.thread_context = putRecord(out, &thread.context, sizeof thread.context);
        raw.stack = putStack(out, ws, thread.context.rsp);
        // A range that overlaps an earlier one is left out of the memory list only; the thread's
        // own record still points at its copy.
        if (raw.stack.memory.data_size > 0 &&
            !overlapsListed(ws, raw.stack.start_of_memory_range, raw.stack.memory.data_size))
            ws->memory[ws->memoryCount++] = raw.stack;
        if (thread.tid == crash->crashTid) {
            crashContext = raw.thread_context;
            // The code around the crash, for a disassembly of the faulting instruction.
            U64 ip = thread.context.rip;
            I32 index = MdMaps_Find(ws->mappings, ws->mappingCount, ip);
            if (index >= 0 && ws->mappings[index].readable) {
                const MINIDUMP_MAPPING &code = ws->mappings[index];
                // Up to 128 bytes on each side, cut at the mapping's ends. Comparing distances
                // avoids wrapping: with ip 0x401010 and code.start 0x401000 the distance is 16, so
                // start is 0x401000, and end can reach 0x401090.
                U64 start = ip - code.start > 128 ? ip - 128 : code.start;
                U64 end = code.end - ip > 128 ? ip + 128 : code.end;
                // Leaves the loop body for this thread, so any step added below would be skipped
                // in this case.
                if (overlapsListed(ws, start, end - start))
                    continue;
                MDMemoryDescriptor around{start, putProcessMemory(out, start, end - start)};
                ws->memory[ws->memoryCount++] = around;
            }
        }
    }
    align(out);
    U32 threadListStart = rva(out);
    put(out, &threadCount, sizeof threadCount);
    // Written only now, since each entry holds the locations of the context and stack that went
    // out in the loop.
    put(out, ws->rawThreads, static_cast<U64>(threadCount) * sizeof(MDRawThread));
    directory[SLOT_THREAD_LIST].location = since(out, threadListStart);

    MDRawExceptionStream exception;
    memset(&exception, 0, sizeof exception);
    exception.thread_id = crash->crashTid;
    exception.exception_record.exception_code = crash->signalNumber;
    exception.exception_record.exception_flags = static_cast<U32>(crash->signalCode);
    exception.exception_record.exception_address = crash->faultAddress;
    exception.thread_context = crashContext;
    directory[SLOT_EXCEPTION].location = putRecord(out, &exception, sizeof exception);

    directory[SLOT_MODULE_LIST].location = putModules(out, ws);

    align(out);
    U32 memoryListStart = rva(out);
    put(out, &ws->memoryCount, sizeof ws->memoryCount);
    put(out, ws->memory, static_cast<U64>(ws->memoryCount) * sizeof(MDMemoryDescriptor));
    directory[SLOT_MEMORY_LIST].location = since(out, memoryListStart);

    align(out);
    U32 memoryInfoStart = rva(out);
    MDRawMemoryInfoList infoList{sizeof(MDRawMemoryInfoList), sizeof(MDRawMemoryInfo), ws->mappingCount};
    put(out, &infoList, sizeof infoList);
    for (U32 i = 0; i < ws->mappingCount; ++i) {
        const MINIDUMP_MAPPING &mapping = ws->mappings[i];
        MDRawMemoryInfo info;
        memset(&info, 0, sizeof info);
        info.base_address = mapping.start;
        info.allocation_base = mapping.start;
        info.allocation_protection = protectionOf(mapping);
        info.region_size = mapping.end - mapping.start;
        info.state = MD_MEMORY_STATE_COMMIT;
        info.protection = info.allocation_protection;
        // Inode 0 marks memory without a file behind it, such as heap and stacks.
        info.type = mapping.inode != 0 ? MD_MEMORY_TYPE_MAPPED : MD_MEMORY_TYPE_PRIVATE;
        put(out, &info, sizeof info);
    }
    directory[SLOT_MEMORY_INFO_LIST].location = since(out, memoryInfoStart);

    directory[SLOT_LINUX_CPU_INFO].location = putProcFile(out, ws, "/proc/cpuinfo");
    directory[SLOT_LINUX_PROC_STATUS].location = putProcFile(out, ws, "/proc/self/status");
    // Stores the text read at the start, so this stream agrees with the module and memory-info
    // lists built from it.
    directory[SLOT_LINUX_MAPS].location = putRecord(out, ws->maps, ws->mapsLength);
    directory[SLOT_LINUX_AUXV].location = putProcFile(out, ws, "/proc/self/auxv");
    directory[SLOT_LINUX_CMD_LINE].location = putProcFile(out, ws, "/proc/self/cmdline");
    directory[SLOT_LINUX_ENVIRON].location = putProcFile(out, ws, "/proc/self/environ");

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    header.signature = MD_HEADER_SIGNATURE;
    header.version = MD_HEADER_VERSION;
    header.stream_count = SLOT_COUNT;
    header.stream_directory_rva = sizeof header;
    header.time_date_stamp = static_cast<U32>(now.tv_sec);
    // An earlier write error surfaces here. The header on disk is then still zero, so a partial
    // dump does not carry the MDMP signature.
    if (out.failed || lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    if (MdIo_WriteAll(fd, &header, sizeof header) != 0 || MdIo_WriteAll(fd, directory, sizeof directory) != 0)
        return -1;
    return 0;
}
