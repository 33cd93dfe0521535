// The register names of the loaded core plug-in's core registers.

#include "views/data/RegisterNames.h"

#include "device/plugins/CorePluginHost.h"
#include "foundation/LineTokenizer.h"
#include "program/links/FrameContext.h"
#include "views/data/RegisterServices.h"
#include "views/data/RegisterWindow.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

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
    const QStringList names = CRegisterWindow::GetRegisterNames(coreReg);
    return names.isEmpty() ? QString() : names.first();
}

bool IsCpuRegisterName(const QString &word)
{
    const CCoreRegisterDescriptions model;
    const REGISTER_NODE *node = model->FindRegisterByName(word, 0);
    return node && node->CpuIndex != REGISTER_NO_CPU_INDEX;
}

} // namespace

QString RegisterNames_GetCpuRegisterFilePath()
{
    return Core::IsInitialized() ? RegisterServices_GetCpuRegisterFilePath(U32(CorePlugin_GetCoreId()))
                                 : QString();
}

CRegisterDescriptions *CRegistersDataModel::GetMainModel()
{
    static CRegisterDescriptions model;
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
        model.DeleteAllNodes();
    } else {
        model.SetRegisterWidth(Core::GetStaticInfo().RegSize * 8);
        model.ReadDescriptionFiles(QStringList{file});
    }
    return &model;
}

CCoreRegisterDescriptions::CCoreRegisterDescriptions()
    : m_Model(CRegistersDataModel::GetMainModel()), m_Lock(&s_MainModelMutex)
{}

void RegisterNames_Register()
{
    // Made here, on the GUI thread, before any other thread asks for a name.
    CRegistersDataModel::GetMainModel();
    RegisterServices_Register();
    FrameContext_SetRegisterNameQuery(FirstRegisterName);
    Util::SetRegisterNameQuery(IsCpuRegisterName);
}
