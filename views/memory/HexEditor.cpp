/*
 * Shows a window of target memory and keeps it current: the setters change the layout or the base
 * address, then repaint or read again. Refresh asks the host for one page, directly or
 * asynchronously, and the answer is taken in by OnMemoryRead, which merges it into m_View, marks
 * changed bytes and collects the rows to redraw. Typed bytes wait in m_PendingEdits until the
 * write timer, a flush or the destructor sends them. m_Layout carries a copy of the view's base
 * address, so whoever moves the base must sync that copy before rows are computed from it.
 */
#include "views/memory/HexEditor.h"

#include "commands/actions/ActionRegistry.h"
#include "views/memory/HexEditOverlay.h"
#include "views/memory/MemoryRangeText.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

const QRgb CHexEditor::CHANGE_COLOURS[3] = {0xFFFF0000, 0xFFAA0000, 0xFF770000};

const QList<int> &CHexEditor::RefreshIntervals()
{
    // The 0 has to stay last: SetRefreshInterval falls back to the last entry for an interval that
    // is not listed, so asking for 300 switches the refresh off.
    static const QList<int> intervals = {100, 200, 500, 1000, 2000, 5000, 0};
    return intervals;
}

// 500 gives " 500 ms" and 2000 gives " 2 s". The division drops any remainder, so intervals from
// 1000 up should be whole seconds. UpdateTitle trims the leading blank, while SetRefreshRateText
// compares it as part of the text.
QString CHexEditor::RefreshIntervalText(int milliseconds)
{
    if (milliseconds == 0)
        return QStringLiteral(" off");
    if (milliseconds < 1000)
        return QStringLiteral(" %1 ms").arg(milliseconds);
    return QStringLiteral(" %1 s").arg(milliseconds / 1000);
}

