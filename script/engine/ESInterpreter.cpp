// The bytecode interpreter: instruction loop, calls, and compile-and-run.
#include "script/engine/ESCompiler.h"
#include "script/engine/ESDumpCode.h"
#include "script/engine/ESOpcodes.h"

#include <QSet>

#include <cmath>
#include <limits>

// Under the address sanitizer every inlined helper's temporaries keep a frame slot of their own,
// which would make the interpreter's frame too large for the deepest call chain the engine
// allows; there the compiler decides.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ES_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang reports the sanitizer through __has_feature and GCC through this macro. A compiler that
// offers both defines the name twice with the same text, which the preprocessor accepts.
#define ES_SANITIZED_BUILD 1
#endif
#if (defined(__GNUC__) || defined(__clang__)) && !defined(ES_SANITIZED_BUILD)
#define ES_ALWAYS_INLINE __attribute__((always_inline))
#else
#define ES_ALWAYS_INLINE
#endif
// The general conversions stay out of the interpreter's frame, which every script call nests.
#if defined(__GNUC__) || defined(__clang__)
#define ES_NEVER_INLINE __attribute__((noinline))
#else
#define ES_NEVER_INLINE
#endif

namespace {

inline int Operand(const uint8_t *bytes, int pc)
{
    // High byte first, so the bytes 1 and 44 give 300 and the range is 0 to 65535. The opcode sits
    // at pc itself, which is why callers pass pc + 1, or pc + 3 for a second operand.
    return (int(bytes[pc]) << 8) | int(bytes[pc + 1]);
}

} // namespace

// Lays the frame out by position: named parameters, then surplus arguments, then locals. With two
// parameters, three arguments and one local, positions 0 and 1 are named, 2 is the surplus
// argument and 3 is the local. slotRef depends on this order. argc must be at least paramCount,
// which Call ensures by padding first.
ESObject *ESContext::NewActivation(ESCode *code, int argc, const ESValue *args)
{
    ESObject *act = AllocObject(nullptr, clsActivation);
    // Compiled code reaches these properties by number and not by name, so their positions must
    // not shift while the function runs.
    act->fixedLayout = true;
    act->properties.reserve(size_t(argc) + size_t(code->localCount));
    for (int i = 0; i < code->paramCount; ++i) {
        const ESProperty &v = code->variables[size_t(i)];
        act->Append(v.name, v.attributes, ESValue());
    }
    // Surplus arguments have no name to be found by, but they must take up places so that the
    // first local lands at position argc.
    for (int i = code->paramCount; i < argc; ++i)
        act->Append(nullptr, ES_ATTR_DONTENUM, ESValue());
    for (int l = 0; l < code->localCount; ++l) {
        size_t at = size_t(code->paramCount + l);
        // The variable list can be shorter than paramCount plus localCount. Such a local still
        // gets a slot, without a name, because the bytecode addresses it by index.
        if (at < code->variables.size())
            act->Append(code->variables[at].name, code->variables[at].attributes, ESValue());
        else
            act->Append(nullptr, 0, ESValue());
    }
    // Values go in only after every slot exists. The first argc positions take the arguments,
    // padding included, and the locals stay undefined.
    for (int i = 0; i < argc; ++i)
        act->properties[size_t(i)].value = args[i];
    return act;
}

// Call passes the count the caller really gave, not the padded one. A function with two parameters
// called with one argument therefore gets a length of 1 and a single element.
ESObject *ESContext::NewArgumentsObject(ESObject *fn, int argc, const ESValue *args, ESObject *activation)
{
    ESObject *obj = AllocObject(m_ObjectPrototype, clsArguments);
    // Element i sits at position i for as long as it is not deleted: the aliasing relies on it.
    obj->fixedLayout = true;
    for (int i = 0; i < argc; ++i)
        obj->Append(NameOfIndex(uint32_t(i)), 0, args[i]);
    obj->Append(nLength, ES_ATTR_DONTENUM, ESValue::Number(argc));
    obj->Append(nCallee, ES_ATTR_DONTENUM, ESValue::Object(fn));
    // The link back to the activation is kept in primitive, and memberId records how many elements
    // have a counterpart there. A function whose variables live on the stack passes null, and its
    // elements are then plain copies.
    if (activation) {
        obj->primitive = ESValue::Object(activation);
        obj->memberId = argc;
    }
    return obj;
}

// The text typeof gives. Kept out of the interpreter's frame, which every script call nests.
ESName *ESContext::TypeNameOf(const ESValue &v)
{
    const char *t = "undefined";
    switch (v.kind) {
    case ESV_NULL:
        t = "object";
        break;
    case ESV_BOOLEAN:
        t = "boolean";
        break;
    case ESV_NUMBER:
        t = "number";
        break;
    case ESV_STRING:
    case ESV_NAME:
        t = "string";
        break;
    case ESV_OBJECT:
        t = v.u.object->callCode ? "function" : "object";
        break;
    default:
        break;
    }
    return InternName(QString::fromLatin1(t));
}

// The names a for-in loop visits, as an object of its own (elements, index, length). Kept out of
// the interpreter's frame, which every script call nests.
ESObject *ESContext::NewEnumeration(ESObject *o)
{
    std::vector<ESName *> names;
    QSet<ESName *> seen;
    for (ESObject *p = o; p; p = p->prototype)
        for (const ESProperty &prop : p->properties) {
            // Nameless entries, such as the surplus arguments of an activation, are skipped. Names
            // are compared by address, which works because equal texts share one interned ESName.
            if (!prop.name || seen.contains(prop.name))
                continue;
            // The name is marked as seen before its attributes are tested. A hidden property on a
            // nearer object therefore also hides an enumerable one of the same name further up the
            // chain.
            seen.insert(prop.name);
            if (!(prop.attributes & ES_ATTR_DONTENUM))
                names.push_back(prop.name);
        }
    ESObject *e = NewPlainObject();
    for (size_t i = 0; i < names.size(); ++i)
        e->Append(NameOfIndex(uint32_t(i)), 0, ESValue::Name(names[i]));
    e->Append(nIndex, 0, ESValue::Number(0));
    e->Append(nLength, 0, ESValue::Number(double(names.size())));
    return e;
}

