#pragma once

#include "foundation/Types.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

// The one tool-tip window of the application: a title line, an optional description and an
// optional table of name/value rows. It is shown and hidden only through its show timer (the
// latest request, after a delay) and a watchdog that hides it once the mouse has left the
// application's windows, so callers may request on every mouse move. GUI thread only.
class CToolTip : public QWidget
{
    Q_OBJECT

public:
    enum : int
    {
        SHOWN_DELAY_MS = 200, // a new request while visible waits this long
        WATCHDOG_MS = 500,    // how often the watchdog looks for the mouse
        JITTER_PIXELS = 2,    // requests this close to the shown position are ignored
        OFFSET_X = 12,        // the window's top left relative to the cursor
        OFFSET_Y = 17,
        FLIP_X = 24,            // a window flipped left ends 12 pixels left of the cursor
        TEXT_X = 6,             // left margin of every text
        HEADER_JOIN_LIMIT = 50, // title and description lead share a line below this length
    };

    // The application's instance, created on first use.
    static CToolTip *GetInstance();
    // Destroys the instance (tests and quit); the next GetInstance creates a new one.
    static void DestroyInstance();

    void SetText(const QString &text) { m_Title = text; }
    QString GetText() const { return m_Title; }
    // Whitespace simplified and wrapped into lines of at most 46 characters.
    void SetDescription(const QString &text);
    QString GetDescription() const { return m_Description; }
    // One row per name; a missing value is empty.
    void SetItems(const QStringList &names, const QStringList &values);
    QStringList GetNames() const { return m_Names; }
    QStringList GetValues() const { return m_Values; }
    // Empties the content and marks a pending hide.
    void Reset();
    // Requests a show at a global position after `delayMs` (200 ms while already visible).
    void Show(const QPoint &globalPos, int delayMs);
    // Hides through the show timer, unless a hide is pending already.
    void Hide();
    // Hides and ignores every show for the next `ms` milliseconds.
    void BlockForGesture(int ms);

    // The header line(s) and the body under them.
    QString GetHeaderText() const;
    QString GetBodyText() const;

    // State for tests and the windows' event handling.
    bool IsPending() const { return m_Pending; }
    bool IsShowRequested() const { return m_ShowRequested; }
    QPoint GetRequestedPos() const { return m_RequestedPos; }
    QPoint GetLastShownPos() const { return m_LastShownPos; }
    int GetShowTimerInterval() const { return m_ShowTimer.interval(); }
    bool IsShowTimerActive() const { return m_ShowTimer.isActive(); }
    // Heights of the header and body sections (0 when absent).
    int GetHeaderHeight() const;
    int GetBodyHeight() const;

    QSize sizeHint() const override;

public slots:
    void OnShowTimerTimeout();
    void OnWatchdogTimerTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CToolTip();
    void ComputeSize();
    void MoveOnScreen(const QPoint &pos);
    static QSize TextSize(const QString &text, int lineSpacing, const QFontMetrics &metrics);

    QTimer m_ShowTimer;     // single shot: carries out the pending request
    QTimer m_WatchdogTimer; // repeating while a tool tip may be up
    bool m_Pending = false;
    bool m_ShowRequested = false;
    QPoint m_RequestedPos;
    QSize m_Size{-1, -1};
    I64 m_GestureBlockUntilMs = 0;
    int m_NameWidth = 0;
    int m_ValueWidth = 0;
    int m_LineSpacing = 0;
    QPoint m_LastShownPos;
    QStringList m_Names;
    QStringList m_Values;
    QString m_Title;
    QString m_Description;
};
