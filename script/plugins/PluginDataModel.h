#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>

class QAbstractItemView;

// One table of an OS-awareness plug-in window: text cells with optional icons, columns and rows
// added and removed one at a time by the plug-in. Columns marked "sort by number" sort by the
// number their text starts with. GUI thread only.
class CPluginDataModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // `view` is the table's view (also the Qt parent); its current row is drawn highlighted.
    explicit CPluginDataModel(QAbstractItemView *view);

    // Row height of every plug-in table in pixels (0: the style's); set by the window's fonts.
    static int GetRowHeight();
    static void SetRowHeight(int pixels);
    // The pixmap of cells without an icon, shared by all models.
    static const QPixmap &EmptyPixmap();

    virtual int GetColumnIndex(const QString &title) const; // case-insensitive; -1 when none
    virtual QString GetCellText(int row, int column) const; // empty when out of range
    virtual QPixmap GetCellIcon(int row, int column) const;
    virtual QFont GetColumnFont(int column) const;
    virtual QFont GetHeaderFont() const;
    virtual bool IsSortByNumber(int column) const;
    QString GetColumnTitle(int column) const { return m_Titles.value(column); }

    // Editing: 0 on success, -1 for a row or column out of range.
    virtual int AddRow();
    virtual int AddColumn(const QString &title);
    virtual void ClearRows();
    virtual int RemoveColumn(int column);
    virtual int ClearColumns();
    virtual int RemoveRow(int row);
    virtual void SetSortByNumber(int column, bool on);
    virtual int SetCellText(int row, int column, const QString &text);
    virtual int SetCellIcon(int row, int column, const QString &iconName);
    virtual void RefreshAll();

private:
    struct CELL
    {
        QString Text;
        QPixmap Icon;
    };

public:
    // The whole table (titles, number columns, rows), to put back when a plug-in's update was
    // stopped half-way. Implicitly shared: taking one copies nothing.
    struct CONTENT
    {
        QStringList Titles;
        QMap<int, bool> SortByNumber;
        QList<QList<CELL>> Rows;
    };
    CONTENT SaveContent() const { return CONTENT{m_Titles, m_SortByNumber, m_Rows}; }
    void RestoreContent(const CONTENT &content);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The source row of the view's current index, -1 when none.
    int CurrentSourceRow() const;

protected:
    bool IsValid(int row, int column) const;
    // Called after the rows changed as a whole (cleared, reset), for subclasses' caches.
    virtual void OnRowsReplaced() {}

private:
    QStringList m_Titles;           // one per column
    QMap<int, bool> m_SortByNumber; // by column; a column without an entry sorts as text
    QList<QList<CELL>> m_Rows;      // every row holds exactly one cell per title
    QPointer<QAbstractItemView> m_View;
};

// Sorting proxy of a plug-in table. Text columns compare case-sensitively by character code.
// Numeric columns compare the number before the first blank ("10 ms" sorts as 10); cells whose
// key is no number sort after all numbers, among themselves by text, so the order stays a strict
// weak ordering whatever the cells hold.
class CPluginProxyDataModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CPluginProxyDataModel(QObject *parent = nullptr);

    // The order of two cell texts in a numeric column (exposed for tests of the order itself).
    static bool NumericLess(const QString &left, const QString &right);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
