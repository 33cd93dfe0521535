#pragma once

// The tree model of the data windows: one top-level row per variable of the window's list, and
// below it the members of structures and unions and the elements of arrays. A pointer or
// reference whose target has members shows them directly (the target level is skipped). Eight
// columns: Name, Value, Location, Size, Refresh, Type, Access, Scope. Values are read for the
// rows the window asks for (the visible ones) after each halt, never by waiting on the target:
// a row posts its read and is filled when the device answers; a halt in between drops the
// answers still owed. A value that differs from the last read carries the change mark. Edits of
// the Value column write to the target. GUI thread only.

#include "device/DeviceEventListener.h"
#include "expr/Symbol.h"
#include "gui/TableModel.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPersistentModelIndex>
#include <QSet>

#include <functional>

#include <memory>
#include <vector>

// Where the data windows' reads go: the device data manager, or a test's stand-in device. Both
// answer through the requester's OnDeviceReadSymData*/OnDeviceReadMem* handlers, at once or
// later; the status is the manager's (DATA_VALID, DATA_PENDING, DATA_FAILED).
struct SYMBOLS_DATA_SOURCE
{
    int (*ReadSymDataAsync)(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length,
                            U32 flags, const char *zone);
    int (*ReadMemAsync)(CDeviceEventListener *requester, U64 address, U32 length, const char *zone);
    // Forgets what the requester still waits for.
    void (*DropRequestsOf)(CDeviceEventListener *requester);
};
// Null restores the device data manager.
void SymbolsData_SetDataSource(const SYMBOLS_DATA_SOURCE *source);

class CSymbolsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_NAME = 0,
        COL_VALUE = 1,
        COL_LOCATION = 2,
        COL_SIZE = 3,
        COL_REFRESH = 4,
        COL_TYPE = 5,
        COL_ACCESS = 6,
        COL_SCOPE = 7,
        COLUMN_COUNT = 8,
    };
    // Change levels of ROLE_CHANGE_LEVEL: 1 marks a value changed by the last halt; levels at or
    // above CHANGE_LEVEL_GONE are no longer drawn.
    enum : int
    {
        CHANGE_LEVEL_NEW = 1,
        CHANGE_LEVEL_GONE = 4,
    };
    // What an edit of the Value column did.
    enum EDIT_RESULTS : int
    {
        EDIT_WRITTEN = 0,
        EDIT_REFUSED = -1,   // the text gave no bytes, or nothing changes
        EDIT_NO_PLACE = -2,  // a text without a place to write it (no array, pointer or byte)
        EDIT_UNBOUNDED = -3, // a text through a pointer whose target text is not known
    };
    // Bytes of a text read for a character array or at a character pointer.
    enum : U32
    {
        TEXT_READ_SIZE = 32,
    };
    // Asked before a text typed for a character pointer is written past the end of the text read
    // there (the pointer's target size is unknown): true writes it whole, false cuts it at that end.
    using LongPointerTextQuestion = std::function<bool(const CSymbol &pointer, U64 knownRoom, U64 typedSize)>;

    explicit CSymbolsDataModel(QAbstractItemView *view);
    ~CSymbolsDataModel() override;

    // Who posts the reads and receives the answers (the owning window, which hands them to
    // OnSymDataAnswer and OnMemAnswer); null: the model's own listener.
    void SetRequester(CDeviceEventListener *requester);
    CDeviceEventListener *GetRequester() const;
    void SetLongPointerTextQuestion(LongPointerTextQuestion question)
    {
        m_AskLongPointerText = std::move(question);
    }

    // Replaces the top-level symbols (the old ones and their children are deleted); the per-row
    // marks are cleared.
    void SetSymbols(const QList<CSymbol> &symbols);
    int GetSymbolCount() const { return int(m_Symbols.size()); }
    // The symbol of a row; null for an index of another model or without one.
    CSymbol *GetSymbol(const QModelIndex &index) const;
    // Whether the new list is the old one: same count and every data location the same.
    bool HasSameLocations(const QList<CSymbol> &symbols) const;
    // Whether the top-level symbol of the row has the data location of the given one.
    bool HasSameLocation(int row, const CSymbol &symbol) const;

    // The row's display format: its stored one, else 16 for arrays, pointers and references and
    // 10 for everything else.
    int GetItemDisplayFormat(const QModelIndex &index) const;

    // Starts a new halt: values read from now on are compared with the last ones, and the marks
    // of the halt before fade.
    void BeginHalt();
    // Posts the read of a row that is out of date (a stale pointer above it is read first and
    // the row waits for it); rows without a value of their own become up to date at once.
    // Reads the row's value when it is out of date; while the target runs only when reads
    // while running are allowed (the live refresh of the watch window, through the probe's
    // background memory access).
    void UpdateItem(const QModelIndex &index) override;
    void SetReadWhileRunning(bool allowed) { m_ReadWhileRunning = allowed; }
    // Answers of the device: symbol data (no bytes: the read failed) and texts (a set status
    // byte: that byte could not be read). Only answers to reads posted since the last halt and
    // still matching the row's place are taken.
    void OnSymDataAnswer(const ELF_SYM_LOC &location, U32 length, const char *zone, const U8 *data);
    void OnMemAnswer(U64 address, U32 length, const char *zone, const U8 *data, const U8 *status);
    // Reads the children of an expanded row that are visible (after its pointer value changed).
    void RefreshExpandedChildren(const QModelIndex &index);
    qsizetype GetPendingReadCount() const { return m_PendingSymData.size() + m_PendingText.size(); }
    // Reads every out-of-date row among these indexes.
    void UpdateItems(const QModelIndexList &indexes);
    // Forgets every value; rows become out of date.
    void ResetValues();
    void Clear() override;

    // Takes the addresses of the device's data breakpoints that are on (the watchpoint icon of
    // the Name column); run when the device reports a change of them.
    void UpdateWatchpointMarks();
    bool HasWatchpointMark(const QModelIndex &index) const;

    // Writes a typed-in value text for a row; the row shows it after its next read.
    int EditValue(const QModelIndex &index, const QString &text);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool IsChildCountLimited() const override { return true; }

