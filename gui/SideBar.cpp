/*
 * Paints the gutter beside a code view and turns presses in it into row numbers. The owner sets
 * the row height and pushes row states and address ranges; these are kept in maps keyed by row,
 * and each paint reads them back after working out the width anew. Execution counts and coverage
 * come through one table of callbacks shared by the side bars, whose pointers are null until
 * registered. Icons are held twice, as loaded and as scaled; loading resets the scaled set, so
 * SetIconSize has to follow LoadIcons. While instruction trace runs, a timer repaints when the
 * total fetch count has changed.
 */
#include "gui/SideBar.h"

#include "device/plugins/CorePluginHost.h"
#include "foundation/NumberFormat.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/ToolTip.h"
#include "gui/Window.h"
#include "program/model/queries/AddrLineQueries.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

// The pointers start as null, so a use has to test the one it calls or rely on a caller that did.
SIDEBAR_PROFILE_SERVICES s_ProfileServices;

// The total fetch count seen at the last refresh tick, shared by all side bars.
U64 s_LastTotalFetchCount = 0;

// Indexed by SIDEBAR_ICON_KIND, so the order must follow the enum. Entry 0 is null and must not
// reach QLatin1String: LoadIcons starts at 1 and SideBar_GetKindIcon rejects 0.
const char *const kIconFiles[SIDEBAR_ICON_KIND_COUNT] = {
    nullptr,
    "breakpoint-11.png",
    "breakpoint-clear-11.png",
    "breakpoint-17.png",
    "breakpoint-disabled-17.png",
    "tracepoint-12.png",
    "tracepoint-disabled-12.png",
    "tracepoint-17.png",
    "tracepoint-disabled-16.png",
    "grey-dot-17.png",
    "arrow-pc-yellow-12.png",
    "arrow-pc-12.png",
    "play-12.png",
    "stop-12.png",
};

constexpr int kDrawnIconSize = 17;

