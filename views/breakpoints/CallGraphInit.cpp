#include "views/breakpoints/CallGraphWindow.h"

#include "foundation/Log.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/CallGraph.h"
#include "program/reader/elf/ElfApi.h"

#include <QMutexLocker>

namespace {

int LogCallGraphMessage(const char *text, MSG_FLAGS)
{
    LOG_Warning(text);
    return 0;
}

} // namespace

int CCallGraphWindow::StartAnalysis()
{
    // The graph reads the program file's tables; the model lock keeps it open meanwhile.
    QMutexLocker locker(&ELF_ModelMutex);
    ELFAPI_ResetCallGraph();
    // Installed first, so that what the first build reports is not lost.
    ELFAPI_SetCallGraphMessageCallback(LogCallGraphMessage);
    const CALL_GRAPH_CALLBACKS callbacks = CallGraph_GetCoreCallbacks();
    return ELFAPI_InitCallGraph(ELFAPI_GetCurrentFile(), &callbacks);
}

void CCallGraphWindow::StopAnalysis()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELFAPI_ResetCallGraph();
}
