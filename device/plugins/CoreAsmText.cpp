#include "device/plugins/CoreAsmText.h"

#include "device/plugins/CoreCallOnDevice.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// The export of the loaded library, found without loading anything: the host loaded it
// already (a handle taken with RTLD_NOLOAD only counts a reference, released at once).
CORE_PLUGIN_GetAsmText_Fn FindAsmTextExport()
{
    if (!Core::IsInitialized())
        return nullptr;
    const QByteArray path = CorePlugin_GetPath().toLocal8Bit();
    if (path.isEmpty())
        return nullptr;
    void *library = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto function = reinterpret_cast<CORE_PLUGIN_GetAsmText_Fn>(dlsym(library, CORE_PLUGIN_GET_ASM_TEXT));
    // The host's own handle keeps the library loaded, so the address stays valid while it is.
    dlclose(library);
    return function;
}

} // namespace

namespace Core {

bool HasAsmText()
{
    return FindAsmTextExport() != nullptr;
}

int GetAsmText(U64 address, char *text, U32 size)
{
    if (!text || size == 0)
        return -1;
    text[0] = '\0';
    const CORE_PLUGIN_GetAsmText_Fn function = FindAsmTextExport();
    if (!function)
        return -1;
    INST_INFO info{};
    if (InstAnalysis_IsDataAddr(address) || InstAnalysis_AnalyzeInst(address, &info) != 0 || info.Length == 0)
        return -1;
    const int result = CoreCall_TextReachingTarget(text, size, [function, address](char *out, U32 outSize) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        return function(InstAnalysis_GetRegionKind(address), address, out, outSize);
    });
    if (result <= 0)
        text[0] = '\0';
    return result > 0 ? result : -1;
}

int IsVectorEntry(U64 address, U64 table)
{
    CORE_VECTOR_ENTRY entry{};
    const int result = CoreCall_ReachingTarget(&entry, [address, table](CORE_VECTOR_ENTRY *out) {
        CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *pluginApi = GetAPI();
        if (!pluginApi || !pluginApi->GetVectorEntry)
            return -1;
        return pluginApi->GetVectorEntry(address, &table, out);
    });
    if (result < 0)
        return VECTOR_ENTRY_UNKNOWN;
    return entry.IsVectorEntry ? VECTOR_ENTRY_ACCEPTED : VECTOR_ENTRY_REJECTED;
}

} // namespace Core
