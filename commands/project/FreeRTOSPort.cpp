/*
 * Works out which FreeRTOS port a loaded ELF program was built for and turns the answer into a
 * short name and a plug-in library name. The facts are gathered from the shared program model
 * under its mutex and returned as a copy, so the classification that follows needs neither the
 * lock nor the ELF file. For ARM the decision rests on the build attributes, parsed here from the
 * raw section bytes, together with one kernel function looked for among the symbols.
 */
#include "commands/project/FreeRTOSPort.h"

#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include <QMutexLocker>

namespace {

constexpr int EM_ARM_MACHINE = 40;
constexpr int EM_RISCV_MACHINE = 243;
constexpr int ELF_CLASS_32 = 1;

// Build attributes (the ARM ABI's "aeabi" vendor subsection) this looks at.
constexpr char kAttributesFormat = 'A';
constexpr char kAeabiVendor[] = "aeabi";
constexpr unsigned TAG_FILE = 1;
constexpr unsigned TAG_CPU_RAW_NAME = 4;
constexpr unsigned TAG_CPU_NAME = 5;
constexpr unsigned TAG_CPU_ARCH = 6;
constexpr unsigned TAG_FP_ARCH = 10;
constexpr unsigned TAG_COMPATIBILITY = 32;
constexpr unsigned TAG_ALSO_COMPATIBLE_WITH = 65;
constexpr unsigned TAG_CONFORMANCE = 67;
constexpr unsigned CPU_ARCH_V6_M = 11;
constexpr unsigned CPU_ARCH_V6S_M = 12;
// The floating-point architecture of ARMv8 (FPv5): of the FPU ports' cores only the Cortex-M7
// has it; the Cortex-M4 has VFPv4.
constexpr unsigned FP_ARCH_V8 = 7;

// Zero stands both for a tag that was not found and for a stored zero, so FpArch 0 reads as no
// FPU.
struct ARM_BUILD_ATTRIBUTES
{
    QByteArray CpuName;
    unsigned CpuArch = 0;
    unsigned FpArch = 0;
};

// Decodes a ULEB128 number: seven bits per byte, lowest group first, the top bit announcing a
// further byte. Bytes E5 8E 26 give 0x65 + (0x0E << 7) + (0x26 << 14) = 624485. At most five bytes
// are taken (shifts 0 to 28). Reaching `end`, or a fifth byte that still continues, returns false
// with *value untouched, although *at has moved.
bool ReadUleb(const QByteArray &bytes, qsizetype *at, qsizetype end, unsigned *value)
{
    unsigned result = 0;
    for (int shift = 0; *at < end && shift < 32; shift += 7) {
        const auto byte = U8(bytes[(*at)++]);
        result |= unsigned(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

bool SkipString(const QByteArray &bytes, qsizetype *at, qsizetype end, QByteArray *text)
{
    // The search runs through the whole array, so the terminator found may belong to a later
    // section; the check against `end` rejects that and leaves *at and *text unchanged.
    const qsizetype nul = bytes.indexOf('\0', *at);
    if (nul < 0 || nul >= end)
        return false;
    if (text)
        *text = bytes.mid(*at, nul - *at);
    *at = nul + 1;
    return true;
}

// Reads the file-scope attributes; anything malformed ends the walk with what was read.
ARM_BUILD_ATTRIBUTES ParseArmAttributes(const QByteArray &bytes)
{
    ARM_BUILD_ATTRIBUTES result;
    if (bytes.isEmpty() || bytes[0] != kAttributesFormat)
        return result;
    qsizetype at = 1;
    while (at + 4 <= bytes.size()) {
        const U32 length = U32(U8(bytes[at])) | U32(U8(bytes[at + 1])) << 8 | U32(U8(bytes[at + 2])) << 16 |
                           U32(U8(bytes[at + 3])) << 24;
        // The length counts its own four bytes. A length of 0 would leave `at` where it is and
        // loop forever, and 1 to 3 would end the section inside the length field.
        if (length < 4 || length > U32(bytes.size() - at))
            return result;
        const qsizetype sectionEnd = at + qsizetype(length);
        qsizetype p = at + 4;
        QByteArray vendor;
        if (!SkipString(bytes, &p, sectionEnd, &vendor))
            return result;
        if (vendor == kAeabiVendor && p + 5 <= sectionEnd && U8(bytes[p]) == TAG_FILE) {
            const U32 size = U32(U8(bytes[p + 1])) | U32(U8(bytes[p + 2])) << 8 |
                             U32(U8(bytes[p + 3])) << 16 | U32(U8(bytes[p + 4])) << 24;
            // The size counts from the tag byte, so the end is computed before p steps over the
            // five header bytes. qMin keeps an oversized value inside the vendor section.
            const qsizetype end = qMin(sectionEnd, p + qsizetype(size));
            p += 5;
            while (p < end) {
                unsigned tag = 0;
                if (!ReadUleb(bytes, &p, end, &tag))
                    return result;
                bool ok = true;
                unsigned value = 0;
                if (tag == TAG_CPU_NAME)
                    ok = SkipString(bytes, &p, end, &result.CpuName);
                else if (tag == TAG_CPU_RAW_NAME || tag == TAG_ALSO_COMPATIBLE_WITH || tag == TAG_CONFORMANCE)
                    ok = SkipString(bytes, &p, end, nullptr);
                else if (tag == TAG_COMPATIBILITY)
                    ok = ReadUleb(bytes, &p, end, &value) && SkipString(bytes, &p, end, nullptr);
                else if (tag > TAG_COMPATIBILITY && (tag & 1))
                    ok = SkipString(bytes, &p, end, nullptr); // odd tags from 33 on are strings
                else {
                    // The value has to be consumed even for tags of no interest, because the next
                    // tag starts right behind it.
                    ok = ReadUleb(bytes, &p, end, &value);
                    if (tag == TAG_CPU_ARCH)
                        result.CpuArch = value;
                    else if (tag == TAG_FP_ARCH)
                        result.FpArch = value;
                }
                if (!ok)
                    return result;
            }
        }
        at = sectionEnd;
    }
    return result;
}

} // namespace

FREERTOS_PORTS FreeRTOSPort_Classify(const FREERTOS_PROGRAM_FACTS &facts)
{
    // Only 32-bit RISC-V has a port here; a 64-bit program stays unknown.
    if (facts.Machine == EM_RISCV_MACHINE)
        return facts.ElfClass == ELF_CLASS_32 ? FREERTOS_PORT_RV32 : FREERTOS_PORT_UNKNOWN;
    if (facts.Machine != EM_ARM_MACHINE)
        return FREERTOS_PORT_UNKNOWN;
    const ARM_BUILD_ATTRIBUTES attributes = ParseArmAttributes(facts.ArmAttributes);
    // Tested before the FPU facts, so an ARMv6-M program gives CM0 whatever they say.
    if (attributes.CpuArch == CPU_ARCH_V6_M || attributes.CpuArch == CPU_ARCH_V6S_M)
        return FREERTOS_PORT_CM0;
    // The FPU ports stack the floating-point registers; without an FPU the kernel uses the
    // Cortex-M3 port on a Cortex-M4 or M7 too.
    if (facts.HasFpuPortCode || attributes.FpArch != 0)
        return attributes.FpArch >= FP_ARCH_V8 ? FREERTOS_PORT_CM7 : FREERTOS_PORT_CM4F;
    return FREERTOS_PORT_CM3;
}

FREERTOS_PROGRAM_FACTS FreeRTOSPort_ProgramFacts()
{
    FREERTOS_PROGRAM_FACTS facts;
    // Held until return, because the header, section data and symbol names are read in place from
    // the shared file; the returned facts own copies.
    QMutexLocker locker(&ELF_ModelMutex);
    // An early return hands back the default facts, whose Machine 0 classifies as unknown.
    if (!ELF_ProgramLoaded.load() || !ELF_ProgramFile)
        return facts;
    const Elf64_Ehdr *header = ELFAPI_GetElfHeader(ELF_ProgramFile);
    if (!header)
        return facts;
    facts.Machine = header->e_machine;
    facts.ElfClass = ELFAPI_GetClass(ELF_ProgramFile);
    const I32 section = ELFAPI_FindSectionByName(ELF_ProgramFile, ".ARM.attributes");
    if (section >= 0) {
        const U8 *data = ELFAPI_GetSectionData(ELF_ProgramFile, U32(section));
        const U64 size = ELFAPI_GetSectionFileSize(ELF_ProgramFile, U32(section));
        if (data && size > 0)
            facts.ArmAttributes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    const U32 count = ELFAPI_GetElfSymCount(ELF_ProgramFile);
    // Ends at the first match, so a long symbol table is not read further than needed; a null name
    // counts as no match.
    for (U32 i = 0; i < count && !facts.HasFpuPortCode; ++i) {
        const char *name = ELFAPI_GetSymNameByIndex(ELF_ProgramFile, i);
        facts.HasFpuPortCode = name && qstrcmp(name, "vPortEnableVFP") == 0;
    }
    return facts;
}

QString FreeRTOSPort_Name(FREERTOS_PORTS port)
{
    // Without a default label, a compiler can warn when a new port is missing here.
    switch (port) {
    case FREERTOS_PORT_CM0:
        return QStringLiteral("CM0");
    case FREERTOS_PORT_CM3:
        return QStringLiteral("CM3");
    case FREERTOS_PORT_CM4F:
        return QStringLiteral("CM4F");
    case FREERTOS_PORT_CM7:
        return QStringLiteral("CM7");
    case FREERTOS_PORT_RV32:
        return QStringLiteral("RV32");
    case FREERTOS_PORT_UNKNOWN:
        break;
    }
    return QString();
}

QString FreeRTOSPort_PluginName(FREERTOS_PORTS port)
{
    const QString name = FreeRTOSPort_Name(port);
    return name.isEmpty() ? QStringLiteral("FreeRTOSPlugin") : QStringLiteral("FreeRTOSPlugin_") + name;
}
