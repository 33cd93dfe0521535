// Built-ins Object, Function, Boolean, Number and the Error family, and the shared set-up steps.
#include "script/engine/ESBuiltins.h"
#include "script/engine/ESCompiler.h"

#include <cmath>
#include <limits>

// ---- shared --------------------------------------------------------------------------------

ESObject *ESBuiltins_DefineConstructor(ESContext &ctx, const char *name, int length, ESClass *cls,
                                       ESObject *prototype)
{
    // The third spec field becomes the function's memberId. Zero marks the constructor, and the
    // Construct methods below test for it, so prototype members must use non-zero ids.
    ESFunctionSpec spec{name, length, 0};
    ESObject *ctor =
        ctx.DefineFunction(ctx.global(), spec, QString::fromLatin1(name), ctx.functionPrototype(), cls);
    // Calling and constructing refer to the same code object. What separates X() from new X() is
    // whether the class's Call or its Construct gets control.
    ctor->constructCode = ctor->callCode;
    // Script cannot overwrite, delete or enumerate this link to the prototype. The constructor
    // link going back is only hidden from enumeration, so script may replace it.
    ctor->Append(ctx.nPrototype, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE | ES_ATTR_READONLY,
                 ESValue::Object(prototype));
    prototype->Append(ctx.nConstructor, ES_ATTR_DONTENUM, ESValue::Object(ctor));
    return ctor;
}

// Installs a table of native members on target. Each one gets a full name such as
// "Object.prototype." + "toString", and cls is the class whose Call will receive the ids. The
// table has no terminator, so count must match its length.
void ESBuiltins_DefineMembers(ESContext &ctx, ESObject *target, const QString &prefix, ESClass *cls,
                              const ESFunctionSpec *specs, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        ctx.DefineFunction(target, specs[i], prefix + QString::fromLatin1(specs[i].name),
                           ctx.functionPrototype(), cls);
}

ESValue ESBuiltins_Text(ESContext &ctx, const QString &text)
{
    return ctx.NewString(text);
}

// Guarantees an object for constructors. An object passes through with its identity kept,
// undefined and null give a fresh plain object instead of reaching ToObject, and other primitives
// are boxed.
ESObject *ESBuiltins_Wrap(ESContext &ctx, const ESValue &v)
{
    if (v.kind == ESV_OBJECT)
        return v.u.object;
    if (v.kind == ESV_UNDEFINED || v.kind == ESV_NULL)
        return ctx.NewPlainObject();
    return ctx.ToObject(v);
}

namespace {

// Builds a wrapper by running the plain conversion call and boxing its result. For new
// Number("5"), Call takes case 0 and yields the number 5, which ESBuiltins_Wrap then turns into an
// object. Only the constructor itself, memberId 0, is accepted.
ESObject *ConstructShared(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        ctx.ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
    ESValue r = ctx.CallFunction(fn, nullptr, argc, args);
    return ESBuiltins_Wrap(ctx, r);
}

} // namespace

// ---- Object --------------------------------------------------------------------------------

ESValue ESNativeObject::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    // The case labels must agree with the ids in the members table of ESBuiltins_SetupObject. Ids
    // without a case fall through to the base class at the end.
    switch (fn->memberId) {
    case 0:
        return ESValue::Object(ctx.NewObjectFrom(argc, args));
    case 2:
    // toString and toLocaleString share one answer. The name comes from the native class, not from
    // any property script can set, with "Object" used when there is no this object or it has no
    // class.
    case 3: {
        const char *name = thisObj && thisObj->cls ? thisObj->cls->className() : "Object";
        return ESBuiltins_Text(ctx, QStringLiteral("[object %1]").arg(QString::fromLatin1(name)));
    }
    case 4:
        // String, Number and Boolean wrappers give back the primitive they hold; other objects
        // give back themselves.
        if (thisObj && (thisObj->cls == ctx.clsString || thisObj->cls == ctx.clsNumber ||
                        thisObj->cls == ctx.clsBoolean))
            return thisObj->primitive;
        return thisObj ? ESValue::Object(thisObj) : ESValue();
    case 5:
        // FindOwn returns a position, so 0 is a valid hit and the test has to be >= 0. Inherited
        // properties do not count.
        return ESValue::Boolean(thisObj && thisObj->FindOwn(ctx.ToPropertyName(args[0])) >= 0);
    case 6: {
        if (args[0].kind != ESV_OBJECT || !thisObj)
            return ESValue::Boolean(false);
        // The walk starts at the argument's prototype, not at the argument, so a.isPrototypeOf(a)
        // is false unless a is on its own chain. It stops at the null prototype that ends the
        // chain.
        for (ESObject *o = args[0].u.object->prototype; o; o = o->prototype)
            if (o == thisObj)
                return ESValue::Boolean(true);
        return ESValue::Boolean(false);
    }
    case 7: {
        // Only an own property is looked up, so an inherited or missing name gives null and the
        // answer is false.
        const ESProperty *p = thisObj ? thisObj->Own(ctx.ToPropertyName(args[0])) : nullptr;
        return ESValue::Boolean(p && !(p->attributes & ES_ATTR_DONTENUM));
    }
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeObject::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    // Same path as case 0 of Call, so Object(x) and new Object(x) behave alike.
    return ctx.NewObjectFrom(argc, args);
}

