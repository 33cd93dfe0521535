#pragma once

// The semihosting services as start-up registers them, for one test: empty settings, host
// files in `sandbox` (names may not leave it), the terminal window emptied with its preferences at their
// defaults and console lines captured; everything undone, the handler instance included, on destruction.

#include "device/semihost/SemiHost.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/ModalResponder.h"
#include "io/SemihostServices.h"
#include "io/SemihostSettings.h"
#include "io/SemihostSettingsDialog.h"
#include "io/TerminalWindow.h"

#include <QStringList>

class CSemihostServicesOn
{
public:
    // The console lines since construction, trimmed.
    static inline QStringList Console;

    explicit CSemihostServicesOn(const QString &sandbox)
    {
        Console.clear();
        LOG_SetConsoleSink(CaptureConsole);
        SemihostServices_Register();
        for (int id = PREF_TERMINAL_EOL_FORMAT; id <= PREF_TERMINAL_DATA_LIMIT; id++)
            SysVar_ResetToDefault(id);
        CTerminalWindow::GetInstance()->Clear();
        SH_ParseConfig(QString());
        SH_SetSandboxFolder(sandbox);
        SH_SetMayLeaveSandbox(false);
    }
    ~CSemihostServicesOn()
    {
        GUI_SetModalResponder({});
        SemihostServices_SetExitAction(nullptr);
        CSemiHost::DestroyInstance();
        delete CTerminalWindow::FindInstance();
        CSemihostSettingsDialog::DestroyInstance();
        SemihostServices_Unregister();
        SH_ParseConfig(QString());
        SH_SetSandboxFolder(QString());
        LOG_SetConsoleSink(nullptr);
    }
    CSemihostServicesOn(const CSemihostServicesOn &) = delete;
    CSemihostServicesOn &operator=(const CSemihostServicesOn &) = delete;

    static bool ConsoleHas(const QString &text) { return Console.contains(text); }
    static std::string ConsoleText() { return Console.join(QLatin1Char('\n')).toStdString(); }
    static QString TerminalText() { return CTerminalWindow::GetInstance()->GetText(); }

private:
    static void CaptureConsole(const QString &text, MSG_FLAGS) { Console.append(text.trimmed()); }
};
