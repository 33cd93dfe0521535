#pragma once
// The script engine's core records: values, names, objects, classes, code units and the context
// that owns them. Everything here runs on one thread (the GUI thread); nothing is locked.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct ESName;
struct ESObject;
struct ESString;
struct ESCode;
struct ESFunctionCode;
class ESClass;
class ESContext;

enum ESValueKind : int32_t
{
    ESV_UNDEFINED = 0,
    ESV_NULL = 1,
    ESV_BOOLEAN = 2,
    ESV_NUMBER = 3,
    ESV_STRING = 4, // a run-time text, collected with the context's objects
    ESV_OBJECT = 5,
    ESV_NAME = 7, // an interned text
};

// Hints of the conversion to a primitive (the kind numbers reused).
enum ESHint : int32_t
{
    ES_HINT_NUMBER = 3,
    ES_HINT_STRING = 4,
    ES_HINT_NONE = 6
};

// Property attribute bits.
enum ESAttribute : uint64_t
{
    ES_ATTR_READONLY = 1,
    ES_ATTR_DONTENUM = 2,
    ES_ATTR_DONTDELETE = 4,
    ES_ATTR_PARAMETER = 8,
};

struct ESValue
{
    int32_t kind = ESV_UNDEFINED;
    union {
        double number;
        ESString *string;
        ESName *name;
        ESObject *object;
    } u{0.0};

    static ESValue Undefined() { return ESValue(); }
    static ESValue Null()
    {
        ESValue v;
        v.kind = ESV_NULL;
        return v;
    }
    static ESValue Boolean(bool b)
    {
        ESValue v;
        v.kind = ESV_BOOLEAN;
        v.u.number = b ? 1.0 : 0.0;
        return v;
    }
    static ESValue Number(double d)
    {
        ESValue v;
        v.kind = ESV_NUMBER;
        v.u.number = d;
        return v;
    }
    static ESValue String(ESString *s)
    {
        ESValue v;
        v.kind = ESV_STRING;
        v.u.string = s;
        return v;
    }
    static ESValue Name(ESName *n)
    {
        ESValue v;
        v.kind = ESV_NAME;
        v.u.name = n;
        return v;
    }
    static ESValue Object(ESObject *o)
    {
        ESValue v;
        v.kind = ESV_OBJECT;
        v.u.object = o;
        return v;
    }
    bool IsUndefined() const { return kind == ESV_UNDEFINED; }
    bool IsString() const { return kind == ESV_STRING || kind == ESV_NAME; }
    bool IsObject() const { return kind == ESV_OBJECT; }
    bool IsNumber() const { return kind == ESV_NUMBER; }
    const QString &Text() const; // only for IsString()
};

// A run-time text. A long concatenation is kept as its parts (a rope) and made flat the first
// time its characters are read, so that building a text piece by piece stays linear.
struct ESString
{
    mutable QString text;             // all of it when flat; after left when right is null
    mutable ESString *left = nullptr; // set: a rope not yet made flat
    mutable ESString *right = nullptr;
    qsizetype length = 0;
    ESString *nextFree = nullptr; // the context's list of unused records
    uint32_t markEpoch = 0;
    const QString &Flat() const
    {
        if (left)
            Flatten();
        return text;
    }
    void Flatten() const;
};

// An interned text. Names made by the compiler and the built-ins are permanent for the context's
// life; names made from run-time texts (computed property keys) are transient and go with the
// collector once nothing refers to them.
struct ESName
{
    uint32_t index = 0;
    QString text;
    mutable int64_t arrayIndex = -2; // the array index the text stands for, -1 none, -2 not yet known
    bool permanent = false;
    uint32_t markEpoch = 0; // equal to the context's epoch: reached by the running collection
    // The text as a rope part, made the first time a permanent name is appended to a long text,
    // so that appending a literal copies nothing. It lives as long as the name (never in the
    // context's list of texts, so the collector never frees it).
    std::unique_ptr<ESString> asPart;
};

inline const QString &ESValue::Text() const
{
    return kind == ESV_NAME ? u.name->text : u.string->Flat();
}

struct ESProperty
{
    ESName *name = nullptr; // null: a deleted entry (a hole kept so that positions stay valid)
    uint64_t attributes = 0;
    ESValue value;
};