void ESBuiltins_SetupObject(ESContext &ctx)
{
    // Order matters from here on: the classes must exist before the AllocObject calls that take
    // them, and the global object and function prototype before ESBuiltins_DefineConstructor,
    // which reads both from the context.
    ctx.clsObject = ctx.AdoptClass(std::make_unique<ESNativeObject>());
    ctx.clsBoolean = ctx.AdoptClass(std::make_unique<ESNativeBoolean>());
    ctx.clsArray = ctx.AdoptClass(std::make_unique<ESNativeArray>());
    ctx.clsGlobal = ctx.AdoptClass(std::make_unique<ESNativeGlobal>());
    // The typed pointer is taken before ownership moves to the context, because the err fields
    // need an ESNativeError and not the base class.
    auto error = [&](const char *typeName) {
        auto cls = std::make_unique<ESNativeError>(typeName);
        ESNativeError *raw = cls.get();
        ctx.AdoptClass(std::move(cls));
        return raw;
    };
    ctx.errError = error("Error");
    ctx.errRange = error("RangeError");
    ctx.errReference = error("ReferenceError");
    ctx.errSyntax = error("SyntaxError");
    ctx.errType = error("TypeError");
    ctx.errEval = error("EvalError");
    ctx.clsNumber = ctx.AdoptClass(std::make_unique<ESNativeNumber>());
    ctx.clsMath = ctx.AdoptClass(std::make_unique<ESNativeMath>());
    ctx.clsString = ctx.AdoptClass(std::make_unique<ESNativeString>());
    ctx.clsFunction = ctx.AdoptClass(std::make_unique<ESNativeFunction>());
    ctx.clsDate = ctx.AdoptClass(std::make_unique<ESNativeDate>());

    // The global object is made before Object.prototype exists, so it starts with a null prototype
    // and is linked once that object is there.
    ESObject *global = ctx.AllocObject(nullptr, ctx.clsGlobal);
    global->fixedLayout = true;
    global->primitive = ESValue::Name(ctx.InternName(QStringLiteral("[object global]")));
    ctx.m_Global = global;
    ctx.m_This = global;
    // The root of the prototype chains: its own prototype stays null, which is what ends walks
    // such as the one in isPrototypeOf.
    ctx.m_ObjectPrototype = ctx.AllocObject(nullptr, ctx.clsObject);
    ESObject *op = ctx.m_ObjectPrototype;
    ctx.m_FunctionPrototype = ctx.AllocObject(op, ctx.clsFunction);
    ctx.m_ArrayPrototype = ctx.AllocObject(op, ctx.clsArray);
    ctx.m_StringPrototype =
        ctx.AllocObjectWithValue(op, ctx.clsString, ESValue::Name(ctx.InternName(QString())));
    ctx.m_NumberPrototype = ctx.AllocObject(op, ctx.clsNumber);
    ctx.m_BooleanPrototype = ctx.AllocObject(op, ctx.clsBoolean);
    ctx.m_DatePrototype = ctx.AllocObject(op, ctx.clsDate);
    global->prototype = op;

    ESBuiltins_DefineConstructor(ctx, "Object", 1, ctx.clsObject, op);
    static const ESFunctionSpec members[] = {
        {"toString", 0, 2},       {"toLocaleString", 0, 3}, {"valueOf", 0, 4},
        {"hasOwnProperty", 1, 5}, {"isPrototypeOf", 1, 6},  {"propertyIsEnumerable", 1, 7},
    };
    ESBuiltins_DefineMembers(ctx, op, QStringLiteral("Object.prototype."), ctx.clsObject, members,
                             std::size(members));
}

// ---- Function ------------------------------------------------------------------------------