// Expects the argc arguments on top of the stack, the last one uppermost, with nothing above them.
// Natives go to their class's Call and script functions to a nested Execute. The result is
// returned and not pushed; callValue does the pushing.
ESValue ESContext::Call(ESObject *fn, ESObject *thisObj, int argc)
{
    int base = m_Top - argc;
    if (!fn->callCode) {
        // No frame guard exists yet at this point, so the arguments have to be dropped by hand
        // before the throw. The same holds for the two other early exits below.
        m_Top = base;
        ThrowTypeError(QStringLiteral("can only call function objects"));
    }
    // Each script call nests a C++ frame of Execute, so this limit bounds the native stack as
    // well. The error is an ordinary script exception and a try block in the script can catch it.
    if (m_CallDepth >= ES_MAX_CALL_DEPTH) {
        m_Top = base;
        ThrowRangeError(QStringLiteral("maximum call depth exceeded"));
    }
    ESFunctionCode *fc = fn->callCode;
    if (!fc->code) {
        if (fn->memberId < 0) {
            // A function object without code (Function.prototype) answers undefined.
            m_Top = base;
            return ESValue();
        }
        ESCallFrameGuard guard(*this, base, fn, thisObj);
        // A native may read up to paramCount arguments without checking, yet argc still tells how
        // many were given. With paramCount 3 and one argument, two undefined values are pushed and
        // the native sees argc as 1.
        while (m_Top - base < fc->paramCount)
            Push(ESValue());
        // A native's C++ locals are out of the collector's sight.
        ESNoCollectScope noCollect(*this);
        return fn->cls->Call(*this, fn, thisObj, argc, &m_Stack[size_t(base)]);
    }
    ESCallFrameGuard guard(*this, base, fn, thisObj);
    ESCode *code = fc->code.get();
    // The loop below raises argc to at least paramCount, since the locals start right after the
    // arguments. The original count is kept for the arguments object.
    const int realArgc = argc;
    while (argc < code->paramCount) {
        Push(ESValue());
        ++argc;
    }
    // slotRef works out every argument and local address from m_ArgBase and m_Argc, so both must
    // be set before Execute starts. m_Argc is the padded count: two parameters and one passed
    // argument give 2.
    m_ArgBase = base;
    m_Argc = argc;
    m_This = thisObj ? thisObj : m_Global;
    ESValue *args = &m_Stack[size_t(base)];
    // An activation is a heap object, so closures made in this call can still reach its variables
    // after the call has returned. Code that does not need one keeps its variables on the stack.
    if (code->needsActivation) {
        ESObject *act = NewActivation(code, argc, args);
        // A scope node is an object without a class: its prototype is the next outer node and its
        // primitive is the object holding the names. The outer node is the scope the function was
        // created in, not the caller's, which makes scoping lexical.
        ESObject *node = AllocObject(fc->scope, nullptr);
        node->primitive = ESValue::Object(act);
        m_Scope = node;
        m_Activation = act;
    } else {
        // No node is added here, so a lookup by name starts in the scope outside the function. Its
        // own variables can be reached only through the numbered slot opcodes.
        m_Scope = fc->scope;
        m_Activation = nullptr;
        // One check covers all the locals, which is why the loop below can write to the stack
        // without testing each time. Filling the stack exactly to its capacity is allowed.
        if (m_Top + code->localCount > ES_STACK_CAPACITY)
            ThrowStackExhausted();
        for (int l = 0; l < code->localCount; ++l)
            m_Stack[size_t(m_Top++)] = ESValue();
    }
    // The slot counts from the first local, so the padded argc comes before it in either layout.
    // With two arguments and slot 0, the object goes to activation position 2 or to stack position
    // base + 2. This must follow the setup of the locals, which would otherwise overwrite it.
    if (code->argumentsSlot >= 0) {
        ESValue a = ESValue::Object(NewArgumentsObject(fn, realArgc, args, m_Activation));
        if (m_Activation)
            m_Activation->properties[size_t(argc + code->argumentsSlot)].value = a;
        else
            m_Stack[size_t(base + argc + code->argumentsSlot)] = a;
    }
    return Execute(code);
}

