// The project-script interpreter: the language table, random expressions against a model of
// the rules, hostile scripts, host functions and a fixed-count fuzz of compile and run.
#include "commands/script/ScriptInterpreter.h"
#include "common/ChildProcess.h"
#include "common/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ERROR_SEEN
{
    std::string Message;
    int Line = -1;
    int Column = -1;
};

// What the test host functions saw.
struct HOST_LOG
{
    // The host functions receive argument words and no context, so those that check a text, run a
    // function or abort take the context from here.
    PSCRIPT_CTX *Ctx = nullptr;
    int Counted = 0;
    int NineCalls = 0;
    int LogCalls = 0;
    // Once HostLog has set this to false it stays false until the next Compile replaces the whole
    // log, so a single check after many runs covers all of them.
    bool AllTextsValid = true;
    std::vector<std::string> Texts;
    // Holds the words of the latest HostAny call, because assign drops those of the call before.
    std::vector<std::int64_t> RawWords;
};

// Global because a PSCRIPT_HOST_FUNC is a plain function without a user pointer. Compile replaces
// it, so it serves one TestScript at a time: after a second object compiles, the host functions
// work on the second context.
HOST_LOG g_Host;

// Answers with the length of the text in bytes, which lets a script's return value prove which
// texts arrived: Test.Log("{{") + Test.Log("} // }") is 2 + 6 = 8.
std::int64_t HostLog(const std::int64_t *args, int count)
{
    ++g_Host.LogCalls;
    const char *text = nullptr;
    std::size_t length = 0;
    // The count is tested first so that args[0] is not read when it is absent. The word 0 stands
    // for no text and is let through ahead of PSCRIPT_CheckString, which refuses 0; it is logged
    // as an empty text and gives length 0.
    if (count != 1 || (args[0] != 0 && !PSCRIPT_CheckString(g_Host.Ctx, args[0], &text, &length))) {
        g_Host.AllTextsValid = false;
        return -1;
    }
    // The cap keeps loops with 100000 calls from storing as many strings. LogCalls still counts
    // each call, so tests of the number of calls use that instead of Texts.size().
    if (g_Host.Texts.size() < 16)
        g_Host.Texts.emplace_back(text ? std::string(text, length) : std::string());
    return static_cast<std::int64_t>(length);
}

// The result includes the current call, so a script's last Test.Count() tells how many earlier
// ones were really made: 2 after "a = 0 && Test.Count();", but 1 after "if (0) Test.Count();".
std::int64_t HostCount(const std::int64_t *, int)
{
    return ++g_Host.Counted;
}

// Adds the 64-bit words. A wrong argument count gives -1000, a value that no case of the tables
// expects.
std::int64_t HostAdd(const std::int64_t *args, int count)
{
    return count == 2 ? args[0] + args[1] : -1000;
}

// Returns the number of words it received, so Test.Any("a", 1) + Test.Any(2, "b") gives 2 + 2 = 4
// whatever the arguments are.
std::int64_t HostAny(const std::int64_t *args, int count)
{
    g_Host.RawWords.assign(args, args + count);
    return count;
}

// Returns 99 while the table expects 0 from the nine-argument call, so a result of 0 shows that
// the interpreter did not take the value from here.
std::int64_t HostNine(const std::int64_t *, int)
{
    ++g_Host.NineCalls;
    return 99;
}

// The value needs more than 32 bits, so a result cut to an int on its way back to the script would
// differ.
std::int64_t HostBig(const std::int64_t *, int)
{
    return 0x1122334455667788;
}

// The what() text reaches the script's error behind a prefix with the function's name, as "host
// function Test.Throw failed: host function failed".
std::int64_t HostThrow(const std::int64_t *, int)
{
    throw std::runtime_error("host function failed");
}

// Starts a second run in the context whose outer run is still waiting for this call. The name
// comes from the script, so it is checked as a text in the heap before it is used; a bad one gives
// -100.
std::int64_t HostNested(const std::int64_t *args, int count)
{
    const char *name = nullptr;
    if (count != 1 || !PSCRIPT_CheckString(g_Host.Ctx, args[0], &name, nullptr))
        return -100;
    return PSCRIPT_Run(g_Host.Ctx, name);
}

// Sets the abort flag from inside a run. The call itself returns normally, and it is the
// interpreter that stops afterwards.
std::int64_t HostAbort(const std::int64_t *, int)
{
    PSCRIPT_Abort(g_Host.Ctx);
    return 0;
}

struct HOST_ENTRY
{
    const char *Prototype;
    PSCRIPT_HOST_FUNC Function;
    // When true, the arguments are not held to the types in the prototype: Test.Any takes a text
    // where an int is declared, while the same text given to Test.Add is reported as "wrong
    // identifier type".
    bool Untyped;
};

// Registered one by one on each Compile that asks for host functions. Each prototype needs its
// closing ";", because a refused one also makes every later registration and the parse fail.
const HOST_ENTRY kHostEntries[] = {
    {"__api__ int Test.Log(const char* sText);", HostLog, false},
    {"__api__ int Test.Count(void);", HostCount, false},
    {"__api__ int Test.Add(int a, int b);", HostAdd, false},
    {"__api__ int Test.Any(int a, int b);", HostAny, true},
    {"__api__ int Test.Nine(int a, int b, int c, int d, int e, int f, int g, int h, int i);", HostNine,
     false},
    {"__api__ __int64 Test.Big(void);", HostBig, false},
    {"__api__ int Test.Throw(void);", HostThrow, false},
    {"__api__ int Test.Nested(const char* sName);", HostNested, false},
    {"__api__ int Test.Abort(void);", HostAbort, false},
};

// A compiled script in its own heap, with the errors that the callback received.
class TestScript
{
public:
    // Allocating in units of std::max_align_t gives the heap the strictest fundamental alignment,
    // and the extra unit makes up for the division rounding down. With 16-byte units a heap of
    // 65536 bytes takes 4097 units, while the interpreter is still told 65536.
    explicit TestScript(std::size_t heapSize = PSCRIPT_HEAP_SIZE)
        : m_HeapSize(heapSize), m_Heap(new std::max_align_t[heapSize / sizeof(std::max_align_t) + 1])
    {}

    // Reset, the test host functions and the constant HOST_K, then the parse; the parse's code.
    int Compile(const std::string &text, bool hostFunctions = true)
    {
        // PSCRIPT_Reset receives just a pointer to the text, so the text is kept in a member that
        // lives until the next Compile and not in the caller's temporary.
        m_Text = text;
        m_Errors.clear();
        // Cleared before the reset and given its context after it. In the other order the fresh
        // log would wipe out Ctx, and the host functions would work with a null context.
        g_Host = HOST_LOG();
        m_Ctx = PSCRIPT_Reset(m_Heap.get(), m_HeapSize, m_Text.c_str(), &TestScript::OnError, this);
        g_Host.Ctx = m_Ctx;
        // Without a context there is nothing to register or parse. No error has been recorded in
        // this case, so the code is the one sign of it.
        if (!m_Ctx)
            return -100;
        // Added even when the host functions are left out. It goes in before the parse, so that
        // definitions in the script can use it, as in A * 3 + HOST_K = 6 + 42 = 48.
        EXPECT_EQ(PSCRIPT_AddConstant(m_Ctx, "HOST_K", 42), 0);
        // The registrations come before the parse, which is why a script that declares __constant
        // int Test.Add is refused as a duplicate. Passing false leaves the table to a test that
        // checks registration itself.
        if (hostFunctions) {
            for (const HOST_ENTRY &entry : kHostEntries) {
                EXPECT_EQ(PSCRIPT_AddHostFunction(m_Ctx, entry.Prototype, entry.Function, entry.Untyped), 0)
                    << entry.Prototype;
            }
        }
        return PSCRIPT_Parse(m_Ctx);
    }

