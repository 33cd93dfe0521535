#pragma once

#include <cstddef>
#include <cstdint>

// The project-script interpreter: compiles a project script into a symbol table that lives in
// one block of memory supplied by the caller (the script heap) and runs the script's functions
// on request by re-reading their text.
//
// Calling order: PSCRIPT_Reset, then any constants and host functions, then PSCRIPT_Parse,
// then any number of PSCRIPT_Run and PSCRIPT_Call (PSCRIPT_AddConstant also works later).
//
// Memory: everything of a compiled script (context, symbols, names, variable storage, the
// frames of running calls and the texts of string values) lives in the heap; the interpreter
// allocates nothing else. The low end holds what lives until the next reset, the high end what
// lives during one call; an allocation that would make the two meet fails with "out of memory".
//
// Safety: the script cannot reach memory outside the heap. String values are opaque to the
// script (no operator accepts them), so a host function receives only texts the script or the
// host made; host functions check every text word with PSCRIPT_CheckString all the same.
// Loops and calls are counted against a step limit, nesting of expressions, statements and
// calls is bounded, and division by zero is an error.
//
// Threads: one thread runs the script (the GUI thread); PSCRIPT_Abort may be called from any
// thread while the heap exists. Runs may nest (a host function may run another function of the
// same script); each run and call restores the parse state it found.

struct PSCRIPT_CTX; // lives at the start of the heap
struct PSCRIPT_SYM; // a symbol record in the heap

// The heap size the host allocates for a project script.
constexpr std::size_t PSCRIPT_HEAP_SIZE = 1000000;
// The smallest heap PSCRIPT_Reset accepts (context and built-in symbols).
constexpr std::size_t PSCRIPT_MIN_HEAP_SIZE = 16384;
// Host functions receive at most this many argument words; a call with more is not made.
constexpr int PSCRIPT_MAX_HOST_ARGS = 8;
// Default number of loop repetitions and script calls one outermost run may make: a last resort
// for a host that cannot stop a script otherwise, some seconds of a tight loop, so that a user
// who is shown a running script has the time to abort it first.
constexpr std::uint64_t PSCRIPT_DEFAULT_STEP_LIMIT = 100000000;
// Deepest nesting of script-to-script calls.
constexpr int PSCRIPT_MAX_CALL_DEPTH = 100;
// Deepest nesting of expressions, statements and calls together (bounds the parser's stack use).
constexpr int PSCRIPT_MAX_NESTING = 1000;
// Errors inside call arguments that one outermost run goes on after; the next one ends the run
// (each is reported, so a loop around a broken call would otherwise flood the host).
constexpr int PSCRIPT_MAX_ARGUMENT_ERRORS = 100;

// Called at the moment of every error, on the thread that runs the script. `message` is valid
// during the call only.
typedef void (*PSCRIPT_ERROR_CALLBACK)(void *user, const char *message, int line, int column);

// A host function: the argument words of the call (integers, or addresses of texts in the heap
// for string arguments) and their count (0 to PSCRIPT_MAX_HOST_ARGS). It may throw C++
// exceptions: the interpreter catches them, and the run ends with the error "host function
// NAME failed" (with the exception's text) at the line of the call.
typedef std::int64_t (*PSCRIPT_HOST_FUNC)(const std::int64_t *args, int count);

// Called before every statement, on the thread that runs the script. The host keeps its GUI
// alive here, and may set the abort flag; the statement then does not run. It must not run a
// function of the same script.
typedef void (*PSCRIPT_YIELD_CALLBACK)(void *user);

enum PSCRIPT_STATUS : int
{
    PSCRIPT_OK = 0,
    PSCRIPT_FAILED = -1,         // bad arguments, error or abort flag set, or the run raised an error
    PSCRIPT_NOT_A_FUNCTION = -2, // the name is not a script function
};

enum PSCRIPT_ARG_KIND : int
{
    PSCRIPT_ARG_INT = 0,
    PSCRIPT_ARG_STRING = 1,
};

// One argument that the host passes to a script function.
struct PSCRIPT_ARG
{
    PSCRIPT_ARG_KIND Kind = PSCRIPT_ARG_INT;
    std::int64_t Value = 0;     // PSCRIPT_ARG_INT
    const char *Text = nullptr; // PSCRIPT_ARG_STRING: NUL-terminated, copied into the heap for the call
};

// ---- Compiling

// Sets up the interpreter in `heap` (`heapSize` bytes, aligned for any object, at least
// PSCRIPT_MIN_HEAP_SIZE) for `text` (NUL-terminated UTF-8; it must stay valid and unchanged
// as long as the heap is used). The heap is zero-filled. The context, or null when the heap or
// text is missing, too small or misaligned.
PSCRIPT_CTX *PSCRIPT_Reset(void *heap, std::size_t heapSize, const char *text,
                           PSCRIPT_ERROR_CALLBACK callback, void *callbackUser);

// Appends a named constant (no duplicate check); the name is copied into the heap.
// 0, or -1 when the heap is full or an argument is missing.
int PSCRIPT_AddConstant(PSCRIPT_CTX *ctx, const char *name, std::int64_t value);

// Registers a host function from its prototype, e.g. "__api__ int File.Open (const char* s);".
// With `untypedArgs` every argument may be an integer or a string. The prototype is copied as
// far as needed. 0, or -1 with the error set (also when the error or abort flag is set already).
int PSCRIPT_AddHostFunction(PSCRIPT_CTX *ctx, const char *prototype, PSCRIPT_HOST_FUNC function,
                            bool untypedArgs);

