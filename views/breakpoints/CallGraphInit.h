#pragma once

// The call-graph window's set-up of the call-graph analysis: the graph of the program file,
// built with the core layer's decoder.

class CCallGraphWindow
{
public:
    // Resets the call graph and builds it for the program model's open file with the core
    // layer's decoder callbacks, then routes the analysis' messages to the log as warnings.
    // 0, or -1 when no program file is open.
    static int Init();
};
