/*
 * Turns the program's list of source paths into table rows and answers a view's questions about
 * them. Build makes a record for each path, asks the file finder about missing ones and merges
 * paths that clean to the same one; Refresh and ReplacePath later update those records in place.
 * The rows live in m_Files, and m_RowOfFile leads from a file number to its row, so a change that
 * moves or renumbers rows must be followed by IndexRows. Look-ups that miss return one shared
 * default record, and data works the cells out from the records on request.
 */
#include "views/source/SourceFilesDataModel.h"

#include "commands/actions/ActionRegistry.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/FileFinder.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/ItemRoles.h"
#include "gui/Pixmaps.h"
#include "program/model/queries/SourceFileQueries.h"

#include <QToolTip>

namespace {

// Indexed by column number, so the order must follow the COLUMNS enum.
const char *const HEADERS[CSourceFilesDataModel::COLUMN_COUNT] = {"File", "Status", "Size", "#Insts", "Path"};
constexpr int NUMERIC_COLUMN = CF_NUMERIC | CF_DEC;
constexpr int DIGIT_GROUPING_FROM = 1000;

// One shared blank record for look-ups that miss. Being static, it lets them return a reference
// that stays valid after the call.
const CSrcFile &DefaultRecord()
{
    static const CSrcFile record;
    return record;
}

// The list's icons, made once for the life of the process.
const QIcon &FileIcon(const CSrcFile &file)
{
    static const QIcon binary = GUI_GetIcon(QStringLiteral("document-binary.png"));
    static const QIcon empty = GUI_GetIcon(QStringLiteral("document-empty.png"));
    static const QIcon missing = GUI_GetIcon(QStringLiteral("document--exclamation.png"));
    // Presence is tested first, so a missing file gets the missing icon even when the program has
    // code for it.
    if (!file.Present)
        return missing;
    return file.HasCode() ? binary : empty;
}

const QIcon &SuspectIcon()
{
    static const QIcon icon = GUI_GetIcon(QStringLiteral("exclamation-small.png"));
    return icon;
}

// Grouping starts at four digits: 999 passes false to the formatter, 1000 passes true.
QString CountText(U64 value)
{
    return Util::FormatUInt64(value, value >= U64(DIGIT_GROUPING_FROM));
}

// Only the end of the path is tested, because a directory may stand before the marker.
bool IsPseudoFile(const QString &path)
{
    return path.endsWith(QLatin1String("<built-in>")) || path.endsWith(QLatin1String("<stdin>"));
}

// The program's facts of a file (its number, code range and counts) stay those of the
// line-table path when the record is made again from the file found on disk: the program
// knows the file only under its own path.
void KeepProgramFacts(CSrcFile *found, const CSrcFile &original)
{
    // The number must carry over: IndexRows keys the rows by it, and Refresh asks for the counts
    // with it.
    found->FileNo = original.FileNo;
    found->AddrStart = original.AddrStart;
    found->AddrEnd = original.AddrEnd;
    found->CodeSize = original.CodeSize;
    found->InstCount = original.InstCount;
    found->CodeLineCount = original.CodeLineCount;
    found->External = original.External;
    found->DisplayName = original.DisplayName;
}

} // namespace

CSourceFilesDataModel::CSourceFilesDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("SrcFilesDataModel"));
}

// ---- Building

CSrcFile CSourceFilesDataModel::ResolvedRecord(const QString &path)
{
    CSrcFile record(path);
    // Only a path that is neither present nor external is worth a search by the finder.
    if (record.Present || record.External)
        return record;
    const QString resolved = CFileFinder::GetInstance()->ResolvePath(path, true);
    // Without a different path that exists on disk the first record is returned, so the file still
    // gets a row, shown as missing.
    if (resolved.isEmpty() || resolved == path || !VFile::FileExists(resolved))
        return record;
    CSrcFile found(resolved);
    KeepProgramFacts(&found, record);
    found.Path = resolved;
    return found;
}

void CSourceFilesDataModel::IndexRows()
{
    m_RowOfFile.clear();
    for (int row = 0; row < m_Files.size(); ++row)
        m_RowOfFile.insert(m_Files[row].FileNo, row);
}