// A drawn stand-in for a kind whose image the resources do not hold.
QPixmap DrawIconKind(int kind)
{
    QPixmap pixmap(kDrawnIconSize, kDrawnIconSize);
    // A new pixmap has undefined content; without this fill the area around the shape would show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box runs from 1.5 to 15.5 in both directions, 14 wide with its centre at 8.5, which
    // leaves room for half a pen width outside the outline.
    const QRectF box(1.5, 1.5, kDrawnIconSize - 3, kDrawnIconSize - 3);
    const QColor red(0xD0, 0x20, 0x20);
    const QColor grey(0x90, 0x90, 0x90);
    switch (kind) {
    case SIDEBAR_BP_ON:
    case SIDEBAR_BP_ON_DERIVED:
        painter.setPen(QPen(red.darker(130), 1));
        painter.setBrush(red);
        painter.drawEllipse(box);
        break;
    case SIDEBAR_BP_DISABLED:
    case SIDEBAR_BP_DISABLED_DERIVED:
        painter.setPen(QPen(red, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 beyond the outline it follows, so the ring is inset by 1 and its
        // outer edge falls on the box again.
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    case SIDEBAR_TP_ON:
    case SIDEBAR_TP_ON_SECOND:
    case SIDEBAR_TP_DISABLED:
    case SIDEBAR_TP_DISABLED_SECOND: {
        QPainterPath diamond;
        diamond.moveTo(box.center().x(), box.top());
        diamond.lineTo(box.right(), box.center().y());
        diamond.lineTo(box.center().x(), box.bottom());
        diamond.lineTo(box.left(), box.center().y());
        diamond.closeSubpath();
        const bool on = kind == SIDEBAR_TP_ON || kind == SIDEBAR_TP_ON_SECOND;
        painter.setPen(QPen(QColor(0x20, 0x60, 0xC0), on ? 1 : 2));
        painter.setBrush(on ? QBrush(QColor(0x30, 0x80, 0xE0)) : QBrush(Qt::NoBrush));
        painter.drawPath(diamond);
        break;
    }
    case SIDEBAR_CODE_LINE:
        painter.setPen(Qt::NoPen);
        painter.setBrush(grey);
        painter.drawEllipse(box.center(), 2.5, 2.5);
        break;
    case SIDEBAR_TRACE_START: {
        QPainterPath triangle;
        triangle.moveTo(box.left() + 2, box.top());
        triangle.lineTo(box.right(), box.center().y());
        triangle.lineTo(box.left() + 2, box.bottom());
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        // Light enough for a dark editor background, dark enough for a light one.
        painter.setBrush(QColor(0x3B, 0xB0, 0x54));
        painter.drawPath(triangle);
        break;
    }
    case SIDEBAR_TRACE_STOP:
        painter.setPen(Qt::NoPen);
        painter.setBrush(red);
        painter.drawRect(box.adjusted(2, 2, -2, -2));
        break;
    // Kinds without a case, such as the two arrows, yield the transparent pixmap, which is not a
    // null one.
    default:
        break;
    }
    return pixmap;
}

// Maps the size an owner asks for to the side used for a kind, replacing some small sizes by a
// fixed one. Asked for 15, a breakpoint becomes 12 while a tracepoint and a trace marker stay 15;
// asked for 10, they become 10, 11 and 12.
int ScaledSide(int kind, int size)
{
    switch (kind) {
    case SIDEBAR_BP_ON:
    case SIDEBAR_BP_DISABLED:
    case SIDEBAR_BP_ON_DERIVED:
    case SIDEBAR_BP_DISABLED_DERIVED:
    case SIDEBAR_CODE_LINE:
    case SIDEBAR_FRAME_ARROW:
    case SIDEBAR_PC_ARROW:
        return size >= 12 && size <= 16 ? 12 : size;
    case SIDEBAR_TP_ON:
    case SIDEBAR_TP_DISABLED:
    case SIDEBAR_TP_ON_SECOND:
    case SIDEBAR_TP_DISABLED_SECOND:
        return size == 9 || size == 10 ? 11 : size;
    default:
        return size >= 9 && size <= 11 ? 12 : size;
    }
}

// Decimal digits of a count: 0 gives 1, 1234 gives 4, and the result stops at MAX_DIGITS however
// large the count is.
int DigitsOf(U64 count)
{
    int digits = 1;
    while (count >= 10 && digits < CSideBar::MAX_DIGITS) {
        count /= 10;
        digits++;
    }
    return digits;
}

// The end of a range, the highest address when it would pass it.
U64 RangeEnd(U64 start, U64 length)
{
    // The test subtracts from the top instead of adding, so it can't wrap itself. With length 0x20
    // the limit is 0xFFFFFFFFFFFFFFDF; a start of 0xFFFFFFFFFFFFFFF0 lies above it and gives the
    // highest address.
    return start > ~U64(0) - length ? ~U64(0) : start + length;
}

} // namespace

void SideBar_SetProfileServices(const SIDEBAR_PROFILE_SERVICES &services)
{
    s_ProfileServices = services;
}

const SIDEBAR_PROFILE_SERVICES &SideBar_GetProfileServices()
{
    return s_ProfileServices;
}

CSideBar::CSideBar(QWidget *parent) : QWidget(parent)
{
    // Walks up the parents and stops at the first CWindow. This happens once, so a later change of
    // parent does not change m_Owner.
    for (QWidget *w = parent; w && !m_Owner; w = w->parentWidget())
        m_Owner = qobject_cast<CWindow *>(w);
    // Qt no longer erases the background before a paint, which obliges paintEvent to fill the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Also measures m_DigitWidth, which the counter column's width and layout depend on.
    SetFont(GUI_GetFont(FONT_APP_MONO));
    LoadIcons();
    // Without tracking, move events would arrive only while a button is held and hovering would
    // never start the tool tip delay.
    setMouseTracking(true);
    m_UpdateTimer = new QTimer(this);
    m_UpdateTimer->setInterval(UPDATE_INTERVAL_MS);
    connect(m_UpdateTimer, &QTimer::timeout, this, &CSideBar::OnUpdateTimerTimeout);
    m_ToolTipDelayTimer = new QTimer(this);
    m_ToolTipDelayTimer->setSingleShot(true);
    m_ToolTipDelayTimer->setInterval(TOOLTIP_DELAY_MS);
    connect(m_ToolTipDelayTimer, &QTimer::timeout, this, &CSideBar::OnToolTipDelayTimerTimeout);
    setFixedWidth(m_Width);
}

CSideBar::~CSideBar() = default;

// Loads the image on each call and without the active tint. The range check keeps the table index
// within 1 to 13.
QIcon SideBar_GetKindIcon(int kind)
{
    if (kind <= SIDEBAR_NONE || kind >= SIDEBAR_ICON_KIND_COUNT)
        return QIcon();
    const QPixmap pixmap = GUI_GetPixmap(QLatin1String(kIconFiles[kind]));
    return QIcon(pixmap.isNull() ? DrawIconKind(kind) : pixmap);
}

void CSideBar::SetFont(const QFont &font)
{
    setFont(font);
    m_DigitWidth = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
}

// Reads m_Active at the time of the call. SetActive only stores the flag, so a change of it shows
// after the icons are loaded again.
void CSideBar::LoadIcons()
{
    m_BaseIcons.clear();
    for (int kind = SIDEBAR_BP_ON; kind < SIDEBAR_ICON_KIND_COUNT; kind++) {
        QPixmap pixmap = GUI_GetPixmap(QLatin1String(kIconFiles[kind]), m_Active);
        m_BaseIcons.insert(kind, pixmap.isNull() ? DrawIconKind(kind) : pixmap);
    }
    m_ScaledIcons = m_BaseIcons;
}

void CSideBar::SetIconSize(int size)
{
    // Scaling starts from the base icons each time, so repeated size changes don't add up their
    // blur. A side of 0 or less, or one equal to the base width, keeps the base pixmap.
    m_ScaledIcons.clear();
    for (auto it = m_BaseIcons.constBegin(); it != m_BaseIcons.constEnd(); ++it) {
        const int side = ScaledSide(it.key(), size);
        if (side <= 0 || it.value().width() == side)
            m_ScaledIcons.insert(it.key(), it.value());
        else
            m_ScaledIcons.insert(
                it.key(), it.value().scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    update();
}

void CSideBar::SetShowIcons(bool show)
{
    m_ShowIcons = show;
    UpdateWidth();
    emit StateChanged();
}

void CSideBar::SetShowCounters(bool show)
{
    m_ShowCounters = show;
    UpdateWidth();
    emit StateChanged();
}

void CSideBar::SetRowStates(const QList<int> &rows, const QList<int> &iconStates,
                            const QList<int> &markerStates)
{
    // Both maps are emptied before the lengths are compared; that order is what leaves them empty
    // on a mismatch. A row listed twice keeps its last states.
    m_IconStates.clear();
    m_MarkerStates.clear();
    if (rows.size() != iconStates.size() || rows.size() != markerStates.size())
        return;
    for (qsizetype i = 0; i < rows.size(); i++) {
        m_IconStates.insert(rows[i], iconStates[i]);
        m_MarkerStates.insert(rows[i], markerStates[i]);
    }
    update();
}

void CSideBar::SetRowAddressRanges(const QList<int> &rows, const QList<U64> &starts, const QList<U64> &ends)
{
    // Checked before anything is cleared, so a mismatch keeps the old ranges and the old covered
    // span.
    if (rows.size() != starts.size() || rows.size() != ends.size())
        return;
    m_RowRanges.clear();
    m_RowRanges.reserve(int(rows.size() * 4 / 3));
    m_CoveredStart = 0;
    m_CoveredLength = 0;
    bool first = true;
    U64 coveredEnd = 0;
    for (qsizetype i = 0; i < rows.size(); i++) {
        const U64 start = starts[i];
        if (start == ~U64(0))
            continue;
        // An end at or below the start gives length 0, the mark of a single address, rather than a
        // wrapped difference. The next test drops address 0 with no length but keeps a range that
        // merely starts at 0.
        const U64 length = ends[i] > start ? ends[i] - start : 0;
        if (start == 0 && length == 0)
            continue;
        m_RowRanges.insert(rows[i], {start, length});
        const U64 end = RangeEnd(start, length);
        // The first range has to set the span directly: m_CoveredStart was reset to 0, and a
        // minimum with that would stay 0. The span includes gaps: 0x100 to 0x104 and 0x200 to
        // 0x208 give start 0x100 and length 0x108.
        if (first) {
            m_CoveredStart = start;
            coveredEnd = end;
            first = false;
        } else {
            m_CoveredStart = std::min(m_CoveredStart, start);
            coveredEnd = std::max(coveredEnd, end);
        }
        m_CoveredLength = coveredEnd - m_CoveredStart;
    }
    update();
}

void CSideBar::Clear()
{
    m_IconStates.clear();
    m_RowRanges.clear();
    m_CoveredStart = 0;
    m_CoveredLength = 0;
    update();
}

int CSideBar::GetDigitCount() const
{
    int digits = 1;
    if (!s_ProfileServices.GetExecCount)
        return digits;
    for (auto it = m_RowRanges.constBegin(); it != m_RowRanges.constEnd(); ++it)
        digits = std::max(digits, DigitsOf(s_ProfileServices.GetExecCount(it.value().Start)));
    return std::min<int>(digits, MAX_DIGITS);
}

void CSideBar::UpdateWidth()
{
    int width = IconColumnWidth();
    if (m_ShowCounters) {
        const int d = GetDigitCount();
        // The digits, half a digit width for each gap between groups of three, and two more halves
        // as margins. With d = 4 and a digit width of 8 this is 32 + (1 + 2) * 4 = 44.
        width += d * m_DigitWidth + ((d - 1) / 3 + 2) * (m_DigitWidth / 2);
    }
    // paintEvent comes through here each time, so the widget is resized only on a difference. The
    // second test catches a maximum width that was changed from outside.
    if (width != m_Width || maximumWidth() != width) {
        m_Width = width;
        setFixedWidth(width);
    }
}

int CSideBar::GetRowCount() const
{
    // The extra row covers one cut off at the bottom edge: height 100 with rows of 18 gives 5 + 1
    // = 6.
    return m_RowHeight > 0 ? height() / m_RowHeight + 1 : 0;
}

QSize CSideBar::sizeHint() const
{
    return QSize(m_Width, 1000000);
}

void CSideBar::DrawIcon(int kind, int x, int y, QPainter *painter) const
{
    const auto icon = m_ScaledIcons.constFind(kind);
    if (icon != m_ScaledIcons.constEnd() && painter)
        painter->drawPixmap(x, y, icon.value());
}

void CSideBar::OnDeviceStartInstTraceDone()
{
    m_UpdateTimer->start();
}

void CSideBar::OnDeviceStopInstTraceDone()
{
    m_UpdateTimer->stop();
}

void CSideBar::OnUpdateTimerTimeout()
{
    const U64 total = s_ProfileServices.GetTotalFetchCount ? s_ProfileServices.GetTotalFetchCount() : 0;
    if (total != s_LastTotalFetchCount) {
        // Stored before the events are processed: a timer tick delivered from inside processEvents
        // then sees an unchanged total and does not repaint again.
        s_LastTotalFetchCount = total;
        repaint();
        QApplication::processEvents();
    }
}

void CSideBar::mousePressEvent(QMouseEvent *event)
{
    // Before the owner gave a row height no row exists to report.
    if (m_RowHeight <= 0)
        return;
    const int y = event->position().toPoint().y();
    // Integer division rounds towards zero, so without this test a y of -5 would be reported as
    // row 0.
    if (y < 0)
        return;
    emit MouseClicked(y / m_RowHeight, int(event->button()));
}

void CSideBar::mouseMoveEvent(QMouseEvent *event)
{
    // Starting a running timer restarts it, so the timeout comes only after the pointer has rested
    // for TOOLTIP_DELAY_MS.
    m_ToolTipDelayTimer->start();
    QWidget::mouseMoveEvent(event);
}

void CSideBar::leaveEvent(QEvent *event)
{
    CToolTip::GetInstance()->Hide();
    QWidget::leaveEvent(event);
}

void CSideBar::OnToolTipDelayTimerTimeout()
{
    // The position is read now, not taken from the last move. leaveEvent does not stop the timer,
    // so the pointer may be outside by this time.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    if (!rect().contains(pos)) {
        CToolTip::GetInstance()->Hide();
        return;
    }
    // ShowProfileToolTip calls GetTotalFetchCount without a test of its own and relies on this
    // one.
    if (s_ProfileServices.GetTotalFetchCount && s_ProfileServices.GetTotalFetchCount() != 0)
        ShowProfileToolTip(pos);
}

void CSideBar::ShowProfileToolTip(const QPoint &pos)
{
    const int row = m_RowHeight > 0 ? pos.y() / m_RowHeight : -1;
    const auto range = m_RowRanges.constFind(row);
    if (range == m_RowRanges.constEnd() || !s_ProfileServices.GetFetchCount ||
        !s_ProfileServices.GetNotExecCount) {
        CToolTip::GetInstance()->Hide();
        return;
    }
    const U64 start = range.value().Start;
    const U64 end = RangeEnd(start, range.value().Length);
    // The counts are those of the address the row starts at, also when the row stands for a longer
    // range; the counter column reads the same address.
    const U64 fetched = s_ProfileServices.GetFetchCount(start, start);
    const U64 notExecuted = s_ProfileServices.GetNotExecCount(start, start);
    // Limits the subtrahend so that the unsigned result can't wrap: 10 fetched and 12 not executed
    // give 0.
    const U64 executed = fetched - std::min(fetched, notExecuted);
    const U64 total = s_ProfileServices.GetTotalFetchCount();
    const auto percent = [](U64 part, U64 whole) {
        return whole == 0 ? QStringLiteral("0.0%")
                          : QString::number(float(part) * 100.0f / float(whole), 'f', 1) + QLatin1Char('%');
    };
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    // A single instruction is named by its address, a range of a source line by its location.
    QString place;
    if (end == start) {
        // The address is padded to two hex digits per byte; before the core is initialised 4 bytes
        // are assumed, giving 8 digits.
        const U32 addrBytes = Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4;
        place = Util::FormatHex(start, int(2 * addrBytes), false);
    } else {
        place = ELF_GetFirstSrcLocAtAddr(start).ToString();
    }
    tip->SetText(QStringLiteral("Execution Profile for\n ") + place);
    tip->SetItems({QStringLiteral("Fetched"), QStringLiteral("Executed"), QStringLiteral("Not-Executed"),
                   QStringLiteral("Load")},
                  {Util::FormatUInt64(fetched, true),
                   Util::FormatUInt64(executed, true) + QStringLiteral(" (") + percent(executed, fetched) +
                       QLatin1Char(')'),
                   Util::FormatUInt64(notExecuted, true) + QStringLiteral(" (") +
                       percent(notExecuted, fetched) + QLatin1Char(')'),
                   fetched == 0 ? QStringLiteral("0.0%") : percent(fetched, total)});
    tip->Show(mapToGlobal(pos), 0);
}

bool CSideBar::IsDisassemblyOwner() const
{
    return m_Owner && m_Owner->GetName() == QStringLiteral("DisassemblyWindow");
}

// The views mark source lines in opposite ways. In the disassembly a source line is a row without
// a range; elsewhere it is a row whose range has a length.
bool CSideBar::IsSourceLineRow(int row) const
{
    const auto range = m_RowRanges.constFind(row);
    if (IsDisassemblyOwner())
        return range == m_RowRanges.constEnd();
    return range != m_RowRanges.constEnd() && range.value().Length != 0;
}

void CSideBar::paintEvent(QPaintEvent *)
{
    // Has to come first, since the column rectangles below are computed from m_Width.
    UpdateWidth();
    QPainter painter(this);
    painter.fillRect(rect(), GUI_GetBaseColor());
    if (m_ShowCounters) {
        painter.fillRect(QRect(IconColumnWidth(), 0, m_Width - IconColumnWidth(), height()),
                         GUI_GetBaseWindowMixColor().lighter(COUNTER_BAND_LIGHTER));
        PaintProfile(painter);
    }
    if (m_ShowIcons) {
        painter.fillRect(QRect(0, 0, IconColumnWidth(), height()), GUI_GetBaseWindowMixColor());
        PaintIcons(painter);
    }
}

void CSideBar::PaintIcons(QPainter &painter)
{
    const int rows = GetRowCount();
    for (int row = 0; row < rows; row++) {
        const int y = row * m_RowHeight;
        // Centres a pixmap in a square of side `box` whose top left corner is the row's. A
        // 12-pixel icon in a row of 18 lands 3 pixels in from the left and the top.
        const auto place = [&](int kind, int box) {
            const auto icon = m_ScaledIcons.constFind(kind);
            if (icon == m_ScaledIcons.constEnd())
                return;
            const int x = int(std::lround((box - icon.value().width()) / 2.0));
            const int dy = int(std::lround((box - icon.value().height()) / 2.0));
            painter.drawPixmap(x, y + dy, icon.value());
        };
        const int icon = GetIconState(row);
        if (icon >= SIDEBAR_BP_ON && icon <= SIDEBAR_CODE_LINE)
            place(icon, m_RowHeight);
        // Drawn after the icon state, so the marker lies on top. Trace markers use a box 8/5 of
        // the row height: a 16-pixel image in a row of 20 is centred in 32 pixels and sits 8 right
        // and down instead of 2.
        const int marker = GetMarkerState(row);
        if (marker == SIDEBAR_FRAME_ARROW || marker == SIDEBAR_PC_ARROW)
            place(marker, m_RowHeight);
        else if (marker == SIDEBAR_TRACE_START || marker == SIDEBAR_TRACE_STOP)
            place(marker, m_RowHeight * 8 / 5);
    }
}

void CSideBar::PaintProfile(QPainter &painter)
{
    if (m_CoveredLength == 0)
        return;
    const int x0 = IconColumnWidth();
    const int rows = GetRowCount();
    for (int row = 0; row < rows; row++) {
        const int y = row * m_RowHeight;
        const bool sourceRow = IsSourceLineRow(row);
        const auto range = m_RowRanges.constFind(row);
        // Such a row has no range, so it gets its band here and leaves the loop at the next test
        // without a count.
        if (IsDisassemblyOwner() && sourceRow) {
            painter.fillRect(QRect(x0, y, m_Width - x0, m_RowHeight),
                             GUI_AdjustColor(GUI_GetBaseColor(), SOURCE_BAND_ADJUST));
        } else if (range != m_RowRanges.constEnd() && s_ProfileServices.DrawCoverageMarker) {
            const U64 start = range.value().Start;
            const U64 end = range.value().Length == 0 ? start : RangeEnd(start, range.value().Length);
            s_ProfileServices.DrawCoverageMarker(&painter, QRect(x0, y, m_Width - 1 - x0, m_RowHeight), start,
                                                 end);
        }
        // A row starting at address 0 can have a coverage marker but shows no count.
        if (range == m_RowRanges.constEnd() || range.value().Start == 0 || !s_ProfileServices.GetExecCount)
            continue;
        QFont countFont = font();
        countFont.setBold(sourceRow);
        painter.setFont(countFont);
        QColor color = GUI_GetTextColor(false);
        painter.setPen(sourceRow ? color.lighter(SOURCE_COUNT_LIGHTER) : color);
        // Leaves half a digit width free on both sides, the two margins UpdateWidth added.
        const QRect box(x0 + m_DigitWidth / 2, y, m_Width - 1 - m_DigitWidth / 2 - (x0 + m_DigitWidth / 2),
                        m_RowHeight);
        GUI_DrawGroupedNumber(s_ProfileServices.GetExecCount(range.value().Start), &painter, box,
                              m_DigitWidth, sourceRow);
    }
}