// Compiles the text, once after a reset: named constants, global variables, function
// definitions (bodies are checked for brace balance only; a script function declared __api__ is
// refused). 0, or -1 with the error set.
int PSCRIPT_Parse(PSCRIPT_CTX *ctx);

// The symbol that a name refers to (local list of the running call, then the global list), or
// null. `length` bytes of `name` are compared.
const PSCRIPT_SYM *PSCRIPT_Lookup(const PSCRIPT_CTX *ctx, const char *name, std::size_t length);
// True for a function defined in the script (not a host function).
bool PSCRIPT_IsScriptFunction(const PSCRIPT_SYM *sym);
// The number of parameters the script function `name` (NUL-terminated) declares, as a call by
// name finds it (the global list); PSCRIPT_NOT_A_FUNCTION when no script function has the name.
// A caller that must not pass a wrong count (missing parameters read 0) checks it first.
int PSCRIPT_GetParamCount(const PSCRIPT_CTX *ctx, const char *name);

// ---- Running

// Runs the named script function without arguments (parameters read 0). PSCRIPT_OK when it
// ran to its end, a return, or was stopped by the abort flag; PSCRIPT_FAILED when the error
// or abort flag was set before, or the run raised an error; PSCRIPT_NOT_A_FUNCTION.
int PSCRIPT_Run(PSCRIPT_CTX *ctx, const char *name);

// Runs the named script function with `count` arguments (missing ones read 0; an integer given
// for a text parameter arrives as no text). `*result` (may be null) receives the function's
// result, -1 when it ended without a return. Codes as PSCRIPT_Run; PSCRIPT_FAILED also when
// `args` is null for a non-zero count or the heap cannot hold an argument text.
int PSCRIPT_Call(PSCRIPT_CTX *ctx, const char *name, const PSCRIPT_ARG *args, int count,
                 std::int64_t *result);

// Asks a running script to stop at its next statement or host call; every later run fails at
// once. Any thread. Stays set until the next reset or PSCRIPT_ClearRunState.
void PSCRIPT_Abort(PSCRIPT_CTX *ctx);
bool PSCRIPT_IsAborted(const PSCRIPT_CTX *ctx);

// Forgets what ended the last run (the error, its message and position, and the abort flag)
// and the counts of steps and argument errors, so that the next run starts clean. Only while
// no run is in progress: 0, or -1 (nothing changed) during a run.
int PSCRIPT_ClearRunState(PSCRIPT_CTX *ctx);

// Installs the callback called before every statement (null: none).
void PSCRIPT_SetYieldCallback(PSCRIPT_CTX *ctx, PSCRIPT_YIELD_CALLBACK callback, void *user);

// Loop repetitions and script calls allowed to one outermost run (0: no limit). Exceeding it is
// the error "script step limit reached".
void PSCRIPT_SetStepLimit(PSCRIPT_CTX *ctx, std::uint64_t limit);

// ---- Errors
//
// Every error sets the error flag, keeps the message with its line (from 1) and column (the
// position minus the last line feed's position: from 1, but from 0 on the first line) and calls
// the callback. The first error ends the compile or the run, with one exception: an error inside
// a call's arguments is reported, the call is not made, the innermost expression holding it
// yields -1 (so does every call around it), and the function goes on with its next statement
// (at most PSCRIPT_MAX_ARGUMENT_ERRORS times in one run).

// True once an error was raised (it stays set until the next reset or PSCRIPT_ClearRunState).
bool PSCRIPT_HasError(const PSCRIPT_CTX *ctx);
// The last error's message ("" when none), its line and column (either may be null).
const char *PSCRIPT_GetError(const PSCRIPT_CTX *ctx, int *line, int *column);

// ---- Texts handed to host functions

// True when `word` is the address of a NUL-terminated text that lies wholly inside the used
// part of the heap (outside the context); `*text` and `*length` (may be null) then describe it.
bool PSCRIPT_CheckString(const PSCRIPT_CTX *ctx, std::int64_t word, const char **text, std::size_t *length);

// ---- Tokens (for tools that edit script text)
//
// The tokens of a text by the rules the interpreter reads function bodies with: whitespace and
// comments separate tokens, a string literal runs to the next double quote on its line, a name
// is letters, digits, "_" and "." after a letter or "_". Needs no heap.

enum PSCRIPT_TOKEN_KIND : int
{
    PSCRIPT_TOKEN_END = 0,    // no token left
    PSCRIPT_TOKEN_NAME = 1,   // an identifier or keyword
    PSCRIPT_TOKEN_NUMBER = 2, // digits and the letters and dots that follow them
    PSCRIPT_TOKEN_STRING = 3, // a string literal, quotes included
    PSCRIPT_TOKEN_PUNCT = 4,  // any other single character
    PSCRIPT_TOKEN_ERROR = -1, // an unclosed comment or string literal
};

struct PSCRIPT_TOKEN
{
    PSCRIPT_TOKEN_KIND Kind = PSCRIPT_TOKEN_END;
    std::size_t Pos = 0;    // first character of the token
    std::size_t Length = 0; // 0 for PSCRIPT_TOKEN_END and PSCRIPT_TOKEN_ERROR
};

// The token at or after `pos` in `text` (`length` bytes; NUL bytes end nothing). The next token
// begins at token.Pos + token.Length.
PSCRIPT_TOKEN PSCRIPT_NextToken(const char *text, std::size_t length, std::size_t pos);
