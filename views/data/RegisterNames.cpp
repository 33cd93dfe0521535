// The register names of the loaded core plug-in's core registers.

#include "views/data/RegisterNames.h"

#include "device/CorePluginHost.h"
#include "foundation/LineTokenizer.h"
#include "program/FrameContext.h"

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

QMutex s_MainModelMutex;

QString FirstRegisterName(U32 coreReg)
{
    const QStringList names = CRegisterWindow::GetFirst()->GetRegisterNames(coreReg);
    return names.isEmpty() ? QString() : names.first();
}

bool IsCpuRegisterName(const QString &word)
{
    const REGISTER_NODE *node = CRegistersDataModel::GetMainModel()->FindRegisterByName(word, 0);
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
    QMutexLocker locker(&s_MainModelMutex);
    LOADED_CORE current;
    current.Initialized = Core::IsInitialized();
    if (current.Initialized) {
        current.CoreId = CorePlugin_GetCoreId();
        current.PluginPath = CorePlugin_GetPath();
        current.RegCount = Core::GetStaticInfo().RegCount;
    }
    if (current == loadedFor)
        return &model;
    loadedFor = current;
    const QString file = RegisterNames_GetCpuRegisterFilePath();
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
    return GetModel()->GetCpuRegisterNames(cpuIndex);
}

void RegisterNames_Register()
{
    FrameContext_SetRegisterNameQuery(FirstRegisterName);
    Util::SetRegisterNameQuery(IsCpuRegisterName);
}
