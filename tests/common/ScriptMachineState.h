#pragma once
// A host function for script engine tests: while installed, the global "machineState()" records
// the value-stack top, the scope chain head and the call depth as the running script sees them.
// Comparing two records taken inside one run shows whether what happened between them left the
// machine as the caller had it; after a run has ended these values have been reset and show
// nothing.

#include "script/engine/ESEngine.h"

#include <vector>

class CScriptMachineState : public ESClass
{
public:
    struct STATE
    {
        int stackTop = 0;
        ESObject *scopeHead = nullptr;
        int callDepth = 0;
        bool operator==(const STATE &) const = default;
    };

    explicit CScriptMachineState(ESContext &ctx) : ESClass("machineState"), m_Ctx(ctx) { Define(); }
    // (Re)defines the global function, which a script may have replaced.
    void Define()
    {
        static const ESFunctionSpec SPEC{"machineState", 0, MEMBER_RECORD};
        m_Ctx.DefineFunction(m_Ctx.global(), SPEC, QStringLiteral("machineState"), m_Ctx.functionPrototype(),
                             this);
    }
    ~CScriptMachineState()
    {
        // The function object outlives this class (the context owns it): unreachable, it is never
        // called again.
        m_Ctx.PutProperty(m_Ctx.global(), m_Ctx.InternName(QStringLiteral("machineState")), ESValue());
    }
    CScriptMachineState(const CScriptMachineState &) = delete;
    CScriptMachineState &operator=(const CScriptMachineState &) = delete;

    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override
    {
        if (fn->memberId != MEMBER_RECORD)
            return ESClass::Call(ctx, fn, thisObj, argc, args);
        m_States.push_back(STATE{ctx.stackTop(), ctx.scopeHead(), ctx.callDepth()});
        return ESValue::Number(double(m_States.size()));
    }

    const std::vector<STATE> &states() const { return m_States; }
    void Clear() { m_States.clear(); }

private:
    enum MEMBER : int32_t
    {
        MEMBER_RECORD = 1,
    };

    ESContext &m_Ctx;
    std::vector<STATE> m_States;
};
