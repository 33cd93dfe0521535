#include "trace/window/InstTraceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/CommandLine.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "gui/FindInTraceDialog.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/SideBar.h"
#include "gui/ToolTip.h"
#include "trace/store/InstTrace.h"
#include "trace/store/TraceRunTally.h"
#include "trace/window/InstTraceTexts.h"
#include "trace/window/InstTraceTimestampLog.h"
#include "views/source/DisasmLineText.h"
#include "views/source/DisasmMarkServices.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/export/InstTraceExport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr QRgb BAND_FILL = 0xFFFFF2B2;
constexpr QRgb NEWEST_LINE_SEPARATOR = 0xFFAAAAAA;
constexpr int BAND_RADIUS = 9;
constexpr int HEADER_RADIUS = 3;
constexpr int TEXT_LEFT = 3;
constexpr int CURSOR_WIDTH = 2; // pixels of the text cursor's bar
// Floor for the row height where it divides or steps a loop; a layout that reports 0 would
// otherwise cause a division by zero in HitTest and VisibleRows.
constexpr int MIN_ROW_HEIGHT = 1;
const QString WINDOW_NAME = QStringLiteral("Instruction Trace");

CInstTraceWindow *g_Instance = nullptr; // GUI thread only
CInstTraceLayout *g_Layout = nullptr;   // made with the first use, lives until exit
CU64Array g_TimeRefs;                   // ascending picoseconds, signed; GUI thread only

// Trace source settings of VAR_TRACE_SOURCE.
enum TRACE_SOURCES : int
{
    TRACE_SOURCE_NONE = 0,
    TRACE_SOURCE_PINS = 1,
    TRACE_SOURCE_BUFFER = 2,
};

I64 WindowPref(int id)
{
    return I64(SysVar_GetValue(SysVar_GetRow(id)));
}

// The export reads the traced instructions without the PC row, which it writes itself. It reads
// the store through a layout of its own, built from the whole store whenever the store or the PC
// changed: the window's layout follows the store only while the window is visible, so a hidden
// window's lines would be stale against the store's addresses.
class CLayoutTraceLines : public IInstTraceLines
{
public:
    // The PC row is taken off the count. The clamp matters for an empty layout, where 0 - 1 would
    // turn into a huge unsigned number.
    U64 GetNumInsts() const override { return U64(std::max<I64>(Fresh().GetNumInsts() - 1, 0)); }
    U64 GetNumLines() const override { return U64(Fresh().GetNumLines()); }
    U64 GetLineInstCount(U64 line) const override
    {
        const I64 count = Fresh().GetLineInstCount(I32(line));
        return U64(line == 0 ? std::max<I64>(count - 1, 0) : count);
    }
    // Store index 0 is the newest traced instruction and lies at layout position 1, because
    // position 0 is the PC row. The conversion makes that shift.
    U64 GetInstAddr(U64 index) const override
    {
        return Fresh().GetInstAddr(TraceIndex_ToPos(TRACE_INDEX(I64(index))));
    }
    QString GetTimestampText(I64 index) const override
    {
        return InstTraceText_TimestampText(Fresh(), CInstTraceWindow::GetTimeRefs(), index, false, nullptr);
    }

private:
    static constexpr U64 CHUNK = 200000; // addresses copied from the store at a time

    // Returns the private layout, rebuilt when the store's generation or the PC differs from what
    // it was built for. The getters above go through here, so a run of calls on an unchanged trace
    // costs one rebuild and then just the comparison.
    const CInstTraceLayout &Fresh() const
    {
        const INST_TRACE_LAYOUT_SOURCES &sources = CInstTraceWindow::GetLayout().GetSources();
        const U64 pc = sources.GetPC ? sources.GetPC() : CInstTraceLayout::UNKNOWN_ADDR;
        if (m_Built && m_Generation == InstTrace_GetGeneration() && m_PC == pc)
            return m_Layout;
        m_Layout.ClearLayout();
        m_Layout.SetSources(sources);
        m_Generation = InstTrace_GetGeneration();
        m_PC = pc;
        m_Built = true;
        // Without these callbacks there is nothing to build from, and the export sees an empty
        // trace.
        if (!sources.GetPC || !sources.GetStoreCount || !sources.GetStoreAddr)
            return m_Layout;
        // Blocks oldest first, each from its newest instruction into the past, the PC leading the
        // newest block: the order in which the window takes the reads.
        const U64 count = InstTrace_GetNumInsts();
        std::vector<U64> sizes;
        // Block sizes are gathered newest first, each lookup starting where the previous block
        // ended. A size of 0 has to end the loop, since total would no longer advance.
        for (U64 total = 0; total < count;) {
            const U64 size = InstTrace_GetNumInstsToBlockEnd(TRACE_INDEX(I64(total)));
            if (size == 0)
                break;
            sizes.push_back(size);
            total += size;
        }
        // Starts as the sum of the sizes and falls by one block per round. With sizes {3, 5} it is
        // 8; the older block is then read from index 3 (3 to 7) and the newer one from index 0 (0
        // to 2).
        U64 first = 0;
        for (U64 size : sizes)
            first += size;
        // One slot more than the largest copy, for the PC that leads the newest block.
        std::vector<U64> chunk(size_t(std::min<U64>(CHUNK, count)) + 1);
        for (size_t j = sizes.size(); j-- > 0;) {
            first -= sizes[j];
            const I32 reason = InstTrace_GetBlockHaltReason(U64(j));
            // Large blocks go in piecewise: 450000 instructions arrive as 200000, 200000 and
            // 50000. Just the first piece opens a block (k == 0); the later ones add older
            // instructions to it.
            for (U64 k = 0; k < sizes[j]; k += CHUNK) {
                const U64 n = std::min<U64>(CHUNK, sizes[j] - k);
                const bool withPC = j == 0 && k == 0;
                U64 *out = chunk.data() + (withPC ? 1 : 0);
                if (InstTrace_CopyAddrs(TRACE_INDEX(I64(first + k)), I64(n), out) != I64(n))
                    return m_Layout;
                if (withPC)
                    chunk[0] = pc;
                // Nothing is to be removed here, unlike in AddTraceData: the PC comes with the
                // last block appended, so no earlier PC row exists in this layout.
                m_Layout.AppendInsts(U32(n + (withPC ? 1 : 0)), chunk.data(), k == 0, false, reason, false);
            }
        }
        return m_Layout;
    }

    // Mutable because the export interface is const while Fresh rebuilds on demand from within its
    // getters.
    mutable CInstTraceLayout m_Layout;
    mutable bool m_Built = false;
    mutable U64 m_Generation = 0;
    mutable U64 m_PC = 0;
};

CLayoutTraceLines g_ExportLines;

// The user action row whose QAction carries this object name; -1 when none.
int UserActionId(const char *objectName)
{
    for (int id = 0; id < ACTION_COUNT; ++id)
        if (const char *name = ACTION_GetInfo(id).ObjectName; name && qstrcmp(name, objectName) == 0)
            return id;
    return -1;
}

bool IsAltSelection(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::AltModifier) != 0;
}

} // namespace

// ---- Process-wide state

CInstTraceLayout &CInstTraceWindow::GetLayout()
{
    if (!g_Layout)
        g_Layout = new CInstTraceLayout;
    return *g_Layout;
}

// A capacity of 0 marks the array as not yet set up. Signed is set along with the first
// allocation, before an entry can be added, because the U64 cells hold signed picoseconds.
CU64Array &CInstTraceWindow::GetTimeRefs()
{
    if (g_TimeRefs.Capacity == 0) {
        g_TimeRefs.Resize(4);
        g_TimeRefs.Signed = 1;
    }
    return g_TimeRefs;
}

CInstTraceWindow *CInstTraceWindow::FindInstance()
{
    return g_Instance;
}

// The constructor stores the new window in g_Instance itself, which is why the result of new is
// not used here.
CInstTraceWindow *CInstTraceWindow::GetInstance(QWidget *parent)
{
    if (!g_Instance)
        new CInstTraceWindow(parent);
    return g_Instance;
}

// The order of the steps matters: SetFont works on m_Canvas and m_IconSet, so BuildForm has to
// come first, and it stores metrics in the layout, which GetLayout creates.
CInstTraceWindow::CInstTraceWindow(QWidget *parent) : CWindow(parent, WINDOW_NAME)
{
    // The first window registers itself; a further one leaves the pointer alone, and the
    // destructor makes the same distinction.
    if (!g_Instance)
        g_Instance = this;
    GetTimeRefs();
    GetLayout();
    BuildForm();
    BuildActions();
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetUpdatePolicy(UPDATE_ALWAYS);
    QFont code = GUI_GetFont(FONT_ASM_CODE);
    SetFont(FONT_ASM_CODE, code);
    QFont app = GUI_GetFont(FONT_APP);
    SetFont(FONT_APP, app);
    installEventFilter(this);
    // The canvas is a plain QWidget without handlers of its own. Its keys, mouse and wheel reach
    // this class through eventFilter.
    m_Canvas->installEventFilter(this);
    InstTraceExport_SetTrace(&g_ExportLines);
    if (const char *path = App::GetTraceTimestampLogPath())
        OpenTimestampLog(QString::fromUtf8(path));
    emit ContentChanged();
}

// The export is detached while g_Instance still names this window, because that comparison tells
// the registered window from another one. Clearing the pointer first would leave the export
// attached.
CInstTraceWindow::~CInstTraceWindow()
{
    if (InstTraceExport_GetTrace() == &g_ExportLines && g_Instance == this)
        InstTraceExport_SetTrace(nullptr);
    if (g_Instance == this)
        g_Instance = nullptr;
}

