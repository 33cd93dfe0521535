#pragma once

// The table of the Functions window: every function of the program with its address, size,
// instruction count, class and source, and under it the places where it was inlined. Built once
// per program file from the program model; the instruction counts follow the instruction cache.
// GUI thread only.

#include "foundation/SrcLoc.h"
#include "gui/TableModel.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

struct CFunctionItem
{
    QString ClassName;
    QString SourceText; // file name used when SrcLoc has no line
    U64 Addr = 0;       // start of the first address range
    U64 Size = 0;
    CSrcLoc SrcLoc; // call site of an inlined instance, else the function's location
    ELF_SYM_HANDLE Func = 0;
    ELF_SYM_HANDLE EnclosingFunc = 0; // the function an inlined instance lies in
    QList<CFunctionItem> Children;    // inlined instances
    CFunctionItem *Parent = nullptr;
    I32 InstCount = 0;
    I32 Row = 0;
    bool IsInlineInstance = false;
};

class CFunctionsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_NAME = 0,
        COL_ADDRESS = 1,
        COL_SIZE = 2,
        COL_INSTS = 3,
        COL_CLASS = 4,
        COL_SOURCE = 5,
        COLUMN_COUNT = 6,
    };

    enum : int
    {
        DARK_BACKGROUND_MAX_LIGHTNESS = 99,     // up to this lightness the bright inline picture
    };

    explicit CFunctionsDataModel(QAbstractItemView *view);
    // An instruction count of 0 that may only mean the code was not there yet (before the
    // start-up code ran, or code the instruction cache has not seen).
    static bool IsInstCountDoubtful(const CFunctionItem &item);

    // Builds the rows from the open program's functions.
    void Build();
    // Reads every row's instruction count again (the instruction cache learned more code).
    void RefreshInstCounts();
    void Clear() override;
    const QList<CFunctionItem> &GetRows() const { return m_Rows; }
    const CFunctionItem *GetItem(const QModelIndex &index) const;
    // The item of a program-model handle, built as a row would be (tests compare it).
    static CFunctionItem BuildItem(ELF_SYM_HANDLE handle);
    // Whether no row has children (a flat table).
    bool IsFlat() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString CellText(const CFunctionItem &item, int column, bool plainHex) const;
    void LinkRows();

    // Owned rows; each owns its children, whose Parent points at it (fixed by LinkRows after
    // every change of the lists).
    QList<CFunctionItem> m_Rows;
};
