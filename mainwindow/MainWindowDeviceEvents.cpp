// The main window's share of the device's event delivery: the worker that drains the
// device's event ring on the GUI thread, and the start-up completion that the device's
// memory accesses wait for.

#include "mainwindow/MainWindow.h"

#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "foundation/SysVars.h"

void CMainWindow::SetStartupComplete(bool complete)
{
    if (SYS_VAR *row = SysVar_GetRow(VAR_STARTUP_COMPLETE))
        SysVar_SetValue(row, complete ? 1 : 0, false);
    if (CDevice *device = CDevice::GetExisting())
        device->SetStartupComplete(complete);
}

void CMainWindow::OnStartupComplete(U64 pc)
{
    (void)pc;
    SetStartupComplete(true);
    // What the device posted before the program reached its start-up point is handed out
    // now, before the windows read the target.
    if (m_DeviceEventWorker)
        m_DeviceEventWorker->DrainAtStartup();
}

void CMainWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    SetStartupComplete(false);
    CWindow::OnDeviceConnectDone(mode);
}

void CMainWindow::OnDeviceDisconnectDone()
{
    SetStartupComplete(false);
    CWindow::OnDeviceDisconnectDone();
}
