#pragma once

#include <QStatusBar>
#include <QString>
#include <QTimer>

class QFrame;
class QLabel;
class QProgressBar;

// The main window's status bar: a status text (or a progress text, or a passing status tip)
// with a slim progress bar, the active window's own status text and the connection text.
// Changes are not shown at once but by a 50 ms single-shot refresh, so that changes made
// meanwhile are shown together. A process-wide singleton; GUI thread only.
class CStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    // The singleton, created on first use with the given parent.
    static CStatusBar *GetInstance(QWidget *parent = nullptr);
    ~CStatusBar() override;

    static constexpr int REFRESH_DELAY_MS = 50;

    // The progress bar's shown value (not the stored one).
    int GetProgressValue() const;
    bool WasCanceled() const { return Canceled; }
    // The status bar's width minus the connection panel's minus 200.
    int GetWindowActionTextWidth() const;
    // Whether changes wait for the next refresh.
    bool IsRefreshPending() const { return RefreshTimer.isActive(); }

public slots:
    // Starts the refresh only when the text differs from the current one.
    void SetStatusMessage(const QString &Message);
    void SetProgressMessage(const QString &Message);
    void SetConnectionInfo(const QString &Info);
    void SetActiveWindowStatus(const QString &Text);
    void SetProgressValue(int Value);
    // Without StartDelayed the widgets follow at once.
    void StartProgress(int Minimum, int Maximum, bool StartDelayed = true);
    // The progress bar goes at the next refresh.
    void EndProgress();
    void OnButtonCancelClicked();
    void SetFont(const QFont &Font);
    // A status tip (the status bar's standard message) shows in the status label until the
    // next message replaces it; an empty message ends it.
    void OnTempStatusMsgChanged(const QString &Message);
    void OnTimerTimeout();

private:
    explicit CStatusBar(QWidget *parent);
    void BuildForm();
    void StartTimer();
    void UpdateWidgets();

    QTimer RefreshTimer;

    int ProgressValue = 0;
    int ProgressMaximum = 0;
    int ProgressMinimum = 0;
    QString StatusMessage = QStringLiteral("Ready");
    QString ProgressMessage;
    QString TemporaryMessage;
    QString ConnectionInfo = QStringLiteral("Disconnected");
    QString WindowStatus = QStringLiteral("Ln 0  Ch 0");
    bool Canceled = false;
    bool ProgressShown = false;
    bool EndRequested = false;

    QWidget *container = nullptr;
    QFrame *frameStatus = nullptr;
    QLabel *labelStatus = nullptr;
    QFrame *frameProgressBar = nullptr;
    QProgressBar *progressBar = nullptr;
    QFrame *frameCursorInfo = nullptr;
    QLabel *labelWindowStatus = nullptr;
    QFrame *frameConnectionInfo = nullptr;
    QLabel *labelConnectionInfo = nullptr;
};

// Progress reporting for code that reports through plain functions; each creates the status
// bar without parent when there is none yet.
void StatusBarProgressStart(int Minimum, int Maximum, const QString &Message);
void StatusBarProgressSetValue(int Value);
void StatusBarProgressEnd();