CHexEditor::CHexEditor(QWidget *parent, const HEX_EDITOR_HOST_API &host, const QString &name)
    : QMainWindow(parent), m_Host(host)
{
    setObjectName(name);
    // QMainWindow makes itself a top-level window; plain widget flags let the editor sit inside
    // its parent.
    setWindowFlags(Qt::Widget);

    resize(555, 396);
    // The actions and the tool bar come first: ShowRefreshControls uses the tool bar's refresh
    // actions, and the loop and the setters further down go through m_Actions.
    CreateActions();
    CreateToolBar();
    ShowRefreshControls(false);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_TextView = new QPlainTextEdit(body);
    m_TextView->setObjectName(QStringLiteral("textView"));
    m_TextView->setReadOnly(true);
    m_TextView->setTextInteractionFlags(Qt::NoTextInteraction);
    m_TextView->setFocusPolicy(Qt::StrongFocus);
    m_TextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_TextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_TextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_TextView->document()->setDocumentMargin(MARGIN);
    m_TextView->viewport()->setMouseTracking(false);
    m_TextView->viewport()->setCursor(Qt::IBeamCursor);
    m_TextView->setAcceptDrops(true);
    m_TextView->viewport()->setAcceptDrops(true);
    m_ScrollBar = new QScrollBar(Qt::Vertical, body);
    m_ScrollBar->setObjectName(QStringLiteral("scrollBar"));
    m_ScrollBar->setRange(0, SCROLL_BAR_RANGE);
    m_ScrollBar->setPageStep(10);
    bodyLayout->addWidget(m_TextView);
    bodyLayout->addWidget(m_ScrollBar);
    setCentralWidget(body);
    setFocusProxy(m_TextView);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_EditOverlay = new CEditOverlay(m_TextView);
    // Queued: the overlay closes from inside its own key handling, and finishing the edit may
    // open it again at the next item.
    connect(m_EditOverlay, &CEditOverlay::Closed, this, &CHexEditor::OnItemEditingFinished,
            Qt::QueuedConnection);
    // Every action works by its shortcut while the focus is anywhere inside the editor, and only
    // there: the main window's own shortcuts of the same keys keep working elsewhere.
    // They are the editor's own, no commands of the user-action table: linking passes them by.
    for (QAction *action : m_Actions) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setProperty(ACTION_NO_ROW_PROPERTY, true);
        addAction(action);
    }

    m_AutoUpdateTimer.setSingleShot(false);
    m_EditUpdateTimer.setSingleShot(true);
    m_EditUpdateTimer.setInterval(EDIT_WRITE_DELAY_MS);
    m_AutoScrollTimer.setSingleShot(false);
    m_AutoScrollTimer.setInterval(AUTO_SCROLL_MS);
    m_ResizeTimer.setSingleShot(true);
    m_ResizeTimer.setInterval(RESIZE_REREAD_MS);

    connect(&m_AutoUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnAutoUpdateTimerTimeout);
    connect(&m_EditUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnEditUpdateTimerTimeout);
    connect(&m_AutoScrollTimer, &QTimer::timeout, this, &CHexEditor::OnAutoScrollSelectionTimerTimeout);
    connect(&m_ResizeTimer, &QTimer::timeout, this, &CHexEditor::OnResizeTimerTimeout);
    // actionTriggered reports the user's scroll actions but not setValue, so OnMemoryRead can move
    // the slider to follow the base without scrolling the view in turn.
    connect(m_ScrollBar, &QScrollBar::actionTriggered, this, &CHexEditor::OnScrollbarActionTriggered);
    connect(m_ScrollBar, &QScrollBar::sliderReleased, this, &CHexEditor::OnScrollbarReleased);
    connect(m_AddrBox->lineEdit(), &QLineEdit::returnPressed, this, &CHexEditor::OnAddrBoxEditingFinished);
    connect(m_AddrBox, &QComboBox::activated, this, &CHexEditor::OnAddrBoxEditingFinished);
    connect(m_RefreshBox, &QComboBox::currentIndexChanged, this, &CHexEditor::OnRefreshBoxIndexChanged);
    // This is the object name Qt itself gives the tool bar's extension button. It is no public
    // interface, hence the check for a missing button.
    if (auto *chevron = m_ToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        connect(chevron, &QToolButton::clicked, this, &CHexEditor::OnToolbarChevronClicked);

    // Qt delivers keys to the text view but painting and mouse events to its viewport, so both
    // need the filter.
    m_TextView->installEventFilter(this);
    m_TextView->viewport()->installEventFilter(this);
    m_ToolBar->installEventFilter(this);
    m_AddrBox->lineEdit()->installEventFilter(this);
    m_RefreshBox->installEventFilter(this);

    // The font goes first because it sets the cell size the layout divides by. The view is not
    // visible yet, so VisibleRows is 0 and the Refresh calls in these setters ask the host for
    // nothing. Settings are loaded after the defaults so that the defaults do not overwrite them.
    SetEditorFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    SetAddressSize(4);
    SetAccessWidth(0);
    ClearSelection();
    ClearChangeMarks();
    LoadSettings();
    UpdateTitle();
}

CHexEditor::~CHexEditor()
{
    SaveSettings();
    // Timers are members: stopping them first keeps a late timeout from reaching a half-destroyed
    // editor.
    m_AutoUpdateTimer.stop();
    m_EditUpdateTimer.stop();
    m_AutoScrollTimer.stop();
    m_ResizeTimer.stop();
    // Bytes typed just before the window closed still reach the target.
    if (!m_PendingEdits.isEmpty())
        WritePendingEdits();
}

// ---- Settings

void CHexEditor::SetAddressSize(int addrBytes)
{
    // Any other size counts as 4. A base beyond the new space is pulled back to its last address,
    // and Relayout then syncs the layout's copy of the base and refits the line to the new address
    // column.
    if (addrBytes != 1 && addrBytes != 2 && addrBytes != 4 && addrBytes != 8)
        addrBytes = 4;
    m_Layout.AddrBytes = addrBytes;
    m_Layout.MaxAddress = HexLayout_MaxAddressOf(addrBytes);
    if (m_View.BaseAddr > m_Layout.MaxAddress)
        m_View.BaseAddr = m_Layout.MaxAddress;
    Relayout();
    Refresh();
}

