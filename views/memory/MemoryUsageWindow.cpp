/*
 * Connects the memory map's region lists with the layout that turns them into columns of boxes,
 * and with the scroll bars and zoom slider around the canvas. Init loads the regions of the open
 * program, and Update carries the control values into the layout, corrects the scroll ranges and
 * rebuilds the visible groups that painting and hit tests use. A change of zoom or position
 * therefore sets a control first and then runs Update. Selecting a region also tells the other
 * windows through signals and action arguments. Positions come as real addresses, as display
 * addresses with the gaps handled by the layout, or as world and screen points.
 */
#include "views/memory/MemoryUsageWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "foundation/NumberFormat.h"
#include "foundation/Registry.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/ToolTip.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

CMemoryUsageWindow *s_Instance = nullptr; // GUI thread only

const char *const OBJECT_NAME = "MemoryUsageWindow";
const char *const GOTO_INPUT_KEY = "LastDialogInput";

QAction *MakeFormAction(QWidget *owner, const char *objectName, const char *text, const char *tip,
                        const char *icon)
{
    auto *action = new QAction(owner);
    action->setObjectName(QLatin1String(objectName));
    action->setText(QCoreApplication::translate(OBJECT_NAME, text));
    action->setToolTip(QCoreApplication::translate(OBJECT_NAME, tip));
    // The shortcut works while the focus is in the widget the action was added to or in one of its
    // children, so an action also has to be added to the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (icon)
        action->setIcon(GUI_GetIcon(QLatin1String(icon)));
    return action;
}

QString HexArgument(U64 value)
{
    // Only the digits are put in upper case, so 26 gives 0x1A with a small x.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

int ActionId(const char *name)
{
    return ACTION_FindIdByName(QLatin1String(name));
}

} // namespace

CMemoryUsageWindow *CMemoryUsageWindow::FindInstance()
{
    return s_Instance;
}

// The order matters: the form comes first because everything after it uses its widgets, and the
// layout gets its measure before SetFont runs the first Update. The first window built becomes the
// one FindInstance returns; later ones leave it in place.
CMemoryUsageWindow::CMemoryUsageWindow(QWidget *parent) : CWindow(parent, QString())
{
    if (!s_Instance)
        s_Instance = this;
    BuildForm();
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE, true);
    m_Layout.SetMeasure(MakeMeasure());
    m_Canvas->setMouseTracking(true);

    m_ToolTipTimer = new QTimer(this);
    m_ToolTipTimer->setInterval(TOOLTIP_DELAY_MS);
    m_ToolTipTimer->setSingleShot(true);

    for (QAction *action : {m_ActionZoomIn, m_ActionZoomOut, m_ActionShowAll, m_ActionGotoDialog})
        addAction(action);
    // These two actions are shared with the rest of the program and are added only if the registry
    // has them.
    for (const char *name : {"actionBPSet", "actionBPClear"}) {
        if (QAction *shared = ACTION_GetQAction(ActionId(name)))
            addAction(shared);
    }

    installEventFilter(this);
    m_Canvas->installEventFilter(this);
    m_HorizontalScrollBar->installEventFilter(this);
    // Steps and pages arrive first as an action, where the target position can still be corrected,
    // and then as a changed value, which runs Update.
    for (QScrollBar *bar : {m_VerticalScrollBar, m_HorizontalScrollBar}) {
        connect(bar, &QScrollBar::valueChanged, this, &CMemoryUsageWindow::OnScrollBarValueChanged);
        connect(bar, &QScrollBar::actionTriggered, this, &CMemoryUsageWindow::OnScrollBarActionTriggered);
    }
    connect(m_ZoomSlider, &QSlider::valueChanged, this, &CMemoryUsageWindow::OnZoomSliderValueChanged);
    connect(m_ToolTipTimer, &QTimer::timeout, this, &CMemoryUsageWindow::OnTooltipDelayTimeout);
    ConnectAction(this, m_ActionZoomOut, &QAction::triggered, this,
                  &CMemoryUsageWindow::OnActionZoomOutTriggered);
    ConnectAction(this, m_ActionZoomIn, &QAction::triggered, this,
                  &CMemoryUsageWindow::OnActionZoomInTriggered);
    ConnectAction(this, m_ActionShowAll, &QAction::triggered, this,
                  &CMemoryUsageWindow::OnActionShowAllTriggered);
    ConnectAction(this, m_ActionGotoDialog, &QAction::triggered, this,
                  &CMemoryUsageWindow::OnActionGotoDialogTriggered);
    ConnectAction(this, m_ActionEditSegments, &QAction::triggered, this,
                  &CMemoryUsageWindow::OnActionEditSegmentsTriggered);

    // The last location typed is restored here and written back by the destructor; the first time
    // it is 0.
    m_LastGotoInput = CRegistry({QStringLiteral("AppData"), QLatin1String(OBJECT_NAME)})
                          .GetValue(QLatin1String(GOTO_INPUT_KEY), QStringLiteral("0"))
                          .toString();
    QFont font = GUI_GetFont(0);
    SetFont(0, font);
    // Only the program's lists are emptied: user regions a project set stay.
    Clear();
}

