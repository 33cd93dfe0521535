#pragma once

// "Edit Memory Regions": a table of named address ranges with commands to add, remove, load the
// default regions and import a memory-map file, and Save to Project, which writes the regions
// into the project as Target.AddMemorySegment commands. The dialog only edits its own list; its
// caller decides what the list means. GUI thread only.

#include "gui/DialogBase.h"

#include "foundation/Types.h"

#include <QList>
#include <QPair>
#include <QStringList>

class QAction;
class QTableWidget;
class QPushButton;

// A region's base and size; size 0 marks a range that cannot be held.
typedef QPair<U64, U64> MEM_REGION_RANGE;

class CMemMapConfigDialog : public CDialog
{
    Q_OBJECT

public:
    // Which button closed the dialog (the button-box codes).
    enum CLOSING_BUTTONS : int
    {
        CLOSED_NOT_YET = -1,
        CLOSED_BY_SAVE = 0x800,
        CLOSED_BY_OK = 0x400,
        CLOSED_BY_CANCEL = 0x400000,
    };
    enum : int
    {
        COLUMN_NAME = 0,
        COLUMN_BASE = 1,
        COLUMN_SIZE = 2,
    };

    explicit CMemMapConfigDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QList<MEM_REGION_RANGE> GetRegions() const { return m_Ranges; }
    QStringList GetRegionNames() const { return m_Names; }
    int GetClosingButton() const { return m_ClosingButton; }
    QTableWidget *Table() const { return m_Table; }

    // A name that would break the project's command text (a double quote, a backslash or a line
    // break) is refused with a warning: false.
    bool AddRegion(const QString &name, U64 base, U64 size);
    void RemoveRegion(int row);
    void RemoveAllRegions();
    void LoadDefaultRegions();
    void LoadMemMapRegions();
    void LoadDeviceRegions();
    // The open program's allocated sections at their load addresses, merged where they touch or
    // overlap: "Region0 (ELF)", "Region1 (ELF)", ... in address order.
    void LoadElfRegions();
    // Regions added, or -1 when an element failed (those before it stay).
    int ImportMemoryMap(const QString &path);
    // The command lines Save to Project writes, in list order; names that cannot stand in a
    // string literal are left out with a warning.
    QStringList BuildProjectLines() const;
    bool SaveRegionsToProject();
    static bool IsSafeRegionName(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void reject() override;

private slots:
    void OnButtonSaveToProjectClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void OnTableCellEditingDone(int row, int column);
    void OnContextMenuRequested(const QPoint &pos);
    void OnActionTriggered();

private:
    void StoreRange(int index, U64 base, U64 size);
    void RefillTable();
    void AddRegionDialog();
    void ImportDialog();

    QList<MEM_REGION_RANGE> m_Ranges;
    QStringList m_Names; // one per range, same index
    QList<MEM_REGION_RANGE> m_BackupRanges;
    QStringList m_BackupNames;
    int m_ClosingButton = CLOSED_NOT_YET;
    bool m_TableReady = true; // cleared while the table is refilled: its change signals are ours
    QTableWidget *m_Table = nullptr;
    QList<QAction *> m_Actions; // Add, Remove, Remove All, Import, Load Default
};
