/*
 * Turns a core id into a running core support plug-in. CorePlugin_Setup builds an init record,
 * checks its path and then either reconfigures the active library or unloads it and goes through
 * CorePlugin_Init to Core::Init, which loads the library, exchanges the function tables, reads the
 * static information, sizes the register tables and sets up the registered modules. Choices and
 * approvals live in s_Setup, which has no lock of its own; the library and what is sized by it
 * live in s_Core, which is loaded, reconfigured and released under CCoreCallLock. A step that
 * fails in Core::Init ends in Core::Deinit, so s_Core is empty again before the error is returned.
 */
#include "device/plugins/CorePluginHost.h"

#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CoreHostServices.h"
#include "foundation/AppEnv.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "program/model/ProgramModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ---- Setup-layer state (GUI thread)

struct SETUP_STATE
{
    bool Interactive = false;
    bool PathChosen = false; // the user picked the plug-in file in this run
    bool Active = false;     // a plug-in is loaded and initialised
    int CoreId = 0;          // of the loaded plug-in
    QString Path;            // of the loaded plug-in
    QString LastSetupPath;   // the library the last setup chose, loaded or not
    QString ProjectPath;     // Project.SetCorePlugin
    QSet<QString> Approved;  // canonical paths the user chose or allowed
    // Replaces the whole list of install folders while it is not empty.
    QString PluginDirOverride;
    CORE_PLUGIN_USER_INTERFACE UserInterface = {};
    // Asked before the device for the byte orders; null falls back to the device's own.
    CORE_BYTE_ORDER_QUERY ByteOrderQuery = nullptr;
};
SETUP_STATE s_Setup;

DLL_LOG_FUNC s_DllLog = LOG_OutputToSinks;

enum : MSG_FLAGS
{
    DLL_MSG_WARNING = 0x1A,
    CORE_PLUGIN_MSG_LOADED = 0x2041,
};

// ---- Library-layer state

enum : U32
{
    MAX_REG_COUNT = 4096,          // far above any core; keeps a bad plug-in from sizing tables
    MAX_PROBE_REG_INDEXES = 65536, // likewise for the probe register space
    MAX_MODULES = 16,
};

// Backing store of one frame register set. The tables in Frames hold raw pointers into the other
// three vectors, so none of these may be resized on its own, and a copy of the set would still
// point into its source.
struct FRAME_REG_SET
{
    std::vector<CORE_REG_SET> Frames;
    std::vector<U8> Values;
    std::vector<U8> Status;
    std::vector<CORE_UNWIND_RULE> Rules;
};

// The values in force while no plug-in is loaded. Alignment and lengths are 1 or more so that code
// rounding or dividing by them needs no special case; the register count stays 0, which
// CheckStaticInfo would refuse from a plug-in.
CORE_STATIC_INFO DefaultStaticInfo()
{
    CORE_STATIC_INFO info = {};
    info.InstAlign = 2;
    info.MinInstLen = 1;
    info.MaxInstLen = 1;
    return info;
}

struct CORE_STATE
{
    void *Library = nullptr;
    CORE_PLUGIN_GetAPI_Fn GetAPI = nullptr;
    CORE_PLUGIN_SetAPI_Fn SetAPI = nullptr;
    CORE_PLUGIN_GetVersion_Fn GetVersion = nullptr;
    CORE_PLUGIN_GetName_Fn GetName = nullptr;
    CORE_PLUGIN_API Api = {};
    // Set by Core::Init before the library is loaded, because ExchangeAPIs hands this table to the
    // plug-in.
    const CORE_DEBUGGER_API *HostTable = nullptr;
    const CORE_DEBUGGER_HOOKS *DasmHooks = nullptr;
    // Null outside the span from Core::Init to Core::Deinit; CoreLog then writes to the
    // application log instead.
    int (*Log)(const char *text, int level) = nullptr;
    bool Initialized = false;
    CORE_STATIC_INFO StaticInfo = DefaultStaticInfo();
    CORE_PLUGIN_INIT_INFO InitInfo = {};

    // Indexed by core register, RegCount entries; -1 marks a register without a probe index.
    std::vector<int> CoreToProbe;
    // Indexed by probe index, ProbeRegIndexCount + 1 entries; -1 marks an index that no core
    // register claims.
    std::vector<int> ProbeToCore;
    std::vector<U32> RegReadList;
    std::vector<U8> CurrentValues;
    std::vector<U8> CurrentStatus;
    // Its Values and Status point into the two vectors above, so they must be set again whenever
    // those are assigned.
    CORE_REG_SET CurrentRegSet = {};
    bool HasCurrentRegSet = false;
    FRAME_REG_SET FrameSets[2];
    U32 FrameDepth = 0;

    // Free slots are null. Registrations outlive a release of the plug-in, and only the pointers
    // are kept, so a hook table must stay valid until it is unregistered.
    const CORE_MODULE_HOOKS *Modules[MAX_MODULES] = {};
};
CORE_STATE s_Core;
CTrackedRecursiveMutex s_ApiLock; // the API lock: see Core::GetApiLock

void ResetStaticInfo()
{
    s_Core.StaticInfo = DefaultStaticInfo();
}

// Messages of the library layer go through the host's log function, at error level.
void CoreLog(const char *text)
{
    if (s_Core.Log)
        s_Core.Log(text, CORE_LOG_ERROR);
    else
        LOG_Output(text, CORE_HOST_MSG_ERROR);
}

