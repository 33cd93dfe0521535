#pragma once

// The find-in-trace dialog as Find.TextInTrace opens it: its search text, font and showing.
// The search subsystem registers the dialog; tests register a fake. Without one the command
// does nothing. GUI thread.

#include <QFont>
#include <QString>

class CFindInTraceDialog
{
public:
    virtual ~CFindInTraceDialog() = default;

    // The registered dialog; null when none is.
    static CFindInTraceDialog *GetInstance() { return s_Dialog; }
    // Registers the dialog (null removes it); the caller keeps it alive while registered.
    static void SetInstance(CFindInTraceDialog *dialog) { s_Dialog = dialog; }

    virtual void SetSearchText(const QString &text) = 0;
    virtual void SetDialogFont(const QFont &font) = 0;
    // When it was shown, milliseconds since the epoch.
    virtual void SetShowTime(qint64 msecsSinceEpoch) = 0;
    // Shows it without blocking the caller.
    virtual void ShowModeless() = 0;

private:
    static inline CFindInTraceDialog *s_Dialog = nullptr; // GUI thread only
};
