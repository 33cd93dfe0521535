// The machine description of a dump, captured when the crash handler is installed, since
// uname and sysconf are not for signal handlers.
#include "foundation/MinidumpIo.h"
#include "foundation/MinidumpWriter.h"

#include <cpuid.h>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// "6.1.0-18-amd64" gives 6, 1, 0.
void parseRelease(const char *release, U32 numbers[3])
{
    const char *p = release;
    for (int i = 0; i < 3; ++i) {
        numbers[i] = 0;
        while (*p >= '0' && *p <= '9')
            numbers[i] = numbers[i] * 10 + static_cast<U32>(*p++ - '0');
        if (*p != '.')
            break;
        ++p;
    }
}

void captureCpu(MDRawSystemInfo &info)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 reports the vendor. Without it the CPU fields keep the zeros set by
    // Minidump_CaptureSystem.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return;
    // The register order is ebx, edx, ecx: read as bytes in that order, the three words spell the
    // vendor name.
    info.cpu.vendor_id[0] = ebx;
    info.cpu.vendor_id[1] = edx;
    info.cpu.vendor_id[2] = ecx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.cpu.version_information = eax;
        info.cpu.feature_information = edx;
        // Family and model are each split over two bit fields. For eax 0x906ea the family is 6,
        // the model 0xe plus 9 << 4, which is 0x9e, and the stepping 0xa, so processor_revision
        // becomes 0x9e0a.
        U32 family = (eax >> 8) & 0xf;
        U32 model = (eax >> 4) & 0xf;
        U32 stepping = eax & 0xf;
        // The extended family is added, not shifted in: 0xf with an extended value of 8 gives
        // 0x17.
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family == 0x6 || family >= 0xf)
            model += ((eax >> 16) & 0xf) << 4;
        info.processor_level = static_cast<U16>(family);
        info.processor_revision = static_cast<U16>((model << 8) | stepping);
    }
    // "AuthenticAMD": the extended feature bits are meaningful there.
    if (info.cpu.vendor_id[0] == 0x68747541 && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
        info.cpu.amd_extended_cpu_features = edx;
}

} // namespace

void Minidump_CaptureSystem(MINIDUMP_SYSTEM *system)
{
    memset(system, 0, sizeof *system);
    MDRawSystemInfo &info = system->info;
    info.processor_architecture = MD_CPU_ARCHITECTURE_AMD64;
    info.platform_id = MD_OS_LINUX;
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    // The field has 8 bits, so larger machines show 255; a failed sysconf returns -1 and is stored
    // as 1.
    info.number_of_processors = static_cast<U8>(processors > 255 ? 255 : (processors < 1 ? 1 : processors));
    captureCpu(info);

    struct utsname names;
    if (uname(&names) == 0) {
        U32 numbers[3];
        parseRelease(names.release, numbers);
        info.major_version = numbers[0];
        info.minor_version = numbers[1];
        info.build_number = numbers[2];
        U32 length = 0;
        const char *parts[] = {names.sysname, names.release, names.version, names.machine};
        // The parts are joined by single spaces, and MdIo_Append cuts whatever exceeds the array
        // while keeping it terminated.
        for (const char *part : parts) {
            if (length > 0)
                length = MdIo_Append(system->csdVersion, sizeof system->csdVersion, length, " ");
            length = MdIo_Append(system->csdVersion, sizeof system->csdVersion, length, part);
        }
    } else {
        MdIo_Append(system->csdVersion, sizeof system->csdVersion, 0, "Linux");
    }
}