// A change of the tables keeps every pass of the device loop and every slot caller out.
using CCoreChangeLock = CCoreCallLock;

U32 ReadPreference(int id)
{
    return static_cast<U32>(SysVar_GetValue(SysVar_GetRow(id)));
}

U32 GetInitFlags()
{
    // Both preferences work inverted: the value 0 adds a flag, and any other value leaves it out.
    U32 flags = CORE_INIT_FLAGS_BASE;
    if (ReadPreference(PREF_DASM_REG_NAME_FORMAT) == 0)
        flags |= CORE_INIT_FLAG_ABI_REG_NAMES;
    if (ReadPreference(PREF_SHOW_PSEUDO_INSTS) == 0)
        flags |= CORE_INIT_FLAG_NO_PSEUDO;
    return flags;
}

QString CanonicalFilePath(const QString &path)
{
    // Qt returns an empty canonical path for a file that does not exist; the absolute path then
    // stands in, so the result is not empty just because the file is missing.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

bool IsInsideDir(const QString &canonicalFile, const QString &dir)
{
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    if (canonicalDir.isEmpty())
        return false;
    // The added slash makes the match end at a folder boundary: with the folder /a/core, the file
    // /a/core/x.so matches and /a/core2/x.so does not. The caller must pass a canonical file path,
    // since the folder side has its links resolved as well.
    return canonicalFile.startsWith(canonicalDir + QLatin1Char('/'));
}

bool IsInPluginDir(const QString &canonicalFile)
{
    const QStringList dirs = CorePlugin_GetPluginDirs();
    for (const QString &dir : dirs) {
        if (IsInsideDir(canonicalFile, dir))
            return true;
    }
    return false;
}

void LogSetupError(const char *format, const QString &argument = QString())
{
    char text[CORE_PLUGIN_PATH_SIZE + 256];
    Str_snprintf(text, sizeof(text), format, argument.toUtf8().constData());
    LOG_Error(text);
}

// A path may be loaded when it lies in the install's plug-in folder or the user chose or
// allowed it; a relative path is never resolved against the current folder.
bool IsPathTrusted(const QString &path)
{
    if (QFileInfo(path).isRelative()) {
        LogSetupError("Project Warning: target core support plugin path is not absolute: %s", path);
        return false;
    }
    // Links are resolved before the comparison, so a link is judged by the file it points to and
    // not by the folder it lies in.
    const QString canonical = CanonicalFilePath(path);
    if (IsInPluginDir(canonical) || s_Setup.Approved.contains(canonical))
        return true;
    if (s_Setup.Interactive && s_Setup.UserInterface.ConfirmLoad &&
        s_Setup.UserInterface.ConfirmLoad(canonical)) {
        // Setup, Reconfigure and Init each run this check, so remembering the answer keeps the
        // user from being asked again about the same file in this session.
        s_Setup.Approved.insert(canonical);
        return true;
    }
    LogSetupError("Project Warning: target core support plugin at %s lies outside the plugin folder and was "
                  "not approved by the user",
                  path);
    return false;
}

// Copies a path into an init record's buffer; false (logged) when it does not fit, since a
// cut path names another file.
bool CopyPath(const QString &path, char *buffer)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Equality fails too, because the terminating zero needs one byte: the longest path that fits
    // has CORE_PLUGIN_PATH_SIZE - 1 encoded bytes.
    if (encoded.size() >= CORE_PLUGIN_PATH_SIZE) {
        buffer[0] = 0;
        LogSetupError("Project Warning: target core support plugin path is too long: %s", path);
        return false;
    }
    std::memcpy(buffer, encoded.constData(), static_cast<size_t>(encoded.size()));
    buffer[encoded.size()] = 0;
    return true;
}

// The checks before any load: each failure logged as an error.
int CheckInitRecord(const CORE_PLUGIN_INIT_INFO *info)
{
    if (!info || info->CoreId <= 0) {
        LOG_Error("Project Warning: unknown target device specified.");
        return -1;
    }
    // The length is bounded by the buffer size, so a record without a terminating zero is not read
    // past its end.
    const QString path = QFile::decodeName(
        QByteArray(info->PluginPath, static_cast<int>(strnlen(info->PluginPath, CORE_PLUGIN_PATH_SIZE))));
    if (path.isEmpty()) {
        LOG_Error(
            "Project Warning: target core support plugin not specified and could not determine default.");
        return -1;
    }
    if (!VFile::FileExists(path)) {
        char text[256];
        Str_snprintf(text, sizeof(text), "Project Warning: target core support plugin not found at %s",
                     info->PluginPath);
        LOG_Error(text);
        return -1;
    }
    return IsPathTrusted(path) ? 0 : -1;
}

// Fills the record from the current byte orders, preferences and path choice. When no path is
// found the record's path is left empty, which CheckInitRecord reports, so callers may ignore the
// result if they check the record next.
int BuildInitRecord(int coreId, CORE_PLUGIN_INIT_INFO *info)
{
    std::memset(info, 0, sizeof(*info));
    info->CoreId = coreId;
    // Little-endian stays in force when there is neither a query nor a device.
    int dataEndian = 0;
    int codeEndian = 0;
    if (s_Setup.ByteOrderQuery)
        s_Setup.ByteOrderQuery(&dataEndian, &codeEndian);
    else if (const ICoreHostDevice *device = CoreHost_GetDevice()) {
        dataEndian = device->GetDataEndian();
        codeEndian = device->GetCodeEndian();
    }
    info->DataEndian = dataEndian;
    info->CodeEndian = codeEndian;
    info->Flags = GetInitFlags();
    return CorePlugin_ResolvePath(coreId, info->PluginPath);
}

