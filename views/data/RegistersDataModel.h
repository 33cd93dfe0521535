#pragma once

// The item model of the register tree: CPU register groups from CPU register files and
// peripherals from CMSIS-SVD files, loaded from a list of description files, searched by
// name, path and core register index. Copies share the source's tree and keep it alive:
// clearing or reloading one model gives it a tree of its own and never frees nodes another
// model still shows.
//
// Values come from the register cache, the selected call frame's registers, the system-register
// cache or the memory image (through CRegisterAccess); rows lacking the up-to-date mark ask for
// their register's value, and the device's answers mark them current. Registers whose read has a
// side effect and write-only registers are never read. Edits are checked against the write
// constraint, composed by the register's modified-write behaviour and written through the user
// actions. GUI thread only.

#include "device/DeviceEventListener.h"
#include "foundation/Types.h"
#include "gui/TableModel.h"
#include "views/data/RegisterAccess.h"
#include "views/data/RegisterDescriptions.h"
#include "views/data/RegisterTree.h"
#include "views/data/RegisterValues.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QStringList>

class CRegistersDataModel : public CTableModel, public CDeviceEventListener, public CRegisterDescriptions
{
    Q_OBJECT

public:
    using REGISTER_NODE = ::REGISTER_NODE;

    enum COLUMNS : int
    {
        COLUMN_NAME = 0,
        COLUMN_AUTO = 1, // the Auto check box, or the selection check box in SelectionMode
        COLUMN_VALUE = 2,
        COLUMN_ADDRESS = 3,
        COLUMN_DESCRIPTION = 4,
        COLUMN_COUNT = 5,
    };
    // Item roles the model serves besides Qt's; the numbers are fixed (the window, its proxy
    // and the dialogs ask by them).
    enum ROLES : int
    {
        ROLE_NODE_VALUE = 33,     // U64 value of the node (0 when not available)
        ROLE_NODE_KIND = 44,      // REGISTER_NODE_KIND (0 without a node)
        ROLE_NODE_PATH = 48,      // dotted path of the node
        ROLE_COPY_TEXT = 51,      // cell text without grouping or blocks, "0x" in hexadecimal
        ROLE_NODE_ADDRESS = 53,   // U64 address; invalid when the node has none
        ROLE_ENUM_TEXTS = 59,     // value column of a field with enumerated values: the choices
        ROLE_VALUE_COLUMN = 66,   // true in the value column
        ROLE_TOOL_TIP_TITLE = 68, // 0: column 0 titles the tool tip
        ROLE_GREYED = 1032,       // bool
    };
    enum : int
    {
        MAX_INDEX_DEPTH = 100, // FindIndexOfNode gives up below this many levels
        MAX_GROUP_READ = 999,  // a CPU group with more core registers is not read
    };

    explicit CRegistersDataModel(QAbstractItemView *view = nullptr);
    // A model on the source's tree (shared, not copied); SelectionMode and FieldDisplayFormat
    // are taken over, ReadOnly is not.
    CRegistersDataModel(QAbstractItemView *view, const CRegistersDataModel &source);
    ~CRegistersDataModel() override;

    // The register descriptions of the loaded core (its CPU register file), which the register
    // names and lookups of other layers use; made on first use.
    static CRegisterDescriptions *GetMainModel();

    // ---- Loading
    // Reads the files (see CRegisterDescriptions::ReadDescriptionFiles) around a model reset.
    void LoadDescriptionFiles(const QStringList &files);
    // Resets the model around DeleteAllNodes.
    void Clear() override;
    void DeleteAllNodes() override;
    // Takes over another model's tree, selection mode and field display format.
    void CopyToExceptionModel(CRegistersDataModel *target) const;

    // ---- Lookups
    QModelIndex FindIndexByName(const QString &text, int caseSensitivity) const;
    QModelIndex FindIndexOfNode(const REGISTER_NODE *node) const;
    static REGISTER_NODE *NodeOf(const QModelIndex &index);

    U8 SelectionMode = 0;
    U8 ReadOnly = 0;
    U8 FieldDisplayFormat = 2; // binary

    // ---- Values
    // A register's value from the caches, the selected frame or the memory image; false when
    // none is known. Never reads the target.
    bool GetRegisterValue(const REGISTER_NODE *reg, U64 *value) const;
    bool GetCpuRegisterValue(U32 cpuIndex, U64 *value) const;
    // A register's value, a field's bits of its register's value; 0 and false otherwise.
    U64 GetNodeValue(const REGISTER_NODE *node, bool *valid) const;
    // Column 2's text (display: grouping and blocks; otherwise the copy form).
    QString GetValueText(const QModelIndex &index, bool display) const;
    QString GetFlagLetters(const REGISTER_NODE *reg) const;
    int GetItemDisplayFormat(const QModelIndex &index) const;

