#pragma once

// A table of samples that may run to millions of rows. Only the column header is a real table (a
// QTableWidget without rows); the widget paints the visible rows straight from the model into
// that table's viewport and keeps a scroll bar of its own whose value is the first visible row.
// It offers row selection by mouse, keys and wheel, Go To Time and a CSV export. GUI thread only.

#include "foundation/Types.h"

#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QAction;
class QContextMenuEvent;
class QFrame;
class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QTableWidget;
class QWheelEvent;

class CTableWidget : public QWidget
{
    Q_OBJECT

public:
    typedef void (*PROGRESS_START)(int minimum, int maximum, const QString &text);
    typedef void (*PROGRESS_VALUE)(int value);
    typedef void (*PROGRESS_END)();

    enum : int
    {
        ROW_EXTRA_HEIGHT = 3, // row height = the font's line height plus this
        DEFAULT_COLUMN_WIDTH = 100,
        CELL_TEXT_INDENT = 4,
        NO_SELECTION = -1,
    };

    explicit CTableWidget(QWidget *parent = nullptr);
    ~CTableWidget() override;

    // The model is not owned. A model that also implements CSampleTimeLookup serves Go To Time.
    void SetModel(QAbstractItemModel *model);
    QAbstractItemModel *GetModel() const { return m_Model; }
    void SetFont(const QFont &font);
    void UpdateHeaderFont();
    void ResetColumnWidths();
    // Brings a row to the middle of the view; the selection keeps its row, nothing is announced.
    void ScrollToRow(I64 row);
    void SelectRow(I64 row, bool notify);
    // The selected row (absolute), -1 before any selection.
    I64 GetSelectedRow() const;
    I64 GetFirstVisibleRow() const;
    int GetVisibleRowCount() const;
    bool IsScrollBarShown() const;
    // Selects the sample at a time text: a plain number is seconds, else a number with a time
    // unit ("200ms", "106us"). Negative, unreadable and out-of-range inputs are refused and logged.
    bool GoToTime(const QString &text);
    bool ExportCSV(const QString &path);

    QTableWidget *GetHeaderTable() const { return m_Table; }
    QScrollBar *GetVerticalScrollBar() const { return m_VerticalBar; }
    QAction *GetGotoTimeAction() const { return m_ActionGotoTime; }
    QAction *GetExportAction() const { return m_ActionExport; }

    QString m_ProgressText; // set by the owning window
    PROGRESS_START m_ProgressStart = nullptr;
    PROGRESS_VALUE m_ProgressValue = nullptr;
    PROGRESS_END m_ProgressEnd = nullptr;

signals:
    void RowSelected(U64 row);
    void FileExported(const QString &filePath);

public slots:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void OnMouseButtonPressed(QMouseEvent *event);
    void OnMouseWheelScrolled(QWheelEvent *event);
    void OnKeyPressed(QKeyEvent *event);
    void OnRowSelected(U64 row);
    void OnScrollbarValueChanged();
    void OnContextMenuRequested(QContextMenuEvent *event);
    void OnViewportRowClicked(int viewportRow);
    void OnActionGotoTimeTriggered();
    void OnActionExportTriggered();
    void OnDataChanged();
    void OnPaint();

private:
    void UpdateColumns();
    void UpdateScrollRange();
    void MoveSelection(I64 delta);
    QRect GetCellRect(int viewportRow, int column) const;
    I64 RowCount() const;
    void Repaint();

    QAction *m_ActionGotoTime;
    QAction *m_ActionExport;
    QTableWidget *m_Table;
    QFrame *m_ScrollFrame;
    QScrollBar *m_VerticalBar;
    QScrollBar *m_HorizontalBar; // the header table's own
    QAbstractItemModel *m_Model = nullptr;
    int m_RowHeight = 0; // 0 until a font is set: no row visible
    // The selection relative to the first visible row; -1 at start.
    I64 m_SelectedRow = NO_SELECTION;
};

// One CSV cell: quoted (quotes doubled) when it holds a separator, a quote or a line break.
QString SampleTable_CsvCell(const QString &text);
