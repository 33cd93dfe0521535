/*
 * Shows one shared tool tip window with a title, a description and rows of names and values. Show
 * and Hide do not touch the window directly: they record a request in m_Pending and
 * m_ShowRequested, and the single-shot show timer carries it out in OnShowTimerTimeout, which
 * measures, places and shows the window or hides it. Reset empties the content and the request
 * state, so content has to be set after it and before the timer fires. A second, repeating timer
 * takes the tip away once the cursor has left the application's windows.
 */
#include "gui/ToolTip.h"

#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

CToolTip *s_Instance = nullptr;

// Tool tips count as enabled when the preference row is missing or has no value; only a stored 0
// turns them off.
bool AreToolTipsEnabled()
{
    const SYS_VAR *row = SysVar_GetRow(PREF_SHOW_TOOLTIPS);
    return !row || !row->Value || SysVar_GetValue(row) != 0;
}

} // namespace

CToolTip *CToolTip::GetInstance()
{
    if (!s_Instance)
        s_Instance = new CToolTip();
    return s_Instance;
}

// The window has no parent to delete it, so it is freed here. Clearing the pointer lets a later
// GetInstance create a new one.
void CToolTip::DestroyInstance()
{
    delete s_Instance;
    s_Instance = nullptr;
}

CToolTip::CToolTip() : QWidget(nullptr, Qt::ToolTip)
{
    setObjectName(QStringLiteral("ToolTip"));
    // Keeps the active window active when the tip appears, so typing is not interrupted.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_ShowTimer.setSingleShot(true);
    m_WatchdogTimer.setInterval(WATCHDOG_MS);
    connect(&m_ShowTimer, &QTimer::timeout, this, &CToolTip::OnShowTimerTimeout);
    connect(&m_WatchdogTimer, &QTimer::timeout, this, &CToolTip::OnWatchdogTimerTimeout);
    // Gives m_LineSpacing and m_Size usable values before any content is set.
    ComputeSize();
}

// Existing line breaks and runs of blanks collapse to single blanks first, so only the wrapping
// decides where lines break.
void CToolTip::SetDescription(const QString &text)
{
    m_Description = Util::WrapText(text.simplified()).join(QLatin1Char('\n'));
}

void CToolTip::SetItems(const QStringList &names, const QStringList &values)
{
    m_Names = names;
    m_Values.clear();
    // Makes both lists equally long: missing values become empty texts and surplus ones are
    // dropped, so three names with two values give an empty third value.
    for (int i = 0; i < names.size(); ++i)
        m_Values.append(i < values.size() ? values.at(i) : QString());
}

void CToolTip::Reset()
{
    m_Title.clear();
    m_Description.clear();
    m_Names.clear();
    m_Values.clear();
    m_NameWidth = m_ValueWidth = 0;
    m_Size = QSize(-1, -1);
    m_LastShownPos = QPoint(0, 0);
    m_RequestedPos = QPoint(0, 0);
    // Pending without a show request means "hide". Nothing happens until someone starts the show
    // timer, which is why Show and Hide also test isActive.
    m_Pending = true;
    m_ShowRequested = false;
}

void CToolTip::Show(const QPoint &globalPos, int delayMs)
{
    if (!AreToolTipsEnabled() || QDateTime::currentMSecsSinceEpoch() < m_GestureBlockUntilMs ||
        QApplication::activePopupWidget())
        return;
    // (0, 0) stands for "nothing shown yet". Otherwise a request within JITTER_PIXELS of the last
    // shown position on both axes is ignored, so small mouse movements do not make the tip jump.
    if (m_LastShownPos != QPoint(0, 0)) {
        const QPoint d = globalPos - m_LastShownPos;
        if (qMax(qAbs(d.x()), qAbs(d.y())) <= JITTER_PIXELS)
            return;
    }
    // A reset marks a hide as pending without starting the timer; only a running timer
    // carries a pending request out, so only then does the new position simply replace it.
    const bool timerWillRun = m_Pending && m_ShowTimer.isActive();
    m_Pending = true;
    m_ShowRequested = true;
    m_RequestedPos = globalPos;
    if (timerWillRun)
        return;
    // A tip already on screen moves after SHOWN_DELAY_MS, whatever delay the caller asked for; a
    // negative delay counts as 0.
    m_ShowTimer.start(isVisible() ? int(SHOWN_DELAY_MS) : qMax(0, delayMs));
    m_WatchdogTimer.start();
}

