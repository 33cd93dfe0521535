#pragma once

// Shared helpers of the engine's tests: a listener that records what it is told, a
// capture of the Qt message output, and helpers that drain the event ring.

#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEventWorker.h"
#include "device/DeviceEvents.h"
#include "foundation/Log.h"

#include "common/ChildProcess.h"
#include "common/WaitUntil.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Takes every waiting event out and dispatches it (job slots are released as usual).
inline int DrainEvents()
{
    int count = 0;
    char text[TTG_TEXT_BUFFER_SIZE];
    for (;;) {
        TARGET_TO_GUI_EVENT event;
        TargetToGUI_Pop(&event, text);
        if (event.EventType == TTG_NONE)
            return count;
        CDeviceEventWorker::DispatchEvent(event, TargetToGUI_IsTextEvent(event.EventType) ? text : nullptr);
        count++;
    }
}

// A device on a scripted probe without its thread (the test runs its job loop): connected,
// halted as the GUI side sees it, start-up complete, with the given core information.
inline std::unique_ptr<CDevice> MakeHaltedDevice(CProbe *probe, const CORE_STATIC_INFO *info)
{
    DrainEvents();
    DEVICE_OPTIONS options;
    options.Probe = probe;
    options.StartThread = false;
    auto device = std::make_unique<CDevice>(options);
    device->SetCoreApiOverride(nullptr, info);
    device->SetConnected(true);
    device->SetRunning(false);
    device->SetStopped(true);
    device->SetStartupComplete(true);
    return device;
}

// Reads target memory through the existing device, as the program's start-up lets the OS plug-ins
// read it: the bytes read (all of them), or -1.
inline int ReadTargetMemoryThroughDevice(U64 address, U32 size, U8 *data)
{
    CDevice *device = CDevice::GetExisting();
    std::vector<U8> status(size);
    const int read = device ? device->ReadMemSimple(address, size, 0, 0, nullptr, data, status.data()) : -1;
    return read == int(size) ? read : -1;
}

// Waits until `done` holds, dispatching the engine's events meanwhile.
inline bool WaitWithEvents(const std::function<bool()> &done, int limitMs = 60000)
{
    return WaitUntil(
        [&] {
            DrainEvents();
            return done();
        },
        limitMs);
}

// Runs a tool with a time-out (in `folder` when given): its standard output ("\n" when it
// printed nothing), or an empty text when it could not run, timed out or failed.
inline std::string RunTool(const QString &program, const QStringList &arguments,
                           const QString &folder = QString())
{
    constexpr int kToolLimitMs = 120000;
    std::vector<std::string> argv{program.toStdString()};
    for (const QString &argument : arguments)
        argv.push_back(argument.toStdString());
    const telvo_test::ChildResult run =
        telvo_test::runChild(argv, kToolLimitMs, std::string(), folder.toStdString());
    if (!run.started || run.timedOut || run.exitCode != 0)
        return {};
    return run.out.empty() ? std::string("\n") : run.out;
}

// Records the handler calls it receives, as "Name(args)" lines.
class CRecordingListener : public CDeviceEventListener
{
public:
    std::vector<std::string> Calls;
    std::vector<std::string> LogLines;
    std::vector<U64> ReportedSerials;
    bool CountOnly = false;

