#pragma once

#include "commands/actions/UserActions.h"

// The table's storage (UserActionTable.cpp): rows 0..407 and the sentinel, the legacy
// names and the shortcut aliases. Only UserActions.cpp reads these directly.
extern USER_ACTION ActionTable_Rows[ACTION_COUNT + 1];
extern const ACTION_NAME_PAIR ActionTable_LegacyNames[ACTION_LEGACY_NAME_COUNT];
extern const ACTION_NAME_PAIR ActionTable_ShortcutAliases[ACTION_SHORTCUT_ALIAS_COUNT];
