#pragma once

// The memory-usage window: the memory map (user regions, program sections, program symbols) as
// zoomable columns of bars with squeezed gaps, clusters of tiny regions, labels, address labels
// and tool tips, navigated by mouse, wheel, pinch and keys, with a go-to dialog and region
// editing. It never reads target memory. One per process; the main window's memory-map commands
// drive it through ShowRegion, SelectRegion and Update. GUI thread only.
//
// Files: MemoryUsageWindow.cpp (form, slots, zoom, scrolling, selection), MemoryUsagePaint.cpp
// (painting, labels, title, tool tips), MemoryUsageInput.cpp (mouse, wheel, keys, menus, dialogs).

#include "gui/Window.h"
#include "views/memory/MemoryUsageLayout.h"

#include <QHash>
#include <QPointF>

class QGridLayout;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QSlider;
class QToolBar;
class QWheelEvent;

class CMemoryUsageWindow : public CWindow
{
    Q_OBJECT

public:
    // How a left drag is read once the pointer has moved far enough.
    enum DRAG_MODES : int
    {
        DRAG_UNDECIDED = 0,
        DRAG_PAN = 1,
        DRAG_RUBBER_BAND = 2,
    };
    enum : int
    {
        FORM_WIDTH = 727,
        FORM_HEIGHT = 370,
        TOOLTIP_DELAY_MS = 75,
        TOOLTIP_FIRST_DELAY_MS = 900,
        TOOLTIP_MOVE_PIXELS = 5,
        BLOCK_AFTER_KEY_MS = 1000,
        BLOCK_AFTER_WHEEL_MS = 500,
        DRAG_DECIDE_PIXELS = 35,
        DRAG_PAN_DEGREES = 70,
        CLICK_PIXELS = 5,
        CLICK_REPEAT_MS = 200,
        SLIDER_MIN_WIDTH = 50,
        SLIDER_MAX_WIDTH = 175,
        KEY_SIDE_STEPS = 5,
    };

    explicit CMemoryUsageWindow(QWidget *parent = nullptr);
    ~CMemoryUsageWindow() override;

    // The window of the process, or null.
    static CMemoryUsageWindow *FindInstance();

    // ---- For the main window's commands and for tests
    CMemoryUsageLayout &GetLayout() { return m_Layout; }
    QWidget *GetCanvas() const { return m_Canvas; }
    QSlider *GetZoomSlider() const { return m_ZoomSlider; }
    QScrollBar *GetVerticalScrollBar() const { return m_VerticalScrollBar; }
    QScrollBar *GetHorizontalScrollBar() const { return m_HorizontalScrollBar; }
    bool HasSelection() const { return m_HasSelection; }
    MEMMAP_REGION GetSelectionFirst() const { return m_SelectionFirst; }
    MEMMAP_REGION GetSelectionLast() const { return m_SelectionLast; }
    int GetDragMode() const { return m_DragMode; }
    QString GetLastGotoInput() const { return m_LastGotoInput; }
    QString GetRegionLabel(const MEMMAP_REGION &region);
    // The region or cluster tool tip for a canvas position, as OnTooltipDelayTimeout shows it:
    // title, row names and row values; false when there is none there.
    bool BuildToolTip(const QPoint &canvasPos, QString *title, QStringList *names, QStringList *values);
    // Address text of the target's width ("08000000").
    static QString AddressText(U64 address, bool blocks);
    static QString SizeText(U64 size);

    void SetSelection(const MEMMAP_REGION &region);
    void SelectAtPoint(const QPointF &world);
    void ZoomToSelection();
    void CenterOnDisplayAddr(U64 displayAddr);
    void ScrollWorldPointToMiddle(const QPointF &world);
    void SetZoomScale(double scale);

