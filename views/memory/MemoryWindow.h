#pragma once

// The memory window: a dockable debug window around one hex editor. It gives the editor its
// host services (target memory through the device data manager, zones, log, expressions,
// settings), re-reads after halts, steps, resets, connects, downloads and writes, keeps a
// periodic refresh running while the target runs when the probe can read meanwhile, follows a
// symbolic start address, and keeps its address in the user file. Several can exist ("Memory 1",
// "Memory 2", ...: the name of the dock that holds it). GUI thread only.

#include "gui/Window.h"
#include "views/memory/HexEditor.h"

class CMemoryWindow : public CWindow
{
    Q_OBJECT

public:
    enum : int
    {
        USER_SETTING_EDITOR_ADDRESS = 11,
        SYS_VAR_ALLOW_BMA_EMULATION = 1,
    };

    explicit CMemoryWindow(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMemoryWindow() override;

    static int GetLiveCount() { return s_LiveCount; }

    CHexEditor *GetEditor() const { return m_Editor; }
    // The host table every memory window hands its editor.
    static const HEX_EDITOR_HOST_API &HostApi();

    bool IsMatched(const QString &input) const override;
    int GetRefreshRate() const override;
    QString GetDisplayName() const override;
    QString GetWindowTitle() const override;
    bool IsEscapeKeyOpActive() const override;
    bool IsBackgrMemAccRequired() const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;

    // Moves the view to an address (beyond the address width: just past its top).
    void MoveTo(U64 address);
    // Re-reads the address box's expression, when it is one, and follows it.
    void FollowAddressExpression();
    // Arms the periodic refresh when the target runs and the probe can read meanwhile.
    void StartAutoRefreshWhenAllowed();
    void StopAutoRefresh();
    static bool IsBackgroundAccessAvailable();

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceEndDownloadDone(const char *filePath, DOWNLOAD_MODES mode) override;
    void OnDeviceWriteMemDone(U64 addr, U32 numBytes, U8 *data) override;
    void OnDeviceWriteMemFailed(U64 addr, U32 numBytes, U8 *data) override;
    void OnDeviceWriteAccess(bool isRegAccess) override;
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override;
    void OnDeviceEndianessChanged(int dataEndian, int codeEndian) override;

public slots:
    void CancelOperation() override;
    void Repaint() override;
    void SetActive(bool active) override;
    void SetFont(int fontId, QFont &font) override;
    void SetName(const QString &name) override;
    void SetRefreshRate(int freqHz) override;
    void Update(U64 newPC, U8 statusPC) override;
    void OnSysVarChanged(int varId, I64 value) override;
    void OnStartupComplete(U64 pc) override;
    void OnRunToSymbolDone(U64 pc) override;
    void OnPluginLoaded(const QString &filePath, int type) override;

private:
    bool IsZoneShown(const char *zone) const;
    void SetAddressWidthFromCore();

    static int s_LiveCount; // memory windows alive now (GUI thread only)
    CHexEditor *m_Editor = nullptr;
};