QString RecordPath(const CORE_PLUGIN_INIT_INFO &info)
{
    return QFile::decodeName(
        QByteArray(info.PluginPath, static_cast<int>(strnlen(info.PluginPath, CORE_PLUGIN_PATH_SIZE))));
}

// ---- Static information and the tables sized by it

int CheckStaticInfo(const CORE_STATIC_INFO &info)
{
    // The first rule broken decides the message. The limits protect the tables below: each
    // register gets 8 bytes, so no register may be wider, and a MaxUnwindRegIndex below RegCount
    // keeps MaxUnwindRegIndex + 1 at 4096 or less.
    const char *failure = nullptr;
    if (info.MinInstLen == 0 || info.MinInstLen > info.MaxInstLen)
        failure = "invalid minimum instruction length.";
    else if (info.MaxInstLen == 0 || info.MaxInstLen < info.MinInstLen)
        failure = "invalid maximum instruction length";
    else if (info.MaxMnemonicLen == 0)
        failure = "invalid maximum mnemonic length";
    else if (info.InstAlign == 0)
        failure = "invalid instruction alignment";
    else if (info.RegCount == 0 || info.RegCount > MAX_REG_COUNT)
        failure = "invalid register count";
    else if (info.RegSize == 0)
        failure = "invalid register size";
    else if (info.RegSize > 8)
        failure = "Warning: register sizes > 64 bit are not yet supported";
    else if (info.SPRegSize > 8)
        failure = "Error: SP register is larger than 64 bit. This is not supported. Check core plugin "
                  "compatibility.";
    else if (info.PCRegSize > 8)
        failure = "Warning: PC register is larger than 64 bit. This is not yet supported";
    else if (info.SPRegIndex >= info.RegCount)
        failure = "invalid SP register index";
    else if (info.PCRegIndex >= info.RegCount)
        failure = "invalid PC register index";
    else if (info.MaxUnwindRegIndex >= info.RegCount)
        failure = "invalid maximum unwindable register index";
    else if (info.ProbeRegIndexCount > MAX_PROBE_REG_INDEXES)
        failure = "invalid probe register index count";
    if (!failure)
        return 0;
    CoreLog(failure);
    return -1;
}

int ReadStaticInfo()
{
    // Read into a local and stored only after the checks, so a failed read leaves the previous
    // static information in place.
    CORE_STATIC_INFO info = {};
    if (!s_Core.Api.GetStaticInfo || s_Core.Api.GetStaticInfo(&info, CORE_STATIC_INFO_SIZE) != 0) {
        CoreLog("Error reading static core information from plugin");
        return -1;
    }
    if (CheckStaticInfo(info) != 0)
        return -1;
    s_Core.StaticInfo = info;
    return 0;
}

void FreeFrameRegSets()
{
    // Assigning a fresh object drops the vectors together with the tables that point into them;
    // pointers handed out by Core::GetFrameRegSet end here.
    for (FRAME_REG_SET &set : s_Core.FrameSets)
        set = FRAME_REG_SET();
    s_Core.FrameDepth = 0;
}

// Two sets of `depth` frame tables (at least 1) for `regs` registers each (at least 1).
void AllocateFrameRegSets(U32 depth, U32 regs)
{
    FreeFrameRegSets();
    // A depth preference of 0 still yields one frame table.
    depth = std::max<U32>(depth, 1);
    regs = std::max<U32>(regs, 1);
    for (FRAME_REG_SET &set : s_Core.FrameSets) {
        set.Frames.assign(depth, CORE_REG_SET{});
        // Widening before the multiplication keeps the product from wrapping at 32 bits. With
        // depth 3 and 17 registers, Values has 3 * 17 * 8 = 408 bytes and Status 51 entries.
        set.Values.assign(static_cast<size_t>(depth) * regs * 8, 0);
        set.Status.assign(static_cast<size_t>(depth) * regs, CORE_REG_STATUS_UNKNOWN);
        set.Rules.assign(static_cast<size_t>(depth) * regs, CORE_UNWIND_RULE{});
        // The vectors have their final size by now, so the pointers taken here stay valid. With 17
        // registers, frame 2 starts at byte 272 of Values and at entry 34 of Status and Rules.
        for (U32 frame = 0; frame < depth; ++frame) {
            CORE_REG_SET &table = set.Frames[frame];
            table.FrameNo = frame;
            table.Count = regs;
            table.Width = 8;
            table.Values = set.Values.data() + static_cast<size_t>(frame) * regs * 8;
            table.Status = set.Status.data() + static_cast<size_t>(frame) * regs;
            table.RegRecords = set.Rules.data() + static_cast<size_t>(frame) * regs;
        }
    }
    s_Core.FrameDepth = depth;
}

void AllocateFrameRegSets()
{
    // Unwinding uses the registers 0 to MaxUnwindRegIndex, hence the + 1.
    AllocateFrameRegSets(ReadPreference(PREF_CALLSTACK_DEPTH_LIMIT), s_Core.StaticInfo.MaxUnwindRegIndex + 1);
}