ESValue ESNativeFunction::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    switch (fn->memberId) {
    case 0: {
        // With no arguments n is still 1 and args[0] is read as the body, so the caller must
        // supply at least one slot even when argc is 0. For Function("a", "b", "return a+b"), n is
        // 3, params becomes "a,b" and args[2] is the body.
        int n = std::max(argc, 1);
        QString params;
        for (int i = 0; i < n - 1; ++i) {
            if (!params.isEmpty())
                params += QLatin1Char(',');
            params += ctx.ToString(args[i]);
        }
        QString body = ctx.ToString(args[n - 1]);
        ESCompiler compiler(ctx);
        return ESValue::Object(compiler.CompileFunction(params, body));
    }
    case 1:
        return ESBuiltins_Text(ctx, QStringLiteral("<<function>>"));
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeFunction::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    // Works on a copy so that a slot for the body exists when there are no arguments. argc is
    // still passed on as 0, which Call raises to 1 itself.
    std::vector<ESValue> padded(args, args + argc);
    if (padded.empty())
        padded.push_back(ESValue());
    // Reading u.object without checking the kind is valid because memberId is 0 here, and that
    // case of Call returns an object value.
    return Call(ctx, fn, nullptr, argc, padded.data()).u.object;
}

void ESBuiltins_SetupFunction(ESContext &ctx)
{
    ESObject *fp = ctx.functionPrototype();
    ESBuiltins_DefineConstructor(ctx, "Function", 1, ctx.clsFunction, fp);
    static const ESFunctionSpec members[] = {{"toString", 0, 1}};
    ESBuiltins_DefineMembers(ctx, fp, QStringLiteral("Function.prototype."), ctx.clsFunction, members, 1);
    // Function.prototype is itself callable (it answers undefined) and has length 0.
    fp->callCode = new ESFunctionCode;
    fp->primitive = ESValue::Name(ctx.InternName(QStringLiteral("Function.prototype")));
    // An existing length is changed in place; Append runs only when there is none, so the property
    // is not added twice.
    if (ESProperty *p = fp->Own(ctx.nLength))
        p->value = ESValue::Number(0);
    else
        fp->Append(ctx.nLength, ES_ATTR_DONTENUM, ESValue::Number(0));
}

// ---- Boolean -------------------------------------------------------------------------------

ESValue ESNativeBoolean::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    switch (fn->memberId) {
    case 0:
        return ESValue::Boolean(ctx.ToBoolean(args[0]));
    case 1:
    case 2:
        // The class check must come before the primitive is read, since only Boolean objects are
        // known to hold a truth value there. It is stored in the union's number member, with
        // non-zero meaning true.
        if (!thisObj || thisObj->cls != ctx.clsBoolean)
            ctx.ThrowTypeError(QStringLiteral("Boolean.prototype.toString called on non-Boolean object"));
        if (fn->memberId == 2)
            return ESValue::Boolean(thisObj->primitive.u.number != 0);
        return ESBuiltins_Text(ctx, thisObj->primitive.u.number != 0 ? QStringLiteral("true")
                                                                     : QStringLiteral("false"));
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeBoolean::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    return ConstructShared(ctx, fn, argc, args);
}

void ESBuiltins_SetupBoolean(ESContext &ctx)
{
    ESObject *bp = ctx.booleanPrototype();
    // Boolean.prototype is itself of the Boolean class, so it passes the check in Call and needs a
    // value of its own to answer with.
    bp->primitive = ESValue::Boolean(false);
    ESBuiltins_DefineConstructor(ctx, "Boolean", 1, ctx.clsBoolean, bp);
    static const ESFunctionSpec members[] = {{"toString", 0, 1}, {"valueOf", 0, 2}};
    ESBuiltins_DefineMembers(ctx, bp, QStringLiteral("Boolean.prototype."), ctx.clsBoolean, members, 2);
}

// ---- Number --------------------------------------------------------------------------------

ESValue ESNativeNumber::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    switch (fn->memberId) {
    case 0:
        return ESValue::Number(ctx.ToNumber(args[0]));
    case 2: {
        if (!thisObj || thisObj->cls != ctx.clsNumber)
            ctx.ThrowTypeError(QStringLiteral("Number.prototype.toString called on non-Number object"));
        // An undefined or NaN radix converts to 0, which then selects decimal just as an explicit
        // 0 does.
        uint32_t radix = ctx.ToUint32(args[0]);
        if (radix == 0)
            radix = 10;
        return ESBuiltins_Text(ctx, ESContext::NumberToString(ctx.ToNumber(thisObj->primitive), int(radix)));
    }
    case 3: {
        double digits = 0;
        if (args[0].kind != ESV_UNDEFINED)
            digits = ctx.ToNumber(args[0]);
        // NaN fails both comparisons and so gets past this check; it is turned into 0 digits
        // below, before the cast to int, which would be undefined for NaN. A fractional count such
        // as 2.9 is cut to 2.
        if (digits < 0 || digits > 20)
            ctx.ThrowRangeError(QStringLiteral("fraction digits should 0 through 20"));
        double x = thisObj ? ctx.ToNumber(thisObj->primitive) : std::numeric_limits<double>::quiet_NaN();
        int precision = std::isnan(digits) ? 0 : int(digits);
        // The number is right-aligned in 40 columns and the padding trimmed off again: 3.14159
        // with precision 2 gives "3.14". Longer results are not cut, as the width is only a
        // minimum.
        return ESBuiltins_Text(ctx, QString::asprintf("%40.*f", precision, x).trimmed());
    }
    case 4:
        if (!thisObj || thisObj->cls != ctx.clsNumber)
            ctx.ThrowTypeError(QStringLiteral("Number.prototype.valueOf called on non-Number object"));
        return ESValue::Number(ctx.ToNumber(thisObj->primitive));
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeNumber::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    return ConstructShared(ctx, fn, argc, args);
}

