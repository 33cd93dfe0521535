#pragma once

#include "foundation/Types.h"

#include <QHeaderView>
#include <QMap>
#include <QString>

// The saved layout of a table header, read from its user-file line and waiting to be applied.
struct TABLE_HEADER_LAYOUT
{
    enum : int
    {
        MAX_COLUMNS = 32,
    };
    U32 NameHash = 0;
    int SortCol = 0;
    int SortOrder = 0; // 0 ascending, 1 descending
    int VisibleCount = 0;
    int VisibleCols[MAX_COLUMNS] = {};
    int ColWidths[MAX_COLUMNS] = {}; // 0: not given
};

// The horizontal header of every table and tree view: which columns are visible and in which
// order, columns a window disables, and the column layout saved as one user-file line plus a
// column-title list in the settings store. GUI thread only.
class CTableHeader : public QHeaderView
{
    Q_OBJECT

public:
    enum : int
    {
        DEFAULT_SECTION_SIZE = 26,
        HEIGHT_EXTRA = 7,
        MIN_WIDTH = 27,      // a saved width below it reads as it
        DEFAULT_WIDTH = 100, // a visible column without a saved width
        MAX_GEOMETRY_PASSES = 3
    };

    explicit CTableHeader(QWidget *parent = nullptr);

    static void UpdateFont(QHeaderView *header);
    void SetSectionVisible(int logical, bool hidden);
    void SetColumnDisabled(int logical, bool enable);
    bool IsColumnDisabled(int logical) const { return m_DisabledColumns.value(logical, false); }
    int GetVisibleLogicalIndex(int n) const;
    int GetVisiblePos(int logical) const;
    int GetVisibleColumns(int *columns) const;
    int FindSection(const QString &title) const;
    QString GetSectionTitle(int logical) const;
    QString GetName() const;
    void SetUseOwnName(bool use) { m_UseOwnName = use; }
    void SetTrackVisibleColumns(bool track) { m_TrackVisibleColumns = track; }

    // The header's user-file line; also saves the column titles under AppData/<name>/ColNames.
    QString GetUserConfigStr() const;
    // Offers one user-file line: true when it is this header's and holds a valid layout.
    bool ConfigureUser(const QString &line);
    bool IsUserConfigValid() const;
    void ApplyUserConfig();
    const TABLE_HEADER_LAYOUT &GetSavedLayout() const { return m_Saved; }

signals:
    void SectionVisibilityChanged(int logicalIndex, bool visible);

protected:
    void updateGeometries() override;

private:
    QList<int> ParseValues(int kind, const QString &value) const;

    QMap<int, bool> m_DisabledColumns; // only true is stored
    TABLE_HEADER_LAYOUT m_Saved;
    bool m_TrackVisibleColumns = true;
    bool m_UseOwnName = false;
    // Laying out the viewport can resize the header, which asks for a layout again from within;
    // the inner request is only noted and run once the outer one is through.
    bool m_InGeometryUpdate = false;
    bool m_GeometryUpdateMissed = false;
};
