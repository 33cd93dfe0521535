#include "views/source/DisassemblyWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/LineTokenizer.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/SideBar.h"
#include "gui/SyntaxHighlighter.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "views/source/DisasmLineText.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisasmSettings.h"
#include "views/source/DisasmWaypoints.h"

#include <QAction>
#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

CDisassemblyWindow *s_Instance = nullptr;

constexpr U64 kNoAddr = ~U64(0);
// Qt's alignment of text in a row: left, vertically centred.
constexpr int kRowTextFlags = Qt::AlignLeft | Qt::AlignVCenter;
// Text rectangles reach this far right; the canvas clips them.
constexpr int kRowTextWidth = 10000;
constexpr int kFullAlpha = 255;
// HSV value at or below which the palette counts as a dark scheme.
constexpr int kDarkSchemeValue = 100;

// The canvas: paints through the window and reports its size.
class CDisasmCanvas : public QWidget
{
public:
    explicit CDisasmCanvas(CDisassemblyWindow *window) : QWidget(window), m_Window(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override { m_Window->OnPaint(this); }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_Window->OnSizeChanged(event->size().width(), event->size().height());
    }

private:
    CDisassemblyWindow *m_Window;
};

QColor ColorOf(U32 value)
{
    return value <= DASM_COLOR_TABLE_LAST ? GUI_GetColor(int(value)) : QColor::fromRgba(value);
}

bool Pref(int id)
{
    return SysVar_GetValue(SysVar_GetRow(id)) != 0;
}

} // namespace

// ---- Singleton and construction

CDisassemblyWindow *CDisassemblyWindow::FindInstance()
{
    return s_Instance;
}

CDisassemblyWindow *CDisassemblyWindow::GetInstance(QWidget *parent)
{
    if (!s_Instance)
        s_Instance = new CDisassemblyWindow(parent);
    return s_Instance;
}

void CDisassemblyWindow::DestroyInstance()
{
    delete s_Instance;
    s_Instance = nullptr;
}

CDisassemblyWindow::CDisassemblyWindow(QWidget *parent) : CWindow(parent, QStringLiteral("DisassemblyWindow"))
{
    if (!s_Instance)
        s_Instance = this;
    BuildForm();
    MeasureFont();
    m_WorkTimer = new QTimer(this);
    m_WorkTimer->setSingleShot(true);
    m_WorkTimer->setInterval(WORK_TIMER_MS);
    connect(m_WorkTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnWorkTimerTimeout);
    m_BlinkTimer = new QTimer(this);
    m_BlinkTimer->setInterval(BLINK_MS);
    connect(m_BlinkTimer, &QTimer::timeout, this, &CDisassemblyWindow::OnCursorBlinkTimeout);
    // The cursor blinks only while the window has the focus (OnFocusChanged starts and stops it):
    // a window that never had it must not wake the idle debugger twice a second.
    m_GotoText = DasmSettings_ReadGotoText();
    Clear();
}

CDisassemblyWindow::~CDisassemblyWindow()
{
    DasmSettings_WriteGotoText(m_GotoText);
    ACTION_UnlinkWidgetActions(this);
    if (s_Instance == this)
        s_Instance = nullptr;
}

void CDisassemblyWindow::BuildForm()
{
    setWindowTitle(QStringLiteral("Disassembly"));
    BuildFormActions();

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_SideBar = new CSideBar(central);
    m_Canvas = new CDisasmCanvas(this);
    m_Canvas->setParent(central);
    m_VertBar = new QScrollBar(Qt::Vertical, central);
    m_VertBar->setRange(-2147483647, 2147483647);
    m_HorizBar = new QScrollBar(Qt::Horizontal, central);
    m_HorizBar->hide();
    // Keys and the mouse stay with the canvas; the bars and the side bar never take the focus.
    m_SideBar->setFocusPolicy(Qt::NoFocus);
    m_VertBar->setFocusPolicy(Qt::NoFocus);
    m_HorizBar->setFocusPolicy(Qt::NoFocus);
    m_Canvas->setMouseTracking(true);
    m_Canvas->setCursor(Qt::IBeamCursor);
    m_Canvas->installEventFilter(this);
    // Context menus reach the window through the main window's context-menu road
    // (GetContextMenuPos, ShowContextMenu).
    setFocusProxy(m_Canvas);
    grid->addWidget(m_SideBar, 0, 0);
    grid->addWidget(m_Canvas, 0, 1);
    grid->addWidget(m_VertBar, 0, 2);
    grid->addWidget(m_HorizBar, 1, 1);
    setCentralWidget(central);
    connect(m_VertBar, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnVertScrollAction);
    connect(m_HorizBar, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnHorizScrollAction);
    connect(m_SideBar, &CSideBar::StateChanged, this, &CDisassemblyWindow::OnSidebarStateChanged);
    connect(m_SideBar, &CSideBar::MouseClicked, this, &CDisassemblyWindow::OnSidebarClicked);
    m_SideBar->SetShowIcons(Pref(PREF_SHOW_BP_BAR_ASM) || SysVar_GetRow(PREF_SHOW_BP_BAR_ASM) == nullptr);
    m_SideBar->SetShowCounters(Pref(PREF_SHOW_EXEC_COUNTERS_ASM));
}