void CHexEditor::SetItemSize(int itemSize)
{
    if (itemSize != 1 && itemSize != 2 && itemSize != 4 && itemSize != 8)
        itemSize = 1;
    m_Layout.ItemSize = itemSize;
    m_Layout.GroupBytes = itemSize == 8 ? HEX_GROUP_BYTES_WIDE : HEX_GROUP_BYTES;
    // The order must match ACTION_VIEW_1 to ACTION_VIEW_8, since the index is added to the first
    // action. Exactly one of the four ends up checked.
    static const int sizes[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i)
        m_Actions[ACTION_VIEW_1 + i]->setChecked(sizes[i] == itemSize);
    HideEditOverlay();
    // No direct read is needed, because the bytes held stay the same. If the new item size changes
    // the bytes per page, Relayout starts the timer that reads again.
    Relayout();
}

void CHexEditor::SetBigEndian(bool bigEndian)
{
    // Byte order affects only how held bytes are shown, so a repaint is enough.
    m_Layout.BigEndian = bigEndian;
    Repaint();
}

void CHexEditor::SetAccessWidth(int width)
{
    if (width != 1 && width != 2 && width != 4 && width != 8)
        width = 0;
    m_AccessWidth = width;
    // 0 stands for automatic and is matched by ACTION_ACCESS_AUTO, which follows the four widths
    // in the enum; keep both orders alike.
    static const int widths[] = {1, 2, 4, 8, 0};
    for (int i = 0; i < 5; ++i)
        m_Actions[ACTION_ACCESS_1 + i]->setChecked(widths[i] == width);
    // A new access width must reach the target, not a cached image.
    m_ForceRead = true;
    Refresh();
    m_ForceRead = false;
}

void CHexEditor::SetMemZone(const QString &zone)
{
    // Cutting before comparing means a name that differs only past the limit counts as the same
    // zone and causes no new read.
    const QString kept = zone.left(HEX_ZONE_NAME_MAX);
    if (kept == m_MemZone)
        return;
    m_MemZone = kept;
    // Marks and held bytes belong to the old zone. OnMemoryRead compares each answer with what the
    // view holds, so leftovers would make the new zone's bytes look changed.
    ClearChangeMarks();
    HexView_Reset(m_View);
    Refresh();
    UpdateTitle();
}

void CHexEditor::SetEditorFont(const QFont &font)
{
    setFont(font);
    QFont viewFont(font);
    // Qt 6 cannot force integer metrics; full hinting gives whole-pixel advances with the
    // usual mono-spaced fonts, and DrawCells falls back to one cell at a time when it does not.
    viewFont.setHintingPreference(QFont::PreferFullHinting);
    viewFont.setStyleStrategy(QFont::PreferDefault);
    m_TextView->setFont(viewFont);
    m_TextView->viewport()->setFont(viewFont);
    const QFontMetricsF metrics(viewFont);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // The small tolerance absorbs floating-point noise: an advance of 8.0000001 still counts as
    // whole and gives 8 pixels, not 9, while 7.2 is rounded up to 8 so that no digit is wider than
    // its cell.
    m_IntegralAdvance = std::abs(advance - std::round(advance)) < 1e-6;
    m_CharWidth = std::max(1, int(std::ceil(advance - 1e-6)));
    m_LineHeight = std::max(1, int(std::ceil(metrics.height() - 1e-6)));
    m_ToolBar->setFixedHeight(QFontMetrics(font).height() + 11);
    m_TextView->setMinimumWidth(HEX_MIN_COLUMNS * m_CharWidth);
    Relayout();
}

void CHexEditor::SetBodyEnabled(bool enabled)
{
    m_TextView->setEnabled(enabled);
    m_ToolBar->setEnabled(enabled);
    m_ScrollBar->setEnabled(enabled);
}

bool CHexEditor::IsEnabledForInput() const
{
    // SetBodyEnabled switches the view, the tool bar and the scroll bar together, so the scroll
    // bar answers for all three.
    return m_ScrollBar->isEnabled();
}

// ---- The view

int CHexEditor::VisibleRows() const
{
    if (!m_TextView->isVisible() || m_LineHeight <= 0)
        return 0;
    // The extra row is the one cut off by the bottom edge: 300 pixels at 16 per line give 18 + 1 =
    // 19. A hidden view has 0 rows, hence an empty page, and Refresh then only repaints.
    return m_TextView->viewport()->height() / m_LineHeight + 1;
}

