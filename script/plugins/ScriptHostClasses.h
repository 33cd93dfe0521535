#pragma once

// The host objects a plug-in script sees: Threads (fills the RTOS window and gives a task's
// registers), Debug (debugger expressions and symbols) and TargetInterface (target memory and the
// console). Every script gets its own instances; they live and die with its context. GUI thread
// only (the manager calls scripts nowhere else).

#include "foundation/Types.h"
#include "script/engine/ESEngine.h"

#include <QList>
#include <QMap>

#include <memory>
#include <vector>

// Limits on what a script can make the host do in one call.
constexpr U32 SCRIPT_HOST_MAX_PEEK_BYTES = 65536;        // peekBytes, findByte, findNotByte
constexpr int SCRIPT_HOST_MAX_TASK_REGISTERS = 128;      // a task's register list
constexpr int SCRIPT_HOST_MAX_PATTERN_LENGTH = 256;      // a setColor pattern
constexpr int SCRIPT_HOST_MAX_CELLS = 256;               // cells of one add
constexpr int SCRIPT_HOST_MAX_CONVERTED_VALUES = 100000; // elements one Debug.evaluate converts
constexpr int SCRIPT_HOST_MAX_DEPTH = 100;               // nesting Debug.evaluate converts

// A host class: installs its object and methods into a context.
class CScriptHostClass : public ESClass
{
public:
    using ESClass::ESClass;
    // The installed object; null when it could not be made.
    virtual ESObject *InstallInto(ESContext &ctx) = 0;

protected:
    // Defines the methods on a new global object of the class name.
    ESObject *InstallMethods(ESContext &ctx, const ESFunctionSpec *specs, size_t count);
    // "function argument <n> has invalid type <label>"
    static QString TypeErrorText(int position, const ESValue &value);
    void Report(ESContext &ctx, const QString &message);
};

// The Threads object of one script: rows of the RTOS window's first table with their task
// handles or register lists.
class CJavaScriptThreadsClass : public CScriptHostClass
{
public:
    CJavaScriptThreadsClass() : CScriptHostClass("Threads") {}
    ESObject *InstallInto(ESContext &ctx) override;
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    // Forgets every row's handle and registers (the window rebuilds its rows).
    void ForgetRows()
    {
        m_RegisterLists.clear();
        m_TaskHandles.clear();
    }
    bool HasTaskHandle(int row) const { return m_TaskHandles.contains(row); }
    bool HasRegisterList(int row) const { return m_RegisterLists.contains(row); }
    // The rows' records, to put back with the rows when an update was stopped.
    struct ROWS
    {
        QMap<int, QList<U64>> RegisterLists;
        QMap<int, int> TaskHandles;
    };
    ROWS SaveRows() const { return ROWS{m_RegisterLists, m_TaskHandles}; }
    void RestoreRows(const ROWS &rows)
    {
        m_RegisterLists = rows.RegisterLists;
        m_TaskHandles = rows.TaskHandles;
    }

private:
    ESValue Add(ESContext &ctx, int argc, ESValue *args);
    ESValue Add2(ESContext &ctx, int argc, ESValue *args);
    ESValue SetColumns(ESContext &ctx, int argc, ESValue *args);
    ESValue SetActiveTask(ESContext &ctx, int argc, ESValue *args);
    // The register list of an array value, bounded; false (reported) when it is no list.
    bool ReadRegisterList(ESContext &ctx, const ESValue &value, QList<U64> *registers);

    QMap<int, QList<U64>> m_RegisterLists; // row -> registers given with the row
    QMap<int, int> m_TaskHandles;          // row -> task handle given with the row
};

class CJavaScriptDebugClass : public CScriptHostClass
{
public:
    CJavaScriptDebugClass() : CScriptHostClass("Debug") {}
    ESObject *InstallInto(ESContext &ctx) override;
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
};

class CJavaScriptTargetInterfaceClass : public CScriptHostClass
{
public:
    CJavaScriptTargetInterfaceClass() : CScriptHostClass("TargetInterface") {}
    ESObject *InstallInto(ESContext &ctx) override;
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;

private:
    ESValue FindByte(ESContext &ctx, int argc, ESValue *args, bool equal);
    ESObject *m_PeekBuffer = nullptr; // lives in the context (pinned)
};

// The host classes a new script gets, in installation order.
std::vector<std::unique_ptr<CScriptHostClass>> ScriptHostClasses_Make();
