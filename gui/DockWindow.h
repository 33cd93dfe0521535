#pragma once

#include <QDockWidget>
#include <QList>

class CWindow;
class QMainWindow;

// The dock that hosts one debug window: a slim title bar with a small close button,
// highlighted while its window has the focus; its size from the window's saved geometry; a
// close runs the Window.Close command; key presses reach the window's own shortcuts; a
// floating dock stays on the screen. Beside it the layout queries with which a window
// describes its place for the user file. GUI thread only.
class CDockWindow : public QDockWidget
{
    Q_OBJECT

public:
    enum : int
    {
        DOCK_AREA_FLOATING = 22,
        DEFAULT_SIZE = 300,
        USER_SETTING_W = 4,
        USER_SETTING_H = 5,
        ON_SCREEN_MIN = 30,
        TITLE_MIN_HEIGHT = 38,
    };

    explicit CDockWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return m_Highlighted; }
    CWindow *GetWindow() const;
    QSize sizeHint() const override;

    // ---- Layout queries over the docks of a main window (the main window of the
    // application when none is given)
    static int GetArea(const QDockWidget *dock);
    static QList<QDockWidget *> GetTabifiedDocks(const QDockWidget *dock);
    static QDockWidget *GetShownTabSibling(const QDockWidget *dock);
    static int GetLeft(const QDockWidget *dock);
    static int GetTop(const QDockWidget *dock);
    static QList<CDockWindow *> GetDocksInArea(int area, QMainWindow *mainWindow = nullptr);
    static QList<int> GetAreaColumnPositions(int area, QMainWindow *mainWindow = nullptr);
    static QList<int> GetAreaRowPositions(int area, QMainWindow *mainWindow = nullptr);
    static int GetAreaColumnIndex(int area, int left, QMainWindow *mainWindow = nullptr);
    static int GetAreaRowIndex(int area, int top, QMainWindow *mainWindow = nullptr);
    static int GetTabIndex(const QDockWidget *dock);
    static int GetWindowUserSettingValue(const QDockWidget *dock, int settingId);
    static QSize GetTitleMinimumSize(const QWidget *widget);
    static bool StyleDrawsResizeHandle(const QWidget *widget);
    static void KeepOnScreen(QWidget *widget);
    static QString GetNormalStyleSheet();
    static QString GetHighlightedStyleSheet();

public slots:
    void OnScreenCountChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QMainWindow *MainWindowOf(const QDockWidget *dock);
    // The distinct edges (left or top, by `edgeOf`) of the docks of an area, ascending.
    static QList<int> GetAreaEdges(int area, QMainWindow *mainWindow, int (*edgeOf)(const QDockWidget *));

    bool m_Highlighted = false;
};