void CHexEditor::Relayout()
{
    // With a viewport 562 pixels wide, a margin of 2 and cells of 8, this gives 70 columns.
    const int columns = m_CharWidth > 0 ? (m_TextView->viewport()->width() - MARGIN) / m_CharWidth : 0;
    m_Layout.BytesPerLine =
        HexLayout_BytesPerLine(columns, m_Layout.AddrBytes, m_Layout.ItemSize, m_Layout.GroupBytes);
    SyncLayoutBase();
    // Each start restarts the timer, so dragging a window edge causes one read after the size has
    // settled instead of one per step.
    if (U64(BytesPerPage()) != m_View.Size)
        m_ResizeTimer.start();
    Repaint();
}

// Unlike SetBaseAddress, this leaves the caret where it was. The overlay is hidden first because
// it lies over an item's place in the old page.
void CHexEditor::MoveView(U64 base)
{
    HideEditOverlay();
    m_View.BaseAddr = base;
    SyncLayoutBase();
    HexView_Reset(m_View);
    Refresh();
    UpdateTitle();
}

void CHexEditor::SetBaseAddress(U64 address)
{
    // An address beyond the space shows the empty end of it; with 8 address bytes that wraps
    // to 0.
    if (address > m_Layout.MaxAddress)
        address = m_Layout.MaxAddress + 1;
    HideEditOverlay();
    m_Caret = HEX_CARET{address, 0};
    m_View.BaseAddr = address;
    SyncLayoutBase();
    HexView_Resize(m_View, BytesPerPage());
    Refresh();
    UpdateTitle();
}

QString CHexEditor::LineTextOfRow(int row) const
{
    const U32 bpl = BytesPerLine();
    if (bpl == 0 || row < 0)
        return QString();
    const U64 lineAddress = m_View.BaseAddr + U64(row) * bpl;
    // The first test catches a sum that wrapped past 64 bits, which would otherwise show low
    // addresses below the top of the space.
    if (lineAddress < m_View.BaseAddr || lineAddress >= m_Layout.MaxAddress)
        return QString();
    QByteArray data(qsizetype(bpl), 0);
    QByteArray states(qsizetype(bpl), 0);
    HexView_Fetch(m_View, lineAddress, int(bpl), m_Layout.MaxAddress, reinterpret_cast<U8 *>(data.data()),
                  reinterpret_cast<U8 *>(states.data()));
    return HexLayout_BuildLine(
        m_Layout, lineAddress, reinterpret_cast<const U8 *>(data.constData()),
        reinterpret_cast<const U8 *>(states.constData()), [this](U64 a) { return ChangeAgeOf(a); }, nullptr);
}

QRect CHexEditor::CellRect(int row, int column) const
{
    // Row 2, column 10 with cells of 8 by 16 pixels starts at x = 2 + 80 = 82, y = 32.
    return QRect(MARGIN + m_CharWidth * column, m_LineHeight * row, m_CharWidth, m_LineHeight);
}

// ---- Reading

HEX_MEM_REQUEST CHexEditor::MakeRequest(U64 address, U64 count) const
{
    HEX_MEM_REQUEST request;
    request.Address = address;
    request.NumBytes = count;
    request.ChunkSize = BytesPerLine();
    request.AccessWidth = U8(m_AccessWidth);
    // The flag is copied into the request, so callers may clear m_ForceRead as soon as Refresh
    // returns, even when the host answers later.
    request.ForceRead = m_ForceRead ? 1 : 0;
    // The zone is cut again, now in bytes: SetMemZone limits characters, and one character can
    // take several bytes in UTF-8. The length is therefore at most HEX_ZONE_NAME_MAX before the
    // terminator is added.
    const QByteArray zone = m_MemZone.toUtf8().left(HEX_ZONE_NAME_MAX);
    std::memcpy(request.Zone, zone.constData(), size_t(zone.size()));
    request.Zone[zone.size()] = '\0';
    return request;
}

void CHexEditor::ReadTargetMemory(U64 address, U64 count, U8 *data, U8 *states)
{
    if (!m_Host.ReadMem || count == 0 || !data)
        return;
    m_Host.ReadMem(m_Host.Context, MakeRequest(address, count), data, states);
}

