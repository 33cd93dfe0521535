#pragma once

#include "device/plugins/CorePluginHost.h"

// What the core plug-in host asks of the user, answered by dialogs on the main window: where
// the plug-in is when it cannot be found, and whether one outside the plug-in folder may be
// loaded. The program registers it at start-up (CorePlugin_SetUserInterface). GUI thread.
const CORE_PLUGIN_USER_INTERFACE *MainWindow_GetCorePluginUserInterface();
