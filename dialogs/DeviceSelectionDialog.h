#pragma once

#include "dialogs/DeviceList.h"

#include "gui/DialogBase.h"
#include <QAbstractItemModel>

#include <QMap>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <vector>

class CDeviceSelectionDialog;
class QComboBox;
class QLabel;
class QPushButton;
class UtilFilterHeader;

// The device tables one dialog run reads: built once from the caller's entries, read-only after.
struct DEVICE_TABLES
{
    QStringList Names;             // by device index
    std::vector<int> Manufacturer; // by device index: position in Manufacturers
    std::vector<U32> CoreId;       // by device index
    QStringList FlashText;         // by device index
    std::vector<U32> FlashSize;    // by device index
    std::vector<U32> RamSize;      // by device index
    QStringList Manufacturers;     // distinct, in order of first appearance
    QMap<U32, QString> CoreNames;  // core id -> name, for the ids that occur
};

// The device table: one row per device, in the caller's order; a model index carries its
// device index as internal id.
class CDeviceDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_MANUFACTURER,
        COL_DEVICE,
        COL_CORE,
        COL_NUM_CORES,
        COL_FLASH_SIZE,
        COL_RAM_SIZE,
        COLUMN_COUNT,
    };

    CDeviceDataModel(const DEVICE_TABLES *tables, QObject *parent);

    void ResetRows(int count);
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex IndexOfDevice(int deviceIndex) const;
    int FindDeviceByName(const QString &name) const;

private:
    const DEVICE_TABLES *m_Tables;
    std::vector<int> m_Rows; // device index by row
};

// Column filters from the header's editors, and a sort whose ties fall back to the previously
// sorted column in the direction that column was sorted.
class CDeviceDataProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    CDeviceDataProxyModel(CDeviceSelectionDialog *dialog, QObject *parent);

    void SetFilterHeader(UtilFilterHeader *header) { m_Header = header; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

public slots:
    void OnColFilterChanged();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    int Compare(const QModelIndex &left, const QModelIndex &right) const;

    CDeviceSelectionDialog *m_Dialog;
    UtilFilterHeader *m_Header = nullptr;
    int m_Column = 0;
    Qt::SortOrder m_Order = Qt::AscendingOrder;
    int m_PreviousColumn = 0;
    Qt::SortOrder m_PreviousOrder = Qt::AscendingOrder;
};

class CTableViewDeviceSelection : public QTableView
{
    Q_OBJECT

public:
    explicit CTableViewDeviceSelection(QWidget *parent) : QTableView(parent) {}

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};

// "Target Device Settings": the user picks one device of the caller's list. GUI thread only.
class CDeviceSelectionDialog : public CDialog
{
    Q_OBJECT

public:
    // Runs the dialog over `count` entries. A non-empty selection text presets the choice and,
    // when accepted, is replaced by the new choice; an empty one stays empty.
    static DEVICE_SELECTION SelectDevice(QWidget *parent, const DEVICE_LIST_ENTRY *entries, int count,
                                         QString &selectionText, int preferBigEndian,
                                         const QString &presetName);

    CDeviceSelectionDialog(QWidget *parent, const DEVICE_LIST_ENTRY *entries, int count,
                           const QString &presetName);

    // Presets from a selection text; false (and that list unchanged) for a core or byte-order
    // index outside its list.
    bool ApplySelectionText(const QString &text);
    QString BuildSelectionText() const;
    void SelectDeviceIndex(int deviceIndex);
    void ScrollToDevice(int deviceIndex);
    int GetCurrentDeviceIndex() const;
    QString GetDeviceName(int deviceIndex) const;
    DEVICE_SELECTION GetSelection() const { return m_Selection; }

    CDeviceDataModel *GetModel() const { return m_Model; }
    CDeviceDataProxyModel *GetProxy() const { return m_Proxy; }
    UtilFilterHeader *GetFilterHeader() const { return m_Header; }
    QTableView *GetTable() const { return m_Table; }
    QComboBox *GetEndianBox() const { return m_Endian; }
    const DEVICE_TABLES &GetTables() const { return m_Tables; }

public slots:
    void accept() override;
    void reject() override;
    void OnTableSelectionChanged(const QModelIndex &current, const QModelIndex &previous);
    void OnTableCellActivated();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void InitDialog(const DEVICE_LIST_ENTRY *entries, int count);
    void InitControls();
    void ConnectSignals();
    void LoadTables(const DEVICE_LIST_ENTRY *entries, int count);

    DEVICE_TABLES m_Tables;
    DEVICE_SELECTION m_Selection;
    CDeviceDataModel *m_Model = nullptr;
    CDeviceDataProxyModel *m_Proxy = nullptr;
    CTableViewDeviceSelection *m_Table = nullptr;
    UtilFilterHeader *m_Header = nullptr;
    QLabel *m_SelectedDevice = nullptr;
    QComboBox *m_Endian = nullptr;
    QComboBox *m_Core = nullptr;
    QPushButton *m_Ok = nullptr;
    QPushButton *m_Cancel = nullptr;
};