void CDisassemblyWindow::MeasureFont()
{
    QFont font = GUI_GetFont(FONT_ASM_CODE);
    // Integer advances keep every column on its cell.
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    m_LineHeight = std::max(1, std::max(metrics.height(), metrics.lineSpacing()));
    m_CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    m_Canvas->setFont(font);
    m_SideBar->SetRowHeight(m_LineHeight);
    m_SideBar->SetIconSize(m_LineHeight - CSideBar::ICON_MARGIN);
    m_SideBar->SetFont(GUI_GetFont(FONT_EXEC_CNT_ASM));
    RecomputeVisibleRows();
}

void CDisassemblyWindow::RecomputeVisibleRows()
{
    const int rows = m_LineHeight > 0 ? m_Canvas->height() / m_LineHeight : 1;
    m_VisibleRows = std::max(1, rows);
    m_CallSiteMarks.assign(size_t(std::min<int>(m_VisibleRows, MAX_CALL_SITE_MARKS)), 0);
}

// ---- Helpers

U64 CDisassemblyWindow::MaxInstLen() const
{
    return Core::IsInitialized() ? std::max<U64>(1, Core::GetStaticInfo().MaxInstLen) : 4;
}

U64 CDisassemblyWindow::AlignDown(U64 address) const
{
    const U64 align = Core::IsInitialized() ? std::max<U64>(1, Core::GetStaticInfo().InstAlign) : 1;
    return address - address % align;
}

bool CDisassemblyWindow::HeadersShown() const
{
    return m_ActionShowSource->isChecked() || m_ActionShowLabels->isChecked();
}

DASM_HEADER_OPTIONS CDisassemblyWindow::HeaderOptions() const
{
    DASM_HEADER_OPTIONS options = DasmLines_GetHeaderOptions();
    options.Labels = options.Labels && m_ActionShowLabels->isChecked();
    options.Source = options.Source && m_ActionShowSource->isChecked();
    return options;
}

DASM_BLOCK CDisassemblyWindow::BuildBlock(U64 from, U64 to) const
{
    return DasmLines_BuildBlock(m_InstStarts, from, to, HeaderOptions());
}

bool CDisassemblyWindow::IsTargetStopped() const
{
    const CDevice *device = CDevice::GetExisting();
    return !device || !device->IsConnected() || device->IsHalted();
}

U64 CDisassemblyWindow::DevicePC() const
{
    const CDevice *device = CDevice::GetExisting();
    return device ? device->GetCurrentPC() : kNoAddr;
}

bool CDisassemblyWindow::IsWorkPending() const
{
    // The timer is started on every repaint and mostly finds the view full: that is no work.
    return m_WorkTimer->isActive() && NeedsMoreLines();
}

bool CDisassemblyWindow::NeedsMoreLines() const
{
    if (IsEmpty() || !isVisible() || m_Block.Lines.empty())
        return false;
    // Rows above the first line, or visible rows past the last one.
    return m_TopRow < 0 || (m_TopRow + m_VisibleRows > GetRowCount() && m_Block.Lines.back().Addr != kNoAddr);
}

void CDisassemblyWindow::StartWorkTimer()
{
    if (!m_WorkTimer->isActive())
        m_WorkTimer->start();
}

// ---- Lines shared with other views

QString CDisassemblyWindow::GetInstLineText(QWidget *, U64 address, bool showEncodings, bool alignComments,
                                            bool indent)
{
    if (address == kNoAddr || (s_Instance && s_Instance->m_CharWidth == 0))
        return QString();
    const bool blank = indent && s_Instance && s_Instance->HeadersShown();
    return DasmText_GetInstLineText(address, showEncodings, alignComments, blank);
}

