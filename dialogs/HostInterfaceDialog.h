#pragma once

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;

// "Host Interface Settings": how the host reaches the probe, over USB (optionally naming the
// probe by serial number) or over TCP/IP (a GDB server given as host or host:port), with the
// probes the probe library lists for the chosen interface. It reads and returns the
// HostInterface element of the probe settings text. GUI thread only.
class CHostInterfaceDialog : public CDialog
{
    Q_OBJECT

public:
    enum CONNECT_MODES : U32
    {
        CONNECT_USB = 1,
        CONNECT_IP = 2,
    };
    enum : int
    {
        MAX_LISTED_PROBES = 100,
        // A DNS name is at most 253 characters; with ":port" the element stays well inside its bound.
        MAX_HOST_NAME_LENGTH = 260,
    };

    explicit CHostInterfaceDialog(QWidget *parent = nullptr);

    void Configure(const QString &settingsText);
    QString GetConfigStr() const;
    void UpdateControls();
    bool IsInputValid() const;
    void FillUSBList();
    void FillIPList();

    int Accepted = 0;

    QRadioButton *GetUSBButton() const { return m_USB; }
    QRadioButton *GetIPButton() const { return m_IP; }
    QLineEdit *GetSerialNoEdit() const { return m_SerialNo; }
    QLineEdit *GetHostNameEdit() const { return m_HostName; }
    QTableWidget *GetUSBTable() const { return m_USBTable; }
    QTableWidget *GetIPTable() const { return m_IPTable; }

public slots:
    void OnTextBoxSerialNoEdited();
    void OnTextBoxHostNameEdited();
    void OnRadioButtonHostIFClicked();
    void OnTableWidgetIPCellSelected(int row, int column);
    void OnTableWidgetUSBCellSelected(int row, int column);
    void OnEditBoxHostOptionTextChanged(const QString &text);
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitControls();
    void ConnectSignals();
    void FillList(U32 mask, QTableWidget *table);
    void FillCheckedList();

    QRadioButton *m_USB = nullptr;
    QRadioButton *m_IP = nullptr;
    QLabel *m_SerialNoLabel = nullptr;
    QLineEdit *m_SerialNo = nullptr;
    QLabel *m_HostNameLabel = nullptr;
    QLineEdit *m_HostName = nullptr;
    QGroupBox *m_USBGroup = nullptr;
    QGroupBox *m_IPGroup = nullptr;
    QTableWidget *m_USBTable = nullptr;
    QTableWidget *m_IPTable = nullptr;
    QButtonGroup *m_Interfaces = nullptr;
};

// The probe tables of the host interface dialog and the new-project wizard: read-only, one whole
// row selected at a time, rows as high as a text line plus a margin.
void HostInterface_InitProbeTable(QTableWidget *table, const QStringList &headers);
// Fills the table with the probes the library lists for `mask` (USB or IP): product, nickname,
// serial number and, for IP, "a.b.c.d" or "a.b.c.d:port". A list the library finds empty leaves
// the table as it was.
void HostInterface_FillProbeTable(U32 mask, QTableWidget *table);
// Selects the first row whose cell in `column` equals `text` exactly, else none, without the
// table's signals.
void HostInterface_SelectProbeRow(QTableWidget *table, int column, const QString &text);
enum HOST_INTERFACE_TABLE_COLUMNS : int
{
    PROBE_TABLE_SERIAL_COLUMN = 2,
    PROBE_TABLE_ADDRESS_COLUMN = 3,
};

// Whether a host (with an optional ":port") may be used without asking: loopback names only.
// Otherwise the user is asked once; false when the user declines.
bool HostInterface_ConfirmRemoteHost(QWidget *parent, const QString &host);
