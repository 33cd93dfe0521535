#pragma once

// The Find group's rows of the user-action table. The handlers are CMainWindow slots
// (FindCommands.cpp); the quick-find popup and the search dialogs they open are reached
// through gui/QuickFindWidget.h, gui/FindReplaceDialog.h and gui/FindInTraceDialog.h.
// GUI thread only.

enum FIND_ACTION_IDS : int
{
    ID_FIND_TEXT = 28,
    ID_FIND_TEXT_IN_FILES = 29,
    ID_FIND_TEXT_IN_TRACE = 30,
    ID_FIND_SOURCE_FILE = 31,
    ID_FIND_FUNCTION = 32,
    ID_FIND_GLOBAL_DATA = 33,
};

// The find results window's walk through its matches.
enum SHOW_RESULT_ACTION_IDS : int
{
    ID_SHOW_NEXT_RESULT = 172,
    ID_SHOW_PREV_RESULT = 173,
};