// Runs one piece of code until OP_RET or OP_RETU, or until an exception has no handler left here.
// Script calls come back in through callValue and Call, so pc and the handlers are local to each
// level, while the value stack and m_Scope are shared. It does not reset m_Top on leaving; its
// callers take care of that.
ESValue ESContext::Execute(ESCode *code)
{
    const uint8_t *bytes = code->bytes.data();
    const int32_t *lines = code->lines.data();
    // This pointer is held for the whole run and across nested calls, so the stack's storage must
    // not be reallocated while any script is running.
    ESValue *st = m_Stack.data();
    ESExecFrame frame;
    frame.prev = m_ExecFrames;
    m_ExecFrames = &frame;
    struct ExecFrameLink
    {
        ESContext &ctx;
        ESExecFrame &frame;
        // Runs on return and on a throw alike, so m_ExecFrames does not keep pointing at a frame
        // whose C++ local is gone.
        ~ExecFrameLink() { ctx.m_ExecFrames = frame.prev; }
    } link{*this, frame};
    std::vector<ESTryHandler> &handlers = frame.handlers;
    int pc = 0;

    // The helpers every instruction uses are forced inline: as calls they cost more than their work.
    auto push = [&](const ESValue &v) ES_ALWAYS_INLINE {
        // Checked on each push, so running out of room becomes an error raised by
        // ThrowStackExhausted and not a write past the end of the storage.
        if (m_Top >= ES_STACK_CAPACITY)
            ThrowStackExhausted();
        st[m_Top++] = v;
    };
    // The guard is for the bottom of the whole stack, not of this function's part. Code that pops
    // more than it pushed would eat into its caller's values, so the bytecode must be balanced.
    auto pop = [&]() ES_ALWAYS_INLINE -> ESValue { return m_Top > 0 ? st[--m_Top] : ESValue(); };
    // Unlike pop this has no check for an empty stack: an opcode that uses it needs a value
    // already in place. The reference is to the live slot, so assigning to it replaces the operand
    // without moving m_Top.
    auto top = [&]() ES_ALWAYS_INLINE -> ESValue & { return st[m_Top - 1]; };
    // The arguments must already be uppermost, so each call opcode pops its function, object or
    // key first. Anything that is not callable is refused here as a script error, before Call
    // looks at callCode.
    auto callValue = [&](const ESValue &f, ESObject *thisObj, int argc) {
        if (f.kind != ESV_OBJECT || !f.u.object->callCode)
            ThrowTypeError(QStringLiteral("not a function object"));
        ESValue r = Call(f.u.object, thisObj, argc);
        push(r);
    };
    auto objectFor = [&](const ESValue &v) ES_ALWAYS_INLINE -> ESObject * {
        return v.kind == ESV_OBJECT ? v.u.object : ToObject(v);
    };
    auto getMember = [&](const ESValue &o, ESName *name) -> ESValue {
        // Objects go straight to the property lookup. For strings, length is answered here without
        // making a wrapper object, and any other member of a primitive is looked up on the object
        // ToObject gives.
        if (o.kind == ESV_OBJECT)
            return GetProperty(o.u.object, name);
        // A rope knows its length: reading it makes nothing flat.
        if (o.kind == ESV_STRING && name == nLength)
            return ESValue::Number(double(o.u.string->length));
        if (o.kind == ESV_NAME && name == nLength)
            return ESValue::Number(o.u.name->text.size());
        return GetProperty(ToObject(o), name);
    };
    // An element index already named (the common case of arrays) is found without a call.
    auto keyName = [&](const ESValue &k) ES_ALWAYS_INLINE -> ESName * {
        if (k.kind == ESV_NUMBER) {
            const double d = k.u.number;
            // NaN and negative numbers fail this test and take the general path. Minus zero passes
            // and finds the name of index 0, the same as plain zero.
            if (d >= 0 && d < double(m_IndexNames.size())) {
                const size_t i = size_t(d);
                // Comparing back rejects fractions: 2.5 becomes 2, which differs, so
                // ToPropertyName handles it. An entry may also be null when that index has not
                // been named yet.
                if (double(i) == d && m_IndexNames[i])
                    return m_IndexNames[i];
            }
        }
        return ToPropertyName(k);
    };
    // Serves operands that are not both numbers, the bitwise and shift operators, and the compound
    // assignments, which pass the plain opcode. Conversions of objects may run script code, so
    // callers must not count on other objects being unchanged afterwards.
    auto arith = [&](int op, const ESValue &a, const ESValue &b) ES_NEVER_INLINE -> ESValue {
        if (op == OP_ADD) {
            if (a.kind == ESV_NUMBER && b.kind == ESV_NUMBER)
                return ESValue::Number(a.u.number + b.u.number);
            // Both sides become primitives before the kind of addition is chosen, because an
            // object may turn out to be a text. So 1 + "2" gives "12", while true + 1 finds no
            // text and gives 2.
            const ESValue pa = a.kind == ESV_OBJECT ? ToPrimitive(a, ES_HINT_NONE) : a;
            const ESValue pb = b.kind == ESV_OBJECT ? ToPrimitive(b, ES_HINT_NONE) : b;
            if (pa.IsString() && pb.IsString())
                return Concat(pa, pb);
            // A number or other primitive beside a text: only its own text is made, and the
            // text side (perhaps a rope) is never made flat here.
            if (pa.IsString())
                return AppendText(pa, ToString(pb));
            if (pb.IsString())
                return Concat(NewString(ToString(pa)), pb);
            return ESValue::Number(ToNumber(pa) + ToNumber(pb));
        }
        switch (op) {
        case OP_SUB:
            return ESValue::Number(ToNumber(a) - ToNumber(b));
        case OP_MUL:
            return ESValue::Number(ToNumber(a) * ToNumber(b));
        case OP_DIV:
            return ESValue::Number(ToNumber(a) / ToNumber(b));
        case OP_MOD:
            // The result takes the sign of the left side: -5 % 3 is -2. Fractions are kept, so 5.5
            // % 2 is 1.5.
            return ESValue::Number(std::fmod(ToNumber(a), ToNumber(b)));
        case OP_BITAND:
            return ESValue::Number(ToInt32(a) & ToInt32(b));
        case OP_BITOR:
            return ESValue::Number(ToInt32(a) | ToInt32(b));
        case OP_BITXOR:
            return ESValue::Number(ToInt32(a) ^ ToInt32(b));
        case OP_SHL:
            // Shifting the unsigned form simply drops the bits that leave at the top, and the cast
            // brings the sign back: 1 << 31 gives -2147483648. Only the low five bits of the count
            // matter, so 1 << 33 is the same as 1 << 1, which is 2.
            return ESValue::Number(int32_t(uint32_t(ToInt32(a)) << (ToInt32(b) & 31)));
        case OP_SHR:
            // The left side is signed here, so the sign is kept: -8 >> 1 is -4.
            return ESValue::Number(ToInt32(a) >> (ToInt32(b) & 31));
        case OP_USHR:
            // Works on the unsigned form, and the result stays unsigned as a number: -1 >>> 0 is
            // 4294967295.
            return ESValue::Number(ToUint32(a) >> (ToInt32(b) & 31));
        }
        return ESValue();
    };
    // a < b: true, false, or undefined when either side is NaN.
    auto less = [&](const ESValue &a, const ESValue &b, bool orEqual) ES_NEVER_INLINE -> ESValue {
        if (a.kind == ESV_NUMBER && b.kind == ESV_NUMBER) {
            if (std::isnan(a.u.number) || std::isnan(b.u.number))
                return orEqual ? ESValue::Boolean(true) : ESValue();
            return ESValue::Boolean(orEqual ? a.u.number <= b.u.number : a.u.number < b.u.number);
        }
        ESValue pa = ToPrimitive(a, ES_HINT_NUMBER);
        ESValue pb = ToPrimitive(b, ES_HINT_NUMBER);
        // Texts are compared as texts only when both sides are: "10" < "9" is true, but "10" < 9
        // compares numbers and is false.
        if (pa.IsString() && pb.IsString())
            return ESValue::Boolean(orEqual ? !(pb.Text() < pa.Text()) : pa.Text() < pb.Text());
        double x = ToNumber(pa), y = ToNumber(pb);
        if (std::isnan(x) || std::isnan(y))
            return orEqual ? ESValue::Boolean(true) : ESValue();
        return ESValue::Boolean(orEqual ? x <= y : x < y);
    };
    // Turns a slot opcode and its index into the live variable. With m_ArgBase 10 and m_Argc 2,
    // local 1 is stack position 13 in the L form and activation position 3 in the LM form. The
    // activation forms need m_Activation to be set, and a new slot opcode needs a case here unless
    // it belongs to the LM group.
    auto slotRef = [&](int op, int idx) ES_ALWAYS_INLINE -> ESValue & {
        switch (op) {
        case OP_GETG:
        case OP_PUTG:
        case OP_INCG:
        case OP_DECG:
        case OP_CALLG:
            return m_Global->properties[size_t(idx)].value;
        case OP_GETA:
        case OP_PUTA:
        case OP_INCA:
        case OP_DECA:
        case OP_CALLA:
            return st[m_ArgBase + idx];
        case OP_GETL:
        case OP_PUTL:
        case OP_INCL:
        case OP_DECL:
        case OP_CALLL:
            return st[m_ArgBase + m_Argc + idx];
        case OP_GETAM:
        case OP_PUTAM:
        case OP_INCAM:
        case OP_DECAM:
        case OP_CALLAM:
            return m_Activation->properties[size_t(idx)].value;
        default: // the LM forms
            return m_Activation->properties[size_t(m_Argc + idx)].value;
        }
    };

    // The outer loop exists only for exceptions. The try block is entered once and covers many
    // instructions; after a handler has been chosen, this loop enters it again at the new pc.
    for (;;) {
        try {
            for (;;) {
                // Asked before every instruction, so even an empty endless loop can be stopped.
                // ESAbort is not an ESException, so the catch below does not take it and no script
                // handler can swallow it.
                if (!ContinueExecution())
                    throw ESAbort{};
                // An instruction boundary: every value of this function is on the stack.
                if (m_AllocatedSinceCollect > m_CollectAt) [[unlikely]]
                    CollectDuringRun();
                // The line table runs parallel to the bytes and is read at the opcode's position.
                // Setting it before the work lets an error raised by this instruction report the
                // right line.
                m_CurrentLine = lines[pc];
                const int op = bytes[pc];
                switch (op) {
                case OP_NUM:
                    push(ESValue::Number(code->numbers[size_t(Operand(bytes, pc + 1))]));
                    pc += 3;
                    break;
                case OP_NUM_0:
                case OP_NUM_1:
                case OP_NUM_2:
                case OP_NUM_3:
                case OP_NUM_4:
                    // Takes the value from the opcode's distance to OP_NUM_0, so these five
                    // opcodes must stay consecutive and in ascending order.
                    push(ESValue::Number(op - OP_NUM_0));
                    pc += 1;
                    break;
                case OP_NUM_M1:
                    push(ESValue::Number(-1));
                    pc += 1;
                    break;
                case OP_NULL:
                    push(ESValue::Null());
                    pc += 1;
                    break;
                case OP_TRUE:
                case OP_FALSE:
                    push(ESValue::Boolean(op == OP_TRUE));
                    pc += 1;
                    break;
                case OP_UNDEFINED:
                    push(ESValue());
                    pc += 1;
                    break;
                case OP_THIS:
                    push(ESValue::Object(m_This ? m_This : m_Global));
                    pc += 1;
                    break;
                case OP_STR:
                    push(ESValue::Name(NameAt(uint32_t(Operand(bytes, pc + 1)))));
                    pc += 3;
                    break;
                // The constructor lies above its arguments and is popped first. The arguments stay
                // on the stack while the constructor runs and are dropped after it, because
                // ConstructCollectable only receives a pointer to them. The short form has no
                // operand and means no arguments.
                case OP_NEW:
                case OP_NEWA: {
                    int argc = op == OP_NEWA ? Operand(bytes, pc + 1) : 0;
                    ESValue f = pop();
                    if (f.kind != ESV_OBJECT || !f.u.object->constructCode)
                        ThrowTypeError(QStringLiteral("new must be given a constructor object"));
                    ESObject *made = ConstructCollectable(f.u.object, argc, &st[m_Top - argc]);
                    m_Top -= argc;
                    push(ESValue::Object(made));
                    pc += op == OP_NEWA ? 3 : 1;
                    break;
                }
                case OP_DROP:
                    pop();
                    pc += 1;
                    break;
                case OP_DUP:
                    push(top());
                    pc += 1;
                    break;
                case OP_VOID:
                    top() = ESValue();
                    pc += 1;
                    break;
                case OP_TYPEOF:
                    push(ESValue::Name(TypeNameOf(pop())));
                    pc += 1;
                    break;
                case OP_ENUM:
                    push(ESValue::Object(NewEnumeration(ToObject(pop()))));
                    pc += 1;
                    break;
                // Pops the enumeration and, while names remain, pushes only the next name and
                // jumps. The loop must therefore keep a copy of the enumeration elsewhere. With
                // two names, index goes 0, 1, 2, and the third visit falls through with nothing
                // pushed.
                case OP_NEXT: {
                    ESValue e = pop();
                    if (e.kind != ESV_OBJECT)
                        throw ESFatalError{QStringLiteral("tos isn't a property object")};
                    ESProperty *idx = e.u.object->Own(nIndex);
                    ESProperty *len = e.u.object->Own(nLength);
                    double i = idx ? ToNumber(idx->value) : 0;
                    double n = len ? ToNumber(len->value) : 0;
                    if (n > i) {
                        idx->value = ESValue::Number(i + 1);
                        push(GetIndex(e.u.object, uint32_t(i)));
                        pc = Operand(bytes, pc + 1);
                    } else {
                        pc += 3;
                    }
                    break;
                }
                case OP_CLOSURE:
                    // The closure takes the current m_Scope, including any with or catch node
                    // entered so far, and Call later uses it as the outer scope.
                    push(ESValue::Object(
                        MakeClosure(code->functions[size_t(Operand(bytes, pc + 1))], m_Scope)));
                    pc += 3;
                    break;
                case OP_MKARRAY: {
                    int n = Operand(bytes, pc + 1);
                    ESObject *a = AllocObject(m_ArrayPrototype, clsArray);
                    // Elements were pushed in order, so the first lies deepest: with n 3 and m_Top
                    // 10, positions 7, 8 and 9 are read. They leave the stack only after the array
                    // holds them.
                    for (int i = 0; i < n; ++i)
                        a->Append(NameOfIndex(uint32_t(i)), 0, st[m_Top - n + i]);
                    a->Append(nLength, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, ESValue::Number(n));
                    m_Top -= n;
                    push(ESValue::Object(a));
                    pc += 3;
                    break;
                }
                case OP_NEWOBJ:
                    push(ESValue::Object(NewPlainObject()));
                    pc += 1;
                    break;
                // Adds a node in front of the current scope, in the same form Call uses, so the
                // object's properties are found before the variables outside.
                case OP_WITH: {
                    ESObject *o = ToObject(pop());
                    ESObject *node = AllocObject(m_Scope, nullptr);
                    node->primitive = ESValue::Object(o);
                    m_Scope = node;
                    pc += 1;
                    break;
                }
                // Removes the innermost node, whichever opcode added it. A throw that skips this
                // instruction does no harm, because the handler brings back the scope saved by
                // OP_TRY.
                case OP_ENDWITH:
                    if (m_Scope)
                        m_Scope = m_Scope->prototype;
                    pc += 1;
                    break;
                // Expects the thrown value on top, where the exception handling at the end of
                // Execute leaves it.
                case OP_CATCHSCOPE: {
                    ESValue v = pop();
                    ESObject *scope = NewPlainObject();
                    // Without a prototype this object offers no name except the catch variable, so
                    // inherited properties cannot hide the variables outside.
                    scope->prototype = nullptr;
                    scope->Append(NameAt(uint32_t(Operand(bytes, pc + 1))), ES_ATTR_DONTDELETE, v);
                    ESObject *node = AllocObject(m_Scope, nullptr);
                    node->primitive = ESValue::Object(scope);
                    m_Scope = node;
                    pc += 3;
                    break;
                }
                // The object stays on the stack for the next field. It is used without a kind
                // check, so the code must have put an object there first, as OP_NEWOBJ does.
                case OP_INITF: {
                    ESValue v = pop();
                    PutProperty(top().u.object, NameAt(uint32_t(Operand(bytes, pc + 1))), v);
                    pc += 3;
                    break;
                }
                case OP_CALLW: {
                    ESObject *base = nullptr;
                    ESValue f = LookupName(NameAt(uint32_t(Operand(bytes, pc + 1))), &base);
                    // A function found in an activation is a plain local function, so it gets the
                    // global object as this. One found in a with object keeps that object: inside
                    // with (o), calling f() passes o.
                    if (base && base->cls == clsActivation)
                        base = m_Global;
                    int argc = Operand(bytes, pc + 3);
                    pc += 5;
                    callValue(f, base, argc);
                    break;
                }
                // The object was pushed after the arguments, so popping it leaves them uppermost,
                // as Call requires. The object used for the lookup also becomes this; for a
                // primitive that is the one ToObject made.
                case OP_CALLF: {
                    ESValue o = pop();
                    ESObject *obj = objectFor(o);
                    ESValue f = GetProperty(obj, NameAt(uint32_t(Operand(bytes, pc + 1))));
                    int argc = Operand(bytes, pc + 3);
                    pc += 5;
                    callValue(f, obj, argc);
                    break;
                }
                case OP_CALLG:
                case OP_CALLA:
                case OP_CALLAM:
                case OP_CALLL:
                case OP_CALLLM: {
                    // Copied and not held by reference, since the function being called may assign
                    // a new value to its own variable.
                    ESValue f = slotRef(op, Operand(bytes, pc + 1));
                    int argc = Operand(bytes, pc + 3);
                    pc += 5;
                    callValue(f, m_Global, argc);
                    break;
                }
                // From the top down the stack holds the key, the object and then the arguments,
                // and both must be gone before the call.
                case OP_CALLX: {
                    ESValue k = pop();
                    ESObject *obj = objectFor(pop());
                    ESValue f = GetProperty(obj, keyName(k));
                    int argc = Operand(bytes, pc + 1);
                    pc += 3;
                    callValue(f, obj, argc);
                    break;
                }
                case OP_CALLV: {
                    ESValue f = pop();
                    int argc = Operand(bytes, pc + 1);
                    pc += 3;
                    callValue(f, m_Global, argc);
                    break;
                }
                case OP_GETW:
                    push(LookupName(NameAt(uint32_t(Operand(bytes, pc + 1))), nullptr));
                    pc += 3;
                    break;
                case OP_GETF:
                    top() = getMember(top(), NameAt(uint32_t(Operand(bytes, pc + 1))));
                    pc += 3;
                    break;
                case OP_GETG:
                case OP_GETA:
                case OP_GETL:
                case OP_GETAM:
                case OP_GETLM:
                    push(slotRef(op, Operand(bytes, pc + 1)));
                    pc += 3;
                    break;
                case OP_GETX: {
                    ESValue k = pop();
                    top() = getMember(top(), keyName(k));
                    pc += 1;
                    break;
                }
                case OP_PUTW: {
                    // The value stays on the stack until the assignment has finished. Like the
                    // other stores this leaves no result, so an assignment used as an expression
                    // needs a second copy pushed beforehand.
                    AssignName(NameAt(uint32_t(Operand(bytes, pc + 1))), top());
                    pop();
                    pc += 3;
                    break;
                }
                case OP_PUTF: {
                    ESValue o = pop();
                    ESValue v = pop();
                    PutProperty(objectFor(o), NameAt(uint32_t(Operand(bytes, pc + 1))), v);
                    pc += 3;
                    break;
                }
                case OP_PUTG:
                case OP_PUTA:
                case OP_PUTL:
                case OP_PUTAM:
                case OP_PUTLM:
                    slotRef(op, Operand(bytes, pc + 1)) = pop();
                    pc += 3;
                    break;
                // The value was pushed first, then the object, then the key, hence the reverse
                // order here.
                case OP_PUTX: {
                    ESValue k = pop();
                    ESValue o = pop();
                    ESValue v = pop();
                    PutProperty(objectFor(o), keyName(k), v);
                    pc += 1;
                    break;
                }
                case OP_ADD:
                case OP_SUB:
                case OP_MUL:
                case OP_DIV:
                case OP_MOD:
                case OP_BITAND:
                case OP_BITOR:
                case OP_BITXOR:
                case OP_SHL:
                case OP_SHR:
                case OP_USHR: {
                    ESValue b = pop();
                    ESValue &a = top();
                    // The range test needs the five arithmetic opcodes to be numbered below the
                    // bitwise ones. Those need 32-bit conversion even for two numbers, so they go
                    // to arith.
                    if (a.kind == ESV_NUMBER && b.kind == ESV_NUMBER && op <= OP_MOD) {
                        // Two numbers: no conversion can call back into the script.
                        double &x = a.u.number;
                        const double y = b.u.number;
                        switch (op) {
                        case OP_ADD:
                            x += y;
                            break;
                        case OP_SUB:
                            x -= y;
                            break;
                        case OP_MUL:
                            x *= y;
                            break;
                        case OP_DIV:
                            x /= y;
                            break;
                        default:
                            x = std::fmod(x, y);
                            break;
                        }
                    } else {
                        // The left operand keeps its stack slot while arith runs, so script code
                        // started by a conversion pushes above it, and the result then replaces
                        // it.
                        a = arith(op, a, b);
                    }
                    pc += 1;
                    break;
                }
                // Each compound form is numbered one above its plain operator, which is why op - 1
                // selects the operation. Object and key are resolved once and serve both the read
                // and the write. The result is pushed as the value of the expression.
                case OP_ADD + 1:
                case OP_SUB + 1:
                case OP_MUL + 1:
                case OP_DIV + 1:
                case OP_MOD + 1:
                case OP_BITAND + 1:
                case OP_BITOR + 1:
                case OP_BITXOR + 1:
                case OP_SHL + 1:
                case OP_SHR + 1:
                case OP_USHR + 1: {
                    ESValue k = pop();
                    ESObject *obj = objectFor(pop());
                    ESValue v = pop();
                    ESName *name = keyName(k);
                    ESValue r = arith(op - 1, GetProperty(obj, name), v);
                    PutProperty(obj, name, r);
                    push(r);
                    pc += 1;
                    break;
                }
                case OP_INCG:
                case OP_INCA:
                case OP_INCL:
                case OP_INCAM:
                case OP_INCLM:
                case OP_DECG:
                case OP_DECA:
                case OP_DECL:
                case OP_DECAM:
                case OP_DECLM: {
                    ESValue &slot = slotRef(op, Operand(bytes, pc + 1));
                    double d = slot.kind == ESV_NUMBER ? slot.u.number : ToNumber(slot);
                    // All decrement opcodes must be numbered from OP_DECG up and all increment
                    // ones below it. The value is converted first, so a variable holding "5"
                    // becomes the number 6 and not a longer text. Nothing is pushed.
                    slot = ESValue::Number(op >= OP_DECG ? d - 1 : d + 1);
                    pc += 3;
                    break;
                }
                // These take the variable's name from the stack and go through the scope chain.
                // The postfix forms push the old value after conversion: with x holding "5", x++
                // stores 6 and yields the number 5.
                case OP_PREINCX:
                case OP_POSTINCX:
                case OP_PREDECX:
                case OP_POSTDECX: {
                    ESValue n = pop();
                    ESName *name = keyName(n);
                    double old = ToNumber(LookupName(name, nullptr));
                    double now = (op == OP_PREINCX || op == OP_POSTINCX) ? old + 1 : old - 1;
                    AssignName(name, ESValue::Number(now));
                    push(ESValue::Number(op == OP_PREINCX || op == OP_PREDECX ? now : old));
                    pc += 1;
                    break;
                }
                // The same for a property. Object and key are taken once, so whatever produced
                // them is not evaluated again for the write.
                case OP_PREINCP:
                case OP_POSTINCP:
                case OP_PREDECP:
                case OP_POSTDECP: {
                    ESValue k = pop();
                    ESObject *obj = objectFor(pop());
                    ESName *name = keyName(k);
                    double old = ToNumber(GetProperty(obj, name));
                    double now = (op == OP_PREINCP || op == OP_POSTINCP) ? old + 1 : old - 1;
                    PutProperty(obj, name, ESValue::Number(now));
                    push(ESValue::Number(op == OP_PREINCP || op == OP_PREDECP ? now : old));
                    pc += 1;
                    break;
                }
                case OP_DELETEW:
                    push(ESValue::Boolean(DeleteName(NameAt(uint32_t(Operand(bytes, pc + 1))))));
                    pc += 3;
                    break;
                case OP_DELETEX: {
                    ESValue k = pop();
                    ESObject *obj = objectFor(pop());
                    // Only the object's own property is affected; one of the same name on a
                    // prototype remains and shows through afterwards.
                    push(ESValue::Boolean(obj->DeleteOwn(keyName(k))));
                    pc += 1;
                    break;
                }
                case OP_LT:
                case OP_LE: {
                    ESValue b = pop();
                    ESValue &a = top();
                    if (a.kind == ESV_NUMBER && b.kind == ESV_NUMBER && !std::isnan(a.u.number) &&
                        !std::isnan(b.u.number)) {
                        // Written in place: no temporary value in this (recursive) frame.
                        const bool r = op == OP_LE ? a.u.number <= b.u.number : a.u.number < b.u.number;
                        // A boolean keeps its value as 1.0 or 0.0 in the number field, which is
                        // also how OP_JLT reads the answer from less.
                        a.kind = ESV_BOOLEAN;
                        a.u.number = r ? 1.0 : 0.0;
                    } else
                        a = less(a, b, op == OP_LE);
                    pc += 1;
                    break;
                }
                case OP_EQ:
                case OP_NE: {
                    ESValue b = pop();
                    ESValue &a = top();
                    bool eq = LooseEquals(a, b);
                    a = ESValue::Boolean(op == OP_EQ ? eq : !eq);
                    pc += 1;
                    break;
                }
                case OP_IDENTITY:
                case OP_NIDENTITY: {
                    ESValue b = pop();
                    ESValue &a = top();
                    bool eq = StrictEquals(a, b);
                    a = ESValue::Boolean(op == OP_IDENTITY ? eq : !eq);
                    pc += 1;
                    break;
                }
                case OP_LOGNOT:
                    top() = ESValue::Boolean(!ToBoolean(top()));
                    pc += 1;
                    break;
                case OP_BITNOT:
                    // Works on the 32-bit integer, so ~5 is -6 and a fraction is lost.
                    top() = ESValue::Number(~ToInt32(top()));
                    pc += 1;
                    break;
                case OP_POS:
                    top() = ESValue::Number(ToNumber(top()));
                    pc += 1;
                    break;
                case OP_NEG:
                    top() = ESValue::Number(-ToNumber(top()));
                    pc += 1;
                    break;
                // The deciding operand is itself the result, so it stays when the jump is taken: 0
                // && x leaves 0, and 3 || x leaves 3. Otherwise it is dropped, and the right
                // side's value takes its place.
                case OP_LOGAND:
                case OP_LOGOR: {
                    bool b = ToBoolean(top());
                    if (b == (op == OP_LOGOR)) {
                        pc = Operand(bytes, pc + 1);
                    } else {
                        pop();
                        pc += 3;
                    }
                    break;
                }
                case OP_J:
                    pc = Operand(bytes, pc + 1);
                    break;
                case OP_JT:
                case OP_JF: {
                    bool b = ToBoolean(pop());
                    pc = b == (op == OP_JT) ? Operand(bytes, pc + 1) : pc + 3;
                    break;
                }
                // The value beneath the condition is dropped only when the jump is taken. Falling
                // through keeps it, so several tests in a row can use the same value.
                case OP_JT_DROP: {
                    if (ToBoolean(pop())) {
                        pop();
                        pc = Operand(bytes, pc + 1);
                    } else {
                        pc += 3;
                    }
                    break;
                }
                case OP_JLT: {
                    ESValue b = pop();
                    ESValue a = pop();
                    if (a.kind == ESV_NUMBER && b.kind == ESV_NUMBER) {
                        // NaN on either side compares false: no jump, as below.
                        pc = a.u.number < b.u.number ? Operand(bytes, pc + 1) : pc + 3;
                        break;
                    }
                    ESValue r = less(a, b, false);
                    // An undefined answer from less is not a boolean, so it counts as not smaller
                    // and execution goes on with the next instruction.
                    pc = (r.kind == ESV_BOOLEAN && r.u.number != 0) ? Operand(bytes, pc + 1) : pc + 3;
                    break;
                }
                case OP_RET:
                    return pop();
                case OP_RETU:
                    return ESValue();
                case OP_THROW:
                    // Caught by the handler below like an error raised inside the engine, so both
                    // kinds unwind in the same way.
                    throw ESException{pop()};
                case OP_TRY:
                    // Records all that is needed to resume: where to jump, how high the stack was
                    // and which scope was current. Handlers nest, and the last one pushed is the
                    // first used.
                    handlers.push_back(ESTryHandler{Operand(bytes, pc + 1), m_Top, m_Scope});
                    pc += 3;
                    break;
                case OP_ENDTRY:
                    // Reached when the protected part ends normally. After a throw the handler has
                    // already been removed, so this must not run on that path as well, or it would
                    // remove an outer one.
                    if (!handlers.empty())
                        handlers.pop_back();
                    pc += 1;
                    break;
                default:
                    // Never emitted by the compiler: list it for whoever reads the output.
                    ESDumpCode(*this, *code, pc);
                    ThrowTypeError(QStringLiteral("??"));
                }
            }
        } catch (ESException &e) {
            // Nothing in this function catches it, so it passes through Call to the Execute that
            // made the call, which tries its own handlers.
            if (handlers.empty())
                throw;
            ESTryHandler h = handlers.back();
            // Removed before the catch code runs, so a throw inside that code goes to the next
            // outer handler and does not loop back here. The copy above is needed because the
            // entry is destroyed.
            handlers.pop_back();
            // Discards operands of expressions that were cut short. If the stack stood at 12 on
            // entry and at 15 at the throw, it returns to 12 and the thrown value becomes the
            // thirteenth.
            m_Top = h.top;
            // Leaves with and catch nodes that were entered since the try began and whose closing
            // instructions were skipped.
            m_Scope = h.scope;
            push(e.value);
            pc = h.target;
        }
    }
}