void CHexEditor::Refresh()
{
    U64 n = BytesPerPage();
    // Never ask past the top of the address space.
    if (m_Layout.MaxAddress - n < m_View.BaseAddr)
        n = m_Layout.MaxAddress - m_View.BaseAddr + 1;
    if (n == 0) {
        Repaint();
        return;
    }
    if (m_Host.ReadMemAsync) {
        m_Host.ReadMemAsync(m_Host.Context, this, MakeRequest(m_View.BaseAddr, n));
        return;
    }
    QByteArray data(qsizetype(n), 0);
    // Bytes start as absent, so whatever the host leaves untouched, or the whole page when it has
    // no read function, is not taken for valid zeros.
    QByteArray states(qsizetype(n), static_cast<char>(HEX_BYTE_ABSENT));
    ReadTargetMemory(m_View.BaseAddr, n, reinterpret_cast<U8 *>(data.data()),
                     reinterpret_cast<U8 *>(states.data()));
    OnMemoryRead(m_View.BaseAddr, n, reinterpret_cast<const U8 *>(data.constData()),
                 reinterpret_cast<const U8 *>(states.constData()));
}

void CHexEditor::RefreshLive()
{
    m_ForceRead = true;
    Refresh();
    m_ForceRead = false;
}

void CHexEditor::OnMemoryRead(U64 a, U64 b, const U8 *data, const U8 *states)
{
    if (b == 0 || b >= (U64(1) << 31) || !data || !states)
        return;
    // The last address of the answer; if the sum wraps, it is held at the top of the 64-bit range.
    U64 c = a + b - 1;
    if (c < a)
        c = ~U64(0);
    const U64 page = BytesPerPage();
    const U64 maxAddress = m_Layout.MaxAddress;
    if (page != 0) {
        const U64 heldEnd = HexView_HeldEnd(m_View, maxAddress);
        // With 0x1000 to 0x10FF on show, an answer starting at 0x2000 is dropped. When the page
        // size has changed, the buffer is resized first and the overlap is worked out below.
        if (m_View.Size == page && (std::min(maxAddress, c) < m_View.BaseAddr || a > heldEnd))
            return; // the view moved on since the request
        if (m_View.Size != page)
            HexView_Resize(m_View, page);
    } else {
        HexView_Reset(m_View);
        m_ChangeMarks.clear();
    }
    if (m_View.Size == 0) {
        Repaint();
        return;
    }
    ++m_AnswerCount;
    const U64 heldEnd = HexView_HeldEnd(m_View, maxAddress);
    // Only the overlap is stored. An answer for 0x1000 to 0x10FF on a view from 0x1080 to 0x117F
    // gives lo 0x1080 and hi 0x10FF, and its byte 0x80 goes to held byte 0.
    const U64 lo = std::max(a, m_View.BaseAddr);
    const U64 hi = std::min(c, heldEnd);
    const U32 bpl = BytesPerLine();
    if (lo <= hi) {
        auto *oldData = reinterpret_cast<U8 *>(m_View.Data.data());
        auto *oldStates = reinterpret_cast<U8 *>(m_View.States.data());
        for (U64 address = lo;; ++address) {
            const U64 in = address - a;
            const U64 held = address - m_View.BaseAddr;
            // Despite its name, this is true when the byte was not valid before; its row is then
            // redrawn even if nothing differs.
            const bool wasShownOld = oldStates[held] != HEX_BYTE_VALID;
            const bool differs = oldData[held] != data[in] || oldStates[held] != states[in];
            // A change is marked only between two valid readings, so a byte read for the first
            // time gets no mark. Inserting again sets an older mark back to age 1.
            if (oldStates[held] == HEX_BYTE_VALID && states[in] == HEX_BYTE_VALID &&
                oldData[held] != data[in])
                m_ChangeMarks.insert(address, 1);
            if (bpl != 0 && (wasShownOld || differs))
                m_DirtyRows.insert(int(held / bpl));
            oldData[held] = data[in];
            oldStates[held] = states[in];
            // The exit comes before the increment because hi may be the highest 64-bit address,
            // where a test of address <= hi would never fail.
            if (address == hi)
                break;
        }
    }
    RepaintRows(m_DirtyRows);
    // The caret's item may have become readable (or not): the copy and show actions follow.
    UpdateActionStates();
    // The scroll bar follows the base, coarsely: in percent of the space.
    const U64 span = maxAddress - (page - std::min<U64>(page, bpl));
    const int position = span == 0 ? 0 : int(float(m_View.BaseAddr) / float(span) * float(SCROLL_BAR_RANGE));
    // The slider is left alone while the user drags it.
    if (m_ScrollBar->value() != position && !m_ScrollBar->isSliderDown())
        m_ScrollBar->setValue(position);
}