    // An empty vector may hand over a null pointer together with the count 0, which is a valid
    // call; a null pointer with a count above 0 is refused by PSCRIPT_Call.
    int Call(const char *name, std::int64_t *result, const std::vector<PSCRIPT_ARG> &args = {})
    {
        return PSCRIPT_Call(m_Ctx, name, args.data(), static_cast<int>(args.size()), result);
    }

    PSCRIPT_CTX *Ctx() const { return m_Ctx; }
    const std::vector<ERROR_SEEN> &Errors() const { return m_Errors; }
    // Made for failure messages, so it also has an answer when nothing was reported, and a test
    // can stream it without a check.
    std::string FirstError() const
    {
        if (m_Errors.empty())
            return "(none)";
        std::ostringstream text;
        text << m_Errors[0].Message << " @" << m_Errors[0].Line << ":" << m_Errors[0].Column;
        return text.str();
    }

private:
    // The user pointer is the "this" that Compile gave to PSCRIPT_Reset, so the object must stay
    // at its address while the context is in use. The message is copied into a std::string and
    // does not depend on how long the interpreter keeps its own.
    static void OnError(void *user, const char *message, int line, int column)
    {
        static_cast<TestScript *>(user)->m_Errors.push_back(ERROR_SEEN{message, line, column});
    }

    std::size_t m_HeapSize;
    // Owns the memory that the context lives in. m_Ctx points into this block and is not freed by
    // itself, and a new Compile reuses the same block.
    std::unique_ptr<std::max_align_t[]> m_Heap;
    std::string m_Text;
    PSCRIPT_CTX *m_Ctx = nullptr;
    std::vector<ERROR_SEEN> m_Errors;
};

// Wraps statements into "int f(void) {" on line 1, the statements on line 2, "}" on line 3, so
// that the statements' first character is column 1 of line 2.
std::string Body(const char *statements)
{
    return std::string("int f(void) {\n") + statements + "\n}\n";
}

struct LANGUAGE_CASE
{
    std::string Script;
    std::int64_t Value; // the result of f when it runs without failing
    // An empty text is a demand too: CheckCase then accepts no report at all, even for a case that
    // fails.
    const char *Error;  // the first error reported ("" for none)
    int Line;           // of that error
    int Column;         // of that error
    // Independent of Error, because a broken call argument is reported while f still runs to its
    // end and returns a value.
    bool Fails;         // compile or run fails (otherwise f runs and returns Value)
};

// Names for the last column of the tables, where a bare true or false would be easy to misread.
constexpr bool kFails = true;
constexpr bool kRuns = false;

// Compiles and runs f; checks the value, the first error and whether it failed.
void CheckCase(TestScript &script, const LANGUAGE_CASE &c)
{
    std::int64_t result = 0;
    int code = script.Compile(c.Script);
    // f is called only after a clean parse. A script that parses but has no f fails here through
    // the code of the call, which is how a case can fail with no error reported.
    if (code == 0)
        code = script.Call("f", &result);
    const bool failed = code != 0;
    EXPECT_EQ(failed, c.Fails) << c.Script << "\nfirst error: " << script.FirstError();
    // After a failure the result says nothing about the rules, so it is left unchecked.
    if (!c.Fails) {
        EXPECT_EQ(result, c.Value) << c.Script;
    }
    if (c.Error[0] == 0) {
        EXPECT_TRUE(script.Errors().empty()) << c.Script << "\nfirst error: " << script.FirstError();
        return;
    }
    // An ASSERT and not an EXPECT, because it leaves the function before the lines below index an
    // empty vector.
    ASSERT_FALSE(script.Errors().empty()) << c.Script;
    EXPECT_EQ(script.Errors()[0].Message, c.Error) << c.Script;
    EXPECT_EQ(script.Errors()[0].Line, c.Line) << c.Script;
    EXPECT_EQ(script.Errors()[0].Column, c.Column) << c.Script;
}

} // namespace

