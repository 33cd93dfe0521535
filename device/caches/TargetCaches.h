#pragma once

// Ties the memory image and the register cache to the core plug-in: set up with it (the
// image's layout by the core's address size and its byte order by the data endianness, the
// register cache by ProbeRegIndexCount), invalidated and freed with it; and lends the memory
// image to the plug-in's host services (GUI thread only: a read on any other thread is
// answered "not held", a store is dropped).
//
// The memory image is the one of the device that exists (CDevice::GetExisting), which its memory
// part owns. While no device exists the hooks have no image to set up and the accessor answers
// null, which every image function takes as an empty image.

struct MEM_IMAGE;

// Registers the core module hooks and the memory-image host-service sources (sources other
// modules registered are kept). Registering again does nothing more.
void TargetCaches_Register();
void TargetCaches_Unregister();

// The memory image and the register cache invalid (every byte and register status 3).
void TargetCaches_InvalidateAll();

// The existing device's memory image; null without a device. GUI thread only.
MEM_IMAGE *TargetCaches_Image();

// Whether the calling thread is the GUI thread, the only one that may use the caches.
bool TargetCaches_IsCallerAllowed();
