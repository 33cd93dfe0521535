#pragma once

// The narrow gutter left of the text of the code views (source, disassembly, instruction
// trace): one icon column (breakpoint and tracepoint icons, the executable-line dot, the PC and
// selected-frame arrows, trace start and stop markers) and, optionally, an execution-profile
// column with coverage markers and execution counts. The owner view computes the per-row states
// and address ranges after every scroll, edit or device event and hands them over; the side bar
// only stores and paints them and reports presses by row. GUI thread only.
//
// Rows are numbered from the first row shown (row 0 = the top text row in view).

#include "device/DeviceEventListener.h"
#include "foundation/Types.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QWidget>

class CWindow;
class QPainter;
class QTimer;

// Icon kinds: the values of the row states. 1..9 are icon states, 10..13 marker states.
enum SIDEBAR_ICON_KIND : int
{
    SIDEBAR_NONE = 0,
    SIDEBAR_BP_ON = 1,
    SIDEBAR_BP_DISABLED = 2,
    SIDEBAR_BP_ON_DERIVED = 3,
    SIDEBAR_BP_DISABLED_DERIVED = 4,
    SIDEBAR_TP_ON = 5,
    SIDEBAR_TP_DISABLED = 6,
    SIDEBAR_TP_ON_SECOND = 7,
    SIDEBAR_TP_DISABLED_SECOND = 8,
    SIDEBAR_CODE_LINE = 9,
    SIDEBAR_FRAME_ARROW = 10,
    SIDEBAR_PC_ARROW = 11,
    SIDEBAR_TRACE_START = 12,
    SIDEBAR_TRACE_STOP = 13,
    SIDEBAR_ICON_KIND_COUNT = 14,
};

// The picture of an icon kind as the side bars show it (the resource image, else a drawn
// stand-in), for other views that mark the same things; a null icon for SIDEBAR_NONE and unknown
// kinds.
QIcon SideBar_GetKindIcon(int kind);

// What the execution-profile column reads of the code profile, which sits above this layer;
// registered at start-up. Without it every count is 0 and no coverage marker is drawn.
// Addresses are whole 64-bit addresses.
struct SIDEBAR_PROFILE_SERVICES
{
    U64 (*GetExecCount)(U64 address) = nullptr;
    U64 (*GetFetchCount)(U64 start, U64 end) = nullptr;
    U64 (*GetNotExecCount)(U64 start, U64 end) = nullptr;
    U64 (*GetTotalFetchCount)() = nullptr;
    // Draws the coverage marker of [start, end] (start == end: one instruction) into a rectangle.
    void (*DrawCoverageMarker)(QPainter *painter, const QRect &rect, U64 start, U64 end) = nullptr;
};
void SideBar_SetProfileServices(const SIDEBAR_PROFILE_SERVICES &services);
const SIDEBAR_PROFILE_SERVICES &SideBar_GetProfileServices();

class CSideBar : public QWidget, public CDeviceEventListener
{
    Q_OBJECT

public:
    enum : int
    {
        INITIAL_WIDTH = 20,
        UPDATE_INTERVAL_MS = 200,
        TOOLTIP_DELAY_MS = 250,
        MAX_DIGITS = 17,
        COUNTER_BAND_LIGHTER = 106,
        SOURCE_COUNT_LIGHTER = 110,
        SOURCE_BAND_ADJUST = 15,
        ICON_MARGIN = 5, // owners size the icons to the row height minus this
    };

    explicit CSideBar(QWidget *parent);
    ~CSideBar() override;

    void SetFont(const QFont &font);
    // Loads the thirteen kinds, the PC arrows tinted for the active flag.
    void LoadIcons();
    void SetIconSize(int size);
    void SetActive(bool active) { m_Active = active; }
    bool IsActive() const { return m_Active; }
    // The height of one text row of the owner (at least 1 once set).
    void SetRowHeight(int height) { m_RowHeight = height < 0 ? 0 : height; }
    int GetRowHeight() const { return m_RowHeight; }
    void SetShowIcons(bool show);
    void SetShowCounters(bool show);
    bool GetShowIcons() const { return m_ShowIcons; }
    bool GetShowCounters() const { return m_ShowCounters; }
    // Replaces the icon and marker states; lists of unequal length leave both empty.
    void SetRowStates(const QList<int> &rows, const QList<int> &iconStates, const QList<int> &markerStates);
    // Replaces the row ranges; lists of unequal length change nothing.
    void SetRowAddressRanges(const QList<int> &rows, const QList<U64> &starts, const QList<U64> &ends);
    // Empties the icon states and ranges; the marker states stay until the next SetRowStates.
    void Clear();
    void UpdateWidth();
    void DrawIcon(int kind, int x, int y, QPainter *painter) const;
    int GetDigitCount() const;
    // Rows painted: height / RowHeight + 1; 0 without a row height.
    int GetRowCount() const;
    int GetIconState(int row) const { return m_IconStates.value(row, SIDEBAR_NONE); }
    int GetMarkerState(int row) const { return m_MarkerStates.value(row, SIDEBAR_NONE); }
    QPair<U64, U64> GetCoveredSpan() const { return {m_CoveredStart, m_CoveredLength}; }
    bool HasRowRange(int row) const { return m_RowRanges.contains(row); }
    QSize sizeHint() const override;

    // Instruction trace starts and stops the refresh timer.
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;

signals:
    void MouseClicked(int row, int button);
    void StateChanged();

public slots:
    void OnUpdateTimerTimeout();
    void OnToolTipDelayTimerTimeout();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct ROW_RANGE
    {
        U64 Start;
        U64 Length; // 0: the row stands for the single address Start
    };
    int IconColumnWidth() const { return m_ShowIcons ? m_RowHeight + 1 : 0; }
    bool IsDisassemblyOwner() const;
    bool IsSourceLineRow(int row) const;
    void PaintIcons(QPainter &painter);
    void PaintProfile(QPainter &painter);
    void ShowProfileToolTip(const QPoint &pos);

    QTimer *m_UpdateTimer = nullptr;       // owned; runs only while instruction trace runs
    QTimer *m_ToolTipDelayTimer = nullptr; // owned
    CWindow *m_Owner = nullptr;            // nearest CWindow ancestor at construction, or null
    int m_RowHeight = 0;
    int m_DigitWidth = 0;
    int m_Width = INITIAL_WIDTH;
    bool m_ShowCounters = false;
    bool m_ShowIcons = true;
    bool m_Active = false;
    U64 m_CoveredStart = 0;
    U64 m_CoveredLength = 0;
    QHash<int, ROW_RANGE> m_RowRanges;
    QMap<int, QPixmap> m_BaseIcons;
    QMap<int, QPixmap> m_ScaledIcons;
    QMap<int, int> m_IconStates;
    QMap<int, int> m_MarkerStates;
};
