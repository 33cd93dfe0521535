#pragma once

// The rows of the Source Files window: one record per source file of the program (one per clean
// path; of several line-table paths that clean to one, the one with the most code), with the
// file's status, code size, instruction count and path. The "Path" cell is editable: typing a
// new path for a file makes it a file alias of the project. The rows keep the order the program
// lists its files in, so that they do not change from run to run. GUI thread only.

#include "gui/TableModel.h"
#include "views/source/SrcFile.h"

#include <QHash>
#include <QIcon>
#include <QList>

class CSourceFilesDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COLUMN_FILE = 0,
        COLUMN_STATUS = 1,
        COLUMN_SIZE = 2,
        COLUMN_INSTS = 3,
        COLUMN_PATH = 4,
        COLUMN_COUNT = 5,
    };
    enum : int
    {
        ACTION_ID_PROJECT_ADD_FILE_ALIAS = 145,
    };

    explicit CSourceFilesDataModel(QAbstractItemView *view);

    // Lists the program's source files afresh.
    void Build();
    // Looks again for the missing files (the path resolution may have changed) and takes the
    // sizes and counts again from the program.
    void Refresh();
    void Clear() override;
    // The record of a file number, or of an index's row; the default record (no file, not
    // present) when there is none.
    const CSrcFile &GetFileRecord(U32 fileNo) const;
    const CSrcFile &GetRecordAt(const QModelIndex &index) const;
    // Every row whose Path is `oldPath` takes the resolved path; when a file is there, the row
    // is made again from it (present, its path shown) with the program's facts kept.
    void ReplacePath(const QString &oldPath, const QString &resolvedPath);
    QStringList GetFilePaths() const;
    const QList<CSrcFile> &GetFiles() const { return m_Files; }
    // Whether the row's instruction count may still be wrong (code in RAM not analysed yet).
    static bool IsInstCountSuspect(const CSrcFile &file);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString CellText(const CSrcFile &file, int column) const;
    // The record of a path, or of the file it resolves to when it is missing on disk.
    static CSrcFile ResolvedRecord(const QString &path);
    void IndexRows();

    QList<CSrcFile> m_Files;     // one per row, in row order
    QHash<U32, int> m_RowOfFile; // file number -> row (a number several rows hold: the last)
};