void ESBuiltins_SetupNumber(ESContext &ctx)
{
    ESObject *np = ctx.numberPrototype();
    ESObject *ctor = ESBuiltins_DefineConstructor(ctx, "Number", 1, ctx.clsNumber, np);
    // MIN_VALUE needs denorm_min, the smallest positive double; min() would give the much larger
    // smallest normalized value.
    const std::pair<const char *, double> constants[] = {
        {"MAX_VALUE", std::numeric_limits<double>::max()},
        {"MIN_VALUE", std::numeric_limits<double>::denorm_min()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity()},
        {"POSITIVE_INFINITY", std::numeric_limits<double>::infinity()},
    };
    for (const auto &[name, value] : constants)
        ctor->Append(ctx.InternName(QString::fromLatin1(name)), ES_ATTR_DONTENUM, ESValue::Number(value));
    // Lets toString and valueOf work on Number.prototype itself, which answers as 0.
    np->primitive = ESValue::Number(0);
    static const ESFunctionSpec members[] = {{"toString", 1, 2}, {"toFixed", 1, 3}, {"valueOf", 0, 4}};
    ESBuiltins_DefineMembers(ctx, np, QStringLiteral("Number.prototype."), ctx.clsNumber, members, 3);
}

// ---- Error family --------------------------------------------------------------------------

ESValue ESNativeError::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Call(ctx, fn, thisObj, argc, args);
    // Error("x") without new also creates an object, by the same route as new Error("x").
    return ESValue::Object(Construct(ctx, fn, argc, args));
}

ESObject *ESNativeError::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    // All error kinds share the errError class; what tells a RangeError from a TypeError is
    // instancePrototype, taken from the class object handling the call. ESBuiltins_SetupErrors
    // must have filled it in first.
    ESObject *err = ctx.AllocObject(instancePrototype, ctx.errError);
    // Without a message no own property is created, so reading it finds the one on the base error
    // prototype.
    if (argc >= 1 && args[0].kind != ESV_UNDEFINED)
        ctx.PutProperty(err, ctx.nMessage, args[0]);
    return err;
}

void ESBuiltins_SetupErrors(ESContext &ctx)
{
    ESObject *base = nullptr;
    // errError must stay first: its pass sets base, which the later passes use as their
    // prototype's parent. A RangeError therefore inherits from RangeError's prototype, then
    // Error's, then Object.prototype.
    for (ESNativeError *e :
         {ctx.errError, ctx.errRange, ctx.errReference, ctx.errSyntax, ctx.errType, ctx.errEval}) {
        bool isBase = e == ctx.errError;
        ESObject *proto = ctx.AllocObject(isBase ? ctx.objectPrototype() : base, e);
        proto->Append(ctx.nName, ES_ATTR_DONTENUM, ctx.NewString(QString::fromLatin1(e->m_TypeName)));
        if (isBase)
            proto->Append(ctx.nMessage, ES_ATTR_DONTENUM, ctx.NewString(QString()));
        ESFunctionSpec spec{e->m_TypeName, 1, 0};
        // The global binding takes its name from the spec, while the separate name argument is
        // "Error" for the whole family.
        ESObject *ctor =
            ctx.DefineFunction(ctx.global(), spec, QStringLiteral("Error"), ctx.functionPrototype(), e);
        ctor->constructCode = ctor->callCode;
        ctor->Append(ctx.nPrototype, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE | ES_ATTR_READONLY,
                     ESValue::Object(proto));
        proto->Append(ctx.nConstructor, ES_ATTR_DONTENUM, ESValue::Object(ctor));
        // From here on Construct on this class can give new errors their prototype.
        e->instancePrototype = proto;
        e->constructor = ctor;
        if (isBase)
            base = proto;
    }
}