int CDisassemblyWindow::DrawInstLine(QPainter *painter, QRect rect, U64 address, bool plain,
                                     bool showEncodings, bool alignComments, int alpha)
{
    if (address == kNoAddr || m_CharWidth == 0)
        return 0;
    const int x0 = rect.left();
    if (painter)
        painter->drawText(rect, kRowTextFlags, DasmText_GetAddrText(address));
    int textColumn = DasmText_GetAddrColumnChars();
    if (showEncodings) {
        rect.moveLeft(x0 + textColumn * m_CharWidth);
        if (painter)
            painter->drawText(rect, kRowTextFlags, DasmText_GetEncodingText(address).toUpper());
        textColumn += DasmText_GetEncodingColumnChars();
    }
    rect.moveLeft(x0 + textColumn * m_CharWidth);
    QString text = DasmText_GetInstText(address);
    if (alignComments)
        text = DasmText_AlignComment(text);
    if (painter) {
        if (plain)
            painter->drawText(rect, kRowTextFlags, text);
        else
            DrawSyntaxColoured(painter, rect, text, alpha);
    }
    m_MaxLineWidth =
        std::max(m_MaxLineWidth, rect.left() + int(text.size()) * m_CharWidth + m_HorizBar->value());
    return textColumn + int(text.size());
}

void CDisassemblyWindow::DrawSyntaxColoured(QPainter *painter, const QRect &rect, const QString &text,
                                            int alpha)
{
    QList<Util::TEXT_RANGE> ranges;
    QList<int> classes;
    int state = 0;
    Util::TokenizeSourceLine(Util::TOKENIZER_MODE_DISASM, 0, text, &ranges, &classes, &state);
    Util::FillRangeGaps(&ranges, &classes, int(text.size()));
    const QColor textColor = painter->pen().color();
    QColor current = textColor;
    for (qsizetype i = 0; i < ranges.size(); i++) {
        // The instruction classes in their colours, anything else in the line's text colour.
        const bool ownColor =
            classes[i] >= Util::TOKEN_DISASM_MNEMONIC && classes[i] <= Util::TOKEN_DISASM_REGISTER;
        QColor color = ownColor ? CSyntaxHighlighter::GetTokenColor(classes[i]) : textColor;
        if (alpha != kFullAlpha && color == textColor)
            color.setAlpha(alpha);
        if (color != current) {
            painter->setPen(color);
            current = color;
        }
        const Util::TEXT_RANGE &range = ranges[i];
        const int x = rect.left() + range.Start * m_CharWidth;
        painter->drawText(QRect(x, rect.top(), (range.Length + 1) * m_CharWidth, rect.height()),
                          kRowTextFlags, text.mid(range.Start, range.Length));
    }
    painter->setPen(textColor);
}

// ---- Positioning

void CDisassemblyWindow::Arrange(U64 from, U64 to)
{
    if (DasmLines_Arrange(from, to, &m_InstStarts) != DASM_ARRANGE_DONE)
        OnDisassArangeFailed(from, to);
    else
        OnDisassArangeDone(from, to);
}

void CDisassemblyWindow::ShowAddr(U64 address, bool findStart, bool addWaypoint)
{
    if (address == kNoAddr)
        return;
    // The place the user leaves, so that Go Back returns to it.
    if (addWaypoint)
        PushWaypoint();
    address = AlignDown(address);
    m_PositionedAddr = address;
    Core::SetDasmViewAddress(address);
    const U64 from = findStart ? InstCache_FindAnalysisStart(address) : address;
    // The canvas may still be squeezed by the empty-window placeholder: arrange for the rows the
    // window can hold, so that the address keeps its place at the top once the canvas grows.
    const int rows = std::max(m_VisibleRows, m_LineHeight > 0 ? height() / m_LineHeight : 1);
    const U64 span = U64(rows) * MaxInstLen();
    const U64 to = address > kNoAddr - span ? kNoAddr : address + span;
    m_PendingArrange = 0;
    Arrange(from, to);
    m_MaxLineWidth = 0;
    const int row = GetRowOfAddr(address);
    if (row >= 0) {
        const int context = FindContextRow(row);
        m_TopRow = context >= 0 ? GetFirstRowOfAddr(context) : row;
        m_CursorRow = m_AnchorRow = row;
        m_CursorColumn = m_AnchorColumn = 0;
    }
    UpdateSidebar();
    UpdateVertScrollbar();
    Repaint();
}

void CDisassemblyWindow::DisplayAddr(U64 address, bool reload, bool checkAlignment, bool addWaypoint)
{
    if (IsEmpty())
        return;
    if (checkAlignment && address != kNoAddr && AlignDown(address) != address) {
        const int digits = int(2 * (Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4));
        LOG_Warning(
            QStringLiteral("Disassembly: input address 0x") +
            QStringLiteral("%1").arg(address, digits, 16, QLatin1Char('0')).toUpper() +
            QStringLiteral(" does not point to start of an instruction or data item. Readjusted to 0x") +
            QString::number(AlignDown(address), 16).toUpper() + QStringLiteral("."));
        address = AlignDown(address);
    }
    m_PositionedAddr = address;
    const int row = GetRowOfAddr(address);
    if (row < 0 || reload) {
        ShowAddr(address, true, addWaypoint);
        ScrollToRow(GetRowOfAddr(address));
    } else {
        if (addWaypoint)
            PushWaypoint();
        ScrollToRow(row);
    }
    // Through SetCursor, so that the other views hear of the new cursor address.
    const int shown = GetRowOfAddr(address);
    if (shown >= 0)
        SetCursor(0, shown, false, false);
}

