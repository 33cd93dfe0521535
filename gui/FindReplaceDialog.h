#pragma once

// The find dialog as the code windows use it: the document it searches, its search text, a
// search without showing it, and its search direction. The start registers the finder of the
// active document (views/source/SourceFind.h) until a find dialog takes its place; tests register
// a fake. Without one the windows' find commands do nothing. GUI thread.

#include <QPoint>
#include <QString>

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

private:
    static inline CFindReplaceDialog *s_Dialog = nullptr; // GUI thread only
};
