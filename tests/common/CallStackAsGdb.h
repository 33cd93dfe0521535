#pragma once

// The published call stack as gdb's backtrace names its frames: function names ("??" without
// one, "<signal handler called>" for an exception entry the core plug-in unwound) and source
// lines, up to main (gdb stops there), to compare with GdbParseBacktrace's frames.

#include "common/GdbBacktrace.h"

#include "views/breakpoints/CallStack.h"

#include <vector>

inline std::vector<GDB_FRAME> CallStack_FramesAsGdb()
{
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    std::vector<GDB_FRAME> result;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const CCallFrame &frame = frames[i];
        GDB_FRAME named;
        if (frame.IsPluginUnwound)
            named.Func = "<signal handler called>";
        else if (!frame.Func)
            named.Func = "??";
        else
            named.Func = frame.GetFuncName().toStdString();
        if (!frame.IsPluginUnwound)
            named.Line = frame.GetSrcLoc(i > 0 ? &frames[i - 1] : nullptr).Line;
        result.push_back(named);
        if (named.Func == "main")
            break;
    }
    return result;
}