void CDisassemblyWindow::Reload()
{
    const U64 top = GetRowAddr(m_TopRow);
    ShowAddr(top != kNoAddr ? top : DevicePC(), false, false);
}

void CDisassemblyWindow::OnDisassArangeDone(U64 from, U64 to)
{
    const bool wasEmpty = IsEmpty();
    const int rowsBefore = GetRowCount();
    if (m_PendingArrange == 0) {
        const U64 savedAnchor = GetRowAddr(m_AnchorRow);
        const U64 savedCursor = GetRowAddr(m_CursorRow);
        m_Block = BuildBlock(from, to);
        m_RebuildCount++;
        m_TopRow = 0;
        if (m_VisibleRows + m_TopRow >= GetRowCount())
            m_TopRow = GetRowCount() - m_VisibleRows;
        m_AnchorRow = GetRowOfAddr(savedAnchor);
        m_CursorRow = GetRowOfAddr(savedCursor);
    } else if (m_PendingArrange < 0) {
        m_Block = DasmLines_MergeBlocks(BuildBlock(from, to), m_Block);
        const int added = GetRowCount() - rowsBefore;
        m_TopRow += added;
        if (m_AnchorRow >= 0)
            m_AnchorRow += added;
        if (m_CursorRow >= 0)
            m_CursorRow += added;
    } else {
        m_Block = DasmLines_MergeBlocks(m_Block, BuildBlock(from, to));
        if (m_VisibleRows + m_TopRow >= GetRowCount())
            m_TopRow = GetRowCount() - m_VisibleRows;
    }
    m_PendingArrange = 0;
    if (IsEmpty() != wasEmpty)
        emit ContentChanged();
    UpdateActions();
    UpdateVertScrollbar();
    UpdateHorizScrollbar();
    UpdateSidebar();
    Repaint();
}

void CDisassemblyWindow::OnDisassArangeFailed(U64 from, U64 to)
{
    const U64 first = m_Block.Lines.empty() ? kNoAddr : m_Block.Lines.front().Addr;
    if (to - from == U64(m_VisibleRows) * FAILED_RANGE_ROWS_FACTOR) {
        m_TopRow = 0;
    } else if (first < from) {
        // A failed extension at the bottom: pin the view to the last lines.
        if (m_TopRow + m_VisibleRows >= GetRowCount())
            m_TopRow = GetRowCount() - m_VisibleRows;
        if (m_TopRow < 0)
            m_TopRow = 0;
    } else {
        m_TopRow = 0;
        if (m_CursorRow < 0) {
            m_CursorRow = m_AnchorRow = 0;
            m_CursorColumn = m_AnchorColumn = 0;
        }
    }
    m_PendingArrange = 0;
    UpdateActions();
    UpdateVertScrollbar();
    UpdateHorizScrollbar();
    UpdateSidebar();
    Repaint();
}

// ---- Rows

U64 CDisassemblyWindow::GetRowAddr(int row) const
{
    return row >= 0 && row < GetRowCount() ? m_Block.Lines[size_t(row)].Addr : kNoAddr;
}

int CDisassemblyWindow::GetRowOfAddr(U64 address) const
{
    const auto &lines = m_Block.Lines;
    const auto found = std::lower_bound(lines.begin(), lines.end(), address,
                                        [](const DASM_LINE &line, U64 value) { return line.Addr < value; });
    if (found == lines.end() || found->Addr != address)
        return -1;
    return GetLastRowOfAddr(int(found - lines.begin()));
}

bool CDisassemblyWindow::IsHeaderRow(int row) const
{
    if (row < 0 || row >= GetRowCount())
        return false;
    const U64 address = m_Block.Lines[size_t(row)].Addr;
    if (row + 1 == GetRowCount())
        return address == kNoAddr;
    return m_Block.Lines[size_t(row) + 1].Addr == address;
}

int CDisassemblyWindow::GetLastRowOfAddr(int row) const
{
    const U64 address = GetRowAddr(row);
    if (address == kNoAddr)
        return row;
    for (int steps = 0;
         steps < m_VisibleRows - 1 && row + 1 < GetRowCount() && GetRowAddr(row + 1) == address; steps++)
        row++;
    return row;
}

int CDisassemblyWindow::GetFirstRowOfAddr(int row) const
{
    const U64 address = GetRowAddr(row);
    if (address == kNoAddr)
        return row;
    for (int steps = 0; steps < m_VisibleRows - 1 && row > 0 && GetRowAddr(row - 1) == address; steps++)
        row--;
    return row;
}

