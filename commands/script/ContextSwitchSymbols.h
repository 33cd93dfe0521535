#pragma once

#include <QStringList>

// The symbols a project names as places where its RTOS switches context
// (OS.AddContextSwitchSymbol): kept as given, in order, repeats included, for the life of the
// process; the OS-awareness support turns each into an address. GUI thread only.

void ContextSwitch_AddSymbol(const QString &symbol);
QStringList ContextSwitch_GetSymbols();
