#pragma once

// The breakpoint window's store and its item model. The store keeps the user's code-breakpoint
// records (by address, including the records derived from source breakpoints, and by source
// line) and copies of the device's data-breakpoint and tracepoint lists; it is rebuilt from the
// device's lists after every change the device reports. The item model shows source breakpoints
// with their derived address breakpoints as children, then the other code breakpoints, the data
// breakpoints and the tracepoints, in an order that survives rebuilds. Check-box clicks run the
// matching Break or Trace command; the store sees the result at its next rebuild.
//
// Every row has a key of its own (see CBreakpointItem::Key) and every look-up by row compares
// the record's fields, so two data breakpoints on one address, or tracepoints whose keys would
// coincide, are never taken for each other. GUI thread only.

#include "gui/TableModel.h"
#include "views/breakpoints/BreakpointJudge.h"
#include "views/breakpoints/BreakpointRecord.h"
#include "views/breakpoints/TracepointRecord.h"
#include "views/breakpoints/WatchpointRecord.h"

#include <QIcon>
#include <QList>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

enum BP_ITEM_KINDS : int
{
    BP_ITEM_NONE = 0,
    BP_ITEM_SRC = 1,  // a code breakpoint on a source line
    BP_ITEM_ADDR = 2, // a code breakpoint at an address (also a derived one)
    BP_ITEM_DATA = 3, // a data breakpoint
    BP_ITEM_TRACE_START = 4,
    BP_ITEM_TRACE_STOP = 5,
};

// One display row.
struct CBreakpointItem
{
    // Unique among all rows of one build: the record's natural key (the source line key, the
    // address, or a hash of a data breakpoint's or tracepoint's identity), moved on to the next
    // free value when another row of the build already has it.
    U64 Key = 0;
    int Kind = BP_ITEM_NONE;
    U32 State = BP_STATE_OFF;
    QIcon Icon;
    QString Location;
    QString LongLocation;
    QString TypeName;
    QString Extras;
    QList<TEXT_COLOR_RANGE> ExtrasRuns;
    int Row = 0;
    std::vector<std::unique_ptr<CBreakpointItem>> Children;
    CBreakpointItem *Parent = nullptr;

    // The record the row stands for, compared field by field by the look-ups.
    CSrcLoc SrcLoc;      // kind 1
    U64 Address = ~0ull; // kind 2
    WP Wp{};             // kind 3
    TP Tp{};             // kinds 4, 5
};

class CBreakpointsDataModel : public CTableModel, public IBreakpointRecords
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_CHECK = 0,
        COL_TYPE = 1,
        COL_LOCATION = 2,
        COL_EXTRAS = 3,
        COLUMN_COUNT = 4,
    };

    // `view` may be null (the store alone).
    explicit CBreakpointsDataModel(QAbstractItemView *view);
    ~CBreakpointsDataModel() override;

    // ---- Rebuild from the device
    // The whole sequence below inside the model-reset brackets.
    void Rebuild();
    void SyncAddrBPs();
    void CacheBPInstTexts();
    void SyncSrcBPStates();
    void SyncWPs();
    void SyncTPs();
    void BuildItemTree();

    // ---- Updates of one record
    // Creates or replaces the source breakpoint of a location; its other settings are kept.
    void PutSrcBP(const CSrcLoc &loc, int state, int permittedType);
    void UpdateBP(const CBreakpoint &record);
    // Moving source breakpoints to other lines of their document: Take removes the record (a
    // default record when there is none); Place stores it on `to` with every property, its
    // derived addresses still those of the line it was set on (false when `to` holds one).
    CBreakpoint TakeSrcBP(const CSrcLoc &loc);
    bool PlaceSrcBP(CBreakpoint record, const CSrcLoc &to);
    void UpdateSrcBP(const CBreakpoint &record);
    void UpdateAddrBP(const CBreakpoint &record);
    void RemoveSrcBP(const CSrcLoc &loc);
    void RemoveAllSrcBPs();
    void Clear() override;

    // ---- Look-ups (copies; the default record, the empty data breakpoint or the empty
    // tracepoint when nothing matches)
    QList<CBreakpoint> GetAllBPs() const;
    CBreakpoint GetBPByAddr(U64 address) const;
    CBreakpoint GetBPBySrcLoc(const CSrcLoc &loc) const;
    CBreakpoint GetBPByIndex(const QModelIndex &index) const;
    CBreakpoint GetBPByLocationText(const QString &text) const;
    QList<CBreakpoint> GetDerivedBPs(const CBreakpoint &record) const;
    CBreakpoint GetCombinedSrcBP(const CBreakpoint &record);
    QList<WP> GetWPs() const { return m_WPs; }
    WP GetWPByIndex(const QModelIndex &index) const;
    QList<WP> FindWPsByArgs(const QStringList &arguments) const;
    QList<WP> FindWPsByAddr(U64 address) const;
    QList<WP> FindWPsByText(const QString &text) const;
    QList<TP> GetTPs() const { return m_TPs; }
    TP GetTPByIndex(const QModelIndex &index) const;
    TP GetTPBySrcLoc(const CSrcLoc &loc) const;
    TP GetTPByLocationText(const QString &text) const;
    bool IsFlat() const;
    // The row of a record's item (top-level or child), invalid when it has none.
    QModelIndex FindIndex(int kind, U64 key) const;
    const CBreakpointItem *GetItem(const QModelIndex &index) const;

    static WP EmptyWP();
    static bool IsWPSet(const WP &wp) { return wp.State != BP_STATE_UNKNOWN && wp.Address != ~0ull; }
    static bool IsTPSet(const TP &tp) { return tp.Address != ~0ull || TP_HasValidSrcLoc(tp); }

    // ---- IBreakpointRecords: the stored address record the judge updates in place.
    CBreakpoint *FindRecord(U64 address) override;

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The source-map key of a location: its file number and line, so that two lines never share
    // a record.
    static U64 SrcKey(const CSrcLoc &loc) { return (U64(U32(loc.FileNo)) << 32) | U32(loc.Line); }

private:
    void SetItems(std::vector<std::unique_ptr<CBreakpointItem>> items);
    void PassTextRunsToDelegate();
    std::unique_ptr<CBreakpointItem> MakeItem(const CBreakpoint &record) const;
    std::unique_ptr<CBreakpointItem> MakeItem(const WP &wp) const;
    std::unique_ptr<CBreakpointItem> MakeItem(const TP &tp) const;
    void LogNotSet() const;

    std::map<U64, CBreakpoint> m_AddrBPs; // by address
    std::map<U64, CBreakpoint> m_SrcBPs;  // by SrcKey
    QList<TP> m_TPs;                      // device-list order
    QList<WP> m_WPs;                      // device-list order
    std::vector<U64> m_DeviceAddrs;       // addresses of the last SyncAddrBPs, list order
    std::vector<std::unique_ptr<CBreakpointItem>> m_Items;
};