void CSourceFilesDataModel::Build()
{
    BeginResetModel();
    m_Files.clear();
    m_RowOfFile.clear();
    // Rows in the program's order; a later path that cleans to a known one replaces it only
    // with more code.
    QHash<QString, int> rowOfCleanPath;
    for (const QString &path : ELF_GetSrcFilePaths()) {
        if (path.isEmpty() || IsPseudoFile(path))
            continue;
        CSrcFile record = ResolvedRecord(path);
        const auto known = rowOfCleanPath.constFind(record.CleanPath);
        if (known == rowOfCleanPath.constEnd()) {
            // The size before the append is the number of the row about to be added: 0 for the
            // first record.
            rowOfCleanPath.insert(record.CleanPath, int(m_Files.size()));
            m_Files.append(record);
        } else if (m_Files[*known].CodeSize < record.CodeSize) {
            // The richer record takes over the row of the first. With code sizes 120 then 300 the
            // second wins; with 300 then 300 the first stays. A file number whose record loses
            // gets no row, so GetFileRecord answers it with the default record.
            m_Files[*known] = record;
        }
    }
    IndexRows();
    EndResetModel();
}

// Works on the existing rows: none is added, dropped or merged, and their order stays. A program
// with other files needs Build.
void CSourceFilesDataModel::Refresh()
{
    BeginResetModel();
    for (CSrcFile &file : m_Files) {
        if (!file.Present) {
            const QString resolved = CFileFinder::GetInstance()->ResolvePath(file.Path, true);
            if (!resolved.isEmpty() && VFile::FileExists(resolved)) {
                CSrcFile found(resolved);
                KeepProgramFacts(&found, file);
                found.Path = resolved;
                file = found;
            }
        }
        // Asked after a possible replacement above, with the file number that KeepProgramFacts
        // carried over, so a file found just now gets current counts too.
        file.InstCount = ELF_GetSrcFileInstCount(file.FileNo);
        file.CodeLineCount = ELF_GetSrcFileCodeLineCount(file.FileNo);
        file.CodeSize = ELF_GetSrcFileCodeSize(file.FileNo);
    }
    IndexRows();
    EndResetModel();
}

void CSourceFilesDataModel::Clear()
{
    BeginResetModel();
    m_Files.clear();
    m_RowOfFile.clear();
    EndResetModel();
}

// Needs neither a model reset nor IndexRows: rows stay where they are and KeepProgramFacts keeps
// their file numbers, so dataChanged for each changed row is enough.
void CSourceFilesDataModel::ReplacePath(const QString &oldPath, const QString &resolvedPath)
{
    const bool found = !resolvedPath.isEmpty() && VFile::FileExists(resolvedPath);
    for (int row = 0; row < m_Files.size(); ++row) {
        CSrcFile &file = m_Files[row];
        if (file.Path != oldPath)
            continue;
        if (found) {
            // The file is there now: the row shows it present, with the path it was found at.
            CSrcFile record(resolvedPath);
            KeepProgramFacts(&record, file);
            file = record;
        }
        // Set after the record is replaced, which would overwrite it. When no file was found, this
        // is the only field that changes.
        file.Path = resolvedPath;
        emit dataChanged(index(row, COLUMN_FILE), index(row, COLUMN_PATH));
    }
}

// ---- Look-ups

const CSrcFile &CSourceFilesDataModel::GetFileRecord(U32 fileNo) const
{
    const auto row = m_RowOfFile.constFind(fileNo);
    if (row == m_RowOfFile.constEnd() || *row < 0 || *row >= m_Files.size())
        return DefaultRecord();
    return m_Files[*row];
}

const CSrcFile &CSourceFilesDataModel::GetRecordAt(const QModelIndex &index) const
{
    // An index of the sort filter fails the model test and gets the default record, so callers
    // must map it to this model first.
    if (!index.isValid() || index.model() != this || index.row() >= m_Files.size())
        return DefaultRecord();
    return m_Files[index.row()];
}

QStringList CSourceFilesDataModel::GetFilePaths() const
{
    QStringList paths;
    paths.reserve(m_Files.size());
    for (const CSrcFile &file : m_Files)
        paths.append(file.Path);
    return paths;
}

bool CSourceFilesDataModel::IsInstCountSuspect(const CSrcFile &file)
{
    // A count of 0 is only doubtful when the file has code; without code it is simply right.
    if (!file.HasCode() || file.InstCount != 0)
        return false;
    const SYS_VAR *startup = SysVar_GetRow(VAR_STARTUP_COMPLETE);
    // A zero count is doubtful until startup is complete, and afterwards for as long as there is
    // no instruction info at the file's first address. A missing variable row counts as startup
    // not complete, and testing it first keeps a null row from being read.
    return !startup || SysVar_GetValue(startup) == 0 || !InstAnalysis_HasInstInfo(file.AddrStart);
}

