/*
 * Fixes the byte layout that Minidump_Write sends to disk by plain struct copies, so field order,
 * widths and packing are the format itself. An MDRawHeader at offset 0 points at an array of
 * MDRawDirectory entries, and each entry gives the type, size and place of one stream. Lists such
 * as threads or modules are a U32 count followed directly by their records, which in turn point at
 * stacks, contexts and names elsewhere in the file. Places are 32-bit offsets from the file's
 * start, which bounds a dump to 4 GiB.
 */
#pragma once

#include "foundation/Types.h"

// The on-disk records of a minidump file as Breakpad's Linux tools read them (little-endian,
// x86-64). Field names follow the format's own documentation so that a dump can be checked
// against it field by field.

enum : U32
{
    MD_HEADER_SIGNATURE = 0x504d444d, // "MDMP"
    MD_HEADER_VERSION = 0xa793,
    MD_CVINFOELF_SIGNATURE = 0x4270454c, // "BpEL": CodeView record holding an ELF build id
    MD_OS_LINUX = 0x8201,
    MD_CPU_ARCHITECTURE_AMD64 = 9,
    MD_CONTEXT_AMD64 = 0x00100000,
    MD_CONTEXT_AMD64_CONTROL = MD_CONTEXT_AMD64 | 0x1,
    MD_CONTEXT_AMD64_INTEGER = MD_CONTEXT_AMD64 | 0x2,
    MD_CONTEXT_AMD64_SEGMENTS = MD_CONTEXT_AMD64 | 0x4,
    MD_CONTEXT_AMD64_FLOATING_POINT = MD_CONTEXT_AMD64 | 0x8,
    // Comes to 0x10000b: the architecture bit plus control, integer and floating point. The
    // segments bit stays out, in line with Minidump_ContextFromUcontext, which leaves ds, es and
    // ss zero.
    MD_CONTEXT_AMD64_FULL =
        MD_CONTEXT_AMD64_CONTROL | MD_CONTEXT_AMD64_INTEGER | MD_CONTEXT_AMD64_FLOATING_POINT,
    MD_MISCINFO_FLAGS1_PROCESS_ID = 0x1,
};

// Stream types of the directory.
enum : U32
{
    MD_THREAD_LIST_STREAM = 3,
    MD_MODULE_LIST_STREAM = 4,
    MD_MEMORY_LIST_STREAM = 5,
    MD_EXCEPTION_STREAM = 6,
    MD_SYSTEM_INFO_STREAM = 7,
    MD_MISC_INFO_STREAM = 15,
    MD_MEMORY_INFO_LIST_STREAM = 16,
    MD_LINUX_CPU_INFO = 0x47670003,    // /proc/cpuinfo
    MD_LINUX_PROC_STATUS = 0x47670004, // /proc/self/status
    MD_LINUX_CMD_LINE = 0x47670006,    // /proc/self/cmdline
    MD_LINUX_ENVIRON = 0x47670007,     // /proc/self/environ
    MD_LINUX_AUXV = 0x47670008,        // /proc/self/auxv
    MD_LINUX_MAPS = 0x47670009,        // /proc/self/maps
};

// Memory-info values (the Windows page-protection model the format uses).
enum : U32
{
    // Exactly one of the protection values is used per region: a readable and writable mapping is
    // 0x04, not 0x02 | 0x04.
    MD_MEMORY_PROTECT_NOACCESS = 0x01,
    MD_MEMORY_PROTECT_READONLY = 0x02,
    MD_MEMORY_PROTECT_READWRITE = 0x04,
    MD_MEMORY_PROTECT_EXECUTE = 0x10,
    MD_MEMORY_PROTECT_EXECUTE_READ = 0x20,
    MD_MEMORY_PROTECT_EXECUTE_READWRITE = 0x40,
    MD_MEMORY_STATE_COMMIT = 0x1000,
    MD_MEMORY_TYPE_PRIVATE = 0x20000,
    MD_MEMORY_TYPE_MAPPED = 0x40000,
};

#pragma pack(push, 4)

struct MDLocationDescriptor
{
    U32 data_size;
    // Counted from the first byte of the file, so 32 is the first byte after the header.
    U32 rva;
};

struct MDMemoryDescriptor
{
    U64 start_of_memory_range;
    MDLocationDescriptor memory;
};

struct MDRawHeader
{
    U32 signature;
    U32 version;
    U32 stream_count;
    U32 stream_directory_rva;
    U32 checksum;
    U32 time_date_stamp;
    U64 flags;
};

struct MDRawDirectory
{
    U32 stream_type;
    MDLocationDescriptor location;
};