// Each script is compiled afresh and its f is called without arguments. Working strictly from left
// to right, 1 == 1 || 0 == 2 is ((1 == 1) || 0) == 2, so 1 == 2, which is 0. The logical operators
// evaluate both sides: the call in 0 && Test.Count() is made and raises the counter.
TEST(ScriptInterpreterLanguage, ValuesOfExpressionsStatementsAndCalls)
{
    // The chain of assignments that ends in 20 runs 1, 2, 3, then 3 << 4 = 48, 46, 23, 23 | 1 = 23
    // and 23 ^ 3 = 20. An int holding -1 reads back as 4294967295, so a[3] + a[0] with 7 in a[0]
    // is 4294967302, and a == -1 is false because the literal keeps all 64 bits. A char given 300
    // keeps 300 - 256 = 44.
    const LANGUAGE_CASE cases[] = {
        // Left to right without precedence; unary minus on a literal.
        {Body("return 1+2*3;"), 9, "", 0, 0, kRuns},
        {Body("return 1+(2*3);"), 7, "", 0, 0, kRuns},
        {Body("return -1+2;"), 1, "", 0, 0, kRuns},
        {Body("return (2>1)==1;"), 1, "", 0, 0, kRuns},
        {Body("return 1 == 1 || 0 == 2;"), 0, "", 0, 0, kRuns},
        // Unary operators change values, not variables.
        {Body("return !5;"), 0, "", 0, 0, kRuns},
        {Body("return ~0;"), -1, "", 0, 0, kRuns},
        {Body("return ++5 + --5;"), 10, "", 0, 0, kRuns},
        {Body("int a; a = 3; return ++a + a;"), 7, "", 0, 0, kRuns},
        // 64-bit arithmetic, shifts by the count modulo 64, signed division.
        {Body("return 1 << 65;"), 2, "", 0, 0, kRuns},
        {Body("return -16 >> 2;"), -4, "", 0, 0, kRuns},
        {Body("return -7 / 2;"), -3, "", 0, 0, kRuns},
        {Body("return 0x8000000000000000 / -1;"), INT64_MIN, "", 0, 0, kRuns},
        {Body("return 18446744073709551615;"), -1, "", 0, 0, kRuns},
        // Variables read their size, zero-extended.
        {Body("int a; a = -1; return a;"), 4294967295, "", 0, 0, kRuns},
        {Body("int a; a = -1; return a == -1;"), 0, "", 0, 0, kRuns},
        {Body("char c; c = 300; return c;"), 44, "", 0, 0, kRuns},
        {Body("__int16 s; s = -2; return s;"), 65534, "", 0, 0, kRuns},
        {Body("__int64 w; w = -2; return w;"), -2, "", 0, 0, kRuns},
        {Body("int a; a = 1; a = a + 1; a += 1; a <<= 4; a -= 2; a >>= 1; a |= 1; a ^= 3; return a;"), 20, "",
         0, 0, kRuns},
        {Body("int a; a = 7; a *= 3; a /= 2; a &= 6; return a;"), 2, "", 0, 0, kRuns},
        {Body("int a[4]; a[0] = 7; a[3] = -1; return a[3] + a[0];"), 4294967302, "", 0, 0, kRuns},
        {"int g[4];\nchar *p;\n" + Body("return g[2] + g[3];"), 0, "", 0, 0, kRuns},
        {"char *n[3];\n" + Body("n[2] = 258; return n[2];"), 2, "", 0, 0, kRuns}, // elements are chars
        // Named constants, also from the host.
        {"__constant int K = 0xFF << 8;\n" + Body("return K;"), 65280, "", 0, 0, kRuns},
        {"__constant int N = -0x10;\n" + Body("return N;"), -16, "", 0, 0, kRuns},
        {"__constant const int S = \"abc\";\n" + Body("return S;"), 0, "", 0, 0, kRuns},
        {"__constant int A = 2;\n__constant int B = A * 3;\n" + Body("return B + HOST_K;"), 48, "", 0, 0,
         kRuns},
        // Control flow.
        {Body("int a; a = 5; if (a == 5) return 1; return 2;"), 1, "", 0, 0, kRuns},
        {Body("if (0) return 1; return 2;"), 2, "", 0, 0, kRuns},
        {Body("int a; a = 1;"), -1, "", 0, 0, kRuns},
        {Body("int a; a = 1; if (a == 0) return 5; a = 9;"), -1, "", 0, 0, kRuns},
        {Body("int i; i = 0; while (1) { i += 1; if (i == 12) return i; i += 10; } return 99;"), 12, "", 0, 0,
         kRuns},
        {Body("int i; i = 0; while (1) { i += 1; if (i == 3) return i; } return 99;"), 3, "", 0, 0, kRuns},
        {Body("int r; r = 0; if (1) r = 1; else return 5; return r + 10;"), 11, "", 0, 0, kRuns},
        {Body("int r; if (0) r = 1; else if (1) r = 2; else r = 3; return r;"), 2, "", 0, 0, kRuns},
        {Body("int i; i = 0; do { i += 2; } while (i < 7); return i;"), 8, "", 0, 0, kRuns},
        {Body("int i; i = 10; while (i < 3) { i = 99; } return i;"), 10, "", 0, 0, kRuns},
        {Body("if (\"x\") return 1; return 2;"), 2, "", 0, 0, kRuns},
        {Body("return \"abc\";"), 0, "", 0, 0, kRuns},
        // Locals: one per declaration that runs, found by the first made; a loop's locals take
        // high-end space each pass and give it back with the call.
        {Body("int i; i = 0; while (i < 1000) { int x; x = i; i += 1; } return i;"), 1000, "", 0, 0, kRuns},
        {"int v;\n" + Body("int v; v = 3; return v;"), 3, "", 0, 0, kRuns},
        {Body("int a; a = 1; if (0) { int b; b = 5; } b = 2; return a + b;"), 3, "", 0, 0, kRuns},
        // A statement that begins with another name does nothing.
        {"__constant int K = 1;\n" + Body("K return 3;"), 3, "", 0, 0, kRuns},
        // Comments anywhere; braces in comments do not count.
        {Body("return /* c */ 1 + // x\n 2;"), 3, "", 0, 0, kRuns},
        {Body("/* { */ return 4; // }"), 4, "", 0, 0, kRuns},
        {"// only\nint /* a */ f /* b */ ( /* c */ void ) /* d */ { return 6; }", 6, "", 0, 0, kRuns},
        // Script functions: arguments without commas, declared sizes, recursion, copies.
        {"int g(int a int b) { return a - b; }\n" + Body("return g(10 3);"), 7, "", 0, 0, kRuns},
        {"int g(int a) { return a; }\n" + Body("return g(-1);"), 4294967295, "", 0, 0, kRuns},
        {"int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\n" + Body("return fact(10);"),
         3628800, "", 0, 0, kRuns},
        {"int g(int a) { a = 5; return a; }\n" + Body("int x; x = 1; g(x); return x;"), 1, "", 0, 0, kRuns},
        {"int My.Func(void) { return 5; }\n" + Body("return My.Func();"), 5, "", 0, 0, kRuns},
        {"int f(void) { return 1; }\nint f(void) { return 2; }\n", 1, "", 0, 0, kRuns},
        {"int g(const char *s) { return Test.Log(s); }\n" + Body("return g(\"four\");"), 4, "", 0, 0, kRuns},
        // Host functions: 64-bit results, untyped arguments, more than eight arguments.
        {Body("return Test.Add(2, 3);"), 5, "", 0, 0, kRuns},
        {Body("return Test.Big();"), 0x1122334455667788, "", 0, 0, kRuns},
        {Body("return Test.Any(\"a\", 1) + Test.Any(2, \"b\");"), 4, "", 0, 0, kRuns},
        {Body("return Test.Nine(1, 2, 3, 4, 5, 6, 7, 8, 9);"), 0, "", 0, 0, kRuns},
        {Body("int a; a = 0 && Test.Count(); return Test.Count();"), 2, "", 0, 0, kRuns},
        {Body("if (0) Test.Count(); return Test.Count();"), 1, "", 0, 0, kRuns},
        // Braces inside texts are text: the body ends at the brace that closes it.
        {"int f(void) { Test.Log(\"}\"); return 1; }", 1, "", 0, 0, kRuns},
        {"int f(void) { return Test.Log(\"{{\") + Test.Log(\"} // }\"); }\nint g(void) { return 2; }", 8, "",
         0, 0, kRuns},
        {"int g(void) { return Test.Log(\"/* {\"); }\n" + Body("return g() + 1;"), 5, "", 0, 0, kRuns},
    };
    // One object serves the whole table, so each case also shows that Compile leaves nothing
    // behind from the script before it.
    TestScript script;
    for (const LANGUAGE_CASE &c : cases)
        CheckCase(script, c);
}

