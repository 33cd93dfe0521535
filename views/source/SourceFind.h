#pragma once

// Find next and previous over the source window's documents until the find-in-files dialog
// serves them: the search text, the one document searched, the direction of one search, and the
// match selected in the source window. A search runs from a text position to the document's end
// (or start, backwards) and then wraps round once, so a match before the start is found last.
// The text is found as it stands, ignoring case unless told otherwise. GUI thread only.

#include "gui/FindReplaceDialog.h"

#include <QPoint>
#include <QStringList>

// A match in a document's text lines: its start (column, text line) and its length.
struct SOURCE_FIND_MATCH
{
    QPoint TextPos;
    int Length = 0;
};

class CSourceFind : public CFindReplaceDialog
{
public:
    void SetCurrentDocument(const QString &filePath) override { m_CurrentDocument = filePath; }
    QString GetCurrentDocument() const { return m_CurrentDocument; }
    QString GetSearchText() const override { return m_SearchText; }
    void SetSearchText(const QString &text) override { m_SearchText = text; }
    bool FindAgain(const QString &text, const QString &filePath, const QPoint &textPos) override;
    bool IsSearchBackwards() const override { return m_Backwards; }
    void SetSearchBackwards(bool backwards) override { m_Backwards = backwards; }
    void SetMatchCase(bool matchCase) { m_MatchCase = matchCase; }

    // The first match from textPos in the lines (forwards: at or after the column; backwards:
    // starting before it), wrapping round once; Length 0 when there is none.
    static SOURCE_FIND_MATCH Search(const QStringList &lines, const QString &text, QPoint textPos,
                                    bool backwards, Qt::CaseSensitivity sensitivity);

private:
    QString m_SearchText;
    QString m_CurrentDocument;
    bool m_Backwards = false; // set by find previous for one search
    bool m_MatchCase = false;
};