void AllocateCurrentRegSet()
{
    const U32 count = s_Core.StaticInfo.RegCount;
    // Assigning may move the storage, so the pointers in CurrentRegSet are taken only after both
    // vectors have been filled.
    s_Core.CurrentValues.assign(static_cast<size_t>(count) * 8, 0);
    s_Core.CurrentStatus.assign(count, CORE_REG_STATUS_UNKNOWN);
    s_Core.CurrentRegSet = CORE_REG_SET{};
    s_Core.CurrentRegSet.Count = count;
    s_Core.CurrentRegSet.Width = 8;
    s_Core.CurrentRegSet.Values = s_Core.CurrentValues.data();
    s_Core.CurrentRegSet.Status = s_Core.CurrentStatus.data();
    s_Core.HasCurrentRegSet = true;
}

void FreeCurrentRegSet()
{
    s_Core.CurrentValues.clear();
    s_Core.CurrentStatus.clear();
    s_Core.CurrentRegSet = CORE_REG_SET{};
    s_Core.HasCurrentRegSet = false;
    s_Core.RegReadList.clear();
    s_Core.CoreToProbe.clear();
    s_Core.ProbeToCore.clear();
}

// Asks the plug-in for the probe index of each core register and records it in both directions. It
// needs the static information of the loaded library and its slot table; without the slot, each
// register counts as having no probe index.
void BuildRegisterMaps()
{
    const U32 count = s_Core.StaticInfo.RegCount;
    const U32 probeCount = s_Core.StaticInfo.ProbeRegIndexCount;
    s_Core.CoreToProbe.assign(count, -1);
    // One entry more than the count, because an index equal to ProbeRegIndexCount is accepted
    // below: a count of 40 gives the entries 0 to 40.
    s_Core.ProbeToCore.assign(static_cast<size_t>(probeCount) + 1, -1);
    s_Core.RegReadList.assign(count, 0xFFFFFFFFu);
    for (U32 reg = 0; reg < count; ++reg) {
        const int probeIndex = s_Core.Api.GetProbeRegIndex ? s_Core.Api.GetProbeRegIndex(reg) : -1;
        s_Core.CoreToProbe[reg] = probeIndex;
        // A missing index of -1 becomes 0xFFFFFFFF here, the same value the list is first filled
        // with.
        s_Core.RegReadList[reg] = static_cast<U32>(probeIndex);
        // An index above the count keeps its entry in CoreToProbe but gets no way back. When two
        // core registers report the same probe index, the higher core register wins, since it is
        // written last.
        if (probeIndex >= 0 && static_cast<U32>(probeIndex) <= probeCount)
            s_Core.ProbeToCore[static_cast<size_t>(probeIndex)] = static_cast<int>(reg);
    }
}

// Runs the hooks in slot order and stops at the first failure, so later modules may not have been
// set up when the caller cleans up.
int SetupModules(bool reinit)
{
    for (const CORE_MODULE_HOOKS *hooks : s_Core.Modules) {
        if (hooks && hooks->Setup && hooks->Setup(reinit) != 0)
            return -1;
    }
    return 0;
}

void InvalidateModules()
{
    for (const CORE_MODULE_HOOKS *hooks : s_Core.Modules) {
        if (hooks && hooks->Invalidate)
            hooks->Invalidate();
    }
}

// Core::Init also gets here through Deinit after a failed load or a failed setup, so a Release
// hook must cope with a module whose Setup failed or did not run.
void ReleaseModules()
{
    for (const CORE_MODULE_HOOKS *hooks : s_Core.Modules) {
        if (hooks && hooks->Release)
            hooks->Release();
    }
}

} // namespace

// ---- Setup layer

void CorePlugin_SetUserInterface(const CORE_PLUGIN_USER_INTERFACE *userInterface)
{
    s_Setup.UserInterface = userInterface ? *userInterface : CORE_PLUGIN_USER_INTERFACE{};
}

void CorePlugin_SetByteOrderQuery(CORE_BYTE_ORDER_QUERY query)
{
    s_Setup.ByteOrderQuery = query;
}

void CorePlugin_SetInteractive(bool interactive)
{
    s_Setup.Interactive = interactive;
}

bool CorePlugin_IsInteractive()
{
    return s_Setup.Interactive;
}

void CorePlugin_SetProjectPath(const QString &path, bool approved)
{
    s_Setup.ProjectPath = path;
    // A relative path is not recorded as approved, because making it canonical would resolve it
    // against the current folder.
    if (approved && !path.isEmpty() && !QFileInfo(path).isRelative())
        s_Setup.Approved.insert(CanonicalFilePath(path));
}

QString CorePlugin_GetProjectPath()
{
    return s_Setup.ProjectPath;
}

QStringList CorePlugin_GetPluginDirs()
{
    if (!s_Setup.PluginDirOverride.isEmpty())
        return {s_Setup.PluginDirOverride};
    const QString install = App::GetInstallDir();
    if (install.isEmpty())
        return {};
    return {install + QStringLiteral("/Plugins/Core"), install + QStringLiteral("/../plugins/core"),
            install + QStringLiteral("/../lib/telvo/plugins/core")};
}

void CorePlugin_SetPluginDir(const QString &dir)
{
    s_Setup.PluginDirOverride = dir;
}