TEST(ScriptInterpreterLanguage, ErrorsWithLineAndColumn)
{
    // In the last group the error turns the whole expression into -1, so + 100 has no effect, and
    // further calls in that expression are not made. That gives 4294967296: a takes -1 and reads
    // as 4294967295, the first Test.Count() was skipped, and the one in the return statement
    // answers 1.
    const LANGUAGE_CASE cases[] = {
        // Compile errors; line 1 counts columns from 0.
        {"/* abc", 0, "C-comment has not been closed properly", 1, 6, kFails},
        {"int f(void) { return 1;", 0, "unexpected end of file looking for '}'", 1, 23, kFails},
        {"int f(void) return 1;", 0, "expected '{'", 1, 12, kFails},
        {"int f(int) { }", 0, "expected an identifier", 1, 9, kFails},
        {"int f(foo a) { }", 0, "unknown identifier \"foo\"", 1, 9, kFails},
        {"int f(void { }", 0, "expected an identifier", 1, 11, kFails},
        {Body("return 0X10;"), 0, "Expected a ';'", 2, 9, kFails}, // upper-case X: no hexadecimal prefix
        {"int f void) { }", 0, "Expected a '('", 1, 6, kFails},
        {"int x", 0, "Expected a '('", 1, 5, kFails},
        {"int ;", 0, "expected an identifier", 1, 4, kFails},
        {"int x[abc];", 0, "expected an integer value", 1, 6, kFails},
        {"int x[2;", 0, "Expected a ']'", 1, 7, kFails},
        {"int x[0];", 0, "array size must be between 1 and 4294967295", 1, 7, kFails},
        {"int x y;", 0, "Expected a ';'", 1, 6, kFails},
        {"__int64 a[536870912];", 0, "out of memory", 1, 21, kFails},
        {"__api__ int f(void) { return 1; }", 0, "a script function cannot be declared __api__", 1, 19,
         kFails},
        {"__constant int A = 1;\n__constant int A = 2;", 0, "Duplicate declaration of identifier", 2, 17,
         kFails},
        {"__constant int Test.Add = 2;", 0, "Duplicate declaration of identifier", 1, 23, kFails},
        {"__constant foo X = 1;", 0, "Syntax error. Expected base type", 1, 14, kFails},
        {"__constant int = 1;", 0, "Syntax error. Expected identifier", 1, 15, kFails},
        {"__constant int X 1;", 0, "Expected a '='", 1, 17, kFails},
        {"__constant int X = ;", 0, "expected a value or an identifier", 1, 19, kFails},
        {"__constant int X = 1 / 0;", 0, "", 0, 0, kFails}, // no function to call: f is missing
        {"int f(void) { }\n}", 0, "expected an identifier", 2, 1, kFails},
        // Run errors; the statements start at line 2, column 1.
        {Body("return 1 +;"), 0, "expected a value or an identifier", 2, 11, kFails},
        {Body("return;"), 0, "expected a value or an identifier", 2, 7, kFails},
        {Body("int a; a++;"), 0, "expected an identifier", 2, 9, kFails},
        {Body(";"), 0, "expected an identifier", 2, 1, kFails},
        {Body("return x;"), 0, "unknown identifier \"x\"", 2, 9, kFails},
        {Body("return Test. Add(1, 2);"), 0, "unknown identifier \"Test.\"", 2, 13,
         kFails}, // the dot ends it
        {Body("return int;"), 0, "unexpected identifier \"int\"", 2, 11, kFails},
        {Body("int a; a = \"s\";"), 0, "expected a base type", 2, 15, kFails},
        {Body("return \"a\" + 1;"), 0, "Expected a ';'", 2, 12, kFails},
        {Body("return (\"a\") + 1;"), 0, "expected a base type", 2, 15, kFails},
        {Body("return 1 + \"a\";"), 0, "expected a base type", 2, 15, kFails},
        {Body("for (;;) {}"), 0, "keyword \"for\" is not yet supported", 2, 4, kFails},
        {Body("else return 1;"), 0, "keyword \"else\" is not allowed without \"if\"", 2, 5, kFails},
        {Body("do { } return 1;"), 0, "Missing \"while\" at line 2", 2, 8, kFails},
        {Body("int a[2]; a[2] = 1;"), 0, "array index out of range", 2, 14, kFails},
        {Body("int a[2]; return a[-1];"), 0, "array index out of range", 2, 22, kFails},
        {Body("int a[2]; return a[\"x\"];"), 0, "expected a value", 2, 23, kFails},
        {Body("int a[2]; a[0] += 1;"), 0, "expected a base type", 2, 18, kFails},
        {Body("int a[2]; a = 1;"), 0, "Expected a '['", 2, 13, kFails},
        {Body("void v; return v;"), 0, "unsupported base type size", 2, 17, kFails},
        {Body("void v; v = 1;"), 0, "base type size must be at least 1 byte", 2, 12, kFails},
        {Body("char *p; p = 1;"), 0, "assignments are allowed for base types only", 2, 13, kFails},
        {Body("return 1 / 0;"), 0, "division by zero", 2, 13, kFails},
        {Body("int a; a = 1; a /= 0;"), 0, "division by zero", 2, 22, kFails},
        {Body("return Test.Add(1, 2, 3);"), 0, "Expected a ')'", 2, 23, kFails},
        {Body("return Test.Add 1;"), 0, "Expected a '('", 2, 17, kFails},
        {Body("int x; x = 1"), 0, "Expected a ';'", 3, 1, kFails},
        {"int f(void) {\n return Test.Log(\"abc\n); }", 0, "illegal character in string", 2, 22, kFails},
        // An error inside a call's arguments: reported, the call is not made (-1), the function
        // goes on.
        {Body("return Test.Add(\"a\", 1);"), -1, "wrong identifier type", 2, 20, kRuns},
        {Body("return Test.Log(5);"), -1, "wrong identifier type", 2, 18, kRuns},
        {Body("return Test.Log((5));"), -1, "wrong identifier type", 2, 19, kRuns},
        {Body("return Test.Add(1);"), -1, "expected a value or an identifier", 2, 18, kRuns},
        {Body("int a; a = Test.Add(1) + Test.Count(); return a + Test.Count();"), 4294967296,
         "expected a value or an identifier", 2, 22, kRuns},
        {Body("int a; a = 5; Test.Add(x, Test.Count()); return a + Test.Count();"), 6,
         "unknown identifier \"x\"", 2, 25, kRuns},
        {Body("return Test.Add(Test.Log(1), 2) + 100;"), -1, "wrong identifier type", 2, 27, kRuns},
    };
    // Sharing the object matters more here than in the table of values: an error blocks its
    // context until it is cleared, so each Compile has to lift the failure of the case before.
    TestScript script;
    for (const LANGUAGE_CASE &c : cases)
        CheckCase(script, c);
}

// A bad expression in a definition is reported twice, first by the expression and then by the
// definition around it.
TEST(ScriptInterpreterLanguage, NamedConstantErrorEndsWithItsOwnMessage)
{
    TestScript script;
    EXPECT_EQ(script.Compile("__constant int X = (1 +;"), -1);
    // The exact number is asserted first because the next two lines index both entries.
    ASSERT_EQ(script.Errors().size(), 2u);
    EXPECT_EQ(script.Errors()[0].Message, "expected a value or an identifier");
    EXPECT_EQ(script.Errors()[1].Message, "Syntax error when parsing value of variable/constant definition");
    int line = 0;
    int column = 0;
    // PSCRIPT_GetError gives the latest error, whereas CheckCase looks at the first one that the
    // callback received.
    EXPECT_STREQ(PSCRIPT_GetError(script.Ctx(), &line, &column),
                 "Syntax error when parsing value of variable/constant definition");
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 23);
}

