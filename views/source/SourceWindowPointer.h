#pragma once

// What the mouse does in the source window: the press, release and move of the editor (drag
// of a selected symbol out of the editor), clicks on the side bar (breakpoints), Ctrl+wheel
// (the font-size popup) and the hover tool tips (the value of the symbol or register under the
// mouse, the warning about code not yet in target RAM). The tool tips never make the target
// halt: over a running target they show what the caches hold. Owned by the source window,
// whose editor, tab bar and window it watches. GUI thread only.

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>

class CFontSizeWidget;
class CSourceWindow;
class QDrag;
class QMimeData;
class QMouseEvent;
class QPixmap;
class QWheelEvent;

class CSourceWindowPointer : public QObject
{
    Q_OBJECT

public:
    enum : int
    {
        TOOLTIP_DELAY_MS = 200,       // before the first tool tip
        TOOLTIP_SHOWN_DELAY_MS = 50,  // while one is shown: the next follows the mouse quickly
        TOOLTIP_STILL_PIXELS = 6,     // closer than this to the last press: no tool tip
        SELECTION_TOOLTIP_MARGIN = 8, // the selection's tool tip answers this far around it
        DRAG_PIXMAP_MARGIN_X = 8,     // the drag image's width beyond the text
        DRAG_PIXMAP_MARGIN_Y = 3,     // its height beyond the line
    };

    explicit CSourceWindowPointer(CSourceWindow *window);
    ~CSourceWindowPointer() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // A side-bar click at a visible row position: the row's location becomes the breakpoint
    // window's selection; a left click sets or clears its breakpoint (an instruction row's
    // breakpoint that comes from a source breakpoint is enabled or disabled instead).
    void OnSidebarClicked(int Row, int Button);
    // The hover tool tip for a point of the editor's canvas.
    void UpdateToolTipAt(const QPoint &canvasPos);
    void OnTooltipDelayTimerTimeout();

    // The drag of a text from the editor: the image and the data it carries (the text qualified
    // for the location it is dragged from).
    QPixmap MakeDragPixmap(const QString &text) const;
    QMimeData *MakeDragData(const QString &text) const;
    // Runs a started drag; QDrag::exec by default. Tests record the drag instead.
    using DRAG_RUNNER = std::function<void(QDrag *)>;
    static void SetDragRunner(DRAG_RUNNER runner);

    bool IsDragPending() const { return m_DragPending; }
    QString GetDragText() const { return m_DragText; }
    QTimer *GetTooltipDelayTimer() { return &m_TooltipDelayTimer; }
    // The font-size popup, once Ctrl+wheel has made it.
    static CFontSizeWidget *GetFontSizeWidget();

private:
    void OnMouseButtonClicked(QObject *source, QMouseEvent *event);
    void OnMouseButtonReleased(QMouseEvent *event);
    void OnEditorClicked(const QPoint &pos);
    // True when the move belongs to a pending drag (the editor must not extend its selection).
    bool OnMouseMoved(QMouseEvent *event);
    void OnMouseWheelScrolled(QWheelEvent *event);
    void ShowTooltipDelayed();
    void HideTooltipWhenCursorOutsideEditor();
    void StartDrag();
    // The value tool tip of an expression at a row; false when it names no symbol or register.
    bool ShowSymbolToolTip(const QString &text, int row, const QPoint &canvasPos, bool scopeCheck);
    bool ShowIndicatorToolTip(int row);

    CSourceWindow *m_Window;
    QPoint m_LastMousePos; // of the last press (coordinates of the widget that got it)
    bool m_DragPending = false;
    QString m_DragText;
    QTimer m_TooltipDelayTimer; // single shot
};