// Compiles and runs a text without setting up a call frame, so the scope and this that are current
// on entry apply to it. Errors leave as exceptions; Evaluate is the form that turns them into a
// completion.
ESValue ESContext::RunText(const QString &fileName, const QString &source)
{
    // The caller's file name and source come back afterwards, so that its later errors name its
    // own lines.
    struct SourceGuard
    {
        ESContext &ctx;
        QString file, source;
        int line;
        ~SourceGuard()
        {
            ctx.m_FileName = file;
            ctx.m_Source = source;
            ctx.m_CurrentLine = line;
        }
    } guard{*this, m_FileName, m_Source, m_CurrentLine};
    m_FileName = fileName;
    m_Source = source;
    m_CurrentLine = 0;
    ESCompiler compiler(*this);
    // The flag tells the compiler whether a scope is active, as in a text run from inside a
    // function, or whether the text runs at the global level, where m_Scope is null.
    std::shared_ptr<ESCode> code = compiler.Compile(source, m_Scope != nullptr);
    int savedTop = m_Top;
    // Raised only after compiling has succeeded, because the guard that lowers it is made just
    // below. A syntax error thrown earlier leaves the depth untouched.
    ++m_EvalDepth;
    struct DepthGuard
    {
        ESContext &ctx;
        int top;
        ~DepthGuard()
        {
            --ctx.m_EvalDepth;
            // Execute may leave values behind, whether it returns or throws, so the height from
            // before the run is restored here.
            ctx.m_Top = top;
        }
    } depth{*this, savedTop};
    // The local shared pointer keeps the code alive for the whole run; Execute holds only raw
    // pointers into its bytes and lines.
    return Execute(code.get());
}

