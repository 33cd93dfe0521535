#pragma once

// The quick-find popup as the Find commands open it: a line edit with a completion list,
// over an editor, in one of four modes. The search subsystem registers the function that
// makes one; tests register a fake. Without one the Find commands that use it do nothing.
// GUI thread.

#include <QString>
#include <QStringList>

class QWidget;

// What the popup looks for.
enum QUICK_FIND_MODES : int
{
    QUICK_FIND_FUNCTION = 0,
    QUICK_FIND_GLOBAL_DATA = 1,
    QUICK_FIND_SOURCE_FILE = 2,
    QUICK_FIND_TEXT = 3,
};

class CQuickFindWidget
{
public:
    virtual ~CQuickFindWidget() = default;

    // Makes the popup of a mode for an editor (null: none open); the popup belongs to the
    // maker (a real one is a child of the editor and deletes itself when closed). Null when
    // none can be made.
    typedef CQuickFindWidget *(*FACTORY)(int mode, QWidget *editor);
    static FACTORY GetFactory() { return s_Factory; }
    // Registers the maker (null removes it).
    static void SetFactory(FACTORY factory) { s_Factory = factory; }

    virtual void SetCompletions(const QStringList &items) = 0;
    virtual void SetText(const QString &text) = 0;
    virtual void ShowPopup() = 0;

private:
    static inline FACTORY s_Factory = nullptr; // GUI thread only
};
