// The register names of the loaded core plug-in's core registers.

#include "views/data/RegisterNames.h"

#include "device/CorePluginHost.h"
#include "foundation/LineTokenizer.h"
#include "program/links/FrameContext.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

enum : U32
{
    CPU_REGISTER_FILE_NAME_SIZE = 2048, // the buffer the plug-in writes the file name into
};

// What the main model was last loaded for; guarded by s_MainModelMutex.
struct LOADED_CORE
{
    bool Initialized = false;
    int CoreId = 0;
    QString PluginPath;
    U32 RegCount = 0;

    bool operator==(const LOADED_CORE &) const = default;
};

// Guards the main model's loading and the look-ups of the names below, which the program model
// may make from other threads than the one that loads a new core's file.
QMutex s_MainModelMutex;

QString FirstRegisterName(U32 coreReg)
{
    const QStringList names = CRegisterWindow::GetFirst()->GetRegisterNames(coreReg);
    return names.isEmpty() ? QString() : names.first();
}

bool IsCpuRegisterName(const QString &word)
{
    CRegistersDataModel *model = CRegistersDataModel::GetMainModel();
    QMutexLocker locker(&s_MainModelMutex);
    const REGISTER_NODE *node = model->FindRegisterByName(word, 0);
    return node && node->CpuIndex != REGISTER_NO_CPU_INDEX;
}

} // namespace

QString RegisterNames_GetCpuRegisterFilePath()
{
    if (!Core::IsInitialized())
        return QString();
    char name[CPU_REGISTER_FILE_NAME_SIZE] = {};
    {
        CCoreCallLock lock;
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (!api || !api->GetCpuRegFileName ||
            api->GetCpuRegFileName(U32(CorePlugin_GetCoreId()), name, sizeof name) != 0)
            return QString();
    }
    name[sizeof name - 1] = 0;
    const QString fileName = QString::fromUtf8(name);
    if (fileName.isEmpty())
        return QString();
    if (QFileInfo(fileName).isAbsolute() && QFileInfo::exists(fileName))
        return fileName;
    return QFileInfo(CorePlugin_GetPath()).absoluteDir().filePath(QFileInfo(fileName).fileName());
}

CRegistersDataModel *CRegistersDataModel::GetMainModel()
{
    static CRegistersDataModel model;
    static LOADED_CORE loadedFor;
    LOADED_CORE current;
    current.Initialized = Core::IsInitialized();
    if (current.Initialized) {
        current.CoreId = CorePlugin_GetCoreId();
        current.PluginPath = CorePlugin_GetPath();
        current.RegCount = Core::GetStaticInfo().RegCount;
    }
    {
        QMutexLocker locker(&s_MainModelMutex);
        if (current == loadedFor)
            return &model;
    }
    // Asked of the plug-in outside the mutex: the plug-in call takes the target engine's
    // locks, and threads that hold those look names up under the mutex.
    const QString file = current.Initialized ? RegisterNames_GetCpuRegisterFilePath() : QString();
    QMutexLocker locker(&s_MainModelMutex);
    if (current == loadedFor)
        return &model;
    loadedFor = current;
    if (file.isEmpty()) {
        model.Clear();
    } else {
        model.SetRegisterWidth(Core::GetStaticInfo().RegSize * 8);
        model.LoadDescriptionFiles(QStringList{file});
    }
    return &model;
}

CRegisterWindow *CRegisterWindow::GetFirst()
{
    static CRegisterWindow window;
    return &window;
}

QStringList CRegisterWindow::GetRegisterNames(U32 cpuIndex) const
{
    CRegistersDataModel *model = GetModel();
    QMutexLocker locker(&s_MainModelMutex);
    return model->GetCpuRegisterNames(cpuIndex);
}

void RegisterNames_Register()
{
    FrameContext_SetRegisterNameQuery(FirstRegisterName);
    Util::SetRegisterNameQuery(IsCpuRegisterName);
}