ESValue ESContext::EvaluateNested(const QString &fileName, const QString &source)
{
    // eval and load are natives, which do not collect; they keep nothing outside their stack
    // arguments, so the text they run may (a loop in a loaded file stays in bounded memory).
    struct LiftNativeZone
    {
        ESContext &ctx;
        bool lifted;
        ~LiftNativeZone()
        {
            if (lifted)
                ++ctx.m_NoCollect;
        }
    } lift{*this, m_NoCollect > 0};
    // Lifts a single level. If m_NoCollect was 2 it drops to 1, so an outer native that is still
    // running keeps its protection. The guard puts the level back even when the text throws.
    if (lift.lifted)
        --m_NoCollect;
    return RunText(fileName, source);
}

ESCompletion ESContext::Evaluate(const QString &fileName, const QString &source)
{
    return RunOutermost(fileName, source, [&] { return RunText(fileName, source); });
}

// Lets the host call a script function with the same reset, error handling and completion as
// Evaluate. A missing this becomes the global object.
ESCompletion ESContext::CallOutermost(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args)
{
    // The function's errors name the file and text of the run that defined it.
    const QString fileName = m_FileName, source = m_Source;
    // The host's values stay alive through the collection at the start and any during the run.
    const ESValue callee[2] = {ESValue::Object(fn), ESValue::Object(thisObj)};
    ESRootedValues keepCallee(*this, callee, fn ? (thisObj ? 2 : 1) : 0);
    // A null array or a negative argc gives a count of zero, so nothing is read from args here.
    ESRootedValues keepArgs(*this, args, args ? size_t(std::max(argc, 0)) : 0);
    return RunOutermost(fileName, source, [&] {
        // Tested inside the run and not before it, so the host gets a completion of type throw for
        // a missing or uncallable function, and no C++ exception.
        if (!fn || !fn->callCode)
            ThrowTypeError(QStringLiteral("can only call function objects"));
        // Marks a run as active, as RunText does for texts. Without it an Evaluate made by a
        // native during this call would count as outermost and clear the stack under the running
        // function.
        ++m_EvalDepth;
        struct DepthGuard
        {
            ESContext &ctx;
            ~DepthGuard() { --ctx.m_EvalDepth; }
        } depth{*this};
        return CallCollectable(fn, thisObj ? thisObj : m_Global, argc, args);
    });
}