QString CorePlugin_GetDefaultFileName(int coreId)
{
    // The listed families share one library, so a change between two of them can be handled by
    // reconfiguring instead of loading again.
    const U32 family = CORE_ID_FAMILY(coreId);
    const char *name = nullptr;
    switch (family) {
    case 3:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 20:
        name = "QuorelARM";
        break;
    case 19:
        name = "QuorelRISCV";
        break;
    default:
        return QString();
    }
    return QStringLiteral("lib") + QLatin1String(name) + QLatin1Char('.') + VFile::GetLibraryExtension();
}

// Success means only that a path could be formed. The file itself may be missing, so callers test
// for it.
int CorePlugin_GetDefaultPath(int coreId, char *path)
{
    if (!path)
        return -1;
    path[0] = 0;
    const QString fileName = CorePlugin_GetDefaultFileName(coreId);
    const QStringList dirs = CorePlugin_GetPluginDirs();
    if (fileName.isEmpty() || dirs.isEmpty())
        return -1;
    // The first folder that holds the file; the install's own folder when none does.
    QString chosen = VFile::CleanPath(dirs.first() + QLatin1Char('/') + fileName);
    for (const QString &dir : dirs) {
        const QString candidate = VFile::CleanPath(dir + QLatin1Char('/') + fileName);
        if (VFile::FileExists(candidate)) {
            chosen = candidate;
            break;
        }
    }
    return CopyPath(chosen, path) ? 0 : -1;
}

// Takes the project's path first, then the default library, then the user's answer to a file
// dialog. The path is emptied at the start, so a return of -1 leaves an empty string behind.
int CorePlugin_ResolvePath(int coreId, char *path)
{
    if (!path)
        return -1;
    path[0] = 0;
    const QString defaultName = CorePlugin_GetDefaultFileName(coreId);
    // Once the user has picked a file in this run, the stored path is kept only while its name
    // equals the default name for the requested core. A file picked for one family is thus not
    // carried over to a family that uses another library.
    if (s_Setup.PathChosen && !s_Setup.ProjectPath.isEmpty() &&
        VFile::GetFileName(s_Setup.ProjectPath) != defaultName)
        s_Setup.ProjectPath.clear();
    if (!s_Setup.ProjectPath.isEmpty())
        return CopyPath(s_Setup.ProjectPath, path) ? 0 : -1;

    char defaultPath[CORE_PLUGIN_PATH_SIZE];
    if (CorePlugin_GetDefaultPath(coreId, defaultPath) == 0) {
        // A missing default leads to the file dialog only in an interactive session. Otherwise its
        // path is returned all the same, so that the later check can name the place where the file
        // was expected.
        if (VFile::FileExists(QFile::decodeName(defaultPath)) || !s_Setup.Interactive) {
            std::memcpy(path, defaultPath, sizeof(defaultPath));
            return 0;
        }
    }
    if (s_Setup.Interactive && s_Setup.UserInterface.ChooseFile) {
        QString chosen;
        if (s_Setup.UserInterface.ChooseFile(
                QStringLiteral("Project Warning"),
                QStringLiteral(
                    "Telvo could not locate the target core support plugin for the selected device.\n"
                    "Please specify the file location manually."),
                QStringLiteral("exclamation.png"), &chosen) &&
            !chosen.isEmpty() && CopyPath(chosen, path)) {
            // Storing the choice as the project path makes later calls return it without asking
            // again, and the approval lets it pass the path check outside the plug-in folders.
            s_Setup.ProjectPath = chosen;
            s_Setup.PathChosen = true;
            if (!QFileInfo(chosen).isRelative())
                s_Setup.Approved.insert(CanonicalFilePath(chosen));
            return 0;
        }
    }
    path[0] = 0;
    return -1;
}

int CorePlugin_Setup(int coreId)
{
    auto info = std::make_unique<CORE_PLUGIN_INIT_INFO>();
    BuildInitRecord(coreId, info.get());
    // Stored before the checks, so the path can still be queried when the setup fails.
    s_Setup.LastSetupPath = RecordPath(*info);
    if (CheckInitRecord(info.get()) != 0) {
        // A setup without a usable library also releases the plug-in of the previous core, so it
        // does not go on serving the new one.
        CorePlugin_Deinit();
        return CORE_SETUP_FAILED;
    }
    const QString newPath = RecordPath(*info);
    if (s_Setup.Active && VFile::GetFileName(newPath) == VFile::GetFileName(s_Setup.Path)) {
        // CorePlugin_Reconfigure builds its record from this id, so it must be set before the
        // call.
        s_Setup.CoreId = coreId;
        const int result = CorePlugin_Reconfigure();
        if (result == 1)
            return CORE_SETUP_UNCHANGED;
        if (result == 0)
            return CORE_SETUP_RECONFIGURED;
    }
    // Reached for a different library, for a first load, and when reconfiguring failed, in which
    // case the same library is unloaded and loaded afresh. With nothing loaded, the release simply
    // succeeds.
    if (CorePlugin_Deinit() != 0) {
        LOG_Error("Failed to deinitialize target core support plugin prior to initialization");
        return CORE_SETUP_FAILED;
    }
    s_Setup.CoreId = coreId;
    s_Setup.Path = newPath;
    return CorePlugin_Init(info.get());
}

