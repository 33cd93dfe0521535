#pragma once

// What the disassembly window keeps in the settings store between runs: the text last entered
// in its Go To dialog, under "AppData/DisassemblyWindow/Last Input Text". GUI thread only, like
// the store's in-memory map.

#include <QString>

// The remembered Go To text; "0" when the store holds none.
QString DasmSettings_ReadGotoText();
void DasmSettings_WriteGotoText(const QString &text);
