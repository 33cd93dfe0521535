#pragma once

#include "foundation/Types.h"

#include <QObject>

// The call stack's notifications to the windows. The call stack itself is a plain object of a
// higher layer; it emits through this one, to which every window connects.
class CCallStackSignals : public QObject
{
    Q_OBJECT

public:
    // The instance, created on first use.
    static CCallStackSignals *GetInstance();

    void EmitEvalFrameDone(int stackPos, U32 count, U64 *values, U8 *statuses)
    {
        emit EvalFrameDone(stackPos, count, values, statuses);
    }
    void EmitUnwindComplete() { emit UnwindComplete(); }

signals:
    // A frame's register values were evaluated.
    void EvalFrameDone(int stackPos, U32 count, U64 *values, U8 *statuses);
    // An unwinding finished.
    void UnwindComplete();

private:
    CCallStackSignals() = default;
};
