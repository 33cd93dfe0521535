#pragma once

// The find dialog as the code windows use it: the document it searches, its search text, a
// search without showing it, and its search direction; and as Find.TextInFiles opens it: the
// files it may search, its look-in choice, its font and showing. The start registers the finder
// of the active document (views/source/SourceFind.h) until the search subsystem's dialog takes
// its place; tests register a fake. Without one the find commands do nothing. GUI thread.

#include "foundation/Types.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>

class CFindReplaceDialog
{
public:
    virtual ~CFindReplaceDialog() = default;

    // The registered dialog; null when none is.
    static CFindReplaceDialog *GetInstance() { return s_Dialog; }
    // Registers the dialog (null removes it); the caller keeps it alive while registered.
    static void SetInstance(CFindReplaceDialog *dialog) { s_Dialog = dialog; }

    // The one file searched when the look-in scope is the current document.
    virtual void SetCurrentDocument(const QString &filePath) = 0;
    virtual QString GetSearchText() const = 0;
    // Searches `text` (empty: the search text) in the file from a text position (column, text
    // line, as CSourceWindow::GetDocTextLines builds the lines) without showing the dialog, and
    // has the match selected; it reports a miss itself. True when found.
    virtual bool FindAgain(const QString &text, const QString &filePath, const QPoint &textPos) = 0;
    virtual bool IsSearchBackwards() const = 0;
    virtual void SetSearchBackwards(bool backwards) = 0;

    // Look-in choices.
    enum LOOK_IN_CHOICES : int
    {
        LOOK_IN_CURRENT_DOCUMENT = 0,
        LOOK_IN_OPEN_DOCUMENTS = 1,
        LOOK_IN_PROJECT_FILES = 2,
    };
    // Opening it for a search in files (each does nothing until the dialog offers it).
    virtual void SetOpenDocuments(const QStringList &filePaths) { (void)filePaths; }
    virtual void SetProjectFiles(const QStringList &filePaths) { (void)filePaths; }
    virtual void SetLookIn(int choice) { (void)choice; }
    // Puts the text into the search field and updates the dialog's buttons for it.
    virtual void SetSearchText(const QString &text) { (void)text; }
    // The find options that go with the search text (as a hand-over from quick find sets them).
    virtual void SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp, bool includeInlineAsm)
    {
        (void)matchCase;
        (void)matchWholeWord;
        (void)useRegexp;
        (void)includeInlineAsm;
    }
    // Focuses the search field with its text selected.
    virtual void FocusSearchText() {}
    virtual void SetDialogFont(const QFont &font) { (void)font; }
    // When it was shown, milliseconds since the epoch.
    virtual void SetShowTime(qint64 msecsSinceEpoch) { (void)msecsSinceEpoch; }
    // Shows it without blocking the caller.
    virtual void ShowModeless() {}
    // Lists every match of the search text in the look-in scope in a new tab of the find results
    // window, as the dialog's Find All does, and closes the dialog. The match count; -1 when
    // nothing was searched (no text, or no dialog offers it).
    virtual I64 FindAll() { return -1; }

private:
    static inline CFindReplaceDialog *s_Dialog = nullptr; // GUI thread only
};