CMemoryUsageWindow::~CMemoryUsageWindow()
{
    CRegistry({QStringLiteral("AppData"), QLatin1String(OBJECT_NAME)})
        .SetValue(QLatin1String(GOTO_INPUT_KEY), m_LastGotoInput);
    // A window that never became the shared instance must not clear the pointer to the one that
    // did.
    if (s_Instance == this)
        s_Instance = nullptr;
}

void CMemoryUsageWindow::BuildForm()
{
    setObjectName(QLatin1String(OBJECT_NAME));
    resize(FORM_WIDTH, FORM_HEIGHT);
    setWindowTitle(QCoreApplication::translate(OBJECT_NAME, "Memory Usage Window"));
    setDockNestingEnabled(true);
    m_ActionZoomOut = MakeFormAction(this, "actionMemUsageZoomOut", "Zoom &Out", "Zoom Out",
                                     ":/Resources/Icons/minus-white.png");
    m_ActionZoomIn = MakeFormAction(this, "actionMemUsageZoomIn", "Zoom &In", "Zoom In",
                                    ":/Resources/Icons/plus-white.png");
    for (QAction *zoom : {m_ActionZoomOut, m_ActionZoomIn})
        zoom->setIconVisibleInMenu(false);
    m_ActionShowAll =
        MakeFormAction(this, "actionMemUsageShowAll", "&Show All Regions", "Show All Regions", nullptr);
    m_ActionShowAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    m_ActionGotoDialog = MakeFormAction(this, "actionMemUsageGotoDialog", "&Go To...", "Go To Location",
                                        ":/Resources/Icons/go-to.png");
    m_ActionEditSegments = MakeFormAction(this, "actionMemUsageEditSegments", "&Edit Regions...",
                                          "Open Memory Segment Configuration Dialog", nullptr);
    m_ActionEditSegments->setIconText(QCoreApplication::translate(OBJECT_NAME, "Edit Segment"));

    m_Central = new QWidget(this);
    m_Central->setObjectName(QStringLiteral("centralwidget"));
    m_Grid = new QGridLayout(m_Central);
    m_Grid->setObjectName(QStringLiteral("gridLayout"));
    m_Grid->setSpacing(0);
    m_Grid->setContentsMargins(0, 0, 0, 0);
    m_Canvas = new QWidget(m_Central);
    m_Canvas->setObjectName(QStringLiteral("canvasWidget"));
    m_Canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_Canvas->setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the canvas before a paint event, so OnPaint has to fill all of it.
    m_Canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    m_Grid->addWidget(m_Canvas, 0, 0);
    m_VerticalScrollBar = new QScrollBar(Qt::Vertical, m_Central);
    m_VerticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
    // The maximum is at the top, where the higher addresses are.
    m_VerticalScrollBar->setInvertedAppearance(true);
    m_VerticalScrollBar->setInvertedControls(false);
    m_Grid->addWidget(m_VerticalScrollBar, 0, 1);
    m_HorizontalScrollBar = new QScrollBar(Qt::Horizontal, m_Central);
    m_HorizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    m_Grid->addWidget(m_HorizontalScrollBar, 1, 0);
    auto *spacer = new QFrame(m_Central);
    spacer->setObjectName(QStringLiteral("spacerFrame"));
    spacer->setAutoFillBackground(true);
    spacer->setFrameShape(QFrame::NoFrame);
    m_SpacerFrame = spacer;
    m_Grid->addWidget(m_SpacerFrame, 1, 1);
    setCentralWidget(m_Central);

    m_ToolBar = new QToolBar(QStringLiteral("toolBar"), this);
    m_ToolBar->setObjectName(QStringLiteral("toolBar"));
    // From right to left the bar holds zoom in, the slider, zoom out and the pad, so the plus ends
    // up on the right. The slider inherits the direction and has its minimum on the right as well,
    // next to the plus, which fits because lower values mean zoomed in.
    m_ToolBar->setLayoutDirection(Qt::RightToLeft);
    m_ToolBar->setAutoFillBackground(true);
    m_ToolBar->setMovable(false);
    m_ToolBar->setFloatable(false);
    m_ToolBar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, m_ToolBar);
    m_ToolBar->addAction(m_ActionZoomIn);
    m_ToolBar->addAction(m_ActionZoomOut);
    m_ZoomSlider = new QSlider(Qt::Horizontal, m_ToolBar);
    m_ZoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    m_ZoomSlider->setMinimumWidth(SLIDER_MIN_WIDTH);
    m_ZoomSlider->setMaximumWidth(SLIDER_MAX_WIDTH);
    m_ZoomSlider->setRange(0, MEMUSAGE_ZOOM_MAX);
    m_ZoomSlider->setValue(0);
    m_ZoomSlider->setSingleStep(MEMUSAGE_ZOOM_STEP);
    m_ZoomSlider->setPageStep(MEMUSAGE_ZOOM_STEP);
    // Inserted before the zoom-out action, which places it between the two buttons.
    m_ToolBar->insertWidget(m_ActionZoomOut, m_ZoomSlider);
    auto *pad = new QLabel(m_ToolBar);
    pad->setFixedWidth(4);
    m_ToolBar->addWidget(pad);
    // The buttons exist only once their actions are in the bar. Holding one down repeats the zoom
    // at twice the usual rate, and as they take focus by Tab only, a click leaves the focus where
    // it was.
    for (QAction *zoom : {m_ActionZoomIn, m_ActionZoomOut}) {
        if (auto *button = qobject_cast<QToolButton *>(m_ToolBar->widgetForAction(zoom))) {
            button->setAutoRepeat(true);
            button->setAutoRepeatInterval(button->autoRepeatInterval() / 2);
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    SetToolBar(m_ToolBar);
    m_ToolBar->hide();
}

// The layout calls back through these functions for labels and text widths. They capture this
// window, so the layout must not use them after the window is gone.
MEMUSAGE_MEASURE CMemoryUsageWindow::MakeMeasure()
{
    MEMUSAGE_MEASURE measure;
    measure.Label = [this](const MEMMAP_REGION &region) { return GetRegionLabel(region); };
    // A label with a second name has two lines, so the widest line counts rather than the whole
    // string.
    measure.TextWidth = [this](const QString &text) {
        int widest = 0;
        const QFontMetrics metrics(m_LabelFont);
        for (const QString &line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    measure.AddressDigits = AddressText(0, false).size();
    return measure;
}

// Pads to two digits for each byte of the core's address size: 4 bytes give 8 digits, and 16 is
// the most. With no device, or a size of zero, 4 bytes are assumed.
QString CMemoryUsageWindow::AddressText(U64 address, bool blocks)
{
    const CDevice *device = CDevice::GetExisting();
    const U32 bytes = device && device->GetCoreAddrSize() > 0 ? device->GetCoreAddrSize() : 4;
    return Util::FormatHex(address, int(2 * std::min<U32>(bytes, 8)), false, blocks);
}

QString CMemoryUsageWindow::SizeText(U64 size)
{
    return Util::FormatWithUnit(size, 1, false, false, Util::UNIT_COUNT);
}

// ---- Slots

bool CMemoryUsageWindow::IsEmpty() const
{
    // User regions count too, so a window without a program but with regions set by a project is
    // not empty.
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind) {
        if (MemMap_GetRegionCount(kind) > 0)
            return false;
    }
    return true;
}

QString CMemoryUsageWindow::GetEmptyWindowText(DEBUG_STATES) const
{
    return QStringLiteral("No data");
}

void CMemoryUsageWindow::Clear()
{
    // The user regions belong to the project (its memory-map commands set them); clearing the
    // window drops what came from the program file.
    MemMap_ClearRegions(MEMMAP_LIST_SECTIONS);
    MemMap_ClearRegions(MEMMAP_LIST_SYMBOLS);
    RecomputeUserRegions();
    // The labels are cached by region index, which means nothing once the symbol list is gone.
    m_SymbolLabels.clear();
    UnselectAll();
    emit ContentChanged();
    SetWindowTitle(GetName());
    emit ContentChanged();
}

// Drops the rubber band without zooming and forgets where the press began. The focus goes back to
// the window, which also takes it off a toolbar control.
void CMemoryUsageWindow::CancelOperation()
{
    m_HasRubberBand = false;
    m_DragMode = DRAG_UNDECIDED;
    m_PressPos = QPoint();
    setFocus();
    Repaint();
}

// Puts the nesting levels, display addresses, numbers and extents in order again after a list has
// changed without a program being loaded. Sorting comes first, ahead of the passes that work on
// the lists.
void CMemoryUsageWindow::RecomputeUserRegions()
{
    MemMap_SortList(MEMMAP_LIST_USER, MEMMAP_ORDER_START);
    MemMap_ComputeNestingLevels();
    MemMap_ComputeDisplayAddrs();
    MemMap_RenumberRegions();
    MemMap_UpdateExtents();
}

// Reloads everything from the open program and ends with all regions fitted into the view, so the
// earlier selection, zoom and scroll position are lost.
void CMemoryUsageWindow::Init()
{
    UnselectAll();
    m_SymbolLabels.clear();
    MemMap_ClearRegions(MEMMAP_LIST_SECTIONS);
    MemMap_ClearRegions(MEMMAP_LIST_SYMBOLS);
    {
        // The lock covers both the test of the program file and the load, so that the file cannot
        // be exchanged between the two by a thread that respects the mutex.
        QMutexLocker lock(&ELF_ModelMutex);
        if (ELF_ProgramFile)
            MemMap_InitFromProgram(ELF_ProgramFile);
        else
            RecomputeUserRegions();
    }
    SetWindowTitle(GetName());
    emit ContentChanged();
    // The regions may have changed without changing their count: widths and gaps are redone.
    m_Layout.Invalidate();
    Update();
    ScaleToFitAllRegions();
}

void CMemoryUsageWindow::Repaint()
{
    // With the canvas hidden the request goes to the whole window instead.
    if (m_Canvas->isVisible())
        m_Canvas->update();
    else
        update();
}

// Brings layout, scroll bars, title and visible groups into line with the present canvas size and
// control values. Callers change a control first and then call this. The flag turns a nested call,
// such as one set off by a control changing underway, into nothing.
void CMemoryUsageWindow::Update()
{
    if (m_Updating)
        return;
    m_Updating = true;
    m_Layout.SetCanvasSize(m_Canvas->width(), m_Canvas->height());
    m_Layout.Refresh();
    m_Layout.SetZoomValue(m_ZoomSlider->value());
    // The geometry is worked out twice: the first pass yields the scroll ranges, and setting those
    // may clamp a bar's value, so the values are read again for the second pass.
    m_Layout.SetScrollValues(m_HorizontalScrollBar->value(), m_VerticalScrollBar->value());
    m_Layout.UpdateViewGeometry();
    ApplyScrollRanges();
    m_Layout.SetScrollValues(m_HorizontalScrollBar->value(), m_VerticalScrollBar->value());
    m_Layout.UpdateViewGeometry();
    UpdateTitle();
    m_Layout.BuildAllVisibleGroups();
    m_Updating = false;
    Repaint();
}

void CMemoryUsageWindow::ApplyScrollRanges()
{
    const MEMUSAGE_SCROLL_RANGE ranges[2] = {m_Layout.GetHorizontalRange(), m_Layout.GetVerticalRange()};
    QScrollBar *bars[2] = {m_HorizontalScrollBar, m_VerticalScrollBar};
    for (int i = 0; i < 2; ++i) {
        // Changing the range can change the value; blocked signals keep that from starting another
        // Update from inside this one.
        const QSignalBlocker blocker(bars[i]);
        bars[i]->setRange(0, ranges[i].Maximum);
        bars[i]->setPageStep(ranges[i].PageStep);
        bars[i]->setSingleStep(ranges[i].SingleStep);
        bars[i]->setVisible(ranges[i].Shown);
    }
}

void CMemoryUsageWindow::UpdateTitle()
{
    U64 lowest = 0;
    U64 highest = 0;
    // The range comes from the view geometry, so the title follows zooming and scrolling as long
    // as this runs after UpdateViewGeometry.
    m_Layout.GetViewAddrRange(&lowest, &highest);
    const int digits = AddressText(0, false).size();
    SetWindowTitle(QStringLiteral("Memory Usage  ") + Util::FormatAddrRange(lowest, highest, digits));
}

void CMemoryUsageWindow::SetFont(int fontId, QFont &font)
{
    // Font 0 alone affects the canvas. The layout needs the new character width and line height
    // before Update, as column widths and size classes are measured with them.
    if (fontId == 0) {
        m_LabelFont = font;
        m_LabelFont.setStyleStrategy(QFont::PreferAntialias);
        m_Canvas->setFont(m_LabelFont);
        const QFontMetrics metrics(m_LabelFont);
        m_Layout.SetFontMetrics(metrics.horizontalAdvance(QLatin1Char('0')), metrics.height());
        Update();
    }
    CWindow::SetFont(fontId, font);
}

void CMemoryUsageWindow::ApplyScrollValues(int horizontal, int vertical)
{
    {
        // Both bars change silently, so that one Update follows instead of one for each bar with a
        // half-moved view in between.
        const QSignalBlocker h(m_HorizontalScrollBar);
        const QSignalBlocker v(m_VerticalScrollBar);
        m_HorizontalScrollBar->setValue(horizontal);
        m_VerticalScrollBar->setValue(vertical);
    }
    Update();
}

void CMemoryUsageWindow::ScrollTo(int x, int y)
{
    // The horizontal value is used as it is, while the vertical pixel position must be converted
    // to the bar's units.
    ApplyScrollValues(x, m_Layout.VerticalValueOfPixels(y));
}

void CMemoryUsageWindow::ScrollWorldPointToMiddle(const QPointF &world)
{
    const QPoint values = m_Layout.ScrollValuesCentring(world);
    ApplyScrollValues(values.x(), values.y());
}

void CMemoryUsageWindow::CenterOnDisplayAddr(U64 displayAddr)
{
    // Written this way the test also refuses a scale that is not a number, along with zero and
    // negative ones.
    if (!(m_Layout.GetZoomScale() > 0.0))
        return;
    const QRectF view = m_Layout.GetView();
    // The horizontal middle of the present view is passed on, so the scroll is meant to be
    // vertical only.
    ScrollWorldPointToMiddle(QPointF(view.x() + view.width() / 2, m_Layout.DisplayToLayout(displayAddr)));
}

void CMemoryUsageWindow::SelectRegion(int kind, U64 address)
{
    MEMMAP_REGION region = {};
    // The search may give a region that starts above the address, or none; neither changes the
    // selection.
    const int index = MemMap_FindRegionIndex(kind, MEMMAP_ORDER_START, address);
    if (index >= 0 && MemMap_GetRegion(kind, index, &region) == 0 && address >= region.Start)
        SetSelection(region);
}

// Shows the address with room around it and returns 0, or returns -1 without moving the view when
// there are no regions or the address lies outside the map.
int CMemoryUsageWindow::ShowRegion(U64 address, U64 size)
{
    MEMMAP_EXTENTS extents = {};
    MemMap_GetExtents(&extents);
    // The map covers its regions up to their ends: an address inside the highest region counts.
    U64 highestEnd = 0;
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind) {
        const int count = MemMap_GetRegionCount(kind);
        for (int index = 0; index < count; ++index) {
            MEMMAP_REGION region = {};
            // The last address of a region is used instead of its end, which would wrap to 0 for a
            // region reaching the top of the 64-bit range.
            if (MemMap_GetRegion(kind, index, &region) == 0)
                highestEnd = std::max(highestEnd, region.Start + (region.Size - 1));
        }
    }
    if (extents.RegionCount == 0 || address < extents.LowestStart || address > highestEnd)
        return -1;
    // The view spans eight times the size, with the address in its middle: 0x1000 with size 0x100
    // shows 0x800 bytes from 0xC00. An address of 0x100 has no room for 0x400 below it, so the
    // view starts at 0 and spans 0x900.
    if (address < 4 * size)
        ScaleToFit(0, address + 8 * size);
    else
        ScaleToFit(address - 4 * size, 8 * size);
    return 0;
}

// Converts an address to a display address by way of the first column's regions and leaves the
// rest to ScaleToFitFile. Update comes first so that the column's kind is current.
void CMemoryUsageWindow::ScaleToFit(U64 address, U64 size)
{
    Update();
    const int kind = m_Layout.GetColumnKind(0);
    MEMMAP_REGION region = {};
    const int index = MemMap_FindRegionIndex(kind, MEMMAP_ORDER_START, address);
    if (index < 0 || MemMap_GetRegion(kind, index, &region) != 0)
        return;
    // For a region at 0x1000 of size 0x100 with display address 0x40, the address 0x1010 gives
    // 0x50. One beyond the region's end is held at the end, 0x140, so it cannot run into what is
    // displayed after it.
    U64 display = region.DisplayAddr;
    // Below the first region there is nothing to map to: its start stands for the address.
    if (address >= region.Start)
        display += address - region.Start < region.Size ? address - region.Start : region.Size;
    ScaleToFitFile(display, size);
}

// The zoom scale is the number of bytes to a pixel: 0x1000 bytes on a canvas 512 pixels high make
// 8. Without a height there is nothing to divide by, and the view stays as it is.
void CMemoryUsageWindow::ScaleToFitFile(U64 displayAddr, U64 size)
{
    const int height = m_Layout.GetCanvasRect().height();
    if (height <= 0)
        return;
    SetZoomScale(double(size) / height);
    Update();
    // Centring has to follow the new scale, because the scroll values for a given middle depend on
    // it.
    CenterOnDisplayAddr(displayAddr + size / 2 + 1);
    Repaint();
}

void CMemoryUsageWindow::ScaleToFitAllRegions()
{
    // The fitting scale is computed from the layout's regions and canvas size, so these must be up
    // to date first.
    Update();
    // The gap bands are a number of pixels: the scale that fits takes them so, whatever the
    // zoom was before.
    SetZoomScale(m_Layout.GetFittingScale());
    ApplyScrollValues(m_HorizontalScrollBar->value(), m_VerticalScrollBar->value());
}

// Goes through the slider, whose signal runs Update and keeps the anchor. If the slider already
// has the value no signal comes, which is why callers run Update themselves. The slider holds
// whole steps within its range, so the scale reached can differ a little from the one asked for.
void CMemoryUsageWindow::SetZoomScale(double scale)
{
    m_ZoomSlider->setValue(CMemoryUsageLayout::ZoomValueOf(scale));
}

// Only resets the state: repainting and telling other windows is left to the caller.
void CMemoryUsageWindow::UnselectAll()
{
    m_HasSelection = false;
    m_SelectionFirst = {};
    m_SelectionLast = {};
    m_HasSelectionCentre = false;
    m_SelectionCentreWorld = QPointF();
    m_SelectionCentreScreen = QPointF();
}

bool CMemoryUsageWindow::IsEscapeKeyOpActive() const
{
    // A band with no extent in either direction, as after a plain click, does not count.
    if (m_HasRubberBand && (std::abs(m_RubberStart.x() - m_RubberEnd.x()) > 1e-12 ||
                            std::abs(m_RubberStart.y() - m_RubberEnd.y()) > 1e-12))
        return true;
    // A focused toolbar control also counts, so that Escape can hand the focus back through
    // CancelOperation.
    const QWidget *focus = QApplication::focusWidget();
    return qobject_cast<const QToolButton *>(focus) || qobject_cast<const QSlider *>(focus) ||
           qobject_cast<const QPushButton *>(focus);
}

void CMemoryUsageWindow::UpdateActions()
{
    for (const char *name : {"actionMemUsageZoomIn", "actionMemUsageZoomOut", "actionMemUsageShowAll",
                             "actionMemUsageGotoDialog"}) {
        // A negative id means the registry does not know the name.
        const int id = ActionId(name);
        if (id >= 0)
            ACTION_SetEnabled(id, true);
    }
    CWindow::UpdateActions();
}

void CMemoryUsageWindow::OnFocusChanged(bool hasFocus)
{
    CWindow::OnFocusChanged(hasFocus);
    // The selection frame has a different colour without focus.
    Repaint();
}

void CMemoryUsageWindow::OnVisibilityChanged(bool visible)
{
    // Loading is put off until the window is shown. An empty section list stands for not loaded
    // yet, so a program without sections is read again each time.
    if (visible && MemMap_GetRegionCount(MEMMAP_LIST_SECTIONS) == 0)
        Init();
    CWindow::OnVisibilityChanged(visible);
}

void CMemoryUsageWindow::OnProgramFileOpened(const QString &filePath)
{
    CWindow::OnProgramFileOpened(filePath);
    // A hidden window does no work here; OnVisibilityChanged loads when it is shown and has no
    // sections.
    if (IsVisible())
        Init();
}

void CMemoryUsageWindow::OnProjectFileClosed(const QString &fileName)
{
    // The user regions came with the project; the next one sets its own.
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    CWindow::OnProjectFileClosed(fileName);
    Update();
}

// ---- Zoom

QPointF CMemoryUsageWindow::ZoomAnchor() const
{
    // The point that should stay in the middle while zooming: horizontally the view's middle,
    // vertically the selection's remembered centre if there is one, otherwise the view's middle
    // too.
    const QRectF view = m_Layout.GetView();
    return QPointF(view.x() + view.width() / 2,
                   m_HasSelectionCentre ? m_SelectionCentreWorld.y() : view.y() + view.height() / 2);
}

// The anchor is read before the slider moves, as Update replaces the view it comes from. The
// slider's signal is blocked because its handler would do the same scrolling a second time.
void CMemoryUsageWindow::ZoomKeepingAnchor(int value)
{
    const QPointF anchor = ZoomAnchor();
    {
        const QSignalBlocker blocker(m_ZoomSlider);
        m_ZoomSlider->setValue(value);
    }
    Update();
    ScrollWorldPointToMiddle(anchor);
}

void CMemoryUsageWindow::OnZoomSliderValueChanged(int value)
{
    // The layout still holds the old zoom value until Update, so equal values mean there is
    // nothing to do. For the same reason the anchor below still belongs to the old view.
    if (value == m_Layout.GetZoomValue())
        return;
    const QPointF anchor = ZoomAnchor();
    Update();
    ScrollWorldPointToMiddle(anchor);
}

void CMemoryUsageWindow::OnActionZoomInTriggered()
{
    // A smaller slider value is a smaller scale, so fewer bytes to a pixel, and zooming in steps
    // downwards.
    ZoomKeepingAnchor(std::max(m_ZoomSlider->value() - m_ZoomSlider->singleStep(), m_ZoomSlider->minimum()));
}

void CMemoryUsageWindow::OnActionZoomOutTriggered()
{
    // The sum is made in 64 bits because a value near the slider's maximum plus a step might not
    // fit an int.
    const qint64 value = qint64(m_ZoomSlider->value()) + m_ZoomSlider->singleStep();
    ZoomKeepingAnchor(int(std::min<qint64>(value, m_ZoomSlider->maximum())));
}

void CMemoryUsageWindow::OnActionShowAllTriggered()
{
    ScaleToFitAllRegions();
}

void CMemoryUsageWindow::OnSizeChanged(int, int)
{
    HideToolTip(BLOCK_AFTER_KEY_MS);
    // The layout needs the new canvas size before it can tell the new fitting scale.
    m_Layout.SetCanvasSize(m_Canvas->width(), m_Canvas->height());
    m_Layout.UpdateViewGeometry();
    // A scale above the fitting one shows more than all regions. Leaving gap bands aside, 4000
    // bytes on 400 pixels need a scale of 10; at 800 pixels 5 is enough, so the old 10 is
    // refitted. A closer zoom is kept.
    if (m_Layout.GetZoomScale() > m_Layout.GetFittingScale())
        ScaleToFitAllRegions();
    else
        Update();
}

// ---- Scrolling

void CMemoryUsageWindow::OnScrollBarValueChanged()
{
    Update();
}

void CMemoryUsageWindow::OnScrollBarActionTriggered(int action)
{
    auto *bar = qobject_cast<QScrollBar *>(sender());
    if (!bar)
        return;
    // The vertical bar shows its maximum at the top: its steps run the other way.
    const int sign = bar->orientation() == Qt::Vertical ? -1 : 1;
    // Qt reports an action before it changes the value, so this is still the old position, and
    // setting the slider position at the end replaces Qt's own result. A page of 100 added on the
    // vertical bar takes 500 to 400.
    qint64 value = bar->value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        value += sign * bar->singleStep();
        break;
    case QAbstractSlider::SliderSingleStepSub:
        value -= sign * bar->singleStep();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        value += sign * bar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepSub:
        value -= sign * bar->pageStep();
        break;
    case QAbstractSlider::SliderToMinimum:
        value = bar->maximum();
        break;
    case QAbstractSlider::SliderToMaximum:
        value = bar->minimum();
        break;
    // Other actions, such as dragging the handle, keep the position Qt has worked out.
    default:
        return;
    }
    bar->setSliderPosition(int(std::clamp<qint64>(value, bar->minimum(), bar->maximum())));
}