struct MDRawThread
{
    U32 thread_id;
    U32 suspend_count;
    U32 priority_class;
    U32 priority;
    U64 teb;
    MDMemoryDescriptor stack;
    MDLocationDescriptor thread_context;
};

struct MDVSFixedFileInfo
{
    U32 signature;
    U32 struct_version;
    U32 file_version_hi;
    U32 file_version_lo;
    U32 product_version_hi;
    U32 product_version_lo;
    U32 file_flags_mask;
    U32 file_flags;
    U32 file_os;
    U32 file_type;
    U32 file_subtype;
    U32 file_date_hi;
    U32 file_date_lo;
};

struct MDRawModule
{
    U64 base_of_image;
    U32 size_of_image;
    U32 checksum;
    U32 time_date_stamp;
    // Place of the name's own length field. The string states its size itself, so a bare offset is
    // enough where other data needs an MDLocationDescriptor.
    U32 module_name_rva;
    MDVSFixedFileInfo version_info;
    MDLocationDescriptor cv_record;
    MDLocationDescriptor misc_record;
    U32 reserved0[2];
    U32 reserved1[2];
};

struct MDException
{
    U32 exception_code;  // Linux: the signal number
    U32 exception_flags; // Linux: the signal's si_code
    U64 exception_record;
    U64 exception_address;
    U32 number_parameters;
    U32 align;
    U64 exception_information[15];
};

struct MDRawExceptionStream
{
    U32 thread_id;
    U32 align;
    MDException exception_record;
    // May name the same bytes as the crashing thread's MDRawThread entry, so the registers are
    // stored once.
    MDLocationDescriptor thread_context;
};

struct MDCPUInformationX86
{
    U32 vendor_id[3];
    U32 version_information;
    U32 feature_information;
    U32 amd_extended_cpu_features;
};

struct MDRawSystemInfo
{
    U16 processor_architecture;
    U16 processor_level;
    U16 processor_revision;
    U8 number_of_processors;
    U8 product_type;
    U32 major_version;
    U32 minor_version;
    U32 build_number;
    U32 platform_id;
    U32 csd_version_rva;
    U16 suite_mask;
    U16 reserved2;
    MDCPUInformationX86 cpu;
};

struct MDRawMiscInfo
{
    U32 size_of_info;
    U32 flags1;
    U32 process_id;
    U32 process_create_time;
    U32 process_user_time;
    U32 process_kernel_time;
};

struct MDRawMemoryInfoList
{
    // Header and entry sizes are stored with the data, so that a reader can step through entries
    // whose size differs from its own struct.
    U32 size_of_header;
    U32 size_of_entry;
    U64 number_of_entries;
};

struct MDRawMemoryInfo
{
    U64 base_address;
    U64 allocation_base;
    U32 allocation_protection;
    U32 alignment1;
    U64 region_size;
    U32 state;
    U32 protection;
    U32 type;
    U32 alignment2;
};

struct MDUInt128
{
    U64 low;
    U64 high;
};

struct MDRawContextAMD64
{
    U64 p1_home, p2_home, p3_home, p4_home, p5_home, p6_home;
    U32 context_flags;
    U32 mx_csr;
    U16 cs, ds, es, fs, gs, ss;
    U32 eflags;
    U64 dr0, dr1, dr2, dr3, dr6, dr7;
    U64 rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    U64 r8, r9, r10, r11, r12, r13, r14, r15;
    U64 rip;
    U8 flt_save[512]; // the FXSAVE image, the same layout the kernel saves for a signal
    MDUInt128 vector_register[26];
    U64 vector_control;
    U64 debug_control;
    U64 last_branch_to_rip;
    U64 last_branch_from_rip;
    U64 last_exception_to_rip;
    U64 last_exception_from_rip;
};

#pragma pack(pop)

// The records are written with sizeof, so a changed field or lost packing would shift what follows
// it in the dump. These checks turn that into a failed build.
static_assert(sizeof(MDRawHeader) == 32);
static_assert(sizeof(MDRawDirectory) == 12);
static_assert(sizeof(MDRawThread) == 48);
// 24 bytes up to the name, 52 of version info, two 8-byte locations and 16 reserved make 108. That
// is no multiple of 8, so without the 4-byte packing the U64 base would round it up to 112.
static_assert(sizeof(MDRawModule) == 108);
static_assert(sizeof(MDRawExceptionStream) == 168);
static_assert(sizeof(MDRawSystemInfo) == 56);
static_assert(sizeof(MDRawMiscInfo) == 24);
static_assert(sizeof(MDRawMemoryInfoList) == 16);
static_assert(sizeof(MDRawMemoryInfo) == 48);
static_assert(sizeof(MDRawContextAMD64) == 1232);
