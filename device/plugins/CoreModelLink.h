#pragma once

// Connects the program model to the core layer: fills the model's CORE_LINK from the loaded
// core plug-in (static information, instruction analysis, data items, instruction counts)
// and registers it, and gives the plug-in's host services their program-side sources (the
// segment copies as code bytes, the data-item table, labels, referenced symbols and the
// program file's bytes).
//
// Lock order: the device's global lock, then the program-model lock, then the plug-in's API
// lock. The services run with the model lock held: they never wait for the device lock and
// wait for the API lock only through the plug-in's call lock.

// Registers the link with the program model, the host-service sources the analysis layer
// owns (sources other modules registered are kept) and the hooks that empty the analysis
// caches when the plug-in changes. Registering again does nothing more.
void CoreModelLink_Register();
// Returns the program model to "no core plug-in loaded" and unbinds the analysis layer.
void CoreModelLink_Unregister();