// Lookups switch from a linear scan to a hash index once an object has this many properties.
constexpr size_t ES_PROPERTY_INDEX_THRESHOLD = 12;

struct ESObject
{
    ESObject *prototype = nullptr;
    ESValue primitive;
    ESFunctionCode *callCode = nullptr;      // owned by the object
    ESFunctionCode *constructCode = nullptr; // null or the same record as callCode
    ESClass *cls = nullptr;
    std::vector<ESProperty> properties; // insertion order, holes kept, never reordered
    // Name -> position once the object is large: an open-addressing table whose slots hold a
    // position + 1 (0: empty), its size a power of two, at most half full. A slot whose position
    // became a hole matches no name and is reused by the next insertion that probes it, so
    // deletion needs no marker of its own.
    std::vector<int32_t> index;
    uint32_t indexUsed = 0; // slots that are not empty
    int32_t memberId = -1;
    ESObject *nextFree = nullptr;
    int32_t holes = 0;
    bool inUse = false;
    uint32_t markEpoch = 0;
    bool fixedLayout = false; // positions are addressed by compiled code: never compacted

    int FindOwn(const ESName *name) const;
    ESProperty *Own(const ESName *name)
    {
        int i = FindOwn(name);
        return i < 0 ? nullptr : &properties[size_t(i)];
    }
    void Append(ESName *name, uint64_t attributes, const ESValue &value);
    bool DeleteOwn(ESName *name);
    void Reset();

private:
    void IndexInsert(const ESName *name, int position);
    void RebuildIndex();
};

// A compiled unit of bytecode: the top level of one evaluation or one function body. Units are
// immutable once compiled and shared by every closure made from them.
struct ESCode
{
    std::vector<uint8_t> bytes;
    std::vector<int32_t> lines; // source line of each byte
    std::vector<double> numbers;
    std::vector<std::shared_ptr<ESCode>> functions; // units of the functions defined directly inside
    std::vector<ESProperty> variables;              // parameters first, then locals
    int32_t paramCount = 0;
    int32_t localCount = 0;
    int32_t argumentsSlot = -1; // local slot of "arguments", -1 when the body never names it
    bool needsActivation = false;
    QString name; // for error texts
};

struct ESFunctionCode
{
    int32_t paramCount = 0;
    int32_t localCount = 0;
    std::shared_ptr<ESCode> code; // null for natives
    ESObject *scope = nullptr;    // captured scope chain head
};

// Thrown value of a script exception (catchable by try/catch).
struct ESException
{
    ESValue value;
};

// Internal inconsistency or exhaustion; scripts cannot catch it.
struct ESFatalError
{
    QString message;
};

// A run stopped by ContinueExecution; unwinds every frame to the outermost evaluation.
struct ESAbort
{
};

struct ESFunctionSpec
{
    const char *name;
    int32_t length;
    int32_t memberId;
};

class ESClass
{
public:
    explicit ESClass(const char *name) : m_Name(name) {}
    virtual ~ESClass() = default;
    const char *className() const { return m_Name; }

    virtual ESValue Get(ESContext &ctx, ESObject *obj, ESName *name);
    virtual void Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value);
    // Natives get the real argument count; args holds at least max(argc, declared length) slots,
    // the ones beyond argc undefined.
    virtual ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args);
    virtual ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args);
    ESObject *Install(ESContext &ctx);

protected:
    const char *m_Name;
};

// Completion of an evaluation.
enum ESCompletionType : int32_t
{
    ES_COMPLETION_NORMAL = 0,
    ES_COMPLETION_THROW = 4
};

struct ESCompletion
{
    int32_t type = ES_COMPLETION_NORMAL;
    ESValue value;
    QString text;
};

// Limits that keep outside scripts from exhausting the process.
// Deep enough that the call-depth limit, not the value stack, ends an ordinary recursion (a frame
// of a few parameters, locals and temporaries needs about ten slots); either ends in a RangeError
// that the script can catch.
constexpr int ES_STACK_CAPACITY = 16384;
constexpr int ES_MAX_CALL_DEPTH = 400;
constexpr int ES_MAX_STRING_LENGTH = 1 << 24;
constexpr int ES_MAX_PARSE_DEPTH = 250;
constexpr int ES_MAX_TREE_DEPTH = 1000;
// The collector runs once this many objects and texts were made since its last pass, and at least
// as many as survived that pass (so its work stays proportional to the allocation).
constexpr size_t ES_COLLECT_MIN_ALLOCATIONS = 20000;

