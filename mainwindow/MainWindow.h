#pragma once

#include "foundation/Messages.h"

#include <QMainWindow>

// The application's top-level window. Made once by the program's start-up and
// deleted by it after the event loop.
class CMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~CMainWindow() override;

    // The main window; null before it is made and after it is deleted.
    static CMainWindow *GetInstance();

public slots:
    // The device's log lines, delivered on the GUI thread.
    void OnDeviceLogMsg(const QString &sMsg, MSG_FLAGS Flags);

private slots:
    void OnAppAboutToQuit();
};