// ---- The table

QModelIndex CSourceFilesDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_Files.size() || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    // The index carries the address of its record, which holds only until m_Files is rebuilt. The
    // look-ups here go by row number instead, so they don't depend on it.
    return createIndex(row, column, const_cast<CSrcFile *>(&m_Files[row]));
}

QModelIndex CSourceFilesDataModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

// Rows have no children, so a valid parent must report 0; otherwise a tree view would show the
// whole list again under each row.
int CSourceFilesDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_Files.size());
}

int CSourceFilesDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

bool CSourceFilesDataModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_Files.isEmpty();
}

QString CSourceFilesDataModel::CellText(const CSrcFile &file, int column) const
{
    switch (column) {
    case COLUMN_FILE:
        return file.DisplayName;
    case COLUMN_STATUS:
        return file.GetListStatusText();
    case COLUMN_SIZE:
        // A file without code leaves the size blank, while an instruction count of 0 is written
        // out, since it may carry the suspect icon.
        return file.CodeSize == 0 ? QString() : CountText(file.CodeSize);
    case COLUMN_INSTS:
        return CountText(file.InstCount);
    case COLUMN_PATH:
        return file.CleanPath;
    default:
        return QString();
    }
}

QVariant CSourceFilesDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_Files.size())
        return CTableModel::data(index, role);
    const CSrcFile &file = m_Files[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(file, column);
    case Qt::DecorationRole:
        if (column == COLUMN_FILE)
            return FileIcon(file);
        if (column == COLUMN_INSTS && IsInstCountSuspect(file))
            return SuspectIcon();
        return QVariant();
    case Qt::ToolTipRole:
        if (column == COLUMN_PATH)
            return CellText(file, column);
        if (column == COLUMN_INSTS && IsInstCountSuspect(file)) {
            // Zeroed first, so the buffer is a valid empty string even before the message is
            // written into it.
            char text[256] = {};
            Msg_GetMessage(MSG_RUNTIME_CODE_NOT_INITIALIZED, text, I32(sizeof text));
            return QString::fromUtf8(text);
        }
        // The record's rows go into the application's tool-tip window.
        return file.GetToolTip();
    case ROLE_SORT_VALUE:
        // Numbers rather than the cell's text: compared as text, 1000 would come before 999.
        if (column == COLUMN_SIZE)
            return double(file.CodeSize);
        if (column == COLUMN_INSTS)
            return double(file.InstCount);
        return QVariant();
    case ROLE_SORT_FIRST:
        return file.Present;
    case ROLE_TOTAL_VALUE:
        // Each row counts as 1 here, so adding up the column gives the number of files: three rows
        // make 3.
        if (column == COLUMN_FILE)
            return 1.0;
        if (column == COLUMN_SIZE)
            return double(file.CodeSize);
        if (column == COLUMN_INSTS)
            return double(file.InstCount);
        return QVariant();
    case ROLE_HAS_DROP_DOWN:
        return column == COLUMN_INSTS ? QVariant(1) : QVariant();
    case ROLE_HAS_TOTAL:
        return column == COLUMN_INSTS;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    default:
        return CTableModel::data(index, role);
    }
}

bool CSourceFilesDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.model() != this || index.column() != COLUMN_PATH)
        return CTableModel::setData(index, value, role);
    const QString typed = value.toString();
    // Compared with the text the cell shows, which is CleanPath and not Path, so closing the
    // editor without a change runs no command.
    const QString current = CellText(GetRecordAt(index), COLUMN_PATH);
    // The cell itself stays: the alias command makes the main window refresh the list.
    if (typed != current)
        ACTION_Exec(ACTION_ID_PROJECT_ADD_FILE_ALIAS, current, typed);
    // The edit is reported as handled although no record has changed here and no dataChanged is
    // sent.
    return true;
}

QVariant CSourceFilesDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole)
            return QLatin1String(HEADERS[section]);
        if (role == ROLE_COLUMN_FLAGS)
            return section == COLUMN_SIZE || section == COLUMN_INSTS ? NUMERIC_COLUMN : int(CF_TEXT);
    }
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CSourceFilesDataModel::flags(const QModelIndex &index) const
{
    // The window's OnItemActivated reads the editable flag to tell this cell from those that open
    // the file, so both must change together.
    if (index.isValid() && index.column() == COLUMN_PATH)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return CTableModel::flags(index);
}