// ---- Selection

void CMemoryUsageWindow::SetSelection(const MEMMAP_REGION &region)
{
    // A region that is drawn as part of a cluster cannot be marked by itself, so the whole cluster
    // is selected.
    const MEMUSAGE_GROUP *group = m_Layout.FindGroupAt(region.Kind, region.DisplayAddr, region.Size);
    if (group && group->IsCluster()) {
        m_SelectionFirst = group->First;
        m_SelectionLast = group->Last;
        m_SelectionClass = group->SizeClass;
    } else {
        m_SelectionFirst = region;
        m_SelectionLast = region;
        m_SelectionClass = m_Layout.GetSizeClass(region);
    }
    m_HasSelection = true;
    const bool cluster = m_SelectionFirst.Position != m_SelectionLast.Position;

    MEMUSAGE_GROUP selection;
    selection.First = m_SelectionFirst;
    selection.Last = m_SelectionLast;
    selection.Valid = true;
    const QRectF world = m_Layout.GetGroupRect(selection);
    const QRectF screen = m_Layout.GetClippedScreenRect(world);
    if (screen.width() > 0 && screen.height() > 0) {
        const QRectF view = m_Layout.GetView();
        // The margin is in pixels; multiplied by the scale it becomes world units, and the
        // selection's world rectangle is clipped to the view widened by it.
        const double margin = MEMUSAGE_CANVAS_MARGIN * m_Layout.GetZoomScale();
        const double low = std::max(world.y(), view.y() - margin);
        const double high = std::min(world.y() + world.height(), view.y() + view.height() + margin);
        const QRectF clippedWorld(world.x(), low, world.width(), std::max(high - low, 0.0));
        // The remembered centre, which zooming uses as its anchor, stays if it still lies inside
        // the visible part of the new selection both on screen and in the world. Otherwise the
        // centre of that visible part is taken. With nothing visible the old centre is left alone.
        const bool keep = m_HasSelectionCentre && m_SelectionCentreScreen.y() >= screen.top() &&
                          m_SelectionCentreScreen.y() <= screen.bottom() &&
                          m_SelectionCentreWorld.y() >= clippedWorld.top() &&
                          m_SelectionCentreWorld.y() <= clippedWorld.bottom();
        if (!keep) {
            m_SelectionCentreScreen = screen.center();
            m_SelectionCentreWorld = clippedWorld.center();
            m_HasSelectionCentre = true;
        }
    }

    const U64 start = m_SelectionFirst.Start;
    QString symbolName;
    {
        QMutexLocker lock(&ELF_ModelMutex);
        const QList<ELF_SYM_HANDLE> symbols = ELF_GetSymbolsAtAddr(start, true, true, true);
        if (!symbols.isEmpty())
            symbolName = ELF_GetSymQualifiedName(symbols.first(), false);
    }
    // A cluster has no single address to show, and all bits set is sent in its place. A single
    // region is announced by its source location if it has one, otherwise by its start address.
    if (cluster) {
        emit InstSelected(~U64(0));
    } else {
        const CSrcLoc location = ELF_GetFirstSrcLocAtAddr(start);
        if (location.IsValid())
            emit SrcLocSelected(location, 0);
        else
            emit InstSelected(start);
    }
    // The show actions get their arguments in advance, so they act on this selection when
    // triggered. For a cluster these are the start and size of its first region.
    for (const char *name : {"Show.ValueSource", "Show.ValueDisassembly", "Show.ValueData", "Show.Source"}) {
        const int id = ActionId(name);
        if (id >= 0)
            ACTION_SetArgs(id, symbolName);
    }
    if (const int id = ActionId("Show.Data"); id >= 0)
        ACTION_SetArgs(id, HexArgument(start), HexArgument(region.Size));
    if (const int id = ActionId("Show.Disassembly"); id >= 0)
        ACTION_SetArgs(id, HexArgument(start));
    Repaint();
}

void CMemoryUsageWindow::SelectAtPoint(const QPointF &world)
{
    MEMMAP_REGION region = {};
    // The exact region under the point comes first. Where none is hit, the group at that height in
    // the column is used, and SetSelection widens its first region to the whole cluster if it is
    // one.
    if (m_Layout.FindRegionAt(world, false, &region) == MEMUSAGE_HIT_INSIDE) {
        SetSelection(region);
        return;
    }
    const int column = m_Layout.GetColumnAt(world.x());
    const MEMUSAGE_GROUP *group =
        m_Layout.FindGroupAt(m_Layout.GetColumnKind(column), m_Layout.LayoutToDisplay(world.y()), 1);
    if (group)
        SetSelection(group->First);
}

void CMemoryUsageWindow::ZoomToSelection()
{
    if (!m_HasSelection)
        return;
    // The span runs from the first region's display address to the end of the last: from 0x100 to
    // a last region at 0x180 of size 0x20 makes 0xA0. For a single region it is just that region's
    // size.
    ScaleToFitFile(m_SelectionFirst.DisplayAddr,
                   m_SelectionLast.DisplayAddr + m_SelectionLast.Size - m_SelectionFirst.DisplayAddr);
}
