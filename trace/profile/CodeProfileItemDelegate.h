#pragma once

// Draws the cells of the code-profile tree: under the Source Coverage, Inst. Coverage and
// Load texts a bar whose length shows the row's fraction and whose second, lighter segment
// the partly covered share; source-line rows with a dimmed line-number label. It only
// draws: it never creates a widget while painting. GUI thread only.

#include "gui/ItemDelegate.h"

class CCodeProfileItemDelegate : public CItemDelegate
{
    Q_OBJECT

public:
    explicit CCodeProfileItemDelegate(QAbstractItemView *view);

    // The bar of a cell's role ROLE_PROFILE_BAR inside option.rect; nothing without one.
    static void DrawBars(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                         const QModelIndex &index);
    // The bar colour, more saturated for a full bar.
    static QColor BarColor(bool full);

protected:
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override;

private:
    void DrawSourceLineText(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                            const QString &text, const QModelIndex &index) const;
    QModelIndex IndexAt(const QRect &rect) const;
};
