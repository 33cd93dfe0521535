#include "commands/script/ContextSwitchSymbols.h"

namespace {

// Only ever appended to; read by the OS-awareness support. GUI thread only.
QStringList &Symbols()
{
    static QStringList symbols;
    return symbols;
}

} // namespace

void ContextSwitch_AddSymbol(const QString &symbol)
{
    Symbols().append(symbol);
}

QStringList ContextSwitch_GetSymbols()
{
    return Symbols();
}