void CToolTip::Hide()
{
    // As in Show: a hide marked by a reset alone is carried out by nobody.
    if (m_Pending && !m_ShowRequested && m_ShowTimer.isActive())
        return;
    Reset();
    // Even a hide goes through the timer, so it is carried out from the event loop and not inside
    // the caller. A Show that arrives before then turns it into a show.
    m_ShowTimer.start(0);
}

void CToolTip::BlockForGesture(int ms)
{
    Hide();
    // Set after Hide, and Reset does not clear it, so the block outlasts later resets until its
    // time is over.
    m_GestureBlockUntilMs = QDateTime::currentMSecsSinceEpoch() + ms;
}

void CToolTip::OnShowTimerTimeout()
{
    if (!m_Pending)
        return;
    if (m_ShowRequested) {
        m_LastShownPos = m_RequestedPos;
        // Measured only now, so content set after the call to Show is still taken into account.
        // MoveOnScreen relies on the resulting m_Size.
        ComputeSize();
        setFixedSize(m_Size);
        MoveOnScreen(m_RequestedPos + QPoint(OFFSET_X, OFFSET_Y));
        if (isVisible())
            update();
        else
            show();
    } else {
        hide();
        Reset();
        m_WatchdogTimer.stop();
    }
    // Needed after the hide branch too, because Reset has just set m_Pending again.
    m_Pending = false;
    m_ShowRequested = false;
    m_RequestedPos = QPoint(0, 0);
}

void CToolTip::OnWatchdogTimerTimeout()
{
    const QPoint cursor = QCursor::pos();
    auto underMouse = [&](QWidget *w) { return w && w->isVisible() && w->frameGeometry().contains(cursor); };
    // The tip stays while the cursor is over the active window, the focus widget's window or the
    // main window. A hide that is already pending is left alone as well.
    if (underMouse(QApplication::activeWindow()) ||
        underMouse(QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr) ||
        underMouse(GUI_GetMainWindow()) || (m_Pending && !m_ShowRequested))
        return;
    Reset();
    // Restarting the timer with 0 also replaces a longer delay still running, so a tip not yet
    // shown is cancelled.
    m_ShowTimer.start(0);
}

// Joins the title with the description up to its first full stop: "Open" and "Opens a file. Asks
// first." give "Open - Opens a file". If the result reaches HEADER_JOIN_LIMIT characters, the
// title stands alone.
QString CToolTip::GetHeaderText() const
{
    if (m_Description.isEmpty())
        return m_Title;
    const QString flat = QString(m_Description).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int stop = flat.indexOf(QLatin1Char('.'));
    const QString lead = stop < 0 ? flat : flat.left(stop);
    const QString joined = m_Title + QStringLiteral(" - ") + lead;
    if (joined.size() < HEADER_JOIN_LIMIT)
        return joined;
    return m_Title;
}

// A header equal to the title means nothing was joined, so the description goes into the body;
// otherwise the body is empty.
QString CToolTip::GetBodyText() const
{
    return GetHeaderText() == m_Title ? m_Description : QString();
}

QSize CToolTip::TextSize(const QString &text, int lineSpacing, const QFontMetrics &metrics)
{
    if (text.isEmpty())
        return QSize(0, 0);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString &line : lines)
        width = qMax(width, metrics.boundingRect(line).width());
    return QSize(width, int(lines.size()) * lineSpacing);
}

int CToolTip::GetHeaderHeight() const
{
    const QString header = GetHeaderText();
    return header.isEmpty() ? 0 : int(header.count(QLatin1Char('\n')) + 1) * m_LineSpacing + 7;
}

int CToolTip::GetBodyHeight() const
{
    const QString body = GetBodyText();
    return body.isEmpty() ? 0 : int(body.count(QLatin1Char('\n')) + 1) * m_LineSpacing + 6;
}