    int CountOf(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &call : Calls)
            n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    void OnDeviceJobProcessed(DEVICE_JOB *job) override
    {
        ReportedSerials.push_back(job->SerialNo);
        if (!CountOnly)
            CDeviceEventListener::OnDeviceJobProcessed(job);
    }
    void OnDeviceConnectDone(CONNECT_MODES mode) override { Add("ConnectDone", mode); }
    void OnDeviceConnectFailed(CONNECT_MODES mode) override { Add("ConnectFailed", mode); }
    void OnDeviceResumeDone(RESUME_MODES mode) override { Add("ResumeDone", mode); }
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { Add("HaltDone", pc, reason); }
    void OnDeviceHaltFailed() override { Add("HaltFailed"); }
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override { Add("ResetDone", pc, mode); }
    void OnDeviceResetFailed(U64 pc, RESET_MODES mode) override { Add("ResetFailed", pc, mode); }
    void OnDeviceStepInstDone(U64 pc) override { Add("StepInstDone", pc); }
    void OnDeviceStepInstFailed(U64 pc) override { Add("StepInstFailed", pc); }
    void OnDeviceStepped(U64 pc) override { Add("Stepped", pc); }
    void OnDeviceReadMemDone(U64 addr, U32 n, const char *, U8 *, U8 *) override
    {
        Add("ReadMemDone", addr, n);
    }
    void OnDeviceReadMemFailed(U64 addr, U32 n, const char *) override { Add("ReadMemFailed", addr, n); }
    void OnDeviceWriteMemDone(U64 addr, U32 n, U8 *) override { Add("WriteMemDone", addr, n); }
    void OnDeviceWriteMemFailed(U64 addr, U32 n, U8 *) override { Add("WriteMemFailed", addr, n); }
    void OnDeviceWriteRegsDone(U32 count, U32 *, U64 *) override { Add("WriteRegsDone", count); }
    void OnDeviceWriteRegsFailed(U32 count, U32 *, U64 *) override { Add("WriteRegsFailed", count); }
    void OnDeviceSetConfigParamDone(DEV_CONFIG_PARAMS id, const char *value) override
    {
        Calls.push_back("SetConfigParamDone(" + std::to_string(id) + "," + value + ")");
    }
    void OnDeviceSetConfigParamValueDone(DEV_CONFIG_PARAMS id, int value) override
    {
        Add("SetConfigParamValueDone", id, value);
    }
    void OnDeviceSetBreakpointDone(U64 addr) override { Add("SetBreakpointDone", addr); }
    void OnDeviceBPStateChanged() override { Add("BPStateChanged"); }
    void OnDeviceTPStateChanged() override { Add("TPStateChanged"); }
    void OnDeviceWriteAccess(bool isReg) override { Add("WriteAccess", isReg); }
    void OnDeviceAboutToResume(RESUME_MODES mode) override { Add("AboutToResume", mode); }
    void OnDeviceAboutToStep() override { Add("AboutToStep"); }
    void OnDeviceStartProgress(int minimum, int maximum) override { Add("StartProgress", minimum, maximum); }
    void OnDeviceEndProgress() override { Add("EndProgress"); }
    void OnDeviceLogMsg(const char *msg, MSG_FLAGS flags) override
    {
        LogLines.push_back(msg);
        Add("LogMsg", flags);
    }
    void OnDeviceHWCapabilityChanged(int index, int value) override
    {
        Add("HWCapabilityChanged", index, value);
    }
    void OnDeviceReadInstTraceDone(U32, int read, int, int haltedSinceLastRead, U64 *, void *,
                                   int timeStampCount) override
    {
        Add("ReadInstTraceDone", read, haltedSinceLastRead, timeStampCount);
    }
    void OnDeviceReadInstStatsDone(U32, U64 *, int code, U64 total1, U64 total2, void *, void *) override
    {
        Add("ReadInstStatsDone", code, total1, total2);
    }

private:
    template <typename... T> void Add(const char *name, T... values)
    {
        std::string line = std::string(name) + "(";
        bool first = true;
        ((line += (first ? "" : ",") + std::to_string(static_cast<unsigned long long>(values)),
          first = false),
         ...);
        Calls.push_back(line + ")");
    }
};

// Captures what goes to Qt's message output while it lives.
class CQtMessageCapture
{
public:
    CQtMessageCapture()
    {
        s_Current = this;
        m_Previous = qInstallMessageHandler(&Handler);
    }
    ~CQtMessageCapture()
    {
        qInstallMessageHandler(m_Previous);
        s_Current = nullptr;
    }
    QStringList Lines() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }
    int Count(const QString &text) const { return Lines().count(text); }

private:
    static void Handler(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (CQtMessageCapture *capture = s_Current) {
            std::lock_guard<std::mutex> lock(capture->m_Mutex);
            capture->m_Lines.push_back(text);
        }
    }

    static inline CQtMessageCapture *s_Current = nullptr;
    QtMessageHandler m_Previous;
    mutable std::mutex m_Mutex;
    QStringList m_Lines;
};

// Lets the device log reach the event ring (its warnings go to standard output and the log
// file only, so one of them must be active) while it lives.
class CDeviceLogOn
{
public:
    CDeviceLogOn() : m_Was(LOG_IsStdoutEnabled()) { LOG_SetStdoutEnabled(true); }
    ~CDeviceLogOn() { LOG_SetStdoutEnabled(m_Was); }

private:
    bool m_Was;
};