TEST(ScriptInterpreterLanguage, RegistrationAndLookup)
{
    TestScript script;
    // A text without any declaration is a valid script. Only the call of f afterwards finds out
    // that there is nothing to run.
    ASSERT_EQ(script.Compile("// only comments\n/* here */\n"), 0);
    std::int64_t result = 0;
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_NOT_A_FUNCTION);
    EXPECT_EQ(script.Call("Test.Add", &result), PSCRIPT_NOT_A_FUNCTION); // a host function
    EXPECT_EQ(script.Call("HOST_K", &result), PSCRIPT_NOT_A_FUNCTION);
    // The length is passed separately and the whole name must match: "Test.Ad" with 7 characters
    // is a prefix of a registered name and is not found.
    EXPECT_NE(PSCRIPT_Lookup(script.Ctx(), "Test.Add", 8), nullptr);
    EXPECT_NE(PSCRIPT_Lookup(script.Ctx(), "__const_char", 12), nullptr);
    EXPECT_EQ(PSCRIPT_Lookup(script.Ctx(), "Test.Ad", 7), nullptr);
    EXPECT_FALSE(PSCRIPT_IsScriptFunction(PSCRIPT_Lookup(script.Ctx(), "Test.Add", 8)));
    // Constants appended after the compile are found by later runs.
    ASSERT_EQ(script.Compile(Body("return LATE;")), 0);
    EXPECT_EQ(PSCRIPT_AddConstant(script.Ctx(), "LATE", -5), 0);
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_OK);
    EXPECT_EQ(result, -5);
    EXPECT_TRUE(PSCRIPT_IsScriptFunction(PSCRIPT_Lookup(script.Ctx(), "f", 1)));

    // The declared parameter count, as a call by name finds the function.
    ASSERT_EQ(script.Compile("int none(void) { return 0; }\n"
                             "int empty() { return 0; }\n"
                             "int two(int a, const char *s) { return a; }\n"
                             "int G;\n"),
              0);
    // Both "(void)" and "()" count as 0 parameters, which must stay distinct from the code for a
    // name that is no script function, such as a variable, a host function or a missing name.
    const struct
    {
        const char *Name;
        int Count;
    } counts[] = {{"none", 0},
                  {"empty", 0},
                  {"two", 2},
                  {"G", PSCRIPT_NOT_A_FUNCTION},
                  {"Test.Add", PSCRIPT_NOT_A_FUNCTION},
                  {"missing", PSCRIPT_NOT_A_FUNCTION}};
    for (const auto &c : counts)
        EXPECT_EQ(PSCRIPT_GetParamCount(script.Ctx(), c.Name), c.Count) << c.Name;
    EXPECT_EQ(PSCRIPT_GetParamCount(nullptr, "two"), PSCRIPT_NOT_A_FUNCTION);
    EXPECT_EQ(PSCRIPT_GetParamCount(script.Ctx(), nullptr), PSCRIPT_NOT_A_FUNCTION);

    // A prototype without its ";" is refused, and so is every later registration and the parse.
    TestScript bad;
    // Compiled without the host functions, so that the refused prototype below is the first
    // registration in this context apart from the constant.
    EXPECT_EQ(bad.Compile("", false), 0);
    PSCRIPT_CTX *ctx = bad.Ctx();
    EXPECT_EQ(PSCRIPT_AddHostFunction(ctx, "__api__ int Bad(int a)", HostAdd, false), -1);
    EXPECT_STREQ(PSCRIPT_GetError(ctx, nullptr, nullptr), "Expected a ';'");
    // The prototype is correct; it is refused because of the error that the one before left in the
    // context.
    EXPECT_EQ(PSCRIPT_AddHostFunction(ctx, "__api__ int Good(int a);", HostAdd, false), -1);
    EXPECT_EQ(PSCRIPT_Parse(ctx), -1);
    // The pending error takes precedence over the missing f, so the answer is the general failure
    // and not PSCRIPT_NOT_A_FUNCTION.
    EXPECT_EQ(PSCRIPT_Run(ctx, "f"), PSCRIPT_FAILED);
    EXPECT_EQ(PSCRIPT_Reset(nullptr, PSCRIPT_HEAP_SIZE, "", nullptr, nullptr), nullptr);
}

TEST(ScriptInterpreterLanguage, HostPassesArguments)
{
    TestScript script;
    ASSERT_EQ(script.Compile("int g(int a, const char *s, char c) { return a + Test.Log(s) * 1000 + c; }\n"
                             "int h(const char *s) { return Test.Log(s); }\n"),
              0);
    std::int64_t result = 0;
    // The initialisers are kind, integer and text. The field that does not belong to the kind is
    // left at 0 or null.
    PSCRIPT_ARG a{PSCRIPT_ARG_INT, 5, nullptr};
    PSCRIPT_ARG s{PSCRIPT_ARG_STRING, 0, "J\xc3\xbcrgen"};
    // One bit wider than a char parameter holds, so the script must see 0x1FF cut to 0xFF, and
    // read it as 255 and not as -1.
    PSCRIPT_ARG c{PSCRIPT_ARG_INT, 0x1FF, nullptr};
    EXPECT_EQ(script.Call("g", &result, {a, s, c}), PSCRIPT_OK);
    // The text has 7 bytes because its second letter takes two in UTF-8, so the sum is (5 + 7) *
    // 1000 + 255 = 12255. With precedence it would be 5 + 7000 + 255 = 7260.
    EXPECT_EQ(result, (5 + 7) * 1000 + 0xFF); // left to right
    ASSERT_EQ(g_Host.Texts.size(), 1u);
    EXPECT_EQ(g_Host.Texts[0], "J\xc3\xbcrgen");
    // An integer given for a text parameter arrives as no text; missing arguments read 0.
    EXPECT_EQ(script.Call("h", &result, {a}), PSCRIPT_OK);
    EXPECT_EQ(result, 0);
    // With no arguments the text is absent as well, so Test.Log gives 0 and the sum is (0 + 0) *
    // 1000 + 0.
    EXPECT_EQ(script.Call("g", &result), PSCRIPT_OK);
    EXPECT_EQ(result, 0);
    // A count without an array is refused before the function runs.
    EXPECT_EQ(PSCRIPT_Call(script.Ctx(), "g", nullptr, 2, &result), PSCRIPT_FAILED);
    EXPECT_TRUE(g_Host.AllTextsValid);
}

// Texts reach host functions only from the used parts of the heap, with their terminator.
TEST(ScriptInterpreterLanguage, CheckStringRefusesForgedAddresses)
{
    // The size is chosen for the offsets below: 60000 lies inside the heap but beyond what this
    // small script uses, and 65536 is the first byte behind it.
    TestScript script(65536);
    ASSERT_EQ(script.Compile("int f(void) { return Test.Any(12345, Test.Any(\"x\", 0)); }\n"
                             "int g(const char *s) { return s + 1; }\n"),
              0);
    std::int64_t result = 0;
    ASSERT_EQ(script.Call("f", &result), PSCRIPT_OK);
    const PSCRIPT_CTX *ctx = script.Ctx();
    // Turns a pointer into the 64-bit word that a script would hold for it, going through
    // std::uintptr_t because a pointer cannot be cast to a differently sized integer directly
    // everywhere.
    const auto word = [](const void *p) {
        return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p));
    };
    // The context sits at the start of the heap block, so its address serves as the base for the
    // offsets.
    const char *heap = reinterpret_cast<const char *>(ctx);
    // A proper text with its terminator, so the place it lies in is the one reason to refuse it.
    const char local[4] = {'a', 'b', 'c', 0};
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, 0, nullptr, nullptr));
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, 12345, nullptr, nullptr));
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, word(local), nullptr, nullptr));
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, word(heap), nullptr, nullptr));         // the context
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, word(heap + 60000), nullptr, nullptr)); // free space
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, word(heap + 65536), nullptr, nullptr)); // behind the heap
    EXPECT_FALSE(PSCRIPT_CheckString(ctx, -1, nullptr, nullptr));
    // Arithmetic on a text reference is refused.
    PSCRIPT_ARG s{PSCRIPT_ARG_STRING, 0, "text"};
    EXPECT_EQ(script.Call("g", &result, {s}), PSCRIPT_FAILED);
    EXPECT_STREQ(PSCRIPT_GetError(ctx, nullptr, nullptr), "expected a base type");
}

