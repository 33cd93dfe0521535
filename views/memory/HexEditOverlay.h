#pragma once

// The line edit the hex editor lays over one item of its hex column while the user types a new
// value into it. It takes exactly the item's hexadecimal digits; Enter or Return confirms it,
// typing past the last digit confirms it and carries the extra digit on to the next item, and
// Escape, Up and Down drop it. It tells its editor that it closed through Closed(), always,
// whatever closed it. GUI thread only.

#include "foundation/Types.h"

#include <QLineEdit>
#include <QString>

class CEditOverlay : public QLineEdit
{
    Q_OBJECT

public:
    explicit CEditOverlay(QWidget *parent);

    // n required digits; forgets any edit in progress.
    void SetOverlayDigits(int n);
    // Starts editing the item at itemAddress with the text and the cursor after position pos.
    void Open(U64 itemAddress, const QString &text, int cursor);
    // Hides without reporting anything: the edit is dropped.
    void Drop();
    // The edit the editor still has to finish (opened and not yet finished or dropped).
    bool HasOpenEdit() const { return m_OpenEdit; }
    void ForgetOpenEdit() { m_OpenEdit = false; }

    bool IsCommitted() const { return m_Committed; }
    bool IsAutoAdvance() const { return m_AutoAdvance; }
    QString GetPendingText() const { return m_PendingText; }
    U64 GetItemAddress() const { return m_ItemAddress; }

signals:
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void OnEditingFinished();
    void OnCursorPosChanged(int oldPos, int newPos);
    void OnTextChanged(const QString &text);

private:
    // True when the key was consumed.
    bool OnKeyPressed(QKeyEvent *event);
    void ClearFlags();
    // Hides and reports Closed() once: hiding alone does not always finish a line edit's editing.
    void Close();

    bool m_Committed = false;   // Enter or Return: the edit is to be written
    bool m_AutoAdvance = false; // the last digit was typed: complete, typing runs on
    bool m_Closing = false;     // closing: key, cursor and text handling wait for the next show
    bool m_OpenEdit = false;
    QString m_SavedText;   // the complete text when its last digit was typed
    QString m_PendingText; // the text typed past the end; its last character starts the next item
    U64 m_ItemAddress = 0;
};