    bool IsEmpty() const override;
    QString GetEmptyWindowText(DEBUG_STATES state) const override;
    QPoint GetContextMenuPos(QContextMenuEvent *event) const override;
    bool IsEscapeKeyOpActive() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void UpdateActions() override;
    using CWindow::Update;

public slots:
    void Clear() override;
    void CancelOperation() override;
    void Init() override;
    void Repaint() override;
    void Update();
    void SetFont(int fontId, QFont &font) override;
    void ScrollTo(int x, int y);
    void ScrollTo(const QPoint &sliderPos) { ScrollTo(sliderPos.x(), sliderPos.y()); }
    void SelectRegion(int kind, U64 address);
    int ShowRegion(U64 address, U64 size);
    void ScaleToFit(U64 address, U64 size);
    void ScaleToFitFile(U64 displayAddr, U64 size);
    void ScaleToFitAllRegions();
    void UnselectAll() override;
    void ShowContextMenu(const QPoint &pos) override;
    bool OnPaint(QWidget *widget) override;
    void OnMouseButtonPressed(QMouseEvent *event);
    void OnMouseButtonReleased(QMouseEvent *event);
    void OnMouseButtonDoubleClicked(QMouseEvent *event);
    void OnMouseMoved(QMouseEvent *event);
    void OnMouseWheelScrolled(QWheelEvent *event);
    void OnKeyPressed(QKeyEvent *event);
    void OnPageKeyPressed(bool up);
    void OnHomeEndKeyPressed(bool home);
    void OnKeyUpOrDownPressed(bool up);
    void OnKeyLeftOrRightPressed(bool left);
    void OnContextMenuRequested(const QPoint &windowPos) override;
    void OnFocusChanged(bool hasFocus) override;
    void OnVisibilityChanged(bool visible) override;
    void OnPinchGestureEvent(QPinchGesture *gesture) override;
    // A pinch step with its total scale factor (first: the gesture starts).
    void OnPinch(double totalScaleFactor, bool first);
    void OnProgramFileOpened(const QString &filePath) override;
    void OnProjectFileClosed(const QString &fileName) override;
    void OnSizeChanged(int w, int h) override;
    void OnZoomSliderValueChanged(int value);
    void OnScrollBarActionTriggered(int action);
    void OnScrollBarValueChanged();
    void OnTooltipDelayTimeout();
    void OnActionZoomOutTriggered();
    void OnActionZoomInTriggered();
    void OnActionShowAllTriggered();
    void OnActionGotoDialogTriggered();
    void OnActionEditSegmentsTriggered();

private:
    void BuildForm();
    void ApplyScrollRanges();
    void UpdateTitle();
    // Zooms to a slider value keeping the anchor (the selection centre or the view's middle).
    void ZoomKeepingAnchor(int value);
    QPointF ZoomAnchor() const;
    void ApplyScrollValues(int horizontal, int vertical);
    // The pointer's position, world point, display address and row offset from the middle.
    void RecordMouse(const QPoint &pos);
    // Sets the zoom slider and keeps the recorded address under the pointer on its row.
    void ZoomAboutMouse(double sliderValue);
    bool IsToolTipAllowed() const;
    void HideToolTip(int blockMs);
    void RecomputeUserRegions();
    void ShowRegionToolTip(const QPoint &canvasPos);
    // Painting (MemoryUsagePaint.cpp).
    void PaintGroupRegions(QPainter &painter, const MEMUSAGE_GROUP &group);
    void PaintPlainRegion(QPainter &painter, const MEMMAP_REGION &region);
    void PaintSupersampledRegion(QPainter &painter, const MEMMAP_REGION &region);
    void PaintCluster(QPainter &painter, const MEMUSAGE_GROUP &group);
    void PaintAddressLabels(QPainter &painter, const MEMMAP_REGION &region, const QRectF &labelRect,
                            bool topCut, bool bottomCut);
    QRectF LabelRect(const MEMMAP_REGION &region, bool topCut, bool bottomCut) const;
    QFont LabelFont(double height) const;
    MEMUSAGE_MEASURE MakeMeasure();
    void SelectTopLevelUnderSelectionCentre(int kind);
    int CurrentKind() const;
    void SelectAndScroll(const MEMMAP_REGION &region, double worldY);

    CMemoryUsageLayout m_Layout;
    QAction *m_ActionZoomOut = nullptr;
    QAction *m_ActionZoomIn = nullptr;
    QAction *m_ActionShowAll = nullptr;
    QAction *m_ActionGotoDialog = nullptr;
    QAction *m_ActionEditSegments = nullptr;
    QWidget *m_Central = nullptr;
    QGridLayout *m_Grid = nullptr;
    QWidget *m_Canvas = nullptr;
    QWidget *m_SpacerFrame = nullptr;
    QScrollBar *m_VerticalScrollBar = nullptr;
    QScrollBar *m_HorizontalScrollBar = nullptr;
    QToolBar *m_ToolBar = nullptr;
    QSlider *m_ZoomSlider = nullptr;
    QTimer *m_ToolTipTimer = nullptr; // single shot
    QString m_LastGotoInput;
    QFont m_LabelFont;

    // The selection: one region, or a cluster from First to Last.
    bool m_HasSelection = false;
    MEMMAP_REGION m_SelectionFirst = {};
    MEMMAP_REGION m_SelectionLast = {};
    int m_SelectionClass = MEMUSAGE_CLASS_LABELLED;
    bool m_HasSelectionCentre = false;
    QPointF m_SelectionCentreWorld;
    QPointF m_SelectionCentreScreen;
    // The rubber band's ends in world coordinates; none while m_HasRubberBand is false.
    bool m_HasRubberBand = false;
    QPointF m_RubberStart;
    QPointF m_RubberEnd;
    int m_DragMode = DRAG_UNDECIDED;
    QPoint m_PressPos;
    int m_PressHorizontal = 0;
    int m_PressVerticalPixels = 0; // the vertical value at the press in pixels
    QPoint m_MousePos;
    QPointF m_MouseWorld;
    U64 m_MouseDisplay = 0;
    int m_MouseRowOffset = 0; // pixels from the canvas's middle row
    bool m_ContextMenuOpen = false;
    U64 m_LastClickMs = 0;
    bool m_HasClicked = false;
    U64 m_ToolTipBlockedUntilMs = 0;
    int m_PinchStartValue = 0;
    bool m_Updating = false; // guards against the scroll bars' echo while Update sets them
    // Symbol index -> debug-information function at the symbol's start (0: none).
    QHash<int, ELF_SYM_HANDLE> m_SymbolLabels;
};