TEST(ScriptInterpreterLanguage, NestedRunsAndHostExceptionsRestoreTheCaller)
{
    TestScript script;
    ASSERT_EQ(
        script.Compile(
            "int gv;\n"
            "int g(void) { int z; z = 77; gv = gv + 1; return z; }\n"
            "int f(void) { int a; a = 5; Test.Nested(\"g\"); Test.Nested(\"g\"); return a * 100 + gv; }\n"
            "int t(int n) { int a; a = n; Test.Log(Test.Throw()); return a; }\n"
            "int r(int n) { if (n == 0) return Test.Throw(); return r(n - 1); }\n"),
        0);
    std::int64_t result = 0;
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_OK);
    // a is still 5 after two nested runs that made their own local z, and gv has gone from 0 to 2,
    // so the sum is 5 * 100 + 2.
    EXPECT_EQ(result, 502);
    // A host function's exception ends the run with an error at its call (also inside call
    // arguments, and from deep inside a recursion) and leaves the interpreter as it was: once
    // the run state is cleared, the script runs again, again and again.
    for (int i = 0; i < 3 * PSCRIPT_MAX_CALL_DEPTH; ++i) {
        // For r this means 50 recursive calls before the exception is thrown; for t it is just the
        // value of a local.
        PSCRIPT_ARG n{PSCRIPT_ARG_INT, 50, nullptr};
        ASSERT_EQ(PSCRIPT_ClearRunState(script.Ctx()), 0);
        // Odd passes throw inside the arguments of another host call, even passes at the bottom of
        // the recursion.
        EXPECT_EQ(script.Call(i % 2 ? "t" : "r", &result, {n}), PSCRIPT_FAILED);
        int line = 0;
        EXPECT_STREQ(PSCRIPT_GetError(script.Ctx(), &line, nullptr),
                     "host function Test.Throw failed: host function failed");
        EXPECT_EQ(line, i % 2 ? 4 : 5);
    }
    // Exactly one report for each failed run: the calls that the exception passed through add none
    // of their own. Clearing the run state does not touch this list, which belongs to the test.
    EXPECT_EQ(script.Errors().size(), std::size_t(3 * PSCRIPT_MAX_CALL_DEPTH));
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_FAILED); // the error stays until it is cleared
    ASSERT_EQ(PSCRIPT_ClearRunState(script.Ctx()), 0);
    EXPECT_FALSE(PSCRIPT_HasError(script.Ctx()));
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_OK);
    // Globals keep their values across failed runs and PSCRIPT_ClearRunState: gv goes on from 2 to
    // 4, which gives 504.
    EXPECT_EQ(result, 504);
}

// The yield callback runs before every statement; an abort set there stops the run before the
// statement, and no host call is made once the abort flag is set.
struct YIELD_SEEN
{
    PSCRIPT_CTX *Ctx = nullptr;
    int Calls = 0;
    // Calls is raised before the comparison and so starts at 1, which means that -1 matches no
    // call and leaves the run alone.
    int AbortAt = -1; // the call that sets the abort flag
    int Runs = 0;     // PSCRIPT_ClearRunState answers during the run: -1 each
};

// Also tries to clear the run state each time. That is refused with -1 while a run is active, so
// the callback cannot undo the abort it has just set, and the sum in Runs ends at minus the number
// of calls.
void CountYield(void *user)
{
    auto *seen = static_cast<YIELD_SEEN *>(user);
    if (++seen->Calls == seen->AbortAt)
        PSCRIPT_Abort(seen->Ctx);
    seen->Runs += PSCRIPT_ClearRunState(seen->Ctx);
}

TEST(ScriptInterpreterLanguage, YieldRunsBeforeEveryStatementAndCanAbort)
{
    TestScript script;
    // In h the abort comes from within an expression, so the second operand shows whether a host
    // call can still be made in the same statement.
    ASSERT_EQ(script.Compile("int gv;\n" + Body("gv = 0; while (gv < 10) { gv += 1; } return gv;") +
                             "int h(void) { return Test.Abort() + Test.Count(); }\n"),
              0);
    YIELD_SEEN seen;
    seen.Ctx = script.Ctx();
    PSCRIPT_SetYieldCallback(script.Ctx(), &CountYield, &seen);
    std::int64_t result = 0;
    ASSERT_EQ(script.Call("f", &result), PSCRIPT_OK);
    EXPECT_EQ(result, 10);
    // gv = 0, the loop, ten bodies and their ten statements, the last pass over the body and its
    // statement, the return.
    EXPECT_EQ(seen.Calls, 1 + 1 + 10 * 2 + 2 + 1);
    EXPECT_EQ(seen.Runs, -seen.Calls); // never cleared while running

    // The fifth call falls into the loop: the assignment and the loop take two, the first pass
    // over the body and its statement two more, and the next pass is stopped before its statement.
    seen = YIELD_SEEN{script.Ctx(), 0, 5, 0};
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_OK); // stopped, as if it had reached its end
    // The value is -1 as for a function without a return, so a caller has to ask PSCRIPT_IsAborted
    // to tell an aborted run from a finished one.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(seen.Calls, 5);
    EXPECT_TRUE(PSCRIPT_IsAborted(script.Ctx()));
    ASSERT_EQ(PSCRIPT_ClearRunState(script.Ctx()), 0);
    EXPECT_FALSE(PSCRIPT_IsAborted(script.Ctx()));

    // A fresh record with AbortAt at -1, so the abort in h can come from nowhere but Test.Abort.
    seen = YIELD_SEEN{script.Ctx(), 0, -1, 0};
    EXPECT_EQ(script.Call("h", &result), PSCRIPT_OK);
    EXPECT_EQ(g_Host.Counted, 0); // the call after the abort was not made
    // The context holds a pointer to the local seen, which is destroyed before script, so the
    // callback is taken out first.
    PSCRIPT_SetYieldCallback(script.Ctx(), nullptr, nullptr);
}

// ---- Random expressions against the model of the rules

TEST(ScriptInterpreterModel, RandomExpressionsAgreeWithTheModel)
{
    // The system's interpreter when there is one: version-manager shims cost a second per start.
    std::string python = telvo_test::findProgramIn({"/usr/bin"}, "python3");
    if (python.empty())
        python = telvo_test::findProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 is needed for the expression model";
    // The last argument is the number of expressions, which the check of the final count repeats;
    // the two have to be changed together.
    const telvo_test::ChildResult model = telvo_test::runChild(
        {python, std::string(TELVO_TEST_DATA_DIR) + "/pscript_model.py", "31", "1500"}, 60000);
    ASSERT_EQ(model.exitCode, 0) << model.err;
    std::istringstream lines(model.out);
    std::string line;
    int checked = 0;
    int errors = 0;
    TestScript script(65536);
    while (std::getline(lines, line)) {
        // Each line is the expression, a tab and the expected result. The result is a decimal
        // number, or "!" followed by the error message.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string expression = line.substr(0, tab);
        const std::string expected = line.substr(tab + 1);
        // The return type is __int64 so that a result keeps all its bits. The parse must succeed
        // even for an expression that fails, since the failure belongs to the run.
        ASSERT_EQ(script.Compile("__int64 f(void) { return " + expression + "; }"), 0) << expression;
        std::int64_t result = 0;
        const int code = script.Call("f", &result);
        if (expected[0] == '!') {
            ++errors;
            EXPECT_EQ(code, PSCRIPT_FAILED) << expression;
            // The + 1 skips the "!" in front of the message.
            EXPECT_STREQ(PSCRIPT_GetError(script.Ctx(), nullptr, nullptr), expected.c_str() + 1)
                << expression;
        } else {
            EXPECT_EQ(code, PSCRIPT_OK) << expression << " " << script.FirstError();
            EXPECT_EQ(std::to_string(result), expected) << expression;
        }
        ++checked;
    }
    // Catches a model that printed fewer lines than asked for, which the loop alone would accept.
    EXPECT_EQ(checked, 1500);
    // Both kinds of outcome have to be in the sample, and fewer than half may be errors, or the
    // comparison of values would cover too little.
    EXPECT_GT(errors, 0);
    EXPECT_LT(errors, checked / 2);
}