    // ---- Reading
    // Asks for a register's value (nothing for registers that must not be read).
    void RequestRead(const REGISTER_NODE *reg);
    // Asks for the core registers of a CPU group or sub-group in one request (halted, innermost
    // frame only).
    void ReadCpuRegisterGroup(const REGISTER_NODE *group);
    // A register's value read at once for a tool tip. Never halts a running target: memory is
    // read while running only with true background access, core and system registers only
    // while halted.
    bool ReadNow(const REGISTER_NODE *reg, U64 *value) const;
    // Marks the shown rows of the answered core registers current (and so every CPU group and
    // sub-group whose registers were all answered).
    void MarkCpuRegistersCurrent(U32 count, const U32 *probeIndexes);
    // The registers below peripherals that Auto refreshes while the target runs: checked and
    // readable (no read side effect in the register or a field, not write-only).
    QList<const REGISTER_NODE *> GetAutoRegisters() const;
    // Reads the Auto registers in the background (nothing unless background memory access is
    // available), each at its own width; the answers mark their rows current. With `shownOnly`,
    // only those of its nodes (a window's rows in view). Returns the number of reads asked for.
    int RefreshAutoRegisters(const QSet<const REGISTER_NODE *> *shownOnly = nullptr);

    // ---- Presentation
    // The tool tip of a node: title, description and name/value rows.
    struct TOOL_TIP
    {
        QString Title;
        QString Description;
        QList<REGISTER_TOOL_TIP_ROW> Rows;
    };
    bool GetToolTip(const REGISTER_NODE *node, TOOL_TIP *tip) const;
    // Fills the application's tool tip with a register's; false for no register.
    bool FillRegisterToolTip(const REGISTER_NODE *node) const;
    bool IsAutoCheckable(const QModelIndex &index) const;
    QVariant GetCheckState(const QModelIndex &index) const;
    bool SetCheckState(const QModelIndex &index, bool checked);
    bool IsGreyed(const QModelIndex &index) const;

    // ---- Editing
    bool ParseValueText(const QModelIndex &index, const QString &text, U64 *value) const;
    // Writes `newValue` into the bits `mask` >> `shift` of the register at `index`.
    REGISTER_WRITE_RESULT WriteValue(const QModelIndex &index, U64 newValue, U64 mask, U32 shift,
                                     U64 currentValue);
    // The result of the last write of a register; REGISTER_WRITE_DONE also while a
    // read-back is outstanding.
    REGISTER_WRITE_RESULT GetLastWriteResult(const REGISTER_NODE *reg) const;
    bool IsWriteCheckPending(const REGISTER_NODE *reg) const;

    // ---- CTableModel
    void InvalidateItem(const QModelIndex &index) override;
    void UpdateItem(const QModelIndex &index) override;

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ---- Device answers
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override;
    void OnDeviceReadSysRegDone(const char *name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char *name) override;
    void OnDeviceReadRegsDone(U32 count, U32 *regIndexes, U64 *values, U8 *statuses) override;

signals:
    // A write was checked by reading the register back: REGISTER_WRITE_DONE or
    // REGISTER_WRITE_NOT_TAKEN.
    void WriteChecked(const QString &path, int result);

private:
    // A written memory-mapped register waiting for its read-back.
    struct WRITE_CHECK
    {
        const REGISTER_NODE *Register = nullptr;
        U64 Expected = 0;
    };

    CRegisterAccess *Access() const { return CRegisterAccess::Get(); }
    // Asks for a memory-mapped register's value at its own width; false when it has none.
    bool RequestMemoryRead(const REGISTER_NODE *reg);
    void MarkNodeCurrent(const REGISTER_NODE *node);
    void MarkSubtree(const QModelIndex &index, int state);
    void SetRowState(const QModelIndex &index, int state);
    const QMultiHash<U64, const REGISTER_NODE *> &RegistersByAddress() const;
    void CheckWrittenValue(U64 address, U32 size, const U8 *data, bool failed);
    void ResetCaches();

    // Memory-mapped registers by address; built on first use, dropped with the tree.
    mutable QMultiHash<U64, const REGISTER_NODE *> m_ByAddress;
    mutable bool m_ByAddressBuilt = false;
    QHash<U64, WRITE_CHECK> m_WriteChecks; // by address
    QHash<const REGISTER_NODE *, REGISTER_WRITE_RESULT> m_WriteResults;
};
