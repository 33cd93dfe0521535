#pragma once

// The static call graph of a program file: one row per function of the function index, the
// calls found by asking the core layer's decoder at every instruction step of every function,
// the callers of each function, the root functions each is reached from, and per function
// the worst-case stack along its call tree, with marks for recursion, calls through pointers
// and the depth limit. One graph exists at a time; callers serialise with the program-model
// lock (the graph reads the file's tables).

#include "foundation/Messages.h"
#include "foundation/Types.h"
#include "program/containers/SmallContainers.h"

struct ELF_FILE;

enum : I32
{
    CALL_GRAPH_DEPTH_LIMIT = 30,
    CALL_GRAPH_NO_STACK = -2147483647, // no path of that kind exists
    CALL_GRAPH_UNRESOLVED = -1,        // callee of a call whose target is not known
};

enum : U64
{
    CALL_GRAPH_FUNC_SIZE_LIMIT = 100000000, // bytes; larger functions are analysed as empty
    CALL_GRAPH_VISIT_LIMIT = 10000000,      // steps of a path walk or search
};

enum : U32
{
    CALL_GRAPH_RECURSION_BELOW = 0x1,
    CALL_GRAPH_UNRESOLVED_BELOW = 0x2,
    CALL_GRAPH_LIMIT_BELOW = 0x4,
    CALL_GRAPH_OPEN_ENDS_IN_RECURSION = 0x8,
    CALL_GRAPH_OPEN_ENDS_IN_UNRESOLVED = 0x10,
    CALL_GRAPH_OPEN_ENDS_AT_LIMIT = 0x20,
    CALL_GRAPH_MSG_FLAGS = 0x1A,
};

// What the core layer's decoder tells the analysis. Each may be null, except GetFrameSize.
struct CALL_GRAPH_CALLBACKS
{
    bool (*IsCall)(U64 address);                    // null: every address may be a call
    int (*GetCallTarget)(U64 address, U64 *target); // 0 and the target of a direct call
    bool (*IsIndirectCall)(U64 address);            // a call whose target is not known statically
    I32 (*GetFrameSize)(U32 symbolIndex);           // stack frame of a function from its code
    // Rows an indirect call of a row may reach: the count, written into `rows` up to
    // `capacity` when given; 0 when unknown.
    U32 (*GetIndirectTargets)(I32 row, U32 callNumber, U32 capacity, I32 *rows);
};

typedef int (*CALL_GRAPH_MESSAGE_CALLBACK)(const char *text, MSG_FLAGS flags);

struct CALL_GRAPH_ROW
{
    U8 Done;               // figures or root set complete
    U8 HasUnresolvedCalls; // a callee is CALL_GRAPH_UNRESOLVED
    U8 IsRoot;             // no callers
    I32 SymIndex;
    U64 Start; // first address range, aligned down; both 0 when not analysed
    U64 End;
    U8 DepthBelow;
    I32 FrameSize; // the larger of the call-frame information and the decoder's figure
    I32 TotalStack;
    I32 ResolvedStack;
    I32 OpenStack;
    U64 PathCodeSize;
    U32 Flags;
    CU64Array Callees;   // symbol indexes, CALL_GRAPH_UNRESOLVED (as all ones) for unknown
    CU64Array CallSites; // address of each call, parallel to Callees
    CU64Array Callers;   // symbol index of the caller, one per call from another function
    CU64Array RootSet;   // rows of the roots this function is reached from, each once
};

// Builds the graph of a file (ELFAPI_ResetCallGraph first): -1 when the file is null, else 0.
int ELFAPI_InitCallGraph(ELF_FILE *file, const CALL_GRAPH_CALLBACKS *callbacks);
// Frees the rows and the map; the callbacks become null. The maxima stay.
void ELFAPI_ResetCallGraph();
void ELFAPI_SetCallGraphMessageCallback(CALL_GRAPH_MESSAGE_CALLBACK callback);

// Stack analysis of a row's call tree and update of the maxima: 0, or -1 when the visited
// buffer cannot be allocated or the row is not valid.
int ELFAPI_UpdateCallGraphMaxima(I32 row);
U32 ELFAPI_GetCallGraphMaxDepth();
U32 ELFAPI_GetCallGraphMaxCallees();

I32 ELFAPI_GetCallGraphRowCount();
I32 ELFAPI_GetCallGraphRootCount();
// The row, null for an invalid number.
const CALL_GRAPH_ROW *ELFAPI_GetCallGraphRow(I32 row);
// The row of a symbol index; -1 when the symbol is not a function of the graph.
I32 ELFAPI_GetCallGraphRowOfSym(I64 symbolIndex);

// A row's figure the path walk maximises (negative: not a candidate).
typedef I64 (*CALL_GRAPH_METRIC)(const CALL_GRAPH_ROW *row);
// From `row`, repeatedly the callee with the largest metric that is not on the path yet,
// written into path[depth...] (at most maxLength entries in all); `count` counts the steps
// (the walk stops above CALL_GRAPH_VISIT_LIMIT). The number of rows written.
I32 ELFAPI_FollowHeaviestPath(I32 row, CALL_GRAPH_METRIC metric, I32 depth, U32 *count, I32 maxLength,
                              I32 *path);
// A call path from `row` to `target` (depth-first), written into path[0...]: its length, 0
// when there is none within maxLength rows or CALL_GRAPH_VISIT_LIMIT steps.
I32 ELFAPI_FindCallPath(I32 row, I32 target, I32 depth, U32 *count, I32 maxLength, I32 *path);

// The call-frame frame size at an address of the graph's file, mapped back through the
// relocation ranges first; -1 when no frame description covers it.
I64 ELFAPI_GetGraphFrameSizeAt(U64 address);

// The decoder callbacks over the core layer (Core::AnalyzeInst): a call is a known code
// instruction start; a direct call's target is the record's when it has the flags
// INST_FLAG_BRANCH and INST_FLAG_TARGET_KNOWN; an indirect call has INST_FLAG_CALL. The frame
// size is CallGraph_ScanStackUsage; indirect targets are not known.
int CallGraph_GetCoreCallTarget(U64 address, U64 *target);
bool CallGraph_IsCoreIndirectCall(U64 address);
CALL_GRAPH_CALLBACKS CallGraph_GetCoreCallbacks();

// The deepest point of the stack along a function's instructions in address order (pushes
// count, branches are not followed), from the core layer's analysis of the program model's
// open file; the function is given by its symbol-table index. 0 when nothing is known.
I32 CallGraph_ScanStackUsage(U32 symbolIndex);