int CDisassemblyWindow::FindContextRow(int row) const
{
    if (!HeadersShown())
        return -1;
    for (int r = row; r >= 0 && r >= row - (m_VisibleRows - 2); r--) {
        if (IsHeaderRow(r))
            return r;
    }
    return -1;
}

void CDisassemblyWindow::ScrollToRow(int row)
{
    const int context = FindContextRow(row);
    int top = GetFirstRowOfAddr(context >= 0 ? context : row);
    const auto visible = [this](int r) { return r - m_TopRow >= 0 && r - m_TopRow < m_VisibleRows - 1; };
    if (visible(top) && visible(row))
        return;
    if (row - top >= m_VisibleRows - 2)
        top = row;
    m_TopRow = top;
    UpdateSidebar();
    UpdateVertScrollbar();
    Repaint();
}

void CDisassemblyWindow::SetTopRow(int row)
{
    m_TopRow = row;
    UpdateSidebar();
    UpdateVertScrollbar();
    Repaint();
}

// ---- Growing the list

void CDisassemblyWindow::OnWorkTimerTimeout()
{
    if (!NeedsMoreLines())
        return;
    bool prepended = false;
    const U64 first = m_Block.Lines.front().Addr;
    const U64 instLen = MaxInstLen();
    if (m_TopRow < 0 && first != kNoAddr && first != 0) {
        const U64 back = U64(-m_TopRow) * instLen;
        const U64 from = InstCache_FindAnalysisStart(first >= back ? first - back : 0);
        m_PendingArrange = -int(std::max<U64>(1, (first - std::min(first, from)) / instLen));
        Arrange(std::min(from, first), first);
        prepended = true;
    } else if (m_TopRow < 0) {
        // Nothing lies before address 0: the view stops at the first line.
        OnDisassArangeFailed(first, first);
    }
    const U64 last = m_Block.Lines.empty() ? kNoAddr : m_Block.Lines.back().Addr;
    if (m_TopRow + m_VisibleRows > GetRowCount() && last != kNoAddr) {
        const U32 addrBytes = Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4;
        // The top of the core's address space: a 64-bit core grows past 4 GiB.
        const U64 limit = addrBytes >= 8 ? kNoAddr : (U64(1) << (8 * addrBytes)) - 1;
        const U64 from = InstCache_FindAnalysisStart(last);
        const U64 want = U64(m_TopRow + m_VisibleRows - GetRowCount() + 1) * instLen;
        const U64 to = last > limit - std::min(limit, want) ? limit : last + want;
        m_PendingArrange = int(std::max<U64>(1, (to - std::min(to, last)) / instLen));
        Arrange(from, to);
        StartWorkTimer();
        return;
    }
    if (prepended)
        StartWorkTimer();
}

// ---- Refresh triggers

void CDisassemblyWindow::Update(U64 newPC, U8)
{
    if (!IsVisible() || !IsEnabled())
        return;
    if (newPC == kNoAddr || newPC != DevicePC())
        return;
    const CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected() && !device->IsHalted())
        return;
    const U64 address = AlignDown(newPC);
    if (!m_Block.Lines.empty() && address >= m_Block.Addr && address - m_Block.Addr < m_Block.Size &&
        GetRowOfAddr(address) >= 0) {
        const int row = GetRowOfAddr(address);
        if (row - m_TopRow < 0 || row - m_TopRow >= m_VisibleRows - 1)
            ScrollToRow(row);
        InvalidateRow(m_CursorRow);
        InvalidateRow(row);
        InvalidateRow(GetRowOfAddr(m_LastHaltAddr));
        m_CursorRow = m_AnchorRow = -1;
        m_CursorColumn = m_AnchorColumn = -1;
        StartWorkTimer();
        m_Canvas->update();
        UpdateSidebar();
        UpdateActions();
    } else {
        ShowAddr(address, true, false);
    }
    m_LastHaltAddr = address;
}

void CDisassemblyWindow::OnDeviceWriteAccess(bool)
{
    Reload();
}

void CDisassemblyWindow::OnInstCacheUpdated()
{
    Reload();
    emit ContentChanged();
}

void CDisassemblyWindow::OnContentChanged()
{
    CWindow::OnContentChanged();
}

void CDisassemblyWindow::OnProgramFileOpened(const QString &filePath)
{
    DasmLines_ClearSourceCache();
    if (filePath != m_LastProgramPath) {
        // Places in another program mean nothing here.
        DasmWaypoints_Clear();
        U64 start = kNoAddr;
        if (ELF_ProgramFile) {
            const ELF_SYM_HANDLE mainFunc = ELFAPI_GetMainFuncHandle();
            if (mainFunc)
                start = ELF_GetSymAddr(mainFunc, false);
            if (start == kNoAddr)
                start = ELFAPI_GetEntryPoint(ELF_ProgramFile);
        }
        if (start == kNoAddr) {
            const std::vector<INST_SECTION> sections = InstAnalysis_GetSections();
            if (!sections.empty())
                start = sections.front().Start;
        }
        if (start != kNoAddr)
            ShowAddr(start, true, false);
    } else {
        Reload();
    }
    m_LastProgramPath = filePath;
    CWindow::OnProgramFileOpened(filePath);
}

void CDisassemblyWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_DASM_REG_NAME_FORMAT:
        InstCache_Clear();
        Reload();
        break;
    case PREF_HIDE_MAPPING_SYMBOL_LABELS:
    case PREF_SHOW_ENCODINGS_ASM:
        Reload();
        break;
    case PREF_SHOW_ASM_SOURCE:
    case PREF_SHOW_ASM_LABELS: {
        const QSignalBlocker blockSource(m_ActionShowSource);
        const QSignalBlocker blockLabels(m_ActionShowLabels);
        m_ActionShowSource->setChecked(Pref(PREF_SHOW_ASM_SOURCE));
        m_ActionShowLabels->setChecked(Pref(PREF_SHOW_ASM_LABELS));
        Reload();
        break;
    }
    case PREF_SHOW_BP_BAR_ASM:
        m_SideBar->SetShowIcons(value != 0);
        break;
    case PREF_SHOW_EXEC_COUNTERS_ASM:
        m_SideBar->SetShowCounters(value != 0);
        break;
    default:
        break;
    }
    UpdateActions();
}

// ---- Emptiness

bool CDisassemblyWindow::IsEmpty() const
{
    if (!Core::IsInitialized())
        return true;
    const CDevice *device = CDevice::GetExisting();
    if ((!device || !device->IsConnected()) && InstAnalysis_GetSections().empty())
        return true;
    return m_Block.Lines.empty();
}

QString CDisassemblyWindow::GetEmptyWindowText(DEBUG_STATES) const
{
    return Core::IsInitialized() ? QStringLiteral("No program data")
                                 : QStringLiteral("Target core support plugin not loaded");
}

void CDisassemblyWindow::Clear()
{
    m_CursorRow = m_AnchorRow = -1;
    m_CursorColumn = m_AnchorColumn = -1;
    m_MaxLineWidth = 0;
    m_TopRow = 0;
    if (m_SideBar) {
        m_SideBar->Clear();
        m_SideBar->SetRowStates({}, {}, {});
    }
    m_DirtyRows.clear();
    m_Block = DASM_BLOCK();
    emit ContentChanged();
}

// ---- Colours

QColor CDisassemblyWindow::GetBackgroundColor() const
{
    if (!m_Background.isValid()) {
        const QColor base = GUI_GetBaseColor();
        m_Background = base.value() <= kDarkSchemeValue ? base : GUI_GetColor(COLOR_ASM_BACKG);
    }
    return m_Background;
}

QColor CDisassemblyWindow::GetRowBackground(int row) const
{
    const U64 address = GetRowAddr(row);
    const bool stopped = IsTargetStopped();
    const bool instRow = address != kNoAddr && !IsHeaderRow(row);
    if (instRow && stopped && address == DevicePC())
        return GUI_GetPCColor(IsActive());
    const int visible = row - m_TopRow;
    if (instRow && stopped && visible >= 0 && visible < int(m_CallSiteMarks.size()) &&
        m_CallSiteMarks[size_t(visible)])
        return GUI_GetCallSiteColor(IsActive());
    if (row == m_CursorRow && !HasSelection())
        return GUI_GetSelectionColor(m_Canvas->hasFocus());
    if (row >= 0 && row < GetRowCount() && m_Block.Lines[size_t(row)].BackColor != DASM_NO_BACK_COLOR)
        return ColorOf(m_Block.Lines[size_t(row)].BackColor);
    return GetBackgroundColor();
}

QColor CDisassemblyWindow::GetRowTextColor(int row) const
{
    const U64 address = GetRowAddr(row);
    const bool stopped = IsTargetStopped();
    const bool instRow = address != kNoAddr && !IsHeaderRow(row);
    const int visible = row - m_TopRow;
    if (instRow && stopped &&
        (address == DevicePC() ||
         (visible >= 0 && visible < int(m_CallSiteMarks.size()) && m_CallSiteMarks[size_t(visible)])))
        return GUI_GetTextColor(true);
    if (row == m_CursorRow && !HasSelection())
        return GUI_GetSelectionTextColor(m_Canvas->hasFocus());
    if (IsHeaderRow(row))
        return ColorOf(m_Block.Lines[size_t(row)].TextColor);
    return GUI_GetTextColor(true);
}