class ESNativeError;
class ESRootedValues;
struct ESCallFrameGuard;

// A try block's handler: where a thrown value goes, and the stack height and scope to restore.
struct ESTryHandler
{
    int target;
    int top;
    ESObject *scope;
};

// One running instruction loop, linked so that the collector sees the scopes its handlers restore.
struct ESExecFrame
{
    ESExecFrame *prev = nullptr;
    std::vector<ESTryHandler> handlers;
};

class ESContext
{
public:
    ESContext();
    virtual ~ESContext();
    ESContext(const ESContext &) = delete;
    ESContext &operator=(const ESContext &) = delete;

    // Asked between instructions (and inside long native loops); false stops the run, which then
    // completes as an error.
    virtual bool ContinueExecution() { return true; }

    static ESContext *InitEnvironment(ESContext *ctx);

    // Names.
    ESName *InternName(const QString &text); // permanent
    ESName *InternTransient(const QString &text);
    ESName *NameOfIndex(uint32_t i);
    ESName *NameAt(uint32_t index) const { return index < m_NameList.size() ? m_NameList[index] : nullptr; }

    // Allocation.
    ESObject *AllocObject(ESObject *prototype, ESClass *cls);
    ESObject *AllocObjectWithValue(ESObject *prototype, ESClass *cls, const ESValue &primitive);
    ESValue NewString(QString text); // by value: a temporary text moves in without a copy
    // a + b for two texts; long results are ropes.
    ESValue Concat(const ESValue &a, const ESValue &b);
    // a + tail for a text a.
    ESValue AppendText(const ESValue &a, QString tail);
    ESObject *NewPlainObject();
    ESObject *NewArray(int count, const ESValue *values);
    ESObject *DefineFunction(ESObject *target, const ESFunctionSpec &spec, const QString &fullName,
                             ESObject *prototype, ESClass *cls);
    ESObject *MakeClosure(const std::shared_ptr<ESCode> &code, ESObject *scope);

    // Properties through classes.
    ESValue GetProperty(ESObject *obj, ESName *name);
    void PutProperty(ESObject *obj, ESName *name, const ESValue &value);
    // Reads of absent elements make no name: an index nobody stored has no property anywhere.
    ESValue GetIndex(ESObject *obj, uint32_t i)
    {
        ESName *name = FindNameOfIndex(i);
        return name ? GetProperty(obj, name) : ESValue();
    }
    ESName *FindNameOfIndex(uint32_t i);
    void PutIndex(ESObject *obj, uint32_t i, const ESValue &v) { PutProperty(obj, NameOfIndex(i), v); }

    // Conversions.
    bool ToBoolean(const ESValue &v);
    double ToNumber(const ESValue &v);
    QString ToString(const ESValue &v, int radix = 10);
    ESObject *ToObject(const ESValue &v);
    ESValue ToPrimitive(const ESValue &v, int hint);
    ESValue DefaultValue(ESObject *obj, int hint);
    double ToInteger(const ESValue &v);
    uint32_t ToUint32(const ESValue &v);
    int32_t ToInt32(const ESValue &v) { return int32_t(ToUint32(v)); }
    uint64_t ToUint64(const ESValue &v);
    ESName *ToPropertyName(const ESValue &v);
    bool StrictEquals(const ESValue &a, const ESValue &b);
    bool LooseEquals(ESValue a, ESValue b);
    std::vector<int32_t> ToIntArray(const ESValue &v);
    static QString NumberToString(double d, int radix = 10);
    static double TextToNumber(const QString &text);

    // Calls.
    ESValue CallFunction(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args);
    ESObject *Construct(ESObject *fn, int argc, const ESValue *args);
    ESObject *NewObjectFrom(int argc, const ESValue *args);
    [[noreturn]] void ThrowError(ESObject *errorCtor, const QString &message);
    [[noreturn]] void ThrowTypeError(const QString &message);
    [[noreturn]] void ThrowRangeError(const QString &message);
    [[noreturn]] void ThrowStackExhausted(); // RangeError "virtual machine stack too small"
    [[noreturn]] void ThrowSyntaxError(const QString &message, int line);
    [[noreturn]] void ThrowPlainError(const QString &message);
    // Polled by natives that loop over outside-sized data.
    void PollNative()
    {
        if (!ContinueExecution())
            throw ESAbort();
    }

