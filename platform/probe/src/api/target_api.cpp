// Target interface, device database and memory zones.
#include "api/api_common.h"
#include "devicedb/device_db.h"

#include <cstring>

using namespace vorta;

extern "C" {

int RADAZIRU_TIF_Select(int tif)
{
    // The macro also brings s into scope, so it has to come before the first use of the session.
    VORTA_LOCK_OR_RETURN(-1);
    if (tif != VORTA_TIF_JTAG && tif != VORTA_TIF_SWD && tif != VORTA_TIF_FINE && tif != VORTA_TIF_CJTAG) {
        return -1;
    }
    s.tif = tif; // QEMU and GDB servers fix the interface themselves
    return 0;
}

void RADAZIRU_SetSpeed(uint32_t kHz)
{
    VORTA_LOCK_OR_RETURN();
    s.speedKHz = kHz;
}

int RADAZIRU_GetSpeed(void)
{
    VORTA_LOCK_OR_RETURN(-1);
    return int(s.speedKHz);
}

void RADAZIRU_ConfigJTAG(int irPre, int drPre)
{
    VORTA_LOCK_OR_RETURN();
    s.irPre = irPre;
    s.drPre = drPre;
}

// The index is kept even without a connection or when the backend refuses it; with no return
// value, a refusal shows only in the log.
void RADAZIRU_SetCoreIndex(uint32_t index)
{
    VORTA_LOCK_OR_RETURN();
    s.coreIndex = index;
    // A backend that does not override selectCore() accepts index 0 alone, so index 1 there logs
    // the warning while s.coreIndex stays 1.
    if (s.state == SessionState::Connected && s.backend && s.backend->selectCore(index) < 0) {
        log_post(LogLevel::Warning, "SetCoreIndex: core " + std::to_string(index) + " cannot be selected");
    }
}

int RADAZIRU_SetEndian(int bigEndian)
{
    VORTA_LOCK_OR_RETURN(-1);
    s.configuredBigEndian = bigEndian ? 1 : 0;
    return 0;
}

// The database is read-only once loaded, so these need no session lock (the GUI calls them).
int RADAZIRU_DEVICE_GetIndex(const char *name)
{
    return devicedb_findIndex(session_deviceDb(), name);
}

int RADAZIRU_DEVICE_GetInfo(int index, RADAZIRU_DEVICE_INFO *info)
{
    const DeviceDb &db = session_deviceDb();
    // Index -1 with a null info asks for the number of devices; -1 with a real info falls through
    // to the range check and fails.
    if (index == -1 && !info) {
        return int(db.devices.size());
    }
    if (index < 0 || size_t(index) >= db.devices.size() || !info) {
        return -1;
    }
    return devicedb_fillInfo(*db.devices[size_t(index)], info);
}

void RADAZIRU_Core2CoreName(uint32_t coreId, char *text, unsigned size)
{
    const char *name = devicedb_coreName(coreId);
    // Sizes above 0x7FFFFFFF are clamped because the cast to int could turn them negative.
    copyText(text, size > 0x7FFFFFFFu ? 0x7FFFFFFF : int(size), name ? name : "");
}

// Returns the number of zones written, not available: with maxZones 1 a connected target still
// yields just Default.
int VORTA_GetMemZones(VORTA_MEM_ZONE_INFO *zones, int maxZones)
{
    VORTA_LOCK_OR_RETURN(-1);
    if (!zones || maxZones <= 0) {
        return 0;
    }
    int count = 0;
    auto add = [&](const char *name, const char *description, uint32_t flags) {
        if (count >= maxZones) {
            return;
        }
        VORTA_MEM_ZONE_INFO &zone = zones[count++];
        memset(&zone, 0, sizeof zone);
        copyText(zone.sName, sizeof zone.sName, name);
        zone.sDesc = description;
        zone.Flags = flags;
    };
    add("Default", "The debugger's view of memory", VORTA_MEM_ZONE_WRITABLE);
    if (s.state == SessionState::Connected && s.backend) {
        BackendCaps caps = s.backend->caps();
        // QEMU reports True for reads and StopMode for writes, so its Background zone is listed
        // without the writable flag.
        if (caps.backgroundRead == BackgroundAccess::True) {
            add("Background", "Access while the target runs, without stopping it",
                VORTA_MEM_ZONE_BACKGROUND |
                    (caps.backgroundWrite == BackgroundAccess::True ? VORTA_MEM_ZONE_WRITABLE : 0u));
        }
    }
    return count;
}

} // extern "C"