private:
    bool m_ReadWhileRunning = false; // UpdateItem posts reads while the target runs
    // The symbol whose children a row shows: the pointer target for a pointer or reference whose
    // target has members, else the row's own symbol.
    static CSymbol *ChildOwner(CSymbol *symbol);
    static int ChildCount(CSymbol *symbol);
    QString CellText(const QModelIndex &index, CSymbol *symbol) const;
    QModelIndex IndexOf(const CSymbol *symbol, int column) const;
    int RowState(const QModelIndex &row) const;
    void SetRowState(const QModelIndex &row, int state);
    // Posts a text read for a row: `address` and `length` as read.
    void PostTextRead(const QModelIndex &row, U64 address, U32 length);
    void PostValueRead(const QModelIndex &row, CSymbol *symbol);
    // Forgets every read still owed (answers to them are dropped).
    void DropPendingReads();
    QByteArray RowZone(const QModelIndex &row) const;

    // Owned top-level symbols; each owns its created children.
    std::vector<std::unique_ptr<CSymbol>> m_Symbols;
    // The row of every symbol an index was made for (top-level and children), so that a child's
    // parent index finds its row. Cleared with the symbols.
    mutable QHash<const CSymbol *, int> m_Rows;

    class CAnswers;
    // Receives the answers when no window does (a model on its own).
    std::unique_ptr<CAnswers> m_OwnAnswers;
    CDeviceEventListener *m_Requester = nullptr;
    // The reads posted since the last halt, by their place (location and length; address and
    // length), with the rows waiting for them. Emptied at every halt, list replacement and reset.
    QMultiHash<QByteArray, QPersistentModelIndex> m_PendingSymData;
    QMultiHash<QByteArray, QPersistentModelIndex> m_PendingText;
    // The raw bytes of the last text read for a row's symbol: the room a pointer text edit knows.
    QHash<const CSymbol *, QByteArray> m_TextBytes;
    LongPointerTextQuestion m_AskLongPointerText;
    // Addresses of the data breakpoints that are on, as the device listed them last.
    QSet<U64> m_WatchedAddresses;
};