    // Scope chain.
    ESValue LookupName(ESName *name, ESObject **base);
    void AssignName(ESName *name, const ESValue &value);
    bool DeleteName(ESName *name);

    // Compile and run. fileName empty for eval. Nested evaluations restore the caller's file name
    // and source afterwards.
    ESCompletion Evaluate(const QString &fileName, const QString &source);
    // Calls a function of the context from outside any run, with values (never through composed
    // source text), and completes like Evaluate: thrown values and stopped runs come back as a
    // thrown completion. ESFatalError still propagates.
    ESCompletion CallOutermost(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args);
    // Runs a text in the current scope for eval/load; script exceptions propagate. Its callers'
    // frames hold nothing but their stack arguments, so the text may collect as it runs.
    ESValue EvaluateNested(const QString &fileName, const QString &source);
    // Frees what no root reaches. Safe only where every live value is a root: between runs, or at
    // an instruction boundary of the interpreter (which is where runs call it).
    void CollectGarbage();

    // Accessors for the built-ins and hosts.
    unsigned *randomSeed() { return &m_RandomSeed; }
    ESObject *global() const { return m_Global; }
    ESObject *objectPrototype() const { return m_ObjectPrototype; }
    ESObject *functionPrototype() const { return m_FunctionPrototype; }
    ESObject *arrayPrototype() const { return m_ArrayPrototype; }
    ESObject *stringPrototype() const { return m_StringPrototype; }
    ESObject *numberPrototype() const { return m_NumberPrototype; }
    ESObject *booleanPrototype() const { return m_BooleanPrototype; }
    ESObject *datePrototype() const { return m_DatePrototype; }
    int stackTop() const { return m_Top; }
    ESObject *scopeHead() const { return m_Scope; }
    int callDepth() const { return m_CallDepth; }
    const QString &fileName() const { return m_FileName; }
    const QString &sourceText() const { return m_Source; }
    size_t liveObjectCount() const { return m_LiveObjects; }
    size_t nameCount() const { return m_NameMap.size(); }
    size_t stringCount() const { return m_Strings.size(); }
    size_t collectionCount() const { return m_Collections; } // passes of the collector so far
    // Keeps an object alive across evaluations for a host that holds it outside the global object.
    void Pin(ESObject *obj) { m_Pinned.push_back(obj); }
    void SetCurrentLine(int line) { m_CurrentLine = line; }
    int currentLine() const { return m_CurrentLine; }
    // Whether a run is under way (a host method calling back into the context).
    bool isRunning() const { return m_EvalDepth > 0; }
    ESClass *AdoptClass(std::unique_ptr<ESClass> cls)
    {
        m_Classes.push_back(std::move(cls));
        return m_Classes.back().get();
    }

    // Fixed names.
    ESName *nLength = nullptr;
    ESName *nPrototype = nullptr;
    ESName *nConstructor = nullptr;
    ESName *nArguments = nullptr;
    ESName *nCallee = nullptr;
    ESName *nIndex = nullptr;
    ESName *nMessage = nullptr;
    ESName *nName = nullptr;
    ESName *nToString = nullptr;
    ESName *nValueOf = nullptr;

    // Class singletons.
    ESClass *clsObject = nullptr;
    ESClass *clsFunction = nullptr;
    ESClass *clsArray = nullptr;
    ESClass *clsString = nullptr;
    ESClass *clsNumber = nullptr;
    ESClass *clsBoolean = nullptr;
    ESClass *clsDate = nullptr;
    ESClass *clsMath = nullptr;
    ESClass *clsGlobal = nullptr;
    ESClass *clsActivation = nullptr;
    ESClass *clsArguments = nullptr;
    ESNativeError *errError = nullptr;
    ESNativeError *errEval = nullptr;
    ESNativeError *errRange = nullptr;
    ESNativeError *errReference = nullptr;
    ESNativeError *errSyntax = nullptr;
    ESNativeError *errType = nullptr;

