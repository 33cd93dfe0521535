#pragma once

// Ties the memory image and the register cache to the core plug-in: set up with it (the
// image's layout by the core's address size and its byte order by the data endianness, the
// register cache by ProbeRegIndexCount), invalidated and freed with it; and lends the memory
// image to the plug-in's host services (GUI thread only: a read on any other thread is
// answered "not held", a store is dropped).
//
// The caches are those of the device that exists (CDevice::GetExisting): the memory image its
// memory part owns and the register cache its registers part owns. While no device exists the
// hooks have nothing to set up and the accessors answer null, which every cache function takes
// as an empty cache; a device made while a core is set up has its caches sized by that core when
// they are first asked for.

struct MEM_IMAGE;
struct REG_CACHE;

// Registers the core module hooks and the memory-image host-service sources (sources other
// modules registered are kept). Registering again does nothing more.
void TargetCaches_Register();
void TargetCaches_Unregister();

// The memory image and the register cache invalid (every byte and register status 3).
void TargetCaches_InvalidateAll();

// The existing device's memory image; null without a device. GUI thread only.
MEM_IMAGE *TargetCaches_Image();
// The existing device's register cache; null without a device. GUI thread only.
REG_CACHE *TargetCaches_Regs();

// Whether the calling thread is the GUI thread, the only one that may use the caches.
bool TargetCaches_IsCallerAllowed();