// With a line spacing of 15, a one-line header, a two-line body and three rows the height is 22 +
// 36 + 48 + 1 = 107. paintEvent uses the same height methods, spacing and name width, so changes
// to the layout must be made in both.
void CToolTip::ComputeSize()
{
    setFont(GUI_GetFont(FONT_APP));
    const QFontMetrics metrics(font());
    m_LineSpacing = metrics.lineSpacing();
    m_NameWidth = m_ValueWidth = 0;
    for (const QString &name : m_Names)
        m_NameWidth = qMax(m_NameWidth, metrics.horizontalAdvance(name));
    for (const QString &value : m_Values)
        m_ValueWidth = qMax(m_ValueWidth, metrics.horizontalAdvance(value));
    const QSize header = TextSize(GetHeaderText(), m_LineSpacing, metrics);
    const QSize body = TextSize(GetBodyText(), m_LineSpacing, metrics);
    const int rowsWidth = metrics.horizontalAdvance(QLatin1Char('W')) + m_NameWidth + m_ValueWidth;
    const int width = qMax(qMax(header.width(), body.width()), rowsWidth) + 12;
    int height = GetHeaderHeight() + GetBodyHeight() + 1;
    if (!m_Names.isEmpty())
        height += int(m_Names.size()) * m_LineSpacing + 3;
    m_Size = QSize(width, height);
}

QSize CToolTip::sizeHint() const
{
    // After a reset m_Size is (-1, -1) and therefore invalid, and the default hint is used.
    return m_Size.isValid() ? m_Size : QWidget::sizeHint();
}

void CToolTip::MoveOnScreen(const QPoint &pos)
{
    QRect rect(pos, m_Size);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->geometry();
        if (!area.contains(rect)) {
            // Each axis flips on its own: a tip too far right goes to the left of the position,
            // one too low goes above it.
            if (rect.right() > area.right())
                rect.moveLeft(pos.x() - m_Size.width() - FLIP_X);
            if (rect.bottom() > area.bottom())
                rect.moveTop(pos.y() - m_Size.height() - OFFSET_Y);
        }
    }
    move(rect.topLeft());
}

void CToolTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::ToolTipBase);
    QColor text = palette().color(QPalette::ToolTipText);
    // When the palette's text and background differ by less than 0.2 in lightness, the text would
    // be hard to read, so another colour is used.
    if (qAbs(text.lightnessF() - background.lightnessF()) < 0.2)
        text = GUI_GetTextColor(true);
    painter.fillRect(rect(), background);
    painter.setFont(font());
    const int headerHeight = GetHeaderHeight();
    const int bodyHeight = GetBodyHeight();
    if (bodyHeight > 0) {
        const QRect body(0, headerHeight, width(), bodyHeight);
        painter.fillRect(body, background);
        painter.setPen(text);
        painter.drawText(body.adjusted(TEXT_X, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, GetBodyText());
    }
    if (headerHeight > 0) {
        const QRect header(0, 0, width(), headerHeight);
        painter.fillRect(header, background);
        // The line under the header separates it from the rows, so it is drawn only when there are
        // rows.
        if (!m_Names.isEmpty()) {
            painter.setPen(GUI_AdjustColor(text, 170));
            painter.drawLine(header.bottomLeft(), header.bottomRight());
        }
        painter.setPen(text);
        painter.drawText(header.adjusted(TEXT_X, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, GetHeaderText());
    }
    // The values start one "W" beyond the widest name, the same gap that ComputeSize adds to the
    // row width.
    const int valueX = QFontMetrics(font()).horizontalAdvance(QLatin1Char('W')) + m_NameWidth + TEXT_X;
    int y = headerHeight + bodyHeight;
    painter.setPen(text);
    for (int i = 0; i < m_Names.size(); ++i, y += m_LineSpacing) {
        const QRect row(0, y, width(), m_LineSpacing);
        painter.drawText(row.adjusted(TEXT_X, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_Names.at(i));
        painter.drawText(row.adjusted(valueX, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_Values.value(i));
    }
}