    ESValue Call(ESObject *fn, ESObject *thisObj, int argc); // args are the top argc stack slots

private:
    friend void ESBuiltins_SetupObject(ESContext &ctx);
    friend void ESBuiltins_SetupFunction(ESContext &ctx);
    friend class ESInterpreter;
    friend struct ESCallFrameGuard;
    friend class ESRootedValues;
    friend class ESNoCollectScope;
    void RefillObjectPool();
    ESString *AllocString();
    ESString *RopePart(const ESValue &text);
    ESValue Execute(ESCode *code);
    // CallFunction and Construct for callers whose every value is on the value stack or a root
    // (the interpreter, the outermost call): the callee may collect.
    ESValue CallCollectable(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args);
    ESObject *ConstructCollectable(ESObject *fn, int argc, const ESValue *args);
    void CollectDuringRun();
    ESValue RunText(const QString &fileName, const QString &source);
    template <typename RUN>
    ESCompletion RunOutermost(const QString &fileName, const QString &source, const RUN &run);
    ESObject *MakeError(ESObject *errorCtor, const QString &message);
    ESObject *NewActivation(ESCode *code, int argc, const ESValue *args);
    // activation: the call's activation object, whose first argc slots the elements alias.
    ESObject *NewArgumentsObject(ESObject *fn, int argc, const ESValue *args, ESObject *activation);
    ESObject *NewEnumeration(ESObject *o);
    ESName *TypeNameOf(const ESValue &v);
    void Push(const ESValue &v)
    {
        if (m_Top >= ES_STACK_CAPACITY)
            ThrowStackExhausted();
        m_Stack[size_t(m_Top++)] = v;
    }
    void MarkValue(const ESValue &v, std::vector<ESObject *> &work);

    // The value stack; slots [0, m_Top) are live.
    std::vector<ESValue> m_Stack;
    int m_Top = 0;
    ESValue m_Result;
    ESObject *m_Scope = nullptr;
    ESObject *m_This = nullptr;
    ESObject *m_Activation = nullptr; // the running function's activation object, if it has one
    int m_ArgBase = 0;
    int m_Argc = 0;
    int m_CallDepth = 0;
    int m_EvalDepth = 0;
    int m_CurrentLine = 0;
    unsigned m_RandomSeed = 1; // Math.random: the C library's generator, seeded alike in every context
    QString m_Source;
    QString m_FileName;

    ESObject *m_Global = nullptr;
    ESObject *m_ObjectPrototype = nullptr;
    ESObject *m_FunctionPrototype = nullptr;
    ESObject *m_ArrayPrototype = nullptr;
    ESObject *m_StringPrototype = nullptr;
    ESObject *m_NumberPrototype = nullptr;
    ESObject *m_BooleanPrototype = nullptr;
    ESObject *m_DatePrototype = nullptr;
    std::vector<std::unique_ptr<ESClass>> m_Classes;

    // Pool: objects come in blocks of 64 and return to the free list when the collector finds
    // them unreachable.
    std::vector<std::unique_ptr<ESObject[]>> m_Blocks;
    ESObject *m_FreeList = nullptr;
    size_t m_LiveObjects = 0;
    size_t m_AllocatedSinceCollect = 0;
    // Each collection marks with a new epoch, so nothing has to be unmarked before it starts.
    uint32_t m_MarkEpoch = 0;
    size_t m_SurvivorsOfCollect = 0; // objects and texts alive after the last collection
    size_t m_Collections = 0;
    size_t m_CollectAt = ES_COLLECT_MIN_ALLOCATIONS; // m_AllocatedSinceCollect that starts the next pass
    // Roots a run keeps outside the value stack. A run collects only at instruction boundaries, when
    // every value of the running function is on the stack; the suspended callers' values are in
    // their call frames (callee, this, saved scope and activation) and their try handlers. Native
    // code holds values in C++ locals the collector cannot see, so while m_NoCollect > 0 (a native
    // or a conversion calls back into script) nothing is collected.
    ESCallFrameGuard *m_CallFrames = nullptr; // innermost first
    ESExecFrame *m_ExecFrames = nullptr;      // innermost first
    ESRootedValues *m_HostRoots = nullptr;    // innermost first
    int m_NoCollect = 0;
    // Texts come from blocks the same way; m_Strings lists the ones in use, m_FreeStrings the rest.
    std::vector<ESString *> m_Strings;
    std::vector<std::unique_ptr<ESString[]>> m_StringBlocks;
    ESString *m_FreeStrings = nullptr;
    std::vector<ESObject *> m_Pinned;

