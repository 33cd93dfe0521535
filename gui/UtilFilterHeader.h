#pragma once

#include <QHeaderView>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QAction;
class QTableView;

// A horizontal table header with a row of filter editors under its titles, one per column:
// a line edit ("Filter") or an editable drop-down list. Every change is announced with
// SignalFilterChanged; a proxy reads the values through GetFilterValue. Works with exactly
// six columns. GUI thread only.
class UtilFilterHeader : public QHeaderView
{
    Q_OBJECT

public:
    enum EDITOR_KINDS : int
    {
        EDITOR_NONE = -1,
        EDITOR_LINE_EDIT = 0,
        EDITOR_DROP_DOWN = 1,
    };
    enum : int
    {
        COLUMN_COUNT = 6,
        GAP = 4,
        POPUP_EXTRA_WIDTH = 4,
    };

    explicit UtilFilterHeader(QTableView *view);
    ~UtilFilterHeader() override;

    void CreateLineEditors();
    // Makes the column's editor a drop-down list. Refused (false) for a column outside
    // 0..5 and for icon or data lists that are not empty yet shorter than the texts.
    bool SetComboEditor(int column, const QStringList &texts, const QString &current,
                        const QList<QIcon> &icons, const QVariantList &data);
    QVariant GetFilterValue(int column) const;
    int GetEditorKind(int column) const;
    QWidget *GetEditor(int column) const;
    bool AreFiltersShown() const { return m_FiltersShown; }
    int GetVisibleColumnCount() const { return m_VisibleCount; }
    int GetLastVisiblePosition() const { return m_LastVisiblePos; }
    QAction *GetFilterAction() const { return m_FilterAction; }

    QSize sizeHint() const override;

signals:
    void SignalFilterChanged();

public slots:
    void updateGeometries() override;
    void OnEditorChanged();
    void OnSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex);
    void AdjustPositions();
    void OnContextMenu(const QPoint &pos);
    void OnToggleFilter(bool show);
    void OnToggleColumn(bool show);

private:
    struct FILTER_EDITOR
    {
        int Kind = EDITOR_LINE_EDIT;
        std::unique_ptr<QWidget> Widget; // a child of this header, owned by the record
    };
    int EditorHeight() const;
    int NearestShownAtOrBelow(int visual) const;

    bool m_FiltersShown = true;
    int m_Gap = GAP;
    int m_VisibleCount = 0;
    int m_LastVisiblePos = -1;
    QTableView *m_View;
    QAction *m_FilterAction = nullptr;
    std::vector<FILTER_EDITOR> m_Editors; // by logical column
};