// Wraps a run so that script exceptions become a completion. Only the outermost run resets the
// shared state; a nested one works on the stack and scope of the script that started it and must
// leave them alone.
template <typename RUN>
ESCompletion ESContext::RunOutermost(const QString &fileName, const QString &source, const RUN &run)
{
    ESCompletion completion;
    // Read before the run starts, since the run itself raises m_EvalDepth.
    const bool outermost = m_EvalDepth == 0;
    if (outermost) {
        // Every run starts clean, whatever an earlier one left behind.
        m_Top = 0;
        m_Scope = nullptr;
        m_Activation = nullptr;
        m_This = m_Global;
        m_ArgBase = 0;
        m_Argc = 0;
        m_CallDepth = 0;
        m_Result = ESValue();
        // The value stack has just been emptied, so it no longer keeps anything alive. That is why
        // CallOutermost roots the function and its arguments before coming here.
        if (m_AllocatedSinceCollect > m_CollectAt)
            CollectGarbage();
    }
    try {
        if (outermost) {
            // The outermost run keeps its file name and text for the host's error reports.
            QString keepFile = fileName, keepSource = source;
            completion.value = run();
            m_FileName = keepFile;
            m_Source = keepSource;
        } else {
            completion.value = run();
        }
    } catch (ESException &e) {
        completion.type = ES_COMPLETION_THROW;
        completion.value = e.value;
        // RunText's guard has already put back the older names while unwinding, so the failed
        // run's own are set again for the host's report.
        if (outermost) {
            m_FileName = fileName;
            m_Source = source;
        }
    } catch (ESAbort &) {
        // A stop request must end the whole chain of scripts. A nested run passes it on, so the
        // script around it cannot carry on, and only the outermost turns it into a completion.
        if (!outermost)
            throw;
        m_Top = 0;
        m_Scope = nullptr;
        m_Activation = nullptr;
        m_This = m_Global;
        m_CallDepth = 0;
        completion.type = ES_COMPLETION_THROW;
        // Built after the reset above, so the error object is made from a clean state and not in
        // the middle of the interrupted call.
        completion.value =
            ESValue::Object(MakeError(errError->constructor, QStringLiteral("script execution stopped")));
    }
    if (outermost) {
        m_Top = 0;
        m_Scope = nullptr;
        m_CallDepth = 0;
    }
    // Nested runs store their value here too, so this holds the outcome of the run that finished
    // last, thrown values included.
    m_Result = completion.value;
    return completion;
}
