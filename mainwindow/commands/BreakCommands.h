#pragma once

// The Break commands of the main window (code breakpoints by address and by source location,
// data breakpoints by address or symbol, the properties of a code breakpoint, its implementation
// type, vector catches, clear-all). The handlers are slots of CMainWindow (BreakCommands.cpp);
// they check and convert the arguments and hand the work to the breakpoint window, which keeps
// the records and posts the device jobs. None needs a connected target: breakpoints set while
// disconnected reach the target with the next connection or download. GUI thread only.

#include "commands/actions/UserActions.h"

// Command ids of the Break group in the user-action table.
enum BREAK_COMMAND_IDS : int
{
    ACTION_ID_BREAK_SET_ON_SRC = 183,
    ACTION_ID_BREAK_SET_ON_SRC_EX = 184,
    ACTION_ID_BREAK_CLEAR_ON_SRC = 185,
    ACTION_ID_BREAK_ENABLE_ON_SRC = 186,
    ACTION_ID_BREAK_DISABLE_ON_SRC = 187,
    ACTION_ID_BREAK_SET_ON_DATA = 188,
    ACTION_ID_BREAK_CLEAR_ON_DATA = 189,
    ACTION_ID_BREAK_ENABLE_ON_DATA = 190,
    ACTION_ID_BREAK_DISABLE_ON_DATA = 191,
    ACTION_ID_BREAK_SET_ON_SYMBOL = 192,
    ACTION_ID_BREAK_CLEAR_ON_SYMBOL = 193,
    ACTION_ID_BREAK_ENABLE_ON_SYMBOL = 194,
    ACTION_ID_BREAK_DISABLE_ON_SYMBOL = 195,
    ACTION_ID_BREAK_SET = 196,
    ACTION_ID_BREAK_SET_EX = 197,
    ACTION_ID_BREAK_CLEAR = 198,
    ACTION_ID_BREAK_ENABLE = 199,
    ACTION_ID_BREAK_DISABLE = 200,
    ACTION_ID_BREAK_CLEAR_ALL = 201,
    ACTION_ID_BREAK_CLEAR_ALL_ON_DATA = 202,
    ACTION_ID_BREAK_EDIT = 203,
    ACTION_ID_BREAK_EDIT_ON_DATA = 204,
    ACTION_ID_BREAK_EDIT_ON_SYMBOL = 205,
    ACTION_ID_BREAK_SET_VECTOR_CATCH = 206,
    ACTION_ID_BREAK_SET_TYPE = 207,
    ACTION_ID_BREAK_SET_COMMAND = 208,
    ACTION_ID_BREAK_SET_CMD_ON_ADDR = 209,
};

// The two tables number the same commands, so their ids are compared as numbers.
static_assert(int{ACTION_ID_BREAK_SET_ON_SRC} == int{ACTION_ID_BREAK_GROUP_FIRST});
static_assert(int{ACTION_ID_BREAK_EDIT} == int{ACTION_ID_BREAK_GROUP_EDIT});
static_assert(int{ACTION_ID_BREAK_SET_CMD_ON_ADDR} == int{ACTION_ID_BREAK_GROUP_LAST});
