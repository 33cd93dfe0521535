#pragma once

// The Elf group's rows of the user-action table. The handlers are CMainWindow slots
// (ElfCommands.cpp): questions about the open program file and the ELF parser's flags.
// GUI thread only.

enum ELF_ACTION_IDS : int
{
    ID_ELF_GET_BASE_ADDR = 241,
    ID_ELF_GET_ENTRY_POINT_PC = 242,
    ID_ELF_GET_ENTRY_FUNC_PC = 243,
    ID_ELF_GET_EXPR_VALUE = 244,
    ID_ELF_GET_ENDIANESS = 245,
    ID_ELF_SET_CONFIG = 246,
};
