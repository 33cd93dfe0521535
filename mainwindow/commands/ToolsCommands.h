#pragma once

// The Tools commands open the configuration dialogs modally with the main window as parent (the
// handlers are CMainWindow slots). GUI thread.

// The page of the preferences dialog that Tools.Preferences selects.
constexpr int TOOLS_PREFERENCES_START_PAGE = 15;