QString CDisassemblyWindow::GetRowText(int row) const
{
    if (row < 0 || row >= GetRowCount())
        return QString();
    if (IsHeaderRow(row))
        return m_Block.Lines[size_t(row)].Text;
    return GetInstLineText(m_Canvas, m_Block.Lines[size_t(row)].Addr, Pref(PREF_SHOW_ENCODINGS_ASM), true,
                           true);
}

// ---- Painting

void CDisassemblyWindow::InvalidateRow(int row)
{
    const int visible = row - m_TopRow;
    if (row < 0 || visible < 0 || visible >= m_VisibleRows)
        return;
    m_DirtyRows.insert(visible);
    m_Canvas->update(0, visible * m_LineHeight, m_Canvas->width(), m_LineHeight);
}

void CDisassemblyWindow::OnSidebarStateChanged()
{
    for (int row = 0; row < m_VisibleRows; row++)
        m_DirtyRows.insert(row);
}

void CDisassemblyWindow::Repaint()
{
    OnSidebarStateChanged();
    StartWorkTimer();
    m_Canvas->update();
}

bool CDisassemblyWindow::OnPaint(QWidget *widget)
{
    if (widget != m_Canvas)
        return false;
    QPainter painter(m_Canvas);
    painter.setFont(m_Canvas->font());
    painter.fillRect(m_Canvas->rect(), GetBackgroundColor());
    m_DirtyRows.clear();
    if (IsEmpty())
        return true;
    UpdateCallSiteMarks();
    const int scroll = m_HorizBar->value();
    const bool encodings = Pref(PREF_SHOW_ENCODINGS_ASM);
    for (int visible = 0; visible <= m_VisibleRows; visible++) {
        const int row = m_TopRow + visible;
        const int y = visible * m_LineHeight;
        const QColor background = GetRowBackground(row);
        painter.fillRect(QRect(-scroll, y, kRowTextWidth, m_LineHeight), background);
        if (row < 0 || row >= GetRowCount())
            continue;
        painter.setPen(GetRowTextColor(row));
        QRect rect(-scroll, y, kRowTextWidth, m_LineHeight);
        const DASM_LINE &line = m_Block.Lines[size_t(row)];
        if (IsHeaderRow(row)) {
            painter.drawText(rect, kRowTextFlags, line.Text);
            m_MaxLineWidth = std::max(m_MaxLineWidth, int(line.Text.size()) * m_CharWidth);
            continue;
        }
        if (HeadersShown())
            rect.translate(m_CharWidth, 0);
        DrawInstLine(&painter, rect, line.Addr, background == GUI_GetSelectionColor(m_Canvas->hasFocus()),
                     encodings, true, kFullAlpha);
    }
    PaintSelectionAndCursor(&painter);
    UpdateHorizScrollbar();
    return true;
}

void CDisassemblyWindow::PaintSelectionAndCursor(QPainter *painter)
{
    const int scroll = m_HorizBar->value();
    if (HasSelection()) {
        const QColor back = GUI_GetSelectionColor(m_Canvas->hasFocus());
        const QColor text = GUI_GetSelectionTextColor(m_Canvas->hasFocus());
        const int top = std::max(std::min(m_AnchorRow, m_CursorRow), m_TopRow);
        const int bottom = std::min(std::max(m_AnchorRow, m_CursorRow), m_TopRow + m_VisibleRows);
        for (int row = top; row <= bottom; row++) {
            int first = 0;
            const QString part = GetRowSelection(row, &first);
            const int y = (row - m_TopRow) * m_LineHeight;
            const bool continues = !m_BlockSelection && row < std::max(m_AnchorRow, m_CursorRow);
            int width = int(part.size()) * m_CharWidth;
            if (continues)
                width = std::max(width, int(GetRowText(row).size() - first) * m_CharWidth);
            const QRect rect(first * m_CharWidth - scroll, y, width, m_LineHeight);
            painter->fillRect(rect, back);
            painter->setPen(text);
            painter->drawText(rect, kRowTextFlags, part);
        }
    }
    if (m_CursorVisible && m_CursorRow >= m_TopRow && m_CursorRow < m_TopRow + m_VisibleRows &&
        m_CursorColumn >= 0) {
        const int x = m_CursorColumn * m_CharWidth - scroll;
        painter->fillRect(QRect(x, (m_CursorRow - m_TopRow) * m_LineHeight, 2, m_LineHeight),
                          m_Canvas->palette().color(QPalette::HighlightedText));
    }
}

// ---- Scroll bars, side bar, marks

void CDisassemblyWindow::UpdateVertScrollbar()
{
    const QSignalBlocker blocker(m_VertBar);
    m_VertBar->setRange(0, std::max(1, GetRowCount() - m_VisibleRows));
    m_VertBar->setPageStep(std::max(1, m_VisibleRows - 1));
    m_VertBar->setSingleStep(1);
    m_VertBar->setValue(m_TopRow);
}