int CorePlugin_Reconfigure()
{
    if (!s_Setup.Active) {
        if (LOG_HasLogFile())
            LOG_Output("Target core support plugin reconfiguration requested but plugin is not initialized",
                       CORE_HOST_MSG_WARNING);
        return -1;
    }
    auto info = std::make_unique<CORE_PLUGIN_INIT_INFO>();
    BuildInitRecord(s_Setup.CoreId, info.get());
    if (CheckInitRecord(info.get()) != 0)
        return -1;
    // Taken only after the record has been built and checked, since both steps may open a dialog
    // and the device and model locks must not be held while the user decides.
    CCoreChangeLock lock;
    // The plug-in's own result code passes through unchanged, which is how 1 (unchanged) reaches
    // CorePlugin_Setup.
    return Core::Reinit(info.get());
}

int CorePlugin_Deinit()
{
    int result = 0;
    {
        // The block releases the locks before anything is logged below. A second call finds
        // nothing loaded, skips the release and clears the same fields again.
        CCoreChangeLock lock;
        if (s_Core.Initialized || s_Core.Library)
            result = Core::Deinit();
    }
    if (result != 0)
        LOG_Error("Target core support plugin deinitialization failed");
    else {
        s_Setup.CoreId = 0;
        s_Setup.Path.clear();
    }
    s_Setup.Active = result < 0;
    return result;
}

int CorePlugin_Init(const CORE_PLUGIN_INIT_INFO *info)
{
    // Checked again because callers can reach this function without going through
    // CorePlugin_Setup.
    if (CheckInitRecord(info) != 0)
        return -1;
    int result;
    {
        CCoreChangeLock lock;
        result = Core::Init(info);
    }
    s_Setup.Active = result >= 0;
    if (!s_Setup.Active) {
        // A failed load leaves nothing behind, so the unload notice carries no path.
        s_Setup.CoreId = 0;
        s_Setup.Path.clear();
    } else {
        s_Setup.CoreId = info->CoreId;
        s_Setup.Path = RecordPath(*info);
        LOG_Output(QStringLiteral("Target core support plugin loaded from ") + s_Setup.Path,
                   CORE_PLUGIN_MSG_LOADED);
    }
    return result;
}

bool CorePlugin_IsActive()
{
    return s_Setup.Active;
}

int CorePlugin_GetCoreId()
{
    return s_Setup.CoreId;
}

QString CorePlugin_GetPath()
{
    return s_Setup.Path;
}

QString CorePlugin_GetLastSetupPath()
{
    return s_Setup.LastSetupPath;
}

void CorePlugin_ResetSession()
{
    // A loaded plug-in, the registered callbacks and the folder override are left as they are.
    s_Setup.Interactive = false;
    s_Setup.PathChosen = false;
    s_Setup.ProjectPath.clear();
    s_Setup.Approved.clear();
}

// ---- Library loading

void DLL_SetLogFunc(DLL_LOG_FUNC logFunc)
{
    s_DllLog = logFunc ? logFunc : LOG_OutputToSinks;
}

void *DLL_Load(const char *path)
{
    if (!path)
        return nullptr;
    // A name without "/" would make the loader search its own folders; only paths load.
    void *library = std::strchr(path, '/') ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library) {
        char text[CORE_PLUGIN_PATH_SIZE];
        // Reading dlerror clears it, so the text is fetched once and kept. It can be null, for
        // instance when the name had no slash and no load was tried.
        const char *reason = dlerror();
        Str_snprintf(text, sizeof(text), "Failed to load library at %s", path);
        s_DllLog(text, DLL_MSG_WARNING);
        if (reason)
            s_DllLog(reason, DLL_MSG_WARNING);
    }
    return library;
}

void *DLL_GetFunction(void *library, const char *name)
{
    if (!library || !name)
        return nullptr;
    void *function = dlsym(library, name);
    if (!function) {
        char text[512];
        Str_snprintf(text, sizeof(text), "DLL function %s(...) not found !", name);
        s_DllLog(text, DLL_MSG_WARNING);
    }
    return function;
}

void DLL_Free(void *library)
{
    if (library)
        dlclose(library);
}

// ---- Library layer

