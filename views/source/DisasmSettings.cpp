#include "views/source/DisasmSettings.h"

#include "foundation/Registry.h"

namespace {

const char *const kWindowGroup = "DisassemblyWindow";
const char *const kGotoTextKey = "Last Input Text";
// An address every target has: the Go To dialog's first proposal.
const char *const kDefaultGotoText = "0";

CRegistry WindowGroup()
{
    return CRegistry({QStringLiteral("AppData"), QLatin1String(kWindowGroup)});
}

} // namespace

QString DasmSettings_ReadGotoText()
{
    return WindowGroup().GetValue(QLatin1String(kGotoTextKey), QLatin1String(kDefaultGotoText)).toString();
}

void DasmSettings_WriteGotoText(const QString &text)
{
    WindowGroup().SetValue(QLatin1String(kGotoTextKey), text);
}