void CDisassemblyWindow::UpdateHorizScrollbar()
{
    const int maximum = std::max(0, m_MaxLineWidth + m_CharWidth - m_Canvas->width() + 1);
    m_HorizBar->setRange(0, maximum);
    m_HorizBar->setSingleStep(std::max(1, m_CharWidth));
    m_HorizBar->setVisible(maximum > 0);
}

void CDisassemblyWindow::OnVertScrollAction(int action)
{
    int top = m_TopRow;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        top++;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        top--;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        top += m_VertBar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        top -= m_VertBar->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        top = m_VertBar->minimum();
        break;
    case QAbstractSlider::SliderToMaximum:
        top = m_VertBar->maximum();
        break;
    default:
        top = m_VertBar->sliderPosition();
        break;
    }
    SetTopRow(top);
}

void CDisassemblyWindow::OnHorizScrollAction(int)
{
    StartWorkTimer();
    m_Canvas->update();
}

void CDisassemblyWindow::UpdateCallSiteMarks()
{
    if (!IsTargetStopped())
        return;
    const QList<U64> sites =
        DasmMarks_GetServices().GetCallSiteAddrs ? DasmMarks_GetServices().GetCallSiteAddrs() : QList<U64>();
    if (m_CallSiteCount > 0)
        std::fill(m_CallSiteMarks.begin(), m_CallSiteMarks.end(), 0);
    for (U64 site : sites) {
        const int visible = GetRowOfAddr(site) - m_TopRow;
        if (GetRowOfAddr(site) >= 0 && visible >= 0 && visible < int(m_CallSiteMarks.size()))
            m_CallSiteMarks[size_t(visible)] = 1;
    }
    m_CallSiteCount = int(sites.size());
}

void CDisassemblyWindow::UpdateSidebar()
{
    if (m_TopRow < 0 || GetRowCount() < m_TopRow + m_VisibleRows) {
        // Rows outside the lines are being filled; show what is there.
        if (m_TopRow < 0 || m_TopRow >= GetRowCount())
            return;
    }
    const bool stopped = IsTargetStopped();
    const U64 pc = DevicePC();
    const U64 framePC = FrameContext_GetSelectedFramePC();
    const bool innermost = framePC == kNoAddr || framePC == pc;
    QList<int> rows, icons, markers, rangeRows;
    QList<U64> starts;
    const int lastRow = std::min(GetRowCount(), m_TopRow + m_VisibleRows + 1);
    for (int row = m_TopRow; row < lastRow; row++) {
        if (IsHeaderRow(row))
            continue;
        const U64 address = GetRowAddr(row);
        int icon = SIDEBAR_NONE;
        int tracepointMarker = SIDEBAR_NONE;
        DasmMarks_GetKinds(address, &icon, &tracepointMarker);
        int marker = tracepointMarker;
        if (stopped && address == pc && innermost)
            marker = SIDEBAR_PC_ARROW;
        else if (stopped && !innermost && address == framePC)
            marker = SIDEBAR_FRAME_ARROW;
        rangeRows.append(row - m_TopRow);
        starts.append(address);
        if (icon == SIDEBAR_NONE && marker == SIDEBAR_NONE)
            continue;
        rows.append(row - m_TopRow);
        icons.append(icon);
        markers.append(marker);
    }
    m_SideBar->SetRowStates(rows, icons, markers);
    m_SideBar->SetRowAddressRanges(rangeRows, starts, starts);
}

// ---- Settings and geometry

void CDisassemblyWindow::SetFont(int fontId, QFont &font)
{
    if (fontId == FONT_ASM_CODE) {
        MeasureFont();
    } else if (fontId == FONT_EXEC_CNT_ASM) {
        m_SideBar->SetFont(font);
    }
    UpdateHorizScrollbar();
    Repaint();
}

void CDisassemblyWindow::SetColor(int colorId, QColor &)
{
    m_SideBar->LoadIcons();
    m_SideBar->SetIconSize(m_LineHeight - CSideBar::ICON_MARGIN);
    if (colorId == COLOR_ASM_BACKG)
        m_Background = QColor();
    Repaint();
}

void CDisassemblyWindow::SetActive(bool active)
{
    m_SideBar->SetActive(active);
    m_SideBar->LoadIcons();
    m_SideBar->SetIconSize(m_LineHeight - CSideBar::ICON_MARGIN);
    CWindow::SetActive(active);
    Repaint();
}

void CDisassemblyWindow::OnSizeChanged(int, int)
{
    RecomputeVisibleRows();
    UpdateHorizScrollbar();
    UpdateVertScrollbar();
    UpdateSidebar();
    Repaint();
}

void CDisassemblyWindow::resizeEvent(QResizeEvent *event)
{
    CWindow::resizeEvent(event);
}