namespace Core {

int BindExports()
{
    struct EXPORT
    {
        const char *Name;
        void **Target;
    };
    const EXPORT exports[] = {
        {"CORE_PLUGIN_GetAPI", reinterpret_cast<void **>(&s_Core.GetAPI)},
        {"CORE_PLUGIN_SetAPI", reinterpret_cast<void **>(&s_Core.SetAPI)},
        {"CORE_PLUGIN_GetVersion", reinterpret_cast<void **>(&s_Core.GetVersion)},
        {"CORE_PLUGIN_GetName", reinterpret_cast<void **>(&s_Core.GetName)},
    };
    int result = 0;
    // The loop goes on after a missing export, so that one attempt logs each name that is absent.
    for (const EXPORT &entry : exports) {
        *entry.Target = DLL_GetFunction(s_Core.Library, entry.Name);
        if (!*entry.Target) {
            char text[128];
            Str_snprintf(text, sizeof(text),
                         "invalid target core support plugin: required function '%s' not found.", entry.Name);
            CoreLog(text);
            result = -1;
        }
    }
    return result;
}

int ExchangeAPIs(int coreId)
{
    std::memset(&s_Core.Api, 0, sizeof(s_Core.Api));
    // The plug-in fills its table first and receives the host's table second; both happen before
    // its Init runs, so Init can already call host services. Each side is told the table size, and
    // a result other than 0 counts as incompatible.
    if (!s_Core.GetAPI || s_Core.GetAPI(&s_Core.Api, CORE_PLUGIN_API_SIZE, coreId) != 0) {
        CoreLog("Target core support plugin initialization failed: incompatible plugin API");
        return -1;
    }
    if (!s_Core.SetAPI || s_Core.SetAPI(s_Core.HostTable, CORE_DEBUGGER_API_SIZE) != 0) {
        CoreLog("Target core support plugin initialization failed: incompatible debugger API");
        return -1;
    }
    return 0;
}

int UnloadPlugin()
{
    // The function pointers below lead into the library's code and must not outlive it, so they
    // are cleared in the same step. Repeating the call is harmless, because DLL_Free ignores a
    // null handle.
    DLL_Free(s_Core.Library);
    s_Core.Library = nullptr;
    s_Core.GetAPI = nullptr;
    s_Core.SetAPI = nullptr;
    s_Core.GetVersion = nullptr;
    s_Core.GetName = nullptr;
    std::memset(&s_Core.Api, 0, sizeof(s_Core.Api));
    return 0;
}

// Loads, binds, exchanges tables and calls the plug-in's Init, in that order. Each step runs only
// if the one before succeeded, and any failure unloads the library again. s_Core.HostTable must
// already be set.
int LoadPlugin(const CORE_PLUGIN_INIT_INFO *info)
{
    s_Core.Library = DLL_Load(info->PluginPath);
    if (!s_Core.Library) {
        char text[CORE_PLUGIN_PATH_SIZE + 64];
        Str_snprintf(text, sizeof(text), "Failed to load library at %s", info->PluginPath);
        CoreLog(text);
        return -1;
    }
    int result = BindExports();
    if (result == 0)
        result = ExchangeAPIs(info->CoreId);
    if (result == 0) {
        if (!s_Core.Api.Init) {
            CoreLog("Target core support plugin initialization failed: plugin API is missing init function");
            result = -1;
        } else if (const int code = s_Core.Api.Init(info)) {
            char text[128];
            Str_snprintf(
                text, sizeof(text),
                "Target core support plugin initialization failed: plugin API function 'Init' returned "
                "error code %d",
                code);
            CoreLog(text);
            result = -1;
        }
    }
    if (result != 0)
        UnloadPlugin();
    return result;
}

int Init(const CORE_PLUGIN_INIT_INFO *info)
{
    // CorePlugin_Init already holds this lock, so here it is only re-entered; a direct caller gets
    // it taken in full.
    CCoreCallLock lock;
    if (s_Core.Initialized || s_Core.Library)
        Deinit();
    if (!info)
        return -1;
    // Set after the Deinit above, which clears these three pointers.
    s_Core.HostTable = CoreHost_GetTable();
    s_Core.DasmHooks = CoreHost_GetHooks();
    s_Core.Log = s_Core.HostTable->Log;
    s_Core.InitInfo = *info;
    if (LoadPlugin(info) != 0) {
        Deinit();
        return -1;
    }
    if (ReadStaticInfo() != 0) {
        Deinit();
        return -1;
    }
    // Needs the static information read just before. The tables and maps come ahead of the module
    // setup, so that the Setup hooks can already use them.
    AllocateCurrentRegSet();
    AllocateFrameRegSets();
    BuildRegisterMaps();
    if (SetupModules(false) != 0) {
        Deinit();
        return -1;
    }
    InvalidateModules();
    // Set last, so Core::GetAPI returns null to everyone until the tables and modules are ready.
    s_Core.Initialized = true;
    return 0;
}

int Reinit(const CORE_PLUGIN_INIT_INFO *info)
{
    CCoreCallLock lock;
    if (!info || !s_Core.Api.Reinit)
        return -1;
    const int code = s_Core.Api.Reinit(info);
    // Any code other than 0, including "unchanged", returns before the tables and modules are
    // touched.
    if (code != 0)
        return code;
    s_Core.InitInfo = *info;
    // Cached results go before the new static information is read, since the plug-in has already
    // switched to the new settings.
    InvalidateModules();
    CORE_STATIC_INFO previous = s_Core.StaticInfo;
    if (ReadStaticInfo() != 0)
        return -1;
    // The register set and the register-number maps stay; they must still fit the core.
    if (s_Core.StaticInfo.RegCount != previous.RegCount ||
        s_Core.StaticInfo.ProbeRegIndexCount != previous.ProbeRegIndexCount) {
        AllocateCurrentRegSet();
        BuildRegisterMaps();
    }
    // The modules are released before the frame sets are replaced and then set up again against
    // the new sizes. Frame table pointers obtained before a reconfiguration are invalid
    // afterwards, even if the sizes did not change.
    ReleaseModules();
    AllocateFrameRegSets();
    return SetupModules(true) == 0 ? 0 : -1;
}

// Also cleans up after a half-finished Init, so each step has to work on state that was never
// filled.
int Deinit()
{
    CCoreCallLock lock;
    // Reset ahead of the hooks, so a Release hook that asks for the static information already
    // gets the defaults and must not derive the size of its own tables from it.
    ResetStaticInfo();
    std::memset(&s_Core.InitInfo, 0, sizeof(s_Core.InitInfo));
    InvalidateModules();
    ReleaseModules();
    FreeCurrentRegSet();
    FreeFrameRegSets();
    s_Core.Log = nullptr;
    s_Core.HostTable = nullptr;
    s_Core.DasmHooks = nullptr;
    s_Core.Initialized = false;
    // The library goes last, so its code is still mapped while the module hooks run.
    UnloadPlugin();
    return 0;
}

void RegisterModule(const CORE_MODULE_HOOKS *hooks)
{
    if (!hooks)
        return;
    // The whole array is searched before a free slot is taken, because an unregistered module may
    // have left a gap ahead of the entry: with slot 0 free and the hooks in slot 3, a single pass
    // would add them twice.
    for (const CORE_MODULE_HOOKS *entry : s_Core.Modules) {
        if (entry == hooks)
            return;
    }
    for (const CORE_MODULE_HOOKS *&entry : s_Core.Modules) {
        if (!entry) {
            // Setup is not called here; a module registered while a plug-in is loaded is first set
            // up by the next Init or Reinit.
            entry = hooks;
            return;
        }
    }
}

void UnregisterModule(const CORE_MODULE_HOOKS *hooks)
{
    for (const CORE_MODULE_HOOKS *&entry : s_Core.Modules) {
        // The Release hook is not run, so a module that still holds resources has to free them
        // itself.
        if (entry == hooks)
            entry = nullptr;
    }
}

bool IsInitialized()
{
    return s_Core.Initialized;
}

const CORE_PLUGIN_API *GetAPI()
{
    return s_Core.Initialized ? &s_Core.Api : nullptr;
}

const CORE_PLUGIN_API *GetLoadedAPI()
{
    return s_Core.Library ? &s_Core.Api : nullptr;
}

CTrackedRecursiveMutex &GetApiLock()
{
    return s_ApiLock;
}

const CORE_STATIC_INFO &GetStaticInfo()
{
    // A reference to live state: its contents change with a reconfiguration or a release, so copy
    // what must stay the same.
    return s_Core.StaticInfo;
}

const CORE_PLUGIN_INIT_INFO &GetInitInfo()
{
    return s_Core.InitInfo;
}

int GetProbeRegIndex(U32 coreReg)
{
    return coreReg < s_Core.CoreToProbe.size() ? s_Core.CoreToProbe[coreReg] : -1;
}

int GetCoreRegIndex(U32 probeIndex)
{
    // The range check also covers the emptied map after a release, and it turns the 0xFFFFFFFF
    // marker of the read list into -1.
    return probeIndex < s_Core.ProbeToCore.size() ? s_Core.ProbeToCore[probeIndex] : -1;
}

U32 *GetRegReadList()
{
    return s_Core.RegReadList.empty() ? nullptr : s_Core.RegReadList.data();
}

U32 GetRegReadListSize()
{
    return static_cast<U32>(s_Core.RegReadList.size());
}

CORE_REG_SET *GetCurrentRegSet()
{
    return s_Core.HasCurrentRegSet ? &s_Core.CurrentRegSet : nullptr;
}

CORE_REG_SET *GetFrameRegSet(int set)
{
    if (set < 0 || set > 1 || s_Core.FrameSets[set].Frames.empty())
        return nullptr;
    // Points to the first of GetFrameRegSetDepth() consecutive tables and holds only until the
    // sets are next replaced or freed.
    return s_Core.FrameSets[set].Frames.data();
}

U32 GetFrameRegSetDepth()
{
    return s_Core.FrameDepth;
}

int AllocFrameSets(U32 frames, U32 registers)
{
    CCoreChangeLock lock;
    // These sizes last until the next reconfiguration, which goes back to the depth preference and
    // the plug-in's register count.
    AllocateFrameRegSets(frames, registers);
    return 0;
}

void FreeFrameSets()
{
    CCoreChangeLock lock;
    FreeFrameRegSets();
}

} // namespace Core