// ---- Writing

void CHexEditor::Log(const QString &text, int kind) const
{
    if (m_Host.Log)
        m_Host.Log(m_Host.Context, text, kind);
}

void CHexEditor::FlushPendingEdits()
{
    // The view shows typed bytes at once; after a failure only the target's own bytes may stay.
    if (!WritePendingEdits())
        Refresh();
}

bool CHexEditor::WritePendingEdits()
{
    m_EditUpdateTimer.stop();
    // The list is emptied before the host is called, so a flush that arrives during the writes
    // finds nothing to send twice. Without a write function the edits are dropped and count as
    // success.
    const QList<HEX_EDIT_BLOCK> runs = HexEdits_Merge(m_PendingEdits);
    m_PendingEdits.clear();
    if (!m_Host.WriteMem)
        return true;
    bool failed = false;
    for (const HEX_EDIT_BLOCK &run : runs) {
        const I64 result = m_Host.WriteMem(m_Host.Context, MakeRequest(run.Address, U64(run.Data.size())),
                                           reinterpret_cast<const U8 *>(run.Data.constData()));
        // One failed run does not stop the others; each failure is reported for its own range.
        if (result < 0) {
            failed = true;
            ReportWriteFailure(run.Address, U64(run.Data.size()));
        }
    }
    return !failed;
}

void CHexEditor::OnEditUpdateTimerTimeout()
{
    FlushPendingEdits();
}

void CHexEditor::ReportWriteFailure(U64 address, U64 count)
{
    Log(QStringLiteral("failed to write target memory at 0x%1 (%2 bytes)").arg(address, 0, 16).arg(count),
        HEX_LOG_WARNING);
    // The typed bytes were never taken: they lose their marks and count as unread, so the
    // re-read shows the target's bytes without marking them as changed.
    auto *states = reinterpret_cast<U8 *>(m_View.States.data());
    for (U64 i = 0; i < count && i < (U64(1) << 31); ++i) {
        const U64 a = address + i;
        m_ChangeMarks.remove(a);
        if (a >= m_View.BaseAddr && a - m_View.BaseAddr < m_View.Size)
            states[a - m_View.BaseAddr] = HEX_BYTE_ABSENT;
    }
}

void CHexEditor::OnWriteFailed(U64 address, U64 count)
{
    // The waiting command is forgotten first, so a fill or load that failed is not logged as done.
    ForgetLoggedWrites(address, count);
    ReportWriteFailure(address, count);
    Refresh();
}

// ---- Change marks

void CHexEditor::MarkChanged(U64 address, U64 count)
{
    for (U64 i = 0; i < count; ++i) {
        const U64 a = address + i;
        // Stops at the top of the space or on wrap-around: 4 bytes from 0xFFFFFFFE with 4 address
        // bytes mark only the last two addresses.
        if (a < address || a > m_Layout.MaxAddress)
            break;
        m_ChangeMarks.insert(a, 1);
    }
}

void CHexEditor::ClearChangeMarks()
{
    m_ChangeMarks.clear();
    Repaint();
}

void CHexEditor::AgeChangeMarks()
{
    const U64 heldEnd = HexView_HeldEnd(m_View, m_Layout.MaxAddress);
    for (auto it = m_ChangeMarks.begin(); it != m_ChangeMarks.end(); ++it) {
        if (it.value() >= MAX_CHANGE_AGE)
            continue;
        it.value() = U8(it.value() + 1);
        // Age 4 has no colour of its own but its row must be drawn once more, or the colour of age
        // 3 would stay on screen. Later ages look the same and need no redraw.
        if (it.value() >= 2 && it.value() <= 4 && it.key() >= m_View.BaseAddr && it.key() <= heldEnd &&
            m_View.Size != 0) {
            const int row = HexLayout_RowOf(m_Layout, it.key());
            if (row >= 0)
                m_DirtyRows.insert(row);
        }
    }
    RepaintRows(m_DirtyRows);
}

