#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;
class QPushButton;

// The strip of the main window's status bar that shows while a project-script call has run for
// a while: "Script running" and an Abort button that stops the call at its next statement.
//
// While a call computes, the script host hands the GUI short slices of its events through this
// bar (the run hooks it registers): everything is processed, so the windows paint and a close
// reaches the main window, except user input, which only the bar and a modal dialog receive.
// A menu or key command therefore never starts inside the running statement.
//
// One bar at a time (the main window's); GUI thread only.
class CScriptRunningBar : public QFrame
{
    Q_OBJECT

public:
    explicit CScriptRunningBar(QWidget *parent);
    ~CScriptRunningBar() override;

    static CScriptRunningBar *GetInstance();
    QPushButton *GetAbortButton() const { return m_AbortButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void OnCallBegin();
    static void OnPump(int maxMs);
    static void OnCallEnd();
    void OnAbortClicked();

    QLabel *m_Label = nullptr;
    QPushButton *m_AbortButton = nullptr;
    QTimer m_NoticeTimer; // shows the bar once the outermost call has run that long
    int m_PumpDepth = 0;  // pumps in progress (nested calls pump too); the filter is on while > 0
};
