#pragma once

// Captures the context menus a window runs through CPopupMenu::ExecMenu instead of showing them:
// every entry of the last menu is kept (text, icon, checked state), and the entry whose text
// (without "&") equals `Choose` is triggered while the menu is open, as a click would. RAII: the
// menus show again with the object. GUI thread only.

#include "gui/PopupMenu.h"

#include <QAction>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>

class CPopupMenuCapture
{
public:
    struct ENTRY
    {
        QString Text; // without "&"; "-" for a separator
        bool HasIcon = false;
        bool Checkable = false;
        bool Checked = false;
    };

    CPopupMenuCapture()
    {
        Current() = this;
        PopupMenu_SetExecHook([](QMenu *menu, const QPoint &) {
            CPopupMenuCapture *capture = Current();
            if (!capture)
                return;
            ++capture->MenuCount;
            capture->Entries.clear();
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                ENTRY entry;
                entry.Text = action->isSeparator() ? QStringLiteral("-") : PlainText(action);
                entry.HasIcon = !action->icon().isNull();
                entry.Checkable = action->isCheckable();
                entry.Checked = action->isChecked();
                capture->Entries.append(entry);
                if (!chosen && !capture->Choose.isEmpty() && entry.Text == capture->Choose)
                    chosen = action;
            }
            // As a click: a checkable entry toggles, then the entry and its menu announce it.
            if (chosen)
                chosen->trigger();
        });
    }
    ~CPopupMenuCapture()
    {
        PopupMenu_SetExecHook(nullptr);
        Current() = nullptr;
    }
    CPopupMenuCapture(const CPopupMenuCapture &) = delete;
    CPopupMenuCapture &operator=(const CPopupMenuCapture &) = delete;

    // The texts of the last menu's entries, in order.
    QStringList Texts() const
    {
        QStringList texts;
        for (const ENTRY &entry : Entries)
            texts.append(entry.Text);
        return texts;
    }
    // The last menu's entry with the text; a default entry when none.
    ENTRY Entry(const QString &text) const
    {
        for (const ENTRY &entry : Entries)
            if (entry.Text == text)
                return entry;
        return ENTRY{};
    }

    QString Choose;       // the entry to trigger in the next menus; empty: none
    QList<ENTRY> Entries; // of the last menu
    int MenuCount = 0;

private:
    static QString PlainText(const QAction *action)
    {
        return QString(action->text()).remove(QLatin1Char('&'));
    }
    static CPopupMenuCapture *&Current()
    {
        static CPopupMenuCapture *current = nullptr; // GUI thread only
        return current;
    }
};