// ---- The call lock

CCoreCallLock::CCoreCallLock(int reach)
{
    CTrackedRecursiveMutex &api = Core::GetApiLock();
    // A thread already holding the API lock skips the outer locks, so nesting does not widen the
    // reach: inside a host-only lock taken without the device lock, an inner lock that may reach
    // the target still runs without it.
    if (!api.IsHeldByCurrentThread()) {
        if (!ELF_ModelMutex.IsHeldByCurrentThread()) {
            // The device is remembered, so the destructor unlocks the same object even if the
            // host's current device has changed meanwhile; it must outlive this lock.
            m_Device = CoreHost_GetDevice();
            if (m_Device && reach == CORE_CALL_HOST_ONLY && !m_Device->IsDeviceThread())
                m_Device = nullptr;
            if (m_Device)
                m_Device->GetGlobalLock().lock();
        }
        ELF_ModelMutex.lock();
        m_Model = true;
    }
    api.lock();
}

CCoreCallLock::~CCoreCallLock()
{
    // Released in reverse order. The two members tell which of the outer locks this object took
    // itself, so a nested lock gives back only the API lock.
    Core::GetApiLock().unlock();
    if (m_Model)
        ELF_ModelMutex.unlock();
    if (m_Device)
        m_Device->GetGlobalLock().unlock();
}

bool CCoreCallLock::MayWaitForDeviceLock()
{
    ICoreHostDevice *device = CoreHost_GetDevice();
    // Taking a lock the thread already holds does not wait, so this answer is yes even with the
    // model or API lock held as well.
    if (device && device->GetGlobalLock().IsHeldByCurrentThread())
        return true;
    return !ELF_ModelMutex.IsHeldByCurrentThread() && !Core::GetApiLock().IsHeldByCurrentThread();
}
