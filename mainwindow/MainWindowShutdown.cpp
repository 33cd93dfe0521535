// Quitting: the device thread runs its last protected jobs and ends before the settings are
// written, but never holds the quit longer than its time-out.

#include "mainwindow/MainWindow.h"

#include "device/Device.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

const int DEVICE_STOP_POLL_MS = 1; // between two looks at the device thread while GUI events run

} // namespace

bool CMainWindow::StopDeviceThread()
{
    CDevice *device = CDevice::GetExisting();
    if (!device)
        return true;
    // Taken under the job mutex, so the device thread never takes a job that is being
    // withdrawn. Jobs marked not withdrawable stay queued and run before the thread ends.
    const int withdrawn = device->WithdrawPendingJobs();
    LOG_Debug(QStringLiteral("Waiting for scheduler to terminate..."));
    if (withdrawn > 0)
        LOG_Debug(QStringLiteral("Jobs withdrawn at quit: %1").arg(withdrawn));
    // No report of the device reaches a window that is going away.
    device->disconnect();
    const QDeadlineTimer deadline(m_DeviceStopTimeoutMs);
    // The loop leaves as soon as it sees the stop request, so the protected jobs run first.
    while (device->isRunning() && device->FindQueuedJob(JT_ANY, JOB_QUEUE_ALL, 0) >= 0 &&
           !deadline.hasExpired()) {
        device->Wake();
        QCoreApplication::processEvents();
        QThread::msleep(DEVICE_STOP_POLL_MS);
    }
    device->RequestStop();
    while (device->isRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        device->wait(QDeadlineTimer(DEVICE_STOP_POLL_MS));
    }
    if (device->isRunning()) {
        LOG_Warning(
            QStringLiteral("The device thread did not end within %1 ms; quitting without waiting for it.")
                .arg(m_DeviceStopTimeoutMs));
        return false;
    }
    LOG_Debug(QStringLiteral("Scheduler terminated."));
    return true;
}