    QHash<QString, ESName *> m_NameMap;
    std::vector<ESName *> m_NameList;   // permanent names by index
    std::vector<ESName *> m_IndexNames; // cache of NameOfIndex
};

// Values a host holds in C++ across code that may collect (a call into the context): the collector
// keeps them, and all they reach, while this object lives. Scoped: destroyed in reverse order of
// construction. The values' storage must stay where it is meanwhile.
class ESRootedValues
{
public:
    ESRootedValues(ESContext &ctx, const ESValue *values, size_t count)
        : m_Ctx(ctx), m_Values(values), m_Count(count), m_Prev(ctx.m_HostRoots)
    {
        ctx.m_HostRoots = this;
    }
    ~ESRootedValues() { m_Ctx.m_HostRoots = m_Prev; }
    ESRootedValues(const ESRootedValues &) = delete;
    ESRootedValues &operator=(const ESRootedValues &) = delete;

private:
    friend class ESContext;
    ESContext &m_Ctx;
    const ESValue *m_Values;
    size_t m_Count;
    ESRootedValues *m_Prev;
};

// Restores the caller's frame however the callee ends (return, script exception, abort). Linked
// into the context while the call runs: the collector keeps the callee (whose code is running),
// its this, and the caller's saved scope, this and activation.
struct ESCallFrameGuard
{
    ESContext &ctx;
    int base;
    ESObject *savedThis;
    ESObject *savedScope;
    ESObject *savedActivation;
    int savedArgBase;
    int savedArgc;
    ESObject *callee;
    ESObject *thisObj;
    ESCallFrameGuard *prev;
    ESCallFrameGuard(ESContext &c, int b, ESObject *fn, ESObject *self)
        : ctx(c), base(b), savedThis(c.m_This), savedScope(c.m_Scope), savedActivation(c.m_Activation),
          savedArgBase(c.m_ArgBase), savedArgc(c.m_Argc), callee(fn), thisObj(self), prev(c.m_CallFrames)
    {
        ++ctx.m_CallDepth;
        ctx.m_CallFrames = this;
    }
    ~ESCallFrameGuard()
    {
        ctx.m_CallFrames = prev;
        ctx.m_This = savedThis;
        ctx.m_Scope = savedScope;
        ctx.m_Activation = savedActivation;
        ctx.m_ArgBase = savedArgBase;
        ctx.m_Argc = savedArgc;
        ctx.m_Top = base;
        --ctx.m_CallDepth;
    }
};

// While it lives, runs started beneath it do not collect: its caller holds values in C++ locals.
class ESNoCollectScope
{
public:
    explicit ESNoCollectScope(ESContext &ctx) : m_Ctx(ctx) { ++ctx.m_NoCollect; }
    ~ESNoCollectScope() { --m_Ctx.m_NoCollect; }
    ESNoCollectScope(const ESNoCollectScope &) = delete;
    ESNoCollectScope &operator=(const ESNoCollectScope &) = delete;

private:
    ESContext &m_Ctx;
};

// Built-in set-up entry points (one per file).
// Each stores its globals on the global object; InitEnvironment runs them in the order that gives
// the global object its documented property order.
void ESBuiltins_SetupObject(ESContext &ctx);
void ESBuiltins_SetupBoolean(ESContext &ctx);
void ESBuiltins_SetupArray(ESContext &ctx);
void ESBuiltins_SetupGlobals(ESContext &ctx);
void ESBuiltins_SetupErrors(ESContext &ctx);
void ESBuiltins_SetupNumber(ESContext &ctx);
void ESBuiltins_SetupMath(ESContext &ctx);
void ESBuiltins_SetupString(ESContext &ctx);
void ESBuiltins_SetupFunction(ESContext &ctx);
void ESBuiltins_SetupDate(ESContext &ctx);
// Shared steps of the built-ins' set-up.
ESObject *ESBuiltins_DefineConstructor(ESContext &ctx, const char *name, int length, ESClass *cls,
                                       ESObject *prototype);
void ESBuiltins_DefineMembers(ESContext &ctx, ESObject *target, const QString &prefix, ESClass *cls,
                              const ESFunctionSpec *specs, size_t count);

class ESNativeError : public ESClass
{
public:
    ESNativeError(const char *typeName) : ESClass("Error"), m_TypeName(typeName) {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
    const char *m_TypeName;
    ESObject *instancePrototype = nullptr;
    ESObject *constructor = nullptr;
};