void CInstTraceWindow::BuildForm()
{
    setObjectName(QStringLiteral("InstrTraceWindow"));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/function.png")));
    setWindowTitle(WINDOW_NAME);
    setAutoFillBackground(true);
    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_Canvas = new QWidget(central);
    m_Canvas->setObjectName(QStringLiteral("canvasWidget"));
    m_Canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_Canvas->setCursor(Qt::IBeamCursor);
    // Moves without a pressed button are needed for the tool tip and for the arrow cursor over an
    // expand box.
    m_Canvas->setMouseTracking(true);
    m_Canvas->setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the background of such a widget, so OnPaint has to fill the whole canvas
    // before it draws anything else.
    m_Canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    m_VScroll = new QScrollBar(Qt::Vertical, central);
    m_VScroll->setObjectName(QStringLiteral("verticalScrollBar"));
    // Puts value 0 at the bottom, where the newest row is. Older history then extends the range at
    // its far end, and a view resting at 0 stays on the newest instruction.
    m_VScroll->setInvertedAppearance(true);
    m_HScroll = new QScrollBar(Qt::Horizontal, central);
    m_HScroll->setObjectName(QStringLiteral("horizontalScrollBar"));
    m_Spacer = new QFrame(central);
    m_Spacer->setObjectName(QStringLiteral("spacerFrame"));
    m_Spacer->setAutoFillBackground(true);
    m_Spacer->setFrameShape(QFrame::NoFrame);
    m_Spacer->setFrameShadow(QFrame::Raised);
    grid->addWidget(m_Canvas, 0, 0);
    grid->addWidget(m_VScroll, 0, 1);
    grid->addWidget(m_HScroll, 1, 0);
    grid->addWidget(m_Spacer, 1, 1);
    // Hidden until UpdateScrollGeometry finds content wider than the canvas; the corner piece
    // shows when both bars do.
    m_HScroll->hide();
    m_Spacer->hide();
    m_IconSet = new CSideBar(this);
    m_IconSet->hide();
    setCentralWidget(central);
    setContextMenuPolicy(Qt::CustomContextMenu);
    m_BlinkTimer = new QTimer(this);
    m_BlinkTimer->setInterval(BLINK_INTERVAL_MS);
    connect(m_BlinkTimer, &QTimer::timeout, this, &CInstTraceWindow::OnCursorBlinkTimeout);
    m_UpdateTimer = new QTimer(this);
    m_UpdateTimer->setInterval(UPDATE_INTERVAL_MS);
    connect(m_UpdateTimer, &QTimer::timeout, this, &CInstTraceWindow::OnUpdateTimerTimeout);
    connect(m_VScroll, &QScrollBar::actionTriggered, this, &CInstTraceWindow::OnScrollBarActionTriggered);
    connect(m_VScroll, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
    connect(m_HScroll, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
    connect(this, &QWidget::customContextMenuRequested, this, &CInstTraceWindow::OnContextMenuRequested);
}

void CInstTraceWindow::BuildActions()
{
    // One row per action. An empty tool tip, icon or shortcut leaves that property unset.
    struct ACTION_ROW
    {
        const char *Name;
        const char *Text;
        const char *ToolTip;
        const char *Icon;
        const char *Shortcut;
        void (CInstTraceWindow::*Slot)();
    };
    const ACTION_ROW rows[] = {
        {"actionITraceGotoBlockTop", "First in Trace Blo&ck",
         "Selects the first instruction of the current trace block", "double-arrow-up-slash.png", "Alt+Home",
         &CInstTraceWindow::OnActionGotoBlockTopTriggered},
        {"actionITraceGotoBlockBottom", "Last in Trace Bloc&k",
         "Selects the last instruction of the current trace block", "double-arrow-down-slash.png", "Alt+End",
         &CInstTraceWindow::OnActionGotoBlockBottomTriggered},
        {"actionITraceGotoFuncTop", "First in Func&tion",
         "Selects the first instruction of the current function", "double-arrow-up.png", "Alt+Up",
         &CInstTraceWindow::OnActionGotoFuncTopTriggered},
        {"actionITraceGotoFuncBottom", "Last in Fu&nction",
         "Selects the last instruction of the current function", "double-arrow-down.png", "Alt+Down",
         &CInstTraceWindow::OnActionGotoFuncBottomTriggered},
        {"actionITraceCollapseAll", "C&ollapse All", "Collapse All", "toggle-small-all.png", "Alt+-",
         &CInstTraceWindow::CollapseAll},
        {"actionITraceExpandAll", "E&xpand All", "", "toggle-small-expand-all.png", "Alt++",
         &CInstTraceWindow::ExpandAll},
        {"actionITraceShowInstEnc", "&Instruction Encodings", "Show Instruction Encodings", "", "",
         &CInstTraceWindow::OnActionShowInstEncodingsTriggered},
        {"actionITraceToggleTimeRef", "Toggle Re&ference", "Toggle Time Reference", "", "R",
         &CInstTraceWindow::OnActionToggleTimeRefTriggered},
        {"actionITraceClearTimeRefs", "Clear &All References", "Clear all Time References", "", "",
         &CInstTraceWindow::OnActionClearAllTimeRefs},
        {"actionITraceGotoTimeRef", "&Go To Reference", "Go To Time Reference", "", "",
         &CInstTraceWindow::OnActionGotoTimeRefTriggered},
        // Ctrl+Q quits on Linux; Sync With Code takes a key of its own.
        {"actionITraceSetSyncWithCode", "Sync With Code", "Sync selection with disassembly and source viewer",
         "", "Ctrl+Shift+Y", &CInstTraceWindow::OnActionSetSyncWithCodeTriggered},
        {"actionITraceCopy", "&Copy", "Copy", "", "", &CInstTraceWindow::OnActionCopyTriggered},
        {"actionITraceFindNext", "Find Next", "Find Next Occurrence", "", "F3",
         &CInstTraceWindow::OnActionFindNextTriggered},
        {"actionITraceFindPrev", "Find Previous", "Find Previous Occurrence", "", "Shift+F3",
         &CInstTraceWindow::OnActionFindPreviousTriggered},
        {"actionITraceFindNextUnderCursor", "Find Next Under Cursor", "Find Next Occurrence", "", "Ctrl+F3",
         &CInstTraceWindow::OnActionFindNextUnderCursorTriggered},
    };
    for (const ACTION_ROW &row : rows) {
        auto *action = new QAction(QString::fromUtf8(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        if (*row.ToolTip)
            action->setToolTip(QString::fromUtf8(row.ToolTip));
        if (*row.Icon)
            action->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(row.Icon)));
        if (*row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        // The key works while this window or a child such as the canvas has the focus, so other
        // windows can use the same key.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        m_Actions.append(action);
        ConnectAction(this, action, &QAction::triggered, this, row.Slot);
    }
    // The lookup by name works because the loop made the actions children of this window and gave
    // them their object names.
    m_ActionShowInstEnc = findChild<QAction *>(QStringLiteral("actionITraceShowInstEnc"));
    m_ActionShowInstEnc->setCheckable(true);
    m_ActionSyncWithCode = findChild<QAction *>(QStringLiteral("actionITraceSetSyncWithCode"));
    m_ActionSyncWithCode->setCheckable(true);
    m_ActionSyncWithCode->setChecked(true);
    // Replaces the context set in the loop: this key is to work from the application's other
    // windows as well.
    m_ActionSyncWithCode->setShortcutContext(Qt::ApplicationShortcut);
    m_ActionClearTimeRefs = findChild<QAction *>(QStringLiteral("actionITraceClearTimeRefs"));
    m_ActionGotoTimeRef = findChild<QAction *>(QStringLiteral("actionITraceGotoTimeRef"));
    m_ActionCopy = findChild<QAction *>(QStringLiteral("actionITraceCopy"));
    m_ActionCopy->setShortcut(QKeySequence::Copy);
    // Copy of the trace's own selection: no user-action row is its.
    m_ActionCopy->setProperty(ACTION_NO_ROW_PROPERTY, true);
    // Has to follow the setup of m_ActionCopy, whose shortcut it compares and may clear.
    AddApplicationActions();

    m_TimestampMenu = new QMenu(QStringLiteral("Ti&mestamps"), this);
    // The position in this list is stored with the action and later written to
    // PREF_TIMESTAMP_FORMAT, so the order is part of the setting: 2 means Cycles.
    const QStringList names = {QStringLiteral("Off"), QStringLiteral("Instruction Count"),
                               QStringLiteral("Cycles"), QStringLiteral("Time")};
    for (int i = 0; i < names.size(); ++i) {
        QAction *action = m_TimestampMenu->addAction(names[i]);
        action->setCheckable(true);
        action->setData(i);
    }
    connect(m_TimestampMenu, &QMenu::triggered, this, &CInstTraceWindow::OnActionTimestampFormatTriggered);
}

// Runs from the constructor and again from OnGuiInitComplete, because an application action that
// is not there the first time is skipped. QWidget does not list an action twice when it is added
// again.
void CInstTraceWindow::AddApplicationActions()
{
    // The application's commands on the cursor's row keep their keys while this window has the
    // focus.
    for (const char *name : {"actionShowSource", "actionShowDisassembly", "actionBPSet", "actionBPClear",
                             "actionBPEditDialog", "actionEditCopy"}) {
        QAction *action = ACTION_GetQAction(UserActionId(name));
        if (!action)
            continue;
        addAction(action);
        // One action per key: the application's Copy copies this window's selection too.
        if (action->shortcut() == m_ActionCopy->shortcut())
            m_ActionCopy->setShortcut(QKeySequence());
    }
}

void CInstTraceWindow::OnGuiInitComplete()
{
    AddApplicationActions();
    CWindow::OnGuiInitComplete();
}

// ---- Geometry

int CInstTraceWindow::CanvasHeight() const
{
    return m_Canvas->height();
}

// The part of the canvas that rows may use. The painter's clip, the visibility tests and the page
// step build on it, so a changed margin moves them together.
QRect CInstTraceWindow::TextArea() const
{
    return m_Canvas->rect().adjusted(1, 2, -1, -4);
}

// Turns a layout offset, counted upwards from the newest row, into a canvas y. With a height of
// 400 and scroll value 0, offset 0 lies at 391 and offset 20 at 371; scroll value 50 moves offset
// 0 to 441, below the edge, and brings older rows into view. HitTest uses the inverse, CanvasY(0)
// - y.
I64 CInstTraceWindow::CanvasY(I64 offset) const
{
    return I64(CanvasHeight()) - 9 + m_VScroll->value() - offset;
}

// The bottom is the last pixel that belongs to the line, hence the + 1: bottom 391 and height 20
// cover 372 to 391. The left edge moves with the horizontal scroll while the added width keeps the
// right edge at the text area's.
QRect CInstTraceWindow::LineRect(I32 line) const
{
    const CInstTraceLayout &layout = GetLayout();
    const I64 bottom = CanvasY(layout.GetLineOffsetY(line));
    const I64 height = layout.GetLineHeight(line);
    const QRect area = TextArea();
    return QRect(area.left() - m_HScroll->value(), int(bottom - height + 1),
                 area.width() + m_HScroll->value(), int(height));
}

// The header takes the top of the line's rectangle. Its height, header text plus 3, is repeated in
// the hit test for the expand box, in EnsureVisible and in OnPaint, and these must agree.
QRect CInstTraceWindow::HeaderRect(I32 line) const
{
    QRect rect = LineRect(line);
    rect.setHeight(GetLayout().GetHeaderTextHeight() + 3);
    return rect;
}

// Rows stack upwards from the line's bottom: with 16-pixel rows and a bottom of 391, instruction 2
// covers 344 to 359. In a folded line any instruction gives the header's rectangle. A position
// outside the layout gives an empty rectangle, so a cursor left from earlier content does no harm
// here.
QRect CInstTraceWindow::GetItemRect(const TRIPLE &item) const
{
    if (item.IsNone() || item.Line < 0 || item.Line >= GetLayout().GetNumLines())
        return QRect();
    if (item.IsHeader() || !GetLayout().IsLineExpanded(item.Line))
        return HeaderRect(item.Line);
    const I32 r = std::max(GetLayout().GetRowHeight(), MIN_ROW_HEIGHT);
    const QRect line = LineRect(item.Line);
    const I64 bottom = CanvasY(GetLayout().GetLineOffsetY(item.Line)) - I64(item.Inst) * r;
    return QRect(line.left(), int(bottom - r + 1), line.width(), r);
}

int CInstTraceWindow::VisibleRows() const
{
    return CanvasHeight() / std::max(GetLayout().GetRowHeight(), MIN_ROW_HEIGHT);
}

// The oldest line has the highest index. Instruction -1 stands for the header, which is what a
// folded line has to offer.
TRIPLE CInstTraceWindow::TopRow() const
{
    const CInstTraceLayout &layout = GetLayout();
    const I32 oldest = layout.GetNumLines() - 1;
    if (oldest < 0)
        return TRIPLE_NONE;
    return {oldest, layout.IsLineExpanded(oldest) ? I32(layout.GetLineInstCount(oldest) - 1) : -1, 0};
}

TRIPLE CInstTraceWindow::BottomRow() const
{
    if (GetLayout().GetNumLines() == 0)
        return TRIPLE_NONE;
    return {0, GetLayout().IsLineExpanded(0) ? 0 : -1, 0};
}

// Finds the row under a canvas point. In an expanded line the header lies above the last row: with
// 3 instructions of 16 pixels, 50 pixels above the line's bottom give k = 3, past the rows. A
// strict test then answers with the header, the other with the oldest instruction, 2. A point
// below the newest row gives the bottom row, one above the oldest line gives none.
TRIPLE CInstTraceWindow::HitTest(const QPoint &point, bool strict) const
{
    const CInstTraceLayout &layout = GetLayout();
    if (layout.GetNumLines() == 0)
        return TRIPLE_NONE;
    // The column is not limited by the row's text, so it can lie past its end; readers such as
    // GetWordUnderCursor clamp it.
    const I32 col = std::max(0, (point.x() + m_HScroll->value() - 2) / CharWidth());
    const I64 u = CanvasY(0) - point.y();
    if (u < 0) {
        TRIPLE bottom = BottomRow();
        bottom.Col = col;
        return bottom;
    }
    const I32 line = layout.FindLine(u, false);
    if (line < 0)
        return TRIPLE_NONE;
    if (!layout.IsLineExpanded(line))
        return {line, -1, col};
    const I64 k = (u - layout.GetLineOffsetY(line)) / std::max(layout.GetRowHeight(), MIN_ROW_HEIGHT);
    const I64 count = layout.GetLineInstCount(line);
    if (k >= count)
        return strict ? TRIPLE{line, -1, col} : TRIPLE{line, I32(count - 1), col};
    return {line, I32(k), col};
}

void CInstTraceWindow::UpdateScrollGeometry()
{
    const CInstTraceLayout &layout = GetLayout();
    const int r = layout.GetRowHeight();
    // Room for two block bands and 5 pixels is added to the layout. A layout of 1000 with 20-pixel
    // bands gives 1045, and a canvas of 400 then a maximum of 646.
    const I64 content = layout.GetLayoutHeight() + 2 * layout.GetBandHeight() + 5;
    const int vMax = int(std::clamp<I64>(content - CanvasHeight() + 1, 0, INT32_MAX));
    if (m_VScroll->maximum() != vMax)
        m_VScroll->setMaximum(vMax);
    // A page is two rows shorter than the view, so some rows stay visible as a guide when paging.
    m_VScroll->setPageStep(std::max(1, TextArea().height() - 2 * r));
    m_VScroll->setSingleStep(std::max(1, r));
    // Showing or hiding a bar can resize the canvas, whose Resize event comes back here through
    // eventFilter. Changing the maximum can also clip the value and so trigger
    // OnScrollBarValueChanged.
    m_VScroll->setVisible(vMax > 0);
    const int hMax = int(std::clamp<I64>(m_ContentWidth - m_Canvas->width() + 1, 0, INT32_MAX));
    if (m_HScroll->maximum() != hMax)
        m_HScroll->setMaximum(hMax);
    m_HScroll->setPageStep(5 * CharWidth());
    m_HScroll->setSingleStep(CharWidth());
    m_HScroll->setVisible(hMax > 0);
    m_Spacer->setVisible(hMax > 0 && vMax > 0);
}

// Compares what decides the picture with the state at the previous call, and stores the new state.
// Asking thus uses up the answer: a caller that gets true has to repaint, because the next call
// returns false. Timestamp format and encodings are not part of it, so their handlers update the
// canvas directly.
bool CInstTraceWindow::IsViewChanged()
{
    VIEW_STATE now;
    now.Lines = GetLayout().GetNumLines();
    now.Insts = GetLayout().GetNumInsts();
    now.References = I64(GetTimeRefs().Count);
    now.ContentHeight = GetLayout().GetLayoutHeight();
    now.ContentWidth = m_ContentWidth;
    now.VValue = m_VScroll->value();
    now.HValue = m_HScroll->value();
    now.Cursor = m_Cursor;
    now.Anchor = m_Anchor;
    now.Canvas = m_Canvas->rect();
    const VIEW_STATE &was = m_ViewState;
    const bool changed = now.Lines != was.Lines || now.Insts != was.Insts ||
                         now.References != was.References || now.ContentHeight != was.ContentHeight ||
                         now.ContentWidth != was.ContentWidth || now.VValue != was.VValue ||
                         now.HValue != was.HValue || now.Cursor != was.Cursor || now.Anchor != was.Anchor ||
                         now.Canvas != was.Canvas;
    m_ViewState = now;
    return changed;
}

// ---- Rows

QString CInstTraceWindow::GetLineText(const TRIPLE &item) const
{
    // m_TsWidth comes from the last paint, so columns counted in this text match the columns on
    // the canvas, timestamps included.
    return InstTraceText_Row(GetLayout(), GetTimeRefs(), item, m_TsWidth);
}

// ---- Trace intake

void CInstTraceWindow::AddTraceData(U32 count, const U64 *addresses, bool newBlock, bool continuation,
                                    I32 haltReason, U64 dropped)
{
    // Done before the other tests: a hidden window, or a call without new instructions, still
    // gives up the oldest ones. New instructions are taken while the window is visible.
    if (dropped > 0)
        GetLayout().DropOldestInsts(dropped);
    if (count == 0 || !addresses)
        return;
    if (!IsVisible())
        return;
    if (newBlock) {
        // The current PC leads the batch; the previous PC row becomes its oldest instruction.
        std::vector<U64> rows;
        rows.reserve(size_t(count) + 1);
        rows.push_back(GetLayout().GetInstAddr(TRACE_POS{0}));
        rows.insert(rows.end(), addresses, addresses + count);
        // The PC row already shown is removed, since the same instruction now comes with the
        // batch. If the PC was 0x100 and one step led to 0x104, the batch {0x100} becomes {0x104,
        // 0x100}; without the removal 0x100 would appear twice.
        AppendInsts(U32(rows.size()), rows.data(), true, continuation, haltReason, true);
    } else {
        AppendInsts(count, addresses, false, continuation, haltReason, true);
    }
}

void CInstTraceWindow::AppendInsts(U32 count, const U64 *addresses, bool newBlock, bool continuation,
                                   I32 haltReason, bool removeNewest)
{
    if (!IsEnabled())
        return;
    const bool wasEmpty = GetLayout().GetNumBlocks() == 0;
    // removeNewest has an effect with a new block alone. A batch that extends an existing block
    // brings no new PC, so the PC row has to stay.
    if (!GetLayout().AppendInsts(count, addresses, newBlock, continuation, haltReason,
                                 removeNewest && newBlock))
        return;
    // Rows are numbered from the newest, so a new block shifts the numbers and an old selection
    // would cover other instructions. Joining the anchor to the cursor drops it.
    UnselectAll();
    if (wasEmpty)
        emit ContentChanged();
    // The range is brought up to date before the value: for a new block the view then returns to
    // 0, the newest row.
    UpdateScrollGeometry();
    if (newBlock)
        m_VScroll->setValue(0);
    emit StatusTextChanged();
    if (IsViewChanged())
        m_Canvas->update();
    if (!m_BlinkTimer->isActive())
        m_BlinkTimer->start();
}

void CInstTraceWindow::Clear()
{
    GetLayout().ClearLayout();
    m_PinnedLine = -1;
    // PaintTexts can just widen this value. Without the reset, the horizontal range of the old
    // trace would outlive it.
    m_ContentWidth = 0;
    m_BlinkTimer->stop();
    UpdateScrollGeometry();
    emit ContentChanged();
    emit StatusTextChanged();
    Repaint();
}

// ---- Expanding and collapsing

void CInstTraceWindow::ExpandLine(I32 line, bool keepHeader)
{
    // SetLineExpanded returns the change in height, 0 when there is nothing to do. The rows are
    // added above the line's bottom, which pushes the header up; scrolling by the same amount puts
    // it back under the mouse. The range has to grow first, or the scroll value would be cut off.
    const I64 change = GetLayout().SetLineExpanded(line, true);
    if (change == 0)
        return;
    UpdateScrollGeometry();
    if (keepHeader)
        ScrollBy(0, int(change));
    Repaint();
}

void CInstTraceWindow::CollapseLine(I32 line)
{
    if (!GetLayout().IsLineExpanded(line))
        return;
    const I64 change = GetLayout().SetLineExpanded(line, false);
    // Scrolls before the range shrinks. At value 500 of 500 and a change of -160 the view goes to
    // 340, and the new maximum of 340 fits. In the other order the smaller maximum would clip the
    // value to 340 and the scroll would take off another 160.
    ScrollBy(0, int(change));
    UpdateScrollGeometry();
    // The instruction rows are gone, so the cursor moves to the header and keeps its column.
    SelectItem({line, -1, m_Cursor.Col < 0 ? 0 : m_Cursor.Col}, false);
    EnsureVisible(m_Cursor, 0, 0);
    Repaint();
}

void CInstTraceWindow::ExpandAll()
{
    GetLayout().SetAllExpanded(true);
    UpdateScrollGeometry();
    EnsureVisible(m_Cursor, 0, 0);
    Repaint();
}

void CInstTraceWindow::CollapseAll()
{
    GetLayout().SetAllExpanded(false);
    // No instruction row is left to stand on, so the cursor goes to the header of its line. The
    // anchor follows, which empties the selection.
    if (!m_Cursor.IsNone())
        m_Cursor = {m_Cursor.Line, -1, m_Cursor.Col};
    m_Anchor = m_Cursor;
    UpdateScrollGeometry();
    EnsureVisible(m_Cursor, 0, 0);
    Repaint();
}

// ---- Cursor and selection

void CInstTraceWindow::SetBlockSelectionFrom(Qt::KeyboardModifiers modifiers)
{
    m_BlockSelection = IsAltSelection(modifiers);
}

// Sets the cursor and tells the other views about it. Without keepAnchor a new selection starts:
// the anchor joins the cursor, the Alt key decides between text and block selection, and the page
// keys lose their remembered point. With keepAnchor the old anchor stays and the selection
// stretches to the item.
void CInstTraceWindow::SelectItem(const TRIPLE &item, bool keepAnchor)
{
    m_Cursor = item;
    if (!keepAnchor) {
        m_Anchor = item;
        SetBlockSelectionFrom(QGuiApplication::keyboardModifiers());
        m_PagePoint = QPoint();
    }
    const CInstTraceLayout &layout = GetLayout();
    // The range check keeps a position that no longer exists from being announced as an
    // instruction.
    if (item.Inst >= 0 && item.Inst < layout.GetLineInstCount(item.Line)) {
        emit InstSelected(layout.GetItemInstAddr(item));
        emit BacktraceSelected(layout.GetItemInstIndex(item).Value);
    } else if (item.IsHeader() && layout.GetLine(item.Line)) {
        // A header stands for a whole function, so listeners are told that no single instruction
        // is selected before they get the function.
        emit InstSelected(CInstTraceLayout::UNKNOWN_ADDR);
        emit FuncSelected(layout.GetLineFunc(item.Line));
    }
    if (IsViewChanged())
        m_Canvas->update();
    UpdateActions();
}

// item.Col counts in the row's text without timestamps, length is that of the match. For an
// instruction row the column is moved behind the timestamp column; a header has none and is taken
// as it is.
void CInstTraceWindow::SelectItemText(const TRIPLE &item, int length)
{
    // The cursor stays at the start of the text and the anchor goes to its end: a find from the
    // cursor then passes over this match going down and finds the one before it going up.
    EnsureVisible(item, VisibleRows() / 2, length);
    if (!item.IsHeader()) {
        // A synchronous repaint, not update(): painting measures m_TsWidth for the rows now in
        // view, and the next line needs the new width.
        m_Canvas->repaint();
        const TRIPLE moved{item.Line, item.Inst, item.Col + m_TsWidth};
        SelectItem(moved);
        m_Anchor.Col = m_Cursor.Col + length;
        // The end of the match is brought into view first and its start last, so the start wins
        // when both do not fit.
        EnsureVisible(m_Anchor, VisibleRows() / 2, length);
        EnsureVisible(m_Cursor, VisibleRows() / 2, length);
    } else {
        SelectItem(item);
        m_Anchor.Col = m_Cursor.Col + length;
    }
    Repaint();
}

// The selection runs from the header of the oldest line, even when that line is expanded, to the
// end of the newest row's text.
void CInstTraceWindow::SelectAll()
{
    const TRIPLE top = TopRow();
    if (top.IsNone())
        return;
    SelectItem({top.Line, -1, 0});
    TRIPLE bottom = BottomRow();
    bottom.Col = int(GetLineText(bottom).size());
    SelectItem(bottom, true);
}

void CInstTraceWindow::UnselectAll()
{
    m_Anchor = m_Cursor;
    Repaint();
}

// Order of reading on the screen, top to bottom. Higher lines and instructions are older and come
// first, and a header comes before its rows: {3, -1}, {3, 7}, {3, 0}, {2, -1}. Columns run the
// usual way.
bool CInstTraceWindow::IsBefore(const TRIPLE &a, const TRIPLE &b) const
{
    if (a.Line != b.Line)
        return a.Line > b.Line;
    if (a.Inst != b.Inst) {
        if (a.Inst == -1 || b.Inst == -1)
            return a.Inst == -1;
        return a.Inst > b.Inst;
    }
    return a.Col < b.Col;
}

// Walks from the upper end of the selection to the lower one and cuts each row to fit. A block
// selection takes the same columns from each row; a text selection cuts the first row at its
// start, the last at its end, and takes the rows between in full.
QString CInstTraceWindow::GetSelectedText() const
{
    if (IsSelectionEmpty() || m_Cursor.IsNone() || m_Anchor.IsNone())
        return QString();
    const bool cursorFirst = IsBefore(m_Cursor, m_Anchor);
    const TRIPLE start = cursorFirst ? m_Cursor : m_Anchor;
    const TRIPLE end = cursorFirst ? m_Anchor : m_Cursor;
    const int low = std::min(start.Col, end.Col);
    const int high = std::max(start.Col, end.Col);
    QStringList rows;
    TRIPLE row{start.Line, start.Inst, 0};
    // Both have column 0, so comparing them looks at line and instruction alone. The column is set
    // back to 0 after each step for the same reason.
    const TRIPLE last{end.Line, end.Inst, 0};
    for (int n = 0; n < MAX_COPY_ROWS; ++n) {
        const QString text = GetLineText(row);
        const bool isFirst = n == 0;
        const bool isLast = row == last;
        if (m_BlockSelection)
            rows << text.mid(low, high - low);
        else if (isFirst && isLast)
            rows << text.mid(start.Col, end.Col - start.Col);
        else if (isFirst)
            rows << text.mid(start.Col);
        else if (isLast)
            rows << text.left(end.Col);
        else
            rows << text;
        if (isLast)
            return rows.join(QLatin1Char('\n'));
        row = GetLayout().GetNextItem(row);
        if (row.IsNone())
            break;
        row.Col = 0;
    }
    // A valid row here means the row limit ended the loop. If the walk ran out of rows instead,
    // row is none and there is nothing to warn about.
    if (!row.IsNone())
        LOG_Warning(
            QStringLiteral("Instruction trace: the copy was limited to the first %1 rows of the selection")
                .arg(Util::FormatInt64(MAX_COPY_ROWS, true)));
    return rows.join(QLatin1Char('\n'));
}

// Takes the text between the nearest word boundaries on both sides of the cursor: in "mov r0" with
// column 1 they are at 0 and 3, which gives "mov". Without a boundary pair around the cursor the
// result is empty.
QString CInstTraceWindow::GetWordUnderCursor() const
{
    if (m_Cursor.IsNone())
        return QString();
    const QString text = GetLineText(m_Cursor);
    static const QRegularExpression boundary(QStringLiteral("(\\b)|(\\n)|(\\r)"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const int col = std::clamp(m_Cursor.Col, 0, int(text.size()));
    const qsizetype before = text.lastIndexOf(boundary, col);
    const qsizetype after = text.indexOf(boundary, col);
    if (before < 0 || after < 0 || before >= after)
        return QString();
    return text.mid(before, after - before).trimmed();
}

// Scrolls just when the item is not fully visible, so moving within the view does not shift it.
// marginRows is the distance from the edge to leave after a scroll; callers pass half the visible
// rows to bring a jump target near the middle. width is the number of columns after item.Col to
// show as well.
void CInstTraceWindow::EnsureVisible(const TRIPLE &item, int marginRows, int width)
{
    if (item.IsNone())
        return;
    const CInstTraceLayout &layout = GetLayout();
    const int r = std::max(layout.GetRowHeight(), MIN_ROW_HEIGHT);
    const QRect rect = GetItemRect(item);
    QRect area = TextArea();
    // A pinned header may cover the top of the view, so a row under it does not count as visible.
    // One row is held back at the bottom too.
    area.setTop(area.top() + layout.GetHeaderTextHeight() + 3);
    area.setBottom(area.bottom() - r);
    if (!(rect.top() >= area.top() && rect.bottom() <= area.bottom())) {
        // A negative amount moves the content up. With the limit at 380, a row ending at 420 and
        // no margin, the scroll is -39 and the row ends at 381, which the one-pixel tolerance in
        // this test accepts.
        if (area.bottom() < rect.bottom() - 1)
            ScrollBy(0, area.bottom() - marginRows * r - rect.bottom() + 1);
        else if (rect.top() < area.top())
            ScrollBy(0, item.IsHeader() ? area.top() + r * (marginRows + 1) - rect.top()
                                        : int((marginRows + 0.8) * r) + (area.top() - rect.top()));
    }
    const int cw = CharWidth();
    // Outside the view, the wanted text is centred. With 8-pixel characters, column 100, width 10
    // and a 400-pixel canvas, the text needs the pixels from 800 to 896, and the scroll value
    // becomes 840 - 200 = 640.
    const int x = cw * std::max(item.Col, 0);
    const int h = m_HScroll->value();
    if (!(x >= h && h + m_Canvas->width() >= cw * (item.Col + width + 2)))
        m_HScroll->setValue(std::max(0, cw * (item.Col + width / 2) - m_Canvas->width() / 2));
}

void CInstTraceWindow::GotoInstIndex(TRACE_POS pos)
{
    const TRIPLE item = GetLayout().GetItemAtInstIndex(pos);
    if (item.IsNone())
        return;
    // Expanding comes first, because a folded line has no row to put the cursor on. Its header
    // need not be held in place, as EnsureVisible scrolls to the row anyway.
    ExpandLine(item.Line, false);
    SelectItem(item);
    EnsureVisible(item, VisibleRows() / 2, 0);
}

void CInstTraceWindow::ScrollBy(int dx, int dy)
{
    if (dx != 0)
        m_HScroll->setValue(m_HScroll->value() + dx);
    if (dy != 0) {
        // The canvas grows upward: scrolling past the current maximum needs the room first.
        const int target = m_VScroll->value() + dy;
        if (target > m_VScroll->maximum())
            UpdateScrollGeometry();
        m_VScroll->setValue(target);
    }
}

// Ignoring none lets key handlers pass on the result of a step past either end of the trace: the
// cursor just stays where it is.
void CInstTraceWindow::MoveCursor(const TRIPLE &item, bool keepAnchor)
{
    if (item.IsNone())
        return;
    SelectItem(item, keepAnchor);
    EnsureVisible(m_Cursor, 0, 0);
}

// Shows the cursor at once and starts the blink interval anew, so it stays visible while keys are
// being pressed.
void CInstTraceWindow::RestartBlink()
{
    if (!m_CursorVisible)
        m_Canvas->update(GetCursorRect());
    m_CursorVisible = true;
    if (GetLayout().GetNumInsts() > 0)
        m_BlinkTimer->start();
}

// ---- Go-to commands

void CInstTraceWindow::OnActionGotoFuncTopTriggered()
{
    if (m_Cursor.IsNone())
        return;
    I32 line = m_Cursor.Line;
    ExpandLine(line, true);
    const I64 count = GetLayout().GetLineInstCount(line);
    if (m_Cursor.Inst == count - 1 && line + 1 < GetLayout().GetNumLines()) {
        ++line;
        ExpandLine(line, true);
    }
    SelectItem({line, I32(GetLayout().GetLineInstCount(line) - 1), 0});
    EnsureVisible(m_Cursor, 1, 0);
}

void CInstTraceWindow::OnActionGotoFuncBottomTriggered()
{
    if (m_Cursor.IsNone())
        return;
    I32 line = m_Cursor.Line;
    ExpandLine(line, true);
    if (m_Cursor.Inst == 0 && line > 0) {
        --line;
        ExpandLine(line, true);
    }
    SelectItem({line, 0, 0});
    EnsureVisible(m_Cursor, 1, 0);
}

void CInstTraceWindow::OnActionGotoBlockTopTriggered()
{
    if (m_Cursor.IsNone())
        return;
    const CInstTraceLayout &layout = GetLayout();
    // A header counts as the oldest instruction of its line, the row right below it on the screen.
    const I64 inst = m_Cursor.IsHeader() ? layout.GetLineInstCount(m_Cursor.Line) - 1 : m_Cursor.Inst;
    const I64 pos = layout.GetLineInstIndex(m_Cursor.Line) + inst;
    // Looks up the block one instruction older than the cursor. Inside a block that changes
    // nothing, but at its top it finds the block before, so repeated use moves on. The limit keeps
    // the lookup within the trace.
    I32 block = layout.FindBlockOfPos(std::min(pos + 1, layout.GetNumInsts() - 1));
    // A continued block belongs together with the next older one. Going on to the first block that
    // is not a continuation finds the real beginning.
    while (block >= 0 && layout.GetBlock(block)->Kind == BLOCK_KIND_CONTINUED &&
           block + 1 < layout.GetNumBlocks())
        ++block;
    if (block < 0)
        return;
    const ITRACE_BLOCK *record = layout.GetBlock(block);
    // A block's lines are numbered from FirstLine, its newest, so the last of them is the top.
    const I32 line = record->FirstLine + I32(record->Lines.size()) - 1;
    SelectItem({line, layout.IsLineExpanded(line) ? I32(layout.GetLineInstCount(line) - 1) : -1, 0});
    EnsureVisible(m_Cursor, VisibleRows() / 2, 0);
}

void CInstTraceWindow::OnActionGotoBlockBottomTriggered()
{
    if (m_Cursor.IsNone())
        return;
    const CInstTraceLayout &layout = GetLayout();
    const I64 inst = m_Cursor.IsHeader() ? 0 : m_Cursor.Inst;
    // One instruction newer than the cursor, for the same reason as in the search for the top: at
    // the end of a block it reaches the next one. It stops at position 0.
    const I64 pos = std::max<I64>(layout.GetLineInstIndex(m_Cursor.Line) + inst - 1, 0);
    I32 block = layout.FindBlockOfPos(pos);
    // The continuation of a block is its newer neighbour, so the walk goes to lower numbers as
    // long as that neighbour is marked as continued.
    while (block > 0 && layout.GetBlock(block - 1)->Kind == BLOCK_KIND_CONTINUED)
        --block;
    if (block < 0)
        return;
    const I32 line = layout.GetBlock(block)->FirstLine;
    SelectItem({line, layout.IsLineExpanded(line) ? 0 : -1, 0});
    EnsureVisible(m_Cursor, VisibleRows() / 2, 0);
}

// ---- Time references and settings

void CInstTraceWindow::OnActionToggleTimeRefTriggered()
{
    // A header covers many instructions and has no single time, so a reference needs an
    // instruction row.
    if (m_Cursor.IsNone() || m_Cursor.IsHeader())
        return;
    const TRACE_POS pos = GetLayout().GetItemInstIndex(m_Cursor);
    if (pos.Value < 0)
        return;
    bool interpolated = false;
    const I64 time =
        InstTraceText_GetSources().TimeOfIndex(double(TracePos_ToIndex(pos).Value), &interpolated);
    TimeRef_Toggle(GetTimeRefs(), U64(time), 0);
    emit TimeReferencesChanged();
    // The first reference makes the Clear and Go To actions visible and the removal of the last
    // one hides them.
    UpdateActions();
    m_Canvas->update();
}

void CInstTraceWindow::OnActionClearAllTimeRefs()
{
    // The allocation stays; a capacity of 0 would make GetTimeRefs set the array up again.
    GetTimeRefs().Count = 0;
    emit TimeReferencesChanged();
    UpdateActions();
    m_Canvas->update();
}

void CInstTraceWindow::OnActionGotoTimeRefTriggered()
{
    if (m_Cursor.IsNone() || GetTimeRefs().Count == 0)
        return;
    const CInstTraceLayout &layout = GetLayout();
    // From a header the search starts at the line's oldest instruction.
    const I64 inst = m_Cursor.IsHeader() ? layout.GetLineInstCount(m_Cursor.Line) - 1 : m_Cursor.Inst;
    const TRACE_POS pos{layout.GetLineInstIndex(m_Cursor.Line) + inst};
    bool interpolated = false;
    const I64 time =
        InstTraceText_GetSources().TimeOfIndex(double(TracePos_ToIndex(pos).Value), &interpolated);
    const I64 found = TimeRef_FindIndex(GetTimeRefs(), U64(time), nullptr);
    if (found < 0)
        return;
    const I64 reference = I64(GetTimeRefs().Items[found]);
    // The nearest row at or above the reference: positions grow toward older rows.
    for (I64 p = pos.Value; p < layout.GetNumInsts(); ++p) {
        // Position p is store index p - 1, because position 0 is the PC row. Times fall as p
        // grows, so the first time not after the reference is the nearest row. If the trace does
        // not reach back that far, the cursor stays.
        const I64 t = InstTraceText_GetSources().TimeOfIndex(double(p - 1), &interpolated);
        if (t <= reference) {
            GotoInstIndex(TRACE_POS{p});
            return;
        }
    }
}

void CInstTraceWindow::OnActionTimestampFormatTriggered(QAction *action)
{
    if (!action)
        return;
    SysVar_SetValue(SysVar_GetRow(PREF_TIMESTAMP_FORMAT), U64(action->data().toInt()), true);
    // The format is no part of what IsViewChanged compares, so the canvas is updated without
    // asking it.
    m_Canvas->update();
}

void CInstTraceWindow::OnActionShowInstEncodingsTriggered()
{
    SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_ITRACE), m_ActionShowInstEnc->isChecked() ? 1 : 0,
                    true);
    m_Canvas->update();
}

void CInstTraceWindow::OnActionSetSyncWithCodeTriggered()
{
    SysVar_SetValue(SysVar_GetRow(PREF_TRACE_SYNC_WITH_CODE), m_ActionSyncWithCode->isChecked() ? 1 : 0,
                    true);
}

// The find keys are served by the find-in-trace dialog, which need not be shown; it selects the
// match found in this window.
void CInstTraceWindow::OnActionFindNextTriggered()
{
    // GetInstance may give no dialog, in which case the key does nothing.
    if (CFindInTraceDialog *dialog = CFindInTraceDialog::GetInstance())
        dialog->FindNext();
}

void CInstTraceWindow::OnActionFindPreviousTriggered()
{
    if (CFindInTraceDialog *dialog = CFindInTraceDialog::GetInstance())
        dialog->FindPrev();
}

void CInstTraceWindow::OnActionFindNextUnderCursorTriggered()
{
    if (CFindInTraceDialog *dialog = CFindInTraceDialog::GetInstance())
        dialog->FindNextUnderCursor();
}

void CInstTraceWindow::OnActionCopyTriggered()
{
    const QString text = GetSelectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void CInstTraceWindow::UpdateActions()
{
    // The check marks are read back from the settings, which can change without these actions.
    // setChecked does not emit triggered, so the slots that write the settings are not called from
    // here.
    m_ActionShowInstEnc->setChecked(WindowPref(PREF_SHOW_ENCODINGS_ITRACE) != 0);
    m_ActionSyncWithCode->setChecked(WindowPref(PREF_TRACE_SYNC_WITH_CODE) != 0);
    const bool references = GetTimeRefs().Count > 0;
    m_ActionClearTimeRefs->setVisible(references);
    m_ActionGotoTimeRef->setVisible(references);
    CWindow::UpdateActions();
}

// ---- Scroll bars

void CInstTraceWindow::OnScrollBarActionTriggered(int action)
{
    // The bar is inverted, so the steps are turned round: the "add" actions lead down to newer
    // rows and lower values, the "sub" actions up to older rows. Ctrl with the arrow keys uses the
    // same path through triggerAction.
    const int r = GetLayout().GetRowHeight();
    const int h = GetLayout().GetHeaderTextHeight();
    int value = m_VScroll->value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        value -= r;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        value += h + 3;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        value -= m_VScroll->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        value += m_VScroll->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        // The bar's minimum action means the top of the trace here, which is the highest value.
        value = m_VScroll->maximum();
        break;
    case QAbstractSlider::SliderToMaximum:
        value = m_VScroll->minimum();
        break;
    default:
        // Dragging the slider, for one, needs no correction: its position is already the wanted
        // one.
        return;
    }
    // At this signal QAbstractSlider has moved the slider position but not yet taken over the
    // value. Setting the position therefore replaces the step it computed itself.
    m_VScroll->setSliderPosition(std::clamp(value, m_VScroll->minimum(), m_VScroll->maximum()));
}

void CInstTraceWindow::OnScrollBarValueChanged()
{
    if (IsViewChanged())
        m_Canvas->update();
}

void CInstTraceWindow::Repaint()
{
    if (m_Canvas && m_Canvas->isVisible())
        m_Canvas->update();
    else
        update();
}

// Serves both the painting of the bar and the partial update when it blinks, so the area refreshed
// is the area drawn.
QRect CInstTraceWindow::GetCursorRect() const
{
    if (m_Cursor.IsNone())
        return QRect();
    const QRect row = GetItemRect(m_Cursor);
    const int x =
        TextArea().left() + TEXT_LEFT - m_HScroll->value() + CharWidth() * std::max(0, m_Cursor.Col);
    return QRect(x, row.top(), CURSOR_WIDTH, row.height());
}

void CInstTraceWindow::OnCursorBlinkTimeout()
{
    // Only the cursor changes: repainting the whole canvas twice a second would lay out every
    // visible row again for a two-pixel bar.
    m_CursorVisible = !m_CursorVisible;
    m_Canvas->update(GetCursorRect());
}

// Each of the two fonts supplies one of the layout's metrics and hands the other back unchanged.
// The code font sets the row height and character width, the application font the header height.
// The font is the caller's object, and the hinting preference is set on it.
void CInstTraceWindow::SetFont(int fontId, QFont &font)
{
    CInstTraceLayout &layout = GetLayout();
    if (fontId == FONT_ASM_CODE) {
        // Integral metrics: the hit test and the painter share whole-pixel rows and columns.
        font.setHintingPreference(QFont::PreferFullHinting);
        const QFontMetrics metrics(font);
        m_CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        m_Canvas->setFont(font);
        layout.SetMetrics(layout.GetHeaderTextHeight(), metrics.lineSpacing());
        // PaintMarkIcon places icons of two thirds of the row height, so the icon size has to use
        // the same ratio.
        m_IconSet->SetIconSize(metrics.lineSpacing() * 2 / 3);
    } else if (fontId == FONT_APP) {
        layout.SetMetrics(QFontMetrics(font).height(), layout.GetRowHeight());
    } else {
        return;
    }
    UpdateScrollGeometry();
    Repaint();
}

void CInstTraceWindow::OnFocusChanged(bool hasFocus)
{
    // The code windows follow the instruction under the cursor when the trace takes the focus.
    if (hasFocus)
        emit InstSelected(GetLayout().GetItemInstAddr(m_Cursor));
    UpdateActions();
    CWindow::OnFocusChanged(hasFocus);
}

// ---- Window texts

QString CInstTraceWindow::GetEmptyWindowText(DEBUG_STATES) const
{
    const I64 source = WindowPref(VAR_TRACE_SOURCE);
    if (source == TRACE_SOURCE_PINS || source == TRACE_SOURCE_BUFFER)
        return QStringLiteral("No data");
    return QStringLiteral("Instruction trace disabled");
}

QString CInstTraceWindow::GetEmptyWindowButtonText(DEBUG_STATES) const
{
    const I64 source = WindowPref(VAR_TRACE_SOURCE);
    return source == TRACE_SOURCE_PINS || source == TRACE_SOURCE_BUFFER ? QString()
                                                                        : QStringLiteral("Configure Trace");
}

QString CInstTraceWindow::GetStatusText() const
{
    return QStringLiteral("Instruction trace: ") + Util::FormatInt64(GetLayout().GetNumInsts(), true) +
           QStringLiteral(" instructions") +
           TraceRunTally_CoverText(InstTrace_GetNumInsts(), InstTrace_GetRunInsts());
}

bool CInstTraceWindow::IsEmpty() const
{
    return GetLayout().GetNumBlocks() == 0;
}

// ---- Context menu

void CInstTraceWindow::ShowContextMenu(const QPoint &pos)
{
    // geometry() is in the coordinates of the canvas's parent, so the point is mapped there first.
    // Points over the scroll bars open no menu.
    if (m_Canvas->geometry().contains(m_Canvas->parentWidget()->mapFrom(this, pos)))
        OnContextMenuRequested(pos);
}

void CInstTraceWindow::OnContextMenuRequested(const QPoint &pos)
{
    if (IsEmpty())
        return;
    // Brings check marks and visibility up to date before the menu takes the actions in.
    UpdateActions();
    QMenu menu(this);
    BuildContextMenu(menu);
    menu.exec(mapToGlobal(pos));
}

void CInstTraceWindow::BuildContextMenu(QMenu &menu)
{
    // A separator only after a part that added something.
    bool partAdded = false;
    const auto separate = [&] {
        if (partAdded)
            menu.addSeparator();
        partAdded = false;
    };
    const auto addAction = [&](QAction *action) {
        if (action) {
            menu.addAction(action);
            partAdded = true;
        }
    };
    // The window's own actions, and the application's actions that act on the cursor's row.
    const auto add = [&](const char *name) {
        // The window's own actions are searched first; a name not found here is looked up among
        // the application's. A name that neither knows adds nothing.
        QAction *action = findChild<QAction *>(QLatin1String(name));
        if (!action)
            action = ACTION_GetQAction(UserActionId(name));
        addAction(action);
    };
    if (!IsSelectionEmpty())
        addAction(m_ActionCopy);
    separate();
    for (const char *name : {"actionBPClear", "actionBPClearStartTP", "actionBPClearStopTP", "actionBPSet",
                             "actionBPEditDialog", "actionBPSetStartTP", "actionBPSetStopTP"})
        add(name);
    separate();
    add("actionShowSource");
    add("actionShowDisassembly");
    separate();
    for (const char *name :
         {"actionITraceToggleTimeRef", "actionITraceClearTimeRefs", "actionITraceGotoTimeRef"})
        add(name);
    separate();
    for (const char *name : {"actionITraceGotoFuncTop", "actionITraceGotoFuncBottom",
                             "actionITraceGotoBlockTop", "actionITraceGotoBlockBottom"})
        add(name);
    separate();
    add("actionITraceExpandAll");
    add("actionITraceCollapseAll");
    separate();
    add("actionITraceShowInstEnc");
    add("actionITraceSetSyncWithCode");
    const int format = InstTraceText_GetFormat();
    // The actions of this menu are not in an exclusive group, so each one is set: the current
    // format is checked, the others are cleared.
    for (QAction *action : m_TimestampMenu->actions())
        action->setChecked(action->data().toInt() == format);
    menu.addMenu(m_TimestampMenu);
    partAdded = true;
    separate();
    add("actionTimelineReset");
    add("actionWinExport");
}

// ---- Input

bool CInstTraceWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the handling of the event. A key or mouse event that its handler
    // declines goes on to the base class, and with it to the usual Qt processing.
    if (watched == m_Canvas) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (HandleKey(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (HandleMouse(static_cast<QMouseEvent *>(event)))
                return true;
            break;
        case QEvent::Wheel: {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // The larger part of the movement picks the scroll bar, so a slightly slanted gesture
            // does not scroll both ways. The event is consumed here because the bar has already
            // had it.
            const bool horizontal = std::abs(wheel->angleDelta().x()) > std::abs(wheel->angleDelta().y());
            QCoreApplication::sendEvent(horizontal ? m_HScroll : m_VScroll, wheel);
            return true;
        }
        case QEvent::Resize:
            // The scroll ranges depend on the canvas size. The event is passed on, as the canvas
            // still needs it.
            UpdateScrollGeometry();
            break;
        default:
            break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

bool CInstTraceWindow::HandleKey(QKeyEvent *event)
{
    const CInstTraceLayout &layout = GetLayout();
    if (layout.GetNumLines() == 0)
        return false;
    if (event->matches(QKeySequence::Copy)) {
        OnActionCopyTriggered();
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Keys the window's actions own (Alt+Up and the like) are left to them.
    if (alt && !shift &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_Home ||
         event->key() == Qt::Key_End))
        return false;
    // The first key press without a cursor puts it on the newest instruction; the key then acts
    // from there.
    if (m_Cursor.IsNone())
        SelectItem({0, 0, 0});
    // Alt with Shift extends a block selection. Without Shift, SelectItem sets the mode again from
    // the keyboard state.
    if (alt)
        m_BlockSelection = true;
    RestartBlink();
    TRIPLE item = m_Cursor;
    switch (event->key()) {
    case Qt::Key_Home:
        if (ctrl) {
            m_VScroll->setValue(m_VScroll->maximum());
            m_HScroll->setValue(0);
            MoveCursor(TopRow(), false);
        } else {
            item.Col = 0;
            MoveCursor(item, shift);
        }
        return true;
    case Qt::Key_End:
        if (ctrl) {
            m_VScroll->setValue(0);
            m_HScroll->setValue(0);
            MoveCursor(BottomRow(), false);
        } else {
            item.Col = int(GetLineText(item).size());
            MoveCursor(item, shift);
        }
        return true;
    case Qt::Key_Left:
        if (ctrl) {
            m_HScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        }
        // At column 0 the cursor goes to the end of the row above. On the topmost row there is
        // none, and MoveCursor ignores it.
        if (item.Col > 0) {
            --item.Col;
        } else {
            item = layout.GetPrevItem(item);
            if (!item.IsNone())
                item.Col = int(GetLineText(item).size());
        }
        MoveCursor(item, shift);
        return true;
    case Qt::Key_Right:
        if (ctrl) {
            m_HScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        }
        if (item.Col < GetLineText(item).size()) {
            ++item.Col;
        } else {
            item = layout.GetNextItem(item);
            if (!item.IsNone())
                item.Col = 0;
        }
        MoveCursor(item, shift);
        return true;
    case Qt::Key_Up:
        if (ctrl)
            m_VScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            MoveCursor(layout.GetPrevItem(item), shift);
        return true;
    case Qt::Key_Down:
        if (ctrl)
            m_VScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else
            MoveCursor(layout.GetNextItem(item), shift);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool up = event->key() == Qt::Key_PageUp;
        const int r = std::max(layout.GetRowHeight(), MIN_ROW_HEIGHT);
        if (ctrl) {
            // The topmost or bottommost fully visible row.
            QRect area = TextArea();
            if (layout.GetNumLines() > 0)
                area.setTop(area.top() + layout.GetHeaderTextHeight() + 3);
            area.adjust(0, r / 3, 0, r / 2);
            // Steps inwards from the edge, one row height at a time, and stops at the first row
            // that lies completely in the area. Headers of expanded lines are passed over, so the
            // cursor lands on an instruction or a folded line. The column is kept.
            for (int y = up ? area.top() : area.bottom(); up ? y <= area.bottom() : y >= area.top();
                 y += up ? r : -r) {
                const TRIPLE hit = HitTest(QPoint(0, y), true);
                if (hit.IsNone() || (hit.IsHeader() && layout.IsLineExpanded(hit.Line)))
                    continue;
                if (area.contains(GetItemRect(hit))) {
                    MoveCursor({hit.Line, hit.Inst, item.Col}, shift);
                    break;
                }
            }
            return true;
        }
        // Paging keeps the cursor at the same height on the screen: the view scrolls first, then
        // the row now under the remembered point is taken. The point is saved because MoveCursor
        // without Shift clears m_PagePoint in SelectItem; it is written back below, so a series of
        // page keys uses the first point and does not drift.
        const QPoint keep = m_PagePoint;
        const QPoint point = m_PagePoint.isNull() ? GetItemRect(item).center() : m_PagePoint;
        const int page = m_VScroll->pageStep();
        m_VScroll->setValue(m_VScroll->value() + (up ? page : -page));
        // Not strict, so a point over an expanded line's header gives that line's oldest
        // instruction.
        TRIPLE hit = HitTest(point, false);
        if (!hit.IsNone()) {
            hit.Col = item.Col;
            MoveCursor(hit, shift);
        }
        m_PagePoint = keep.isNull() ? point : keep;
        return true;
    }
    case Qt::Key_Plus:
        if (!layout.IsLineExpanded(item.Line)) {
            ExpandLine(item.Line, true);
            // The cursor is on the header of the line just expanded, so this selects that line's
            // oldest instruction and does not go on to another line.
            OnActionGotoFuncTopTriggered();
            Repaint();
        }
        return true;
    case Qt::Key_Minus:
        if (layout.IsLineExpanded(item.Line)) {
            CollapseLine(item.Line);
            MoveCursor({item.Line, -1, 0}, false);
        }
        return true;
    case Qt::Key_A:
        if (ctrl) {
            SelectAll();
            return true;
        }
        // A plain A is not handled, which leaves it to the base class.
        return false;
    default:
        return false;
    }
}

bool CInstTraceWindow::HandleMouse(QMouseEvent *event)
{
    const CInstTraceLayout &layout = GetLayout();
    const QPoint point = event->position().toPoint();
    const int headerHeight = layout.GetHeaderTextHeight() + 3;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        TRIPLE item = HitTest(point, true);
        // The pinned header is painted over rows that scrolled under it. The hit test knows the
        // layout alone and would return the covered row, so a press inside the header's place is
        // redirected.
        if (m_PinnedLine >= 0) {
            const QRect pinned =
                QRect(TextArea().left(), TextArea().top() + 2, TextArea().width(), headerHeight)
                    .adjusted(-2, -2, 2, 2);
            if (pinned.contains(point))
                item = {m_PinnedLine, -1, item.Col};
        }
        if (item.IsNone())
            return true;
        if (item.IsHeader()) {
            // The expand box takes the first headerHeight pixels of the header, counted with the
            // horizontal scroll. A single press has to be on it to fold or unfold; a double click
            // may be anywhere on the header.
            const bool inBox = point.x() - TextArea().left() + m_HScroll->value() < headerHeight;
            if ((event->type() == QEvent::MouseButtonPress && inBox) ||
                event->type() == QEvent::MouseButtonDblClick) {
                if (layout.IsLineExpanded(item.Line))
                    CollapseLine(item.Line);
                else
                    ExpandLine(item.Line, true);
                Repaint();
            }
        }
        const bool left = event->buttons() & Qt::LeftButton;
        const bool right = event->buttons() & Qt::RightButton;
        // A right click leaves an existing selection alone, so that the context menu can copy it.
        // Without one it moves the cursor to the row clicked.
        if (left || (right && IsSelectionEmpty())) {
            SelectItem(item);
            // The modifiers of the event replace those SelectItem read from the keyboard, which
            // may have changed since the press.
            SetBlockSelectionFrom(event->modifiers());
        }
        RestartBlink();
        m_Canvas->setFocus();
        return true;
    }
    case QEvent::MouseMove:
        if (event->buttons() & Qt::LeftButton) {
            const TRIPLE item = HitTest(point, true);
            if (!item.IsNone()) {
                // The cursor moves and the anchor stays, which stretches the selection. SelectItem
                // is not used while dragging, so the other views do not follow each mouse move.
                m_Cursor = item;
                if (IsViewChanged())
                    m_Canvas->update();
            }
        } else {
            const TRIPLE item = HitTest(point, true);
            const bool overBox = item.IsHeader() && point.x() < headerHeight;
            m_Canvas->setCursor(overBox ? Qt::ArrowCursor : Qt::IBeamCursor);
            UpdateInstToolTip(item, point);
        }
        return true;
    case QEvent::MouseButtonRelease:
        UpdateActions();
        return true;
    default:
        return false;
    }
}

void CInstTraceWindow::UpdateInstToolTip(const TRIPLE &item, const QPoint &point)
{
    CDisassemblyWindow *disassembly = CDisassemblyWindow::FindInstance();
    // Headers and empty space get the first unknown address, so the one test below hides the tool
    // tip for them and for unknown instructions alike.
    const U64 address = item.IsNone() || item.IsHeader()
                            ? INST_TRACE_FIRST_UNKNOWN_ADDR
                            : GetLayout().GetInstAddr(GetLayout().GetItemInstIndex(item));
    if (!disassembly || address >= INST_TRACE_FIRST_UNKNOWN_ADDR) {
        CToolTip::GetInstance()->Hide();
        return;
    }
    // The instruction's text starts where the painter put it: after the icon and the timestamps.
    const int textLeft =
        TextArea().left() + TEXT_LEFT - m_HScroll->value() + MarkIndent(address) + CharWidth() * m_TsWidth;
    disassembly->UpdateToolTip(point.x(), textLeft, CharWidth(), WindowPref(PREF_SHOW_ENCODINGS_ITRACE) != 0,
                               false, DasmText_GetInstText(address));
}

// ---- Painting

QRegion CInstTraceWindow::SelectionRegion() const
{
    // Builds the area in which OnPaint uses the selection colours. It follows the same rules as
    // GetSelectedText, so what is highlighted is what gets copied.
    const bool cursorFirst = IsBefore(m_Cursor, m_Anchor);
    const TRIPLE start = cursorFirst ? m_Cursor : m_Anchor;
    const TRIPLE end = cursorFirst ? m_Anchor : m_Cursor;
    const int cw = CharWidth();
    const int shift = m_HScroll->value();
    const auto rowRect = [&](const TRIPLE &item) { return GetItemRect(item).translated(TEXT_LEFT, -4); };
    const int left = TextArea().left() + TEXT_LEFT - shift;
    if (m_BlockSelection) {
        const QRect a = rowRect(start);
        const QRect b = rowRect(end);
        const int low = std::min(start.Col, end.Col);
        const int high = std::max(start.Col, end.Col);
        // A rectangle from two points includes both, hence the - 1. With left 4 and 8-pixel
        // characters, columns 2 to 5 cover 20 to 43, which is 24 pixels or three characters.
        return QRegion(QRect(QPoint(left + cw * low, a.top()), QPoint(left + cw * high - 1, b.bottom())));
    }
    QRegion region;
    TRIPLE row{start.Line, start.Inst, 0};
    const TRIPLE last{end.Line, end.Inst, 0};
    const QRect area = TextArea();
    // The walk has the same row limit as the copy. Rows outside the view are stepped over without
    // being added, which keeps the region small for a long selection.
    for (int n = 0; n < MAX_COPY_ROWS; ++n) {
        QRect rect = rowRect(row);
        if (rect.bottom() >= area.top() && rect.top() <= area.bottom()) {
            const int from = n == 0 ? left + cw * start.Col : rect.left();
            const int to = row == last ? left + cw * end.Col : left + cw * int(GetLineText(row).size());
            rect.setLeft(from);
            rect.setRight(to - 1);
            region += rect;
        }
        if (row == last)
            break;
        row = GetLayout().GetNextItem(row);
        if (row.IsNone())
            break;
        row.Col = 0;
    }
    return region;
}

// The selected pass is clipped to the selection, so anything it draws is selected. Without a
// selection the cursor's row takes that role.
bool CInstTraceWindow::IsRowDrawnSelected(const TRIPLE &item, bool selectedPass) const
{
    return selectedPass || (IsSelectionEmpty() && m_Cursor.Line == item.Line && m_Cursor.Inst == item.Inst);
}

QColor CInstTraceWindow::RowBackground(const TRIPLE &item) const
{
    const bool focused = HasFocus() || m_Canvas->hasFocus();
    const bool onCursor = m_Cursor.Line == item.Line && m_Cursor.Inst == item.Inst;
    if (item.IsHeader())
        return IsSelectionEmpty() && onCursor ? GUI_GetSelectionColor(focused)
                                              : GUI_AdjustColor(GUI_GetBaseColor(), 15);
    // While a selection exists, rows keep the plain background: OnPaint fills the selected region
    // afterwards, and a highlighted cursor row would look like part of it.
    if (!IsSelectionEmpty())
        return GUI_GetBaseColor();
    if (onCursor)
        return GUI_GetSelectionColor(focused);
    // The newest row is the PC. It is marked while the target is not running; the cursor's colour,
    // tested above, goes first.
    if (item.Line == 0 && item.Inst == 0 && GetDebugState() != DEBUG_STATE_RUNNING)
        return GUI_GetColor(COLOR_PC_INACTIVE);
    return GUI_GetBaseColor();
}

QColor CInstTraceWindow::RowTextColor(const TRIPLE &item, bool selectedPass) const
{
    const bool focused = HasFocus() || m_Canvas->hasFocus();
    if (IsRowDrawnSelected(item, selectedPass))
        return GUI_GetSelectionTextColor(focused);
    return GUI_GetTextColor(true);
}

// Called twice for each text pass at most: first for the shapes behind the rows, later for the
// captions. A continued block gets no band, as it belongs to the block above it.
void CInstTraceWindow::PaintBands(QPainter &painter, bool background, bool selectedPass)
{
    const CInstTraceLayout &layout = GetLayout();
    const I64 band = layout.GetBandHeight();
    const QRect area = TextArea();
    for (I32 b = 0; b < layout.GetNumBlocks(); ++b) {
        const ITRACE_BLOCK *block = layout.GetBlock(b);
        if (block->Kind == BLOCK_KIND_CONTINUED)
            continue;
        // OffsetY + Height is where the block ends, and one pixel below that is its topmost pixel.
        // The band thus lies inside the block's own height, above its oldest line.
        const I64 top = CanvasY(block->OffsetY + block->Height) + 1;
        if (top > area.bottom() || top + band < area.top())
            continue;
        const QRect rect(area.left() + 3, int(top), area.width() - 6, int(band) - 1);
        if (background) {
            painter.setPen(GUI_AdjustColor(GUI_GetTextColor(true), 200));
            painter.setBrush(QColor::fromRgba(BAND_FILL));
            painter.drawRoundedRect(rect, BAND_RADIUS, BAND_RADIUS);
        } else {
            painter.setPen(selectedPass ? GUI_GetSelectionTextColor(true) : GUI_GetTextColor(true));
            painter.drawText(rect, Qt::AlignCenter, InstTraceText_BlockHeader(layout, b));
        }
    }
}

// Draws the fill and the texts separately, so that the fill can go under the selection and the
// texts over it. The pinned header is drawn in one call with both, moved to the top of the view.
void CInstTraceWindow::PaintHeader(QPainter &painter, I32 line, bool background, bool text, bool selectedPass,
                                   bool pinned)
{
    const CInstTraceLayout &layout = GetLayout();
    QRect rect = HeaderRect(line);
    rect.setRight(TextArea().right());
    if (pinned)
        rect.moveTop(TextArea().top() + 2);
    const TRIPLE item{line, -1, 0};
    if (background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(RowBackground(item));
        painter.drawRoundedRect(rect, HEADER_RADIUS, HEADER_RADIUS);
    }
    if (!text)
        return;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(selectedPass ? RowTextColor(item, true) : GUI_AdjustColor(RowBackground(item), -130));
    painter.drawRoundedRect(rect, HEADER_RADIUS, HEADER_RADIUS);
    // The margin is a little under a third of the height and the box takes the rest, rounded up to
    // an even size: height 20 gives margin 6 and box 8, height 19 gives margin 5 and box 9, made
    // 10.
    const int e = int(rect.height() / 3.222);
    int g = rect.height() - 2 * e;
    if (g % 2 != 0)
        ++g;
    GUI_DrawExpandBox(QRect(rect.left() + e, rect.top() + e, g, g), &painter, layout.IsLineExpanded(line));
    painter.setPen(RowTextColor(item, selectedPass));
    const int cw = CharWidth();
    const QString name = layout.GetLineFuncName(line);
    const QRect textRect = rect.adjusted(int(2.5 * cw), 0, -cw, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    const QString tail = InstTraceText_LineHeaderTail(layout, GetTimeRefs(), line);
    // The tail is kept to the space right of the name, measured in characters, and aligned to the
    // right edge.
    painter.drawText(textRect.adjusted(cw * int(name.size() + 1), 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
                     tail.trimmed());
}

void CInstTraceWindow::PaintBackgrounds(QPainter &painter, I32 first, I32 last)
{
    const CInstTraceLayout &layout = GetLayout();
    const QRect area = TextArea();
    for (I32 line = first; line <= last; ++line) {
        const QRect rect = LineRect(line);
        if (!rect.intersects(area))
            continue;
        if (layout.IsLineExpanded(line)) {
            const I64 count = layout.GetLineInstCount(line);
            for (I64 k = 0; k < count; ++k) {
                const TRIPLE item{line, I32(k), 0};
                const QRect row = GetItemRect(item);
                // Rows climb as k grows: once one lies above the view the rest do too, while rows
                // below the view are merely skipped.
                if (row.bottom() < area.top())
                    break;
                if (row.top() > area.bottom())
                    continue;
                painter.fillRect(QRect(area.left(), row.top(), area.width(), row.height()),
                                 RowBackground(item));
            }
        }
        // The pinned line's header is left out here and in PaintTexts; OnPaint draws it last, over
        // the rows.
        if (line != m_PinnedLine)
            PaintHeader(painter, line, true, false, false, false);
    }
    PaintBands(painter, true, false);
}

// Returns the width the icon takes from the row, 0 without a mark. It has to equal MarkIndent,
// which the tool tip uses to find where the text begins.
int CInstTraceWindow::PaintMarkIcon(QPainter &painter, U64 address, const QRect &row, int x) const
{
    int icon = SIDEBAR_NONE;
    int marker = SIDEBAR_NONE;
    DasmMarks_GetKinds(address, &icon, &marker);
    if (icon == SIDEBAR_NONE)
        return 0;
    const int r = row.height();
    const int side = r * 2 / 3;
    // Centres the icon: a row of 18 has an icon of 12, placed 3 pixels down.
    const int y = row.top() + int(std::lround((r - side) / 2.0));
    // Depends on the order of the icon kinds: those up to this one are drawn as breakpoints, those
    // after it as tracepoints.
    if (icon <= SIDEBAR_BP_DISABLED_DERIVED) {
        m_IconSet->DrawIcon(icon, x, y, &painter);
    } else {
        // A tracepoint sits a pixel higher, its start or stop marker over its lower right.
        m_IconSet->DrawIcon(icon, x, y - 1, &painter);
        if (marker != SIDEBAR_NONE)
            m_IconSet->DrawIcon(marker, x + r / 6, y - 1 + side / 5, &painter);
    }
    return MarkIndent(address);
}

// One full row height is reserved for a mark, though the icon is smaller. Unknown addresses are
// not looked up and get no indent.
int CInstTraceWindow::MarkIndent(U64 address) const
{
    int icon = SIDEBAR_NONE;
    int marker = SIDEBAR_NONE;
    if (address < INST_TRACE_FIRST_UNKNOWN_ADDR)
        DasmMarks_GetKinds(address, &icon, &marker);
    return icon == SIDEBAR_NONE ? 0 : GetLayout().GetRowHeight();
}

// False means that nothing was drawn, because the address is unknown, there is no disassembly
// window or it drew nothing. PaintTexts then writes the plain text itself.
bool CInstTraceWindow::DrawInstruction(QPainter &painter, const QRect &rect, U64 address, bool selected) const
{
    if (address >= INST_TRACE_FIRST_UNKNOWN_ADDR)
        return false;
    // The disassembly window draws instruction rows in its syntax colours wherever they show.
    CDisassemblyWindow *disassembly = CDisassemblyWindow::FindInstance();
    constexpr int OPAQUE = 255;
    return disassembly &&
           disassembly->DrawInstLine(&painter, rect, address, selected,
                                     WindowPref(PREF_SHOW_ENCODINGS_ITRACE) != 0, false, OPAQUE) > 0;
}

// Draws the rows from left to right: mark icon, timestamp, instruction, then the comment with its
// grid lines. x advances by the width of each part present. OnPaint calls it once or twice with
// different clip regions, so it draws whole rows and leaves the cutting to the clip.
void CInstTraceWindow::PaintTexts(QPainter &painter, I32 first, I32 last, bool selectedPass)
{
    const CInstTraceLayout &layout = GetLayout();
    const QRect area = TextArea();
    const int cw = CharWidth();
    const int shift = m_HScroll->value();
    const QColor grid = GUI_GetColor(COLOR_TABLE_GRID_LINES);
    for (I32 line = first; line <= last; ++line) {
        const QRect lineRect = LineRect(line);
        if (!lineRect.intersects(area))
            continue;
        if (layout.IsLineExpanded(line)) {
            const I64 count = layout.GetLineInstCount(line);
            const I64 firstPos = layout.GetLineInstIndex(line);
            int previousTop = -1;
            for (I64 k = 0; k < count; ++k) {
                const TRIPLE item{line, I32(k), 0};
                const QRect row = GetItemRect(item);
                if (row.bottom() < area.top())
                    break;
                if (row.top() > area.bottom())
                    continue;
                const TRACE_POS pos{firstPos + k};
                const U64 address = layout.GetInstAddr(pos);
                const bool drawnSelected = IsRowDrawnSelected(item, selectedPass);
                int x = area.left() + TEXT_LEFT - shift;
                if (address < INST_TRACE_FIRST_UNKNOWN_ADDR)
                    x += PaintMarkIcon(painter, address, row, x);
                if (m_TsWidth > 0) {
                    bool interpolated = false;
                    const QString ts = InstTraceText_TimestampText(
                        layout, GetTimeRefs(), TracePos_ToIndex(pos).Value, true, &interpolated);
                    QColor color = RowTextColor(item, selectedPass);
                    // Interpolated times are greyed to set them apart from recorded ones, except
                    // in a selected row, where the selection's text colour has to stay readable.
                    if (interpolated && !drawnSelected)
                        color = GUI_GetTextColor(false);
                    painter.setPen(color);
                    painter.drawText(QRect(x, row.top(), cw * m_TsWidth, row.height()),
                                     Qt::AlignLeft | Qt::AlignVCenter, ts);
                    x += cw * m_TsWidth;
                }
                painter.setPen(RowTextColor(item, selectedPass));
                // Made much wider than the view so that a long instruction is not cut at the
                // rectangle; the painter's clip does that.
                const QRect textRect(x, row.top(), area.right() - x + shift + 4096, row.height());
                // The row text analyses the instruction when the cache has none yet.
                const QString instText = InstTraceText_InstAsm(address);
                if (!DrawInstruction(painter, textRect, address, drawnSelected))
                    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, instText);
                // Annotation and grid at the source line's first instruction.
                if (address < INST_TRACE_FIRST_UNKNOWN_ADDR) {
                    const QString comment = InstTraceText_InstComment(address);
                    if (!comment.isEmpty()) {
                        const int column = InstTraceText_CommentColumn(address);
                        const int gx = cw * (column + m_TsWidth - 1) + 4 - shift;
                        painter.setPen(grid);
                        // The vertical line goes down to the previous comment's row, which lies
                        // lower because rows are visited upwards. The first one found has no
                        // predecessor and ends at its own bottom.
                        painter.drawLine(gx, row.top(), gx, previousTop < 0 ? row.bottom() : previousTop);
                        painter.drawLine(lineRect.left(), row.top(), area.right(), row.top());
                        previousTop = row.top();
                        const int cx = row.left() + cw * (column + m_TsWidth + 1) - 5;
                        if (cx < area.right()) {
                            painter.setPen(drawnSelected ? RowTextColor(item, true)
                                                         : GUI_GetTextColor(false));
                            painter.drawText(QRect(cx, row.top(), 100000, row.height()),
                                             Qt::AlignLeft | Qt::AlignVCenter, comment);
                            // Adding the scroll shift makes the width independent of the current
                            // scroll position: 300 + 50 + 200 + 16 + 4 = 570 for a comment 200
                            // wide that starts at 300 with shift 50. OnPaint passes the widest
                            // value on to the scroll bar.
                            const I64 right =
                                cx + shift + painter.fontMetrics().horizontalAdvance(comment) + 2 * cw + 4;
                            m_ContentWidth = std::max(m_ContentWidth, right);
                        }
                    }
                }
            }
            painter.setPen(grid);
            painter.drawLine(lineRect.left(), lineRect.top(), lineRect.left(), lineRect.bottom());
            painter.drawLine(area.right() + 1, lineRect.top(), area.right() + 1, lineRect.bottom());
        }
        if (line != m_PinnedLine)
            PaintHeader(painter, line, false, true, selectedPass, false);
        if (line == 0) {
            painter.setPen(QColor::fromRgba(NEWEST_LINE_SEPARATOR));
            const int y = lineRect.bottom() + 2;
            painter.drawLine(area.left() + 2, y, area.right() - 2, y);
        }
    }
    PaintBands(painter, false, selectedPass);
}

// Paints in layers: plain fill, row backgrounds, selection, texts, pinned header, cursor. The
// pinned line is settled before any of them, because the header painting leaves that line out, and
// the timestamp width before the texts that are placed by it.
bool CInstTraceWindow::OnPaint(QWidget *widget)
{
    if (widget != m_Canvas)
        return false;
    const CInstTraceLayout &layout = GetLayout();
    QPainter painter(m_Canvas);
    painter.fillRect(m_Canvas->rect(), GUI_GetBaseColor());
    const QRect area = TextArea();
    const int headerHeight = layout.GetHeaderTextHeight() + 3;
    const int r = std::max(layout.GetRowHeight(), MIN_ROW_HEIGHT);
    // The pinned header: an expanded line whose header scrolled above the view.
    m_PinnedLine = -1;
    const I64 uTop = CanvasY(0) - area.top();
    const I32 topLine = layout.FindLine(uTop, false);
    if (topLine >= 0) {
        // Looks for the pinned line a few lines around the top one. It must start above the view
        // and still have room for its header and two rows: with a header height of 20 and rows of
        // 16 that is 54 pixels. With less left, the header would cover what it belongs to.
        for (I32 line = std::max(0, topLine - 10); line <= std::min(layout.GetNumLines() - 1, topLine + 3);
             ++line) {
            const QRect rect = LineRect(line);
            if (layout.IsLineExpanded(line) && rect.top() < area.top() && rect.bottom() > area.top() &&
                rect.bottom() - area.top() >= headerHeight + 2 + 2 * r) {
                m_PinnedLine = line;
                break;
            }
        }
    }
    if (layout.GetNumInsts() == 0) {
        UpdateScrollGeometry();
        return true;
    }
    const I64 uBottom = CanvasY(0) - area.bottom();
    // The lower edge gives the newest visible line, which has the smaller number, and the upper
    // edge the oldest. Two lines are added on each side. If the top of the view is above the whole
    // trace, the range goes on to the oldest line.
    const I32 first = std::max(0, layout.FindLine(std::max<I64>(uBottom, 0), false) - 2);
    const I32 last =
        std::min(layout.GetNumLines() - 1, (topLine < 0 ? layout.GetNumLines() - 1 : topLine) + 2);
    if (first > last) {
        UpdateScrollGeometry();
        return true;
    }
    // Measured for the lines about to be drawn, so the column can change its width while
    // scrolling. GetLineText, the tool tip and SelectItemText rely on this value until the next
    // paint.
    m_TsWidth =
        InstTraceText_TimestampColumnWidth(layout, GetTimeRefs(), layout.GetLineInstIndex(first),
                                           layout.GetLineInstIndex(last) + layout.GetLineInstCount(last) - 1);
    painter.setClipRect(area);
    PaintBackgrounds(painter, first, last);
    QRegion outside(area);
    // With a selection the texts are drawn twice, inside the region in selection colours and
    // outside it in normal ones. The split by clipping lets the colour change in the middle of a
    // row.
    if (!IsSelectionEmpty()) {
        const QRegion region = SelectionRegion().intersected(QRegion(area));
        painter.setClipRegion(region);
        painter.fillRect(area, GUI_GetSelectionColor(HasFocus() || m_Canvas->hasFocus()));
        PaintTexts(painter, first, last, true);
        outside = QRegion(area).subtracted(region);
    }
    painter.setClipRegion(outside);
    PaintTexts(painter, first, last, false);
    // Undoes the split, since the pinned header and the cursor may lie across the selected region.
    painter.setClipRect(area);
    if (m_PinnedLine >= 0)
        PaintHeader(painter, m_PinnedLine, true, true, false, true);
    if (m_CursorVisible && !m_Cursor.IsNone())
        painter.fillRect(GetCursorRect(), palette().color(QPalette::HighlightedText));
    painter.end();
    // PaintTexts may have found a wider row, so the scroll ranges are set again. This waits until
    // the painter has ended, because a bar that appears changes the canvas size.
    UpdateScrollGeometry();
    return true;
}
