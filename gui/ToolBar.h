#pragma once

#include <QList>
#include <QString>
#include <QToolBar>

class QMainWindow;

// A tool bar of the main window. Closing it through its close button runs the user command
// Toolbar.Close, so that the close is recorded and scriptable; and it keeps its placement
// (docked row and position, or floating screen position) as one user-file line:
//   OpenToolbar="File", Floating=0, x=0, y=1
// GUI thread only.
class CToolBar : public QToolBar
{
    Q_OBJECT

public:
    enum TOOLBAR_AREAS : int
    {
        TOOLBAR_AREA_NONE = 0,      // no line was read for the tool bar
        TOOLBAR_AREA_TOP = 4,       // docked in the top tool-bar area
        TOOLBAR_AREA_FLOATING = 22, // a window of its own
    };
    enum : int
    {
        ACTION_ID_TOOLBAR_CLOSE = 124, // "Toolbar.Close"
    };

    // The placement a user-file line gave; all 0 until a line is read.
    struct TOOLBAR_STATE
    {
        int NameHash = 0; // djb2 hash of the name the line gave
        int Area = TOOLBAR_AREA_NONE;
        int X = 0; // docked: position within the row (0 leftmost); floating: screen x
        int Y = 0; // docked: row index (0 top); floating: screen y
    };

    explicit CToolBar(QWidget *parent = nullptr);

    // The tool bar's name: its window title.
    QString GetName() const { return windowTitle(); }
    // The user-file line of the tool bar's current placement.
    void GetUserConfigStr(QString &line) const;
    // Offers one user-file line; true when it names this tool bar, which then takes it.
    bool ConfigureUser(const QString &line);
    const TOOLBAR_STATE &GetState() const { return m_State; }
    void ResetState() { m_State = TOOLBAR_STATE(); }

    // The visible tool bars of a main window, floating ones included.
    static QList<CToolBar *> GetAll(const QMainWindow *mainWindow);
    // The index of `y` among the distinct y positions of the visible tool bars; -1 when absent.
    int GetRowIndex() const;
    // The index of the tool bar's x among the distinct x positions of the visible tool bars
    // in row `rowY` (all of them for -1); -1 when absent.
    int GetColumnIndex(int rowY) const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMainWindow *GetMainWindow() const;

    TOOLBAR_STATE m_State;
};
