#pragma once

// The find-in-trace dialog as Find.TextInTrace opens it (its search text, font and showing) and
// as the instruction trace window's find keys use it (F3, Shift+F3, Ctrl+F3, served without the
// dialog being shown). The search subsystem registers the dialog; tests register a fake. Without
// one the command and the keys do nothing. GUI thread.

#include "foundation/Types.h"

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

    // The next match below the trace window's cursor, the previous one above it, or the next one
    // of the window's selected text (else the word under its cursor) in every field; the window
    // selects a match. True when one was found; a miss is reported in the status bar.
    virtual bool FindNext() = 0;
    virtual bool FindPrev() = 0;
    virtual bool FindNextUnderCursor() = 0;
    // Lists every match of the search text in the trace window's rows in a new tab of the find
    // results window and closes the dialog. The match count; -1 when nothing was searched (no
    // text, the search was stopped, or no dialog offers it).
    virtual I64 FindAll() { return -1; }

private:
    static inline CFindInTraceDialog *s_Dialog = nullptr; // GUI thread only
};