// ---- Hostile scripts end with an error or an abort

TEST(ScriptInterpreterHostile, RunawayAndDeepScriptsEndWithAnError)
{
    struct HOSTILE
    {
        std::string Script;
        // The last error is compared and not the first, because nested constructs report from the
        // inside out and end with the message of the outermost one. An empty text leaves the
        // message unchecked, but the script must still fail.
        const char *Error; // the last error
    };
    // Far deeper than the interpreter is meant to follow. One that recursed for each parenthesis
    // without a limit would use up the native stack.
    const std::string deepParens = "__constant int X = " + std::string(100000, '(') + "1;\n";
    std::string deepBlocks = "int f(void) " + std::string(100000, '{') + std::string(100000, '}');
    // An __int64 array of 536870912 elements needs 4294967296 bytes, which would be 0 in 32 bits,
    // so the size has to be worked out in a wider type before it is compared with the free space.
    // The loop with int big[30000] takes 120000 bytes in each pass and gives nothing back before
    // the call ends, so it meets the end of the heap before the step limit.
    const HOSTILE cases[] = {
        {Body("while (1) { }"), "script step limit reached"},
        {Body("do { } while (1);"), "script step limit reached"},
        {"int r(int n) { return r(n + 1); }\n" + Body("return r(0);"),
         "too many nested script function calls"},
        {"int r(int n) { int a[100]; return r(n + 1) + 1; }\n" + Body("return r(0);"),
         "too many nested script function calls"},
        {deepParens, "Syntax error when parsing value of variable/constant definition"},
        {"__constant int X = " + std::string(100000, '-') + "1;\n",
         "Syntax error when parsing value of variable/constant definition"},
        {deepBlocks, "nesting too deep"},
        {Body("return (((((1 / 0)))));"), "division by zero"},
        {Body("return (0 - 9223372036854775807 - 1) / 0;"), "division by zero"},
        {Body("__int64 a[536870912]; a[1] = 1;"), "out of memory"},
        {"__int64 a[536870912];\n" + Body("a[1] = 1;"), "out of memory"},
        {"char a[4294967296];\n" + Body("a[1] = 1;"), "array size must be between 1 and 4294967295"},
        {"__api__ int f(void) { return 1; }", "a script function cannot be declared __api__"},
        {"__api__ int g(void) { return 1; }\n" + Body("return g();"),
         "a script function cannot be declared __api__"},
        {Body("int i; i = 0; while (1) { int big[30000]; i += 1; }"), "out of memory"},
        {"int f(void) { return " + std::string(1 << 20, 'a') + "; }", ""},
    };
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(120), "hostile scripts");
    TestScript script;
    for (const HOSTILE &c : cases) {
        std::int64_t result = 0;
        int code = script.Compile(c.Script);
        if (code == 0) {
            // Set after each compile, because Compile sets up the context again.
            PSCRIPT_SetStepLimit(script.Ctx(), 20000);
            code = script.Call("f", &result);
        }
        // The message shows the first 80 characters, as some of these scripts are a hundred
        // thousand characters long or more.
        EXPECT_NE(code, PSCRIPT_OK) << c.Script.substr(0, 80);
        if (c.Error[0] != 0) {
            ASSERT_FALSE(script.Errors().empty()) << c.Script.substr(0, 80);
            EXPECT_EQ(script.Errors().back().Message, c.Error) << c.Script.substr(0, 80);
        }
    }
}

// A loop around a broken call is reported a bounded number of times, then ends the run.
TEST(ScriptInterpreterHostile, RepeatedArgumentErrorsEndTheRun)
{
    TestScript script;
    ASSERT_EQ(script.Compile(Body("while (1) { Test.Add(1); }")), 0);
    // A limit of 0 switches the step limit off, so the bound on argument errors is what has to end
    // the loop.
    PSCRIPT_SetStepLimit(script.Ctx(), 0);
    std::int64_t result = 0;
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_FAILED);
    // The run goes on after each of the first PSCRIPT_MAX_ARGUMENT_ERRORS reports; the one after
    // them is reported as well and ends it.
    EXPECT_EQ(script.Errors().size(), static_cast<std::size_t>(PSCRIPT_MAX_ARGUMENT_ERRORS + 1));
    EXPECT_EQ(script.Errors().back().Message, "expected a value or an identifier");
}

TEST(ScriptInterpreterHostile, EndlessLoopIsAbortedFromAnotherThread)
{
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(60), "aborting an endless loop");
    TestScript script;
    ASSERT_EQ(script.Compile("int gv;\nint f(void) { while (1) { gv += 1; } return 5; }\n"
                             "int g(void) { Test.Abort(); gv = 1000; return 7; }\n"),
              0);
    // Without a step limit the abort flag is the one way out of the loop.
    PSCRIPT_SetStepLimit(script.Ctx(), 0);
    std::atomic<bool> started{false};
    PSCRIPT_CTX *ctx = script.Ctx();
    std::thread aborter([&] {
        while (!started.load())
            std::this_thread::yield();
        // The call blocks this test's thread, so nothing can signal that the loop has been
        // entered. The pause gives the run time to get there after started is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PSCRIPT_Abort(ctx);
    });
    // Set ahead of the call, which does not return until the other thread has aborted the run.
    started = true;
    std::int64_t result = 0;
    // Stopped by the abort flag, the run ends as if the function had reached its end.
    const int code = script.Call("f", &result);
    // Joined before the checks, so the thread is finished with the captured locals and the context
    // whatever they find.
    aborter.join();
    EXPECT_EQ(code, PSCRIPT_OK);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(PSCRIPT_IsAborted(ctx));
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_FAILED); // every later run fails at once

    // Aborted from inside: the statement that called the host function is the last one.
    ASSERT_EQ(script.Compile("int gv;\nint g(void) { gv = 1; Test.Abort(); gv = 1000; return 7; }\n"
                             "int f(void) { g(); return gv; }\n"),
              0);
    EXPECT_EQ(script.Call("g", &result), PSCRIPT_OK);
    // Neither the assignment of 1000 nor the return of 7 is reached, so the value is the -1 of a
    // function that ran to its end.
    EXPECT_EQ(result, -1);
}

// The locals of a call come from the high end and go back in one step when it returns.
TEST(ScriptInterpreterLanguage, LocalsGiveTheirSpaceBackWithTheCall)
{
    // Small enough that locals which were not given back would add up over the ten calls, and
    // large enough for the 1000 that one call makes.
    TestScript script(262144);
    ASSERT_EQ(
        script.Compile("int f(int n) { int i; i = 0; while (i < n) { int x; x = i; i += 1; } return i; }"),
        0);
    std::int64_t result = 0;
    const PSCRIPT_ARG thousand{PSCRIPT_ARG_INT, 1000, nullptr};
    for (int call = 0; call < 10; ++call) {
        ASSERT_EQ(script.Call("f", &result, {thousand}), PSCRIPT_OK) << script.FirstError();
        EXPECT_EQ(result, 1000);
    }
    // Locals made in one call do not all fit.
    const PSCRIPT_ARG many{PSCRIPT_ARG_INT, 100000, nullptr};
    // The values alone take 100000 * 4 = 400000 bytes, more than the 262144 of the whole heap, so
    // this must fail however little room the interpreter needs for each local.
    EXPECT_EQ(script.Call("f", &result, {many}), PSCRIPT_FAILED);
    EXPECT_STREQ(PSCRIPT_GetError(script.Ctx(), nullptr, nullptr), "out of memory");
}