// ---- Periodic refresh, title and address box

void CHexEditor::SetRefreshInterval(int milliseconds)
{
    const int index = int(RefreshIntervals().indexOf(milliseconds));
    m_RefreshBox->setCurrentIndex(index >= 0 ? index : int(RefreshIntervals().size()) - 1);
    // The box signals only when its index really changes; the direct call applies the interval in
    // the other case too.
    OnRefreshBoxIndexChanged(m_RefreshBox->currentIndex());
}

void CHexEditor::OnRefreshBoxIndexChanged(int index)
{
    // Only a rate the user can see is applied; hiding the controls switched the refresh off.
    if (!m_RefreshBoxAction->isVisible())
        return;
    // The interval is stored even while periodic refresh is not armed, so SetAutoRefreshActive can
    // start the timer with it later.
    const int interval = m_RefreshBox->itemData(index).toInt();
    m_AutoUpdateTimer.setInterval(interval);
    if (interval > 0 && m_AutoRefreshActive)
        m_AutoUpdateTimer.start();
    else
        m_AutoUpdateTimer.stop();
    if (interval > 0 && m_TextView->isVisible())
        m_TextView->setFocus();
    UpdateTitle();
}

void CHexEditor::SetRefreshRateText(const QString &text)
{
    if (text.isEmpty())
        return;
    const int index = m_RefreshBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The match covers the whole text, so " 500 ms" finds its entry but "500 ms" selects the last
    // one, off. The new index reaches the timer through the box's signal.
    const int chosen = index >= 0 ? index : m_RefreshBox->count() - 1;
    if (chosen == m_RefreshBox->currentIndex())
        return;
    m_RefreshBox->setCurrentIndex(chosen);
}

void CHexEditor::SetAutoRefreshActive(bool active)
{
    m_AutoRefreshActive = active;
    // A timer with interval 0 would fire on every pass of the event loop, so off must never start
    // it.
    if (active && m_AutoUpdateTimer.interval() > 0)
        m_AutoUpdateTimer.start();
    else if (!active)
        m_AutoUpdateTimer.stop();
    UpdateTitle();
}

void CHexEditor::StopAutoRefresh()
{
    SetAutoRefreshActive(false);
}

void CHexEditor::OnAutoUpdateTimerTimeout()
{
    if (!m_AutoRefreshActive)
        return;
    // Ageing comes before reading: a change found by this read keeps age 1 until the next tick
    // instead of starting at 2.
    AgeChangeMarks();
    Refresh();
}

void CHexEditor::ShowRefreshControls(bool show)
{
    m_RefreshLabelAction->setVisible(show);
    m_RefreshBoxAction->setVisible(show);
    if (!show) {
        m_AutoUpdateTimer.stop();
        // Clearing the interval also keeps SetAutoRefreshActive from starting the timer while the
        // controls are hidden. Showing them again does not restore the rate.
        m_AutoUpdateTimer.setInterval(0);
        UpdateTitle();
    }
}

QString CHexEditor::GetAddressBoxText() const
{
    return m_AddrBox->currentText();
}

void CHexEditor::SetAddressBoxText(const QString &text)
{
    m_AddrBox->setEditText(text);
}

void CHexEditor::UpdateTitle()
{
    QString title =
        objectName() + QStringLiteral(" @ ") +
        QStringLiteral("%1")
            .arg(m_View.BaseAddr & m_Layout.MaxAddress, 2 * m_Layout.AddrBytes, 16, QLatin1Char('0'))
            .toUpper();
    if (m_AutoUpdateTimer.isActive())
        title += QStringLiteral(", ") + m_RefreshBox->currentText().trimmed() + QStringLiteral(" refresh");
    if (!m_MemZone.isEmpty())
        title += QStringLiteral(", Zone: ") + m_MemZone;
    if (title != windowTitle())
        setWindowTitle(title);
}

void CHexEditor::OnResizeTimerTimeout()
{
    // Another refresh may have fetched the page meanwhile, or the window may be back at its old
    // size; then no read is needed.
    if (U64(BytesPerPage()) != m_View.Size)
        Refresh();
}