TEST(ScriptInterpreterHostile, StringLiteralsDoNotUseUpTheHeap)
{
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(120), "string literals");
    TestScript script;
    // The loop evaluates the same literal 100000 times within one run. With its terminator it has
    // 7 bytes, so copies that were kept would come to 700000 bytes.
    ASSERT_EQ(
        script.Compile("int f(void) { int i; i = 0; while (i < 100000) { Test.Log(\"halted\"); i += 1; }"
                       " return i; }\n"
                       "void AfterTargetHalt(void) { Test.Log(\"halted\"); }\n"),
        0);
    std::int64_t result = 0;
    EXPECT_EQ(script.Call("f", &result), PSCRIPT_OK) << script.FirstError();
    EXPECT_EQ(result, 100000);
    EXPECT_EQ(g_Host.LogCalls, 100000);
    // The same for separate runs: whatever space a literal takes must be free again when the run
    // ends, not only when the script is compiled anew.
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(PSCRIPT_Run(script.Ctx(), "AfterTargetHalt"), PSCRIPT_OK) << script.FirstError();
    // No compile lies between the two parts, so the counter goes on from 100000.
    EXPECT_EQ(g_Host.LogCalls, 200000);
    EXPECT_TRUE(g_Host.AllTextsValid);
}

// ---- Fuzz: mutated scripts compile and run to an end, and every text a host function receives
// lies in the heap.

TEST(ScriptInterpreterFuzz, MutatedScriptsEndCleanly)
{
    // The seeds are working scripts that together use loops, recursion, nested runs, arrays,
    // constants and host calls, so a few edits often leave something that still compiles and
    // reaches those parts.
    const std::vector<std::string> seeds = {
        "__constant int K = 0xFF << 8;\nint g[4];\nchar *p;\n"
        "int h(int a, const char *s) { if (a > 2) return Test.Log(s); return h(a + 1, s); }\n"
        "int f(void) { int i; i = 0; while (i < 5) { g[i & 3] += i; i += 1; } do { i -= 1; } while (i);"
        " return h(0, \"x\") + K + Test.Add(g[1], g[2]); }\n"
        "void OnProjectLoad(void) { Test.Any(\"a\", 1); Test.Log(\"b\"); if (1) { } else { Test.Count(); } "
        "}\n",
        Body("int a; a = -1; return a == -1 || (2 > 1) == 1;"),
        Body("char *s; return Test.Log(s) + Test.Any(s, \"t\") + Test.Nine(1,2,3,4,5,6,7,8,9);"),
        "int r(int n) { if (n == 0) return 1; return r(n - 1) * 2; }\nint f(void) { return r(20); }",
        "/* c */ int f(void) { return \"abc\"; } // tail",
        "__constant int X = (((1 + 2) * 3) / 0);\nint f(void) { return X; }",
        "int gv;\nint g(void) { gv += 1; if (gv < 5) Test.Nested(\"g\"); return gv; }\n"
        "int f(void) { int a[3]; a[2] = g(); { int b; b = a[2]; while (b) { b -= 1; } } return a[2 - 0]; }",
    };
    // Pieces of syntax that random bytes would rarely form, along with bytes that are not valid
    // UTF-8 and, as the last entry, a zero byte.
    const char *const tokens[] = {"(",
                                  ")",
                                  "{",
                                  "}",
                                  ";",
                                  ",",
                                  "\"",
                                  "/*",
                                  "*/",
                                  "//",
                                  "\n",
                                  "[",
                                  "]",
                                  "*",
                                  "-",
                                  "0x",
                                  "while",
                                  "if",
                                  "else",
                                  "do",
                                  "return",
                                  "int",
                                  "char *",
                                  "void",
                                  "__int64",
                                  "__constant",
                                  "__api__",
                                  "Test.Log(",
                                  "Test.Nested(\"f\")",
                                  "f()",
                                  "g[",
                                  "p",
                                  "=",
                                  "+=",
                                  "/",
                                  "-9223372036854775808",
                                  "4294967295",
                                  "\xc3\xbc",
                                  "\xff",
                                  "\0"};
    telvo_test::HangWatchdog watchdog(std::chrono::seconds(300), "script fuzz");
    // A fixed seed and plain remainders make the sequence the same with every standard library,
    // because the output of std::mt19937 is specified while that of the distributions is not. A
    // failing script therefore comes up again at the same iteration.
    std::mt19937 random(3101);
    TestScript script(65536);
    int compiled = 0;
    for (int iteration = 0; iteration < 10000; ++iteration) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An edit can leave the text empty, and the remainder by text.size() on the next line
        // would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                // Any byte may come up, also 0. The interpreter gets the text through c_str()
                // without a length, so a zero byte ends the script there.
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                // Erasing past the end is allowed, as std::string cuts the count to what is left.
                text.erase(at, 1 + random() % 8);
                break;
            case 2: {
                const char *token = tokens[random() % std::size(tokens)];
                // std::strlen gives 0 for the zero-byte token, which would insert nothing, so one
                // byte is inserted for it explicitly.
                text.insert(at, token, token[0] ? std::strlen(token) : 1);
                break;
            }
            case 3:
                // Cuts the script off at a random place, which leaves open blocks, texts and
                // comments; at 0 nothing remains.
                text.resize(at);
                break;
            }
        }
        // A refused script is a normal outcome. What counts for it is that the parse came back at
        // all.
        if (script.Compile(text) != 0)
            continue;
        ++compiled;
        // Mutated loops often have no end, so a low limit keeps 10000 iterations short.
        PSCRIPT_SetStepLimit(script.Ctx(), 5000);
        std::int64_t result = 0;
        // The same two arguments go to each function, whatever it declares, so calls with surplus
        // or wrongly typed arguments are part of the test.
        PSCRIPT_ARG args[2] = {{PSCRIPT_ARG_INT, 3, nullptr}, {PSCRIPT_ARG_STRING, 0, "arg"}};
        // These names come from the seeds, and a given script has only some of them, which is why
        // PSCRIPT_NOT_A_FUNCTION is accepted. The run state is not cleared in between, so after
        // one failure the remaining calls also cover running with a pending error.
        for (const char *name : {"f", "OnProjectLoad", "h", "r"}) {
            const int code = PSCRIPT_Call(script.Ctx(), name, args, 2, &result);
            EXPECT_TRUE(code == PSCRIPT_OK || code == PSCRIPT_FAILED || code == PSCRIPT_NOT_A_FUNCTION);
        }
        // Stops at the first bad text and prints the script that produced it.
        ASSERT_TRUE(g_Host.AllTextsValid) << text;
    }
    // Makes sure that enough mutated scripts get past the parser, since otherwise the runs would
    // hardly be tested.
    EXPECT_GT(compiled, 1000);
}
