// Built-ins Array and String.
#include "script/engine/ESBuiltins.h"

#include <cmath>

namespace {

// The member table in ESBuiltins_SetupArray and the switch in ESNativeArray::Call meet in these
// ids. The constructor has to stay 0, because Construct tests memberId against 0 directly.
enum ArrayMember
{
    ARRAY_CTOR = 0,
    ARRAY_TOSTRING = 2,
    ARRAY_TOLOCALESTRING,
    ARRAY_CONCAT,
    ARRAY_JOIN,
    ARRAY_POP,
    ARRAY_PUSH,
    ARRAY_REVERSE,
    ARRAY_SHIFT,
    ARRAY_SLICE,
    ARRAY_SORT,
};

// The static fromCharCode and the prototype members share one numbering, since both end up in
// ESNativeString::Call, which sees nothing but the id.
enum StringMember
{
    STRING_CTOR = 0,
    STRING_FROMCHARCODE,
    STRING_TOSTRING,
    STRING_VALUEOF,
    STRING_CHARAT,
    STRING_CHARCODEAT,
    STRING_CONCAT,
    STRING_INDEXOF,
    STRING_LASTINDEXOF,
    STRING_LOCALECOMPARE,
    STRING_MATCH,
    STRING_REPLACE,
    STRING_SEARCH,
    STRING_SLICE,
    STRING_SPLIT,
    STRING_SUBSTRING,
    STRING_TOLOWERCASE,
    STRING_TOLOCALELOWERCASE,
    STRING_TOUPPERCASE,
    STRING_TOLOCALEUPPERCASE,
    STRING_TRIM,
};

// The longest array sort copies out (16 bytes an element).
constexpr int64_t MAX_SORT_LENGTH = int64_t(1) << 22;

// Loops over outside-sized arrays ask the context whether to go on every this many elements.
constexpr uint32_t POLL_MASK = 0x3F;

int64_t ParseIndexText(const QString &t);

// The array index a property name stands for, or -1.
int64_t IndexOfName(const ESName *name)
{
    // -2 marks a name whose text has not been parsed yet. Any other value, -1 included, is a
    // finished answer, so a name is parsed once.
    if (name->arrayIndex != -2)
        return name->arrayIndex;
    name->arrayIndex = ParseIndexText(name->text);
    return name->arrayIndex;
}

int64_t ParseIndexText(const QString &t)
{
    // The longest index has 10 digits, and 10 digits cannot overflow the 64-bit sum below.
    if (t.isEmpty() || t.size() > 10)
        return -1;
    // Only the canonical spelling is an index: "0" is one, while "01" is an ordinary property
    // name.
    if (t.size() > 1 && t[0] == QLatin1Char('0'))
        return -1;
    int64_t v = 0;
    for (QChar c : t) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    // The largest index is 2147483646, so that index + 1, the length it leads to, still fits a
    // signed 32-bit number.
    return v <= 2147483646 ? v : -1;
}

// Deleting an element nobody stored makes no name.
void DeleteIndex(ESContext &ctx, ESObject *obj, uint32_t i)
{
    if (ESName *name = ctx.FindNameOfIndex(i))
        obj->DeleteOwn(name);
}

// Reads `length` as a property of whatever object is given, so the array members also work on
// objects that are not arrays.
uint32_t LengthOf(ESContext &ctx, ESObject *obj)
{
    return ctx.ToUint32(ctx.GetProperty(obj, ctx.nLength));
}

void SetLength(ESContext &ctx, ESObject *obj, double len)
{
    ctx.PutProperty(obj, ctx.nLength, ESValue::Number(len));
}

// With skipUndefined, a null or undefined element adds neither text nor separator. Without it, a
// null adds its separator alone and an undefined element is written as ToString gives it.
QString JoinElements(ESContext &ctx, ESObject *obj, const QString &sep, bool skipUndefined)
{
    uint32_t len = LengthOf(ctx, obj);
    QString out;
    for (uint32_t i = 0; i < len; ++i) {
        // True at i = 63, 127 and so on, so loops of fewer than 64 elements never poll.
        if ((i & POLL_MASK) == POLL_MASK)
            ctx.PollNative();
        ESValue e = ctx.GetIndex(obj, i);
        bool empty = e.kind == ESV_NULL || (skipUndefined && e.kind == ESV_UNDEFINED);
        if (skipUndefined && empty)
            continue;
        if (i != 0)
            out += sep;
        if (!empty)
            out += ctx.ToString(e);
        // Checked after each element, so a huge array stops soon after passing the limit and not
        // once all its text has been built.
        if (out.size() > ES_MAX_STRING_LENGTH)
            ctx.ThrowRangeError(QStringLiteral("string too long"));
    }
    return out;
}

// Greater-than of the sort's order; a comparator answering NaN counts as greater.
bool SortGreater(ESContext &ctx, ESObject *thisObj, ESObject *comparator, const ESValue &a, const ESValue &b)
{
    if (comparator) {
        ESValue args[2] = {a, b};
        // The comparator runs with the sorted object as its `this`. It may throw, which ShellSort
        // catches to store its moves.
        double r = ctx.ToNumber(ctx.CallFunction(comparator, thisObj, 2, args));
        return r > 0 || std::isnan(r);
    }
    // Without a comparator the elements are ordered by their text, so 10 comes before 9.
    return ctx.ToString(b) < ctx.ToString(a);
}

// A Shell sort with shrinking gaps. While it runs, a comparator that looks at the array sees the
// old order, and what it writes to a moved position is overwritten at the end.
void ShellSort(ESContext &ctx, ESObject *obj, ESObject *comparator)
{
    const int64_t len = LengthOf(ctx, obj);
    // The passes run over a copy of the elements, so that each comparison costs no property
    // lookups; a position that a pass wrote is stored back once, at the end or when a comparator
    // throws or the run is stopped, so the array keeps every move done so far. The copy needs no
    // marking: the collector runs only between outermost evaluations.
    if (len > MAX_SORT_LENGTH)
        ctx.ThrowRangeError(QStringLiteral("array too long to sort"));
    // The limit has to be tested before this allocation: `length` can be 4294967295 with hardly an
    // element stored, which would ask for about 64 GiB.
    std::vector<ESValue> elements(size_t(std::max<int64_t>(len, 0)));
    std::vector<bool> written(elements.size(), false);
    for (int64_t i = 0; i < len; ++i) {
        if ((i & POLL_MASK) == POLL_MASK)
            ctx.PollNative();
        elements[size_t(i)] = ctx.GetIndex(obj, uint32_t(i));
    }
    // Only positions that a pass wrote are stored, so an array already in order is not touched.
    auto storeWritten = [&] {
        for (size_t i = 0; i < elements.size(); ++i) {
            if (!written[i])
                continue;
            // An undefined element that moved leaves no element behind.
            if (elements[i].kind == ESV_UNDEFINED)
                DeleteIndex(ctx, obj, uint32_t(i));
            else
                ctx.PutIndex(obj, uint32_t(i), elements[i]);
        }
    };
    try {
        // The gaps for 100 elements are 20, 7, 2 and 1. From two elements on the last gap is 1,
        // and that pass completes the order; with fewer elements the first gap is 0 and nothing
        // runs.
        for (int64_t gap = (len + 3) / 5; gap > 0; gap = (gap + 1) / 3) {
            if (gap < len) {
                // Goes from right to left: the elements after i that lie a multiple of the gap
                // away are already in order, and a is moved right to its place among them.
                for (int64_t i = len - gap - 1; i >= 0; --i) {
                    ctx.PollNative();
                    ESValue a = elements[size_t(i)];
                    int64_t j = i;
                    bool moved = false;
                    while (j + gap < len) {
                        ESValue b = elements[size_t(j + gap)];
                        // Undefined elements gather at the end without reaching the comparator:
                        // nothing moves past an undefined b, and an undefined a moves past every
                        // defined one.
                        if (b.kind == ESV_UNDEFINED)
                            break;
                        if (a.kind != ESV_UNDEFINED && !SortGreater(ctx, obj, comparator, a, b))
                            break;
                        elements[size_t(j)] = b;
                        written[size_t(j)] = true;
                        j += gap;
                        moved = true;
                    }
                    if (moved) {
                        elements[size_t(j)] = a;
                        written[size_t(j)] = true;
                    }
                }
            }
            if (gap == 1)
                break;
        }
    } catch (...) {
        // Stores the moves before the error goes on, whether it came from the comparator, a text
        // conversion or a poll.
        storeWritten();
        throw;
    }
    storeWritten();
}

// Converting a double outside the int range is undefined in C++, so NaN becomes 0 and large or
// infinite values take the nearest limit. Others are cut toward zero: -1.5 gives -1.
int32_t ClampToInt(double d)
{
    if (std::isnan(d))
        return 0;
    if (d <= -2147483648.0)
        return INT32_MIN;
    if (d >= 2147483647.0)
        return INT32_MAX;
    return int32_t(d);
}

} // namespace

// ---- Array ---------------------------------------------------------------------------------

void ESNativeArray::Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value)
{
    // Handled apart from other names: the value is stored as ToUint32 gives it, a read-only length
    // stays as it is without an error, and a missing one is added hidden and undeletable.
    if (name == ctx.nLength) {
        ESValue len = ESValue::Number(ctx.ToUint32(value));
        if (ESProperty *p = obj->Own(name)) {
            if (!(p->attributes & ES_ATTR_READONLY))
                p->value = len;
        } else {
            obj->Append(name, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, len);
        }
        return;
    }
    ESClass::Put(ctx, obj, name, value);
    int64_t i = IndexOfName(name);
    if (i < 0)
        return;
    ESProperty *lenProp = obj->Own(ctx.nLength);
    uint32_t len = lenProp ? ctx.ToUint32(lenProp->value) : 0;
    // Only an index at or past the end raises the length: with length 3, storing at 5 makes it 6
    // and storing at 1 leaves it alone. Names that are not indexes returned above.
    if (uint64_t(i) >= len) {
        if (lenProp)
            lenProp->value = ESValue::Number(double(i + 1));
        else
            obj->Append(ctx.nLength, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, ESValue::Number(double(i + 1)));
    }
}

ESValue ESNativeArray::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    const int id = fn->memberId;
    // Served before thisObj is looked at, because Construct passes null for it.
    if (id == ARRAY_CTOR) {
        if (argc == 1 && args[0].kind == ESV_NUMBER) {
            double n = args[0].u.number;
            // A single number is a length and has to be a whole number in the unsigned 32-bit
            // range: 3 gives length 3 without elements, while 3.5 and -1 throw. A single value of
            // another kind becomes the only element.
            if (n != double(ctx.ToUint32(args[0])))
                ctx.ThrowRangeError(QStringLiteral("bad length in array constructor"));
            ESObject *a = ctx.NewArray(0, nullptr);
            SetLength(ctx, a, n);
            return ESValue::Object(a);
        }
        return ESValue::Object(ctx.NewArray(argc, args));
    }
    if (!thisObj)
        thisObj = ctx.global();
    switch (id) {
    case ARRAY_TOSTRING:
    case ARRAY_TOLOCALESTRING:
        // Unlike the other members, these two refuse an object that is not an array.
        if (thisObj->cls != ctx.clsArray)
            ctx.ThrowTypeError(QStringLiteral("Array.prototype.toString requires an array"));
        return ESBuiltins_Text(ctx, JoinElements(ctx, thisObj, QStringLiteral(","), false));
    case ARRAY_JOIN: {
        QString sep = args[0].kind == ESV_UNDEFINED ? QStringLiteral(",") : ctx.ToString(args[0]);
        return ESBuiltins_Text(ctx, JoinElements(ctx, thisObj, sep, true));
    }
    case ARRAY_CONCAT: {
        ESObject *out = ctx.NewArray(0, nullptr);
        uint32_t n = 0;
        // Arrays are spread one level deep, and an array inside them is added as one element. An
        // undefined element of a spread array does not advance n, so the elements after it close
        // up.
        auto add = [&](const ESValue &item) {
            if (item.kind == ESV_OBJECT && item.u.object->cls == ctx.clsArray) {
                uint32_t len = LengthOf(ctx, item.u.object);
                for (uint32_t i = 0; i < len; ++i) {
                    if ((i & POLL_MASK) == POLL_MASK)
                        ctx.PollNative();
                    ESValue e = ctx.GetIndex(item.u.object, i);
                    if (e.kind != ESV_UNDEFINED)
                        ctx.PutIndex(out, n++, e);
                }
            } else {
                ctx.PutIndex(out, n++, item);
            }
        };
        add(ESValue::Object(thisObj));
        for (int i = 0; i < argc; ++i)
            add(args[i]);
        return ESValue::Object(out);
    }
    case ARRAY_POP: {
        uint32_t len = LengthOf(ctx, thisObj);
        if (len == 0) {
            // Writing the 0 back gives an object without a length of its own a proper one.
            SetLength(ctx, thisObj, 0);
            return ESValue();
        }
        // The value has to be read before its element is deleted, and the length is lowered last.
        ESValue e = ctx.GetIndex(thisObj, len - 1);
        DeleteIndex(ctx, thisObj, (len - 1));
        SetLength(ctx, thisObj, len - 1);
        return e;
    }
    case ARRAY_PUSH: {
        uint32_t len = LengthOf(ctx, thisObj);
        for (int i = 0; i < argc; ++i)
            ctx.PutIndex(thisObj, len + uint32_t(i), args[i]);
        // An array's Put has already raised its length with the elements stored above; other
        // objects need it written here.
        if (thisObj->cls != ctx.clsArray)
            SetLength(ctx, thisObj, double(len) + argc);
        return ESValue::Number(double(len) + argc);
    }
    case ARRAY_REVERSE: {
        uint32_t len = LengthOf(ctx, thisObj);
        // Swaps pairs from the outside in; with an odd length the middle element stays put. Both
        // values are read before either is written, and an undefined one deletes its target, so
        // gaps are mirrored too.
        for (uint32_t k = 0; k < len / 2; ++k) {
            if ((k & POLL_MASK) == POLL_MASK)
                ctx.PollNative();
            ESValue a = ctx.GetIndex(thisObj, k);
            ESValue b = ctx.GetIndex(thisObj, len - 1 - k);
            if (b.kind == ESV_UNDEFINED)
                DeleteIndex(ctx, thisObj, (k));
            else
                ctx.PutIndex(thisObj, k, b);
            if (a.kind == ESV_UNDEFINED)
                DeleteIndex(ctx, thisObj, (len - 1 - k));
            else
                ctx.PutIndex(thisObj, len - 1 - k, a);
        }
        return ESValue::Object(thisObj);
    }
    case ARRAY_SHIFT: {
        uint32_t len = LengthOf(ctx, thisObj);
        if (len == 0) {
            SetLength(ctx, thisObj, 0);
            return ESValue();
        }
        ESValue first = ctx.GetIndex(thisObj, 0);
        // Runs upward so that each element is read before the next step overwrites it. The last
        // position is left over as a duplicate and is deleted after the loop.
        for (uint32_t k = 1; k < len; ++k) {
            if ((k & POLL_MASK) == POLL_MASK)
                ctx.PollNative();
            ctx.PutIndex(thisObj, k - 1, ctx.GetIndex(thisObj, k));
        }
        DeleteIndex(ctx, thisObj, (len - 1));
        SetLength(ctx, thisObj, len - 1);
        return first;
    }
    case ARRAY_SLICE: {
        int64_t len = LengthOf(ctx, thisObj);
        int64_t start = ctx.ToInt32(args[0]);
        int64_t end = args[1].kind == ESV_UNDEFINED ? len : ctx.ToInt32(args[1]);
        // A negative position counts from the end, and the result is held within 0 to len. With 5
        // elements, slice(-2) runs from 3 to 5. An end before the start gives an empty array.
        auto clamp = [&](int64_t v) {
            if (v < 0)
                v += len;
            if (v < 0)
                v = 0;
            if (v > len)
                v = len;
            return v;
        };
        start = clamp(start);
        end = clamp(end);
        ESObject *out = ctx.NewArray(0, nullptr);
        for (int64_t i = start; i < end; ++i) {
            if ((i & POLL_MASK) == POLL_MASK)
                ctx.PollNative();
            ESName *name = ctx.NameOfIndex(uint32_t(i));
            bool present = false;
            // Looks through the prototype chain to tell a missing element from a stored undefined:
            // the first leaves a gap in the result, the second is copied.
            for (ESObject *o = thisObj; o && !present; o = o->prototype)
                present = o->FindOwn(name) >= 0;
            if (present)
                ctx.PutIndex(out, uint32_t(i - start), ctx.GetProperty(thisObj, name));
        }
        return ESValue::Object(out);
    }
    case ARRAY_SORT: {
        ESObject *comparator = nullptr;
        // Only undefined selects the order by text; null or an object that cannot be called throws
        // before any element is read.
        if (args[0].kind != ESV_UNDEFINED) {
            if (args[0].kind != ESV_OBJECT || !args[0].u.object->callCode)
                ctx.ThrowPlainError(QStringLiteral("Array.prototype.sort argument is not a function"));
            comparator = args[0].u.object;
        }
        ShellSort(ctx, thisObj, comparator);
        return ESValue::Object(thisObj);
    }
    }
    // Ids the switch does not know are left to the base class.
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

ESObject *ESNativeArray::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    // Both constructor paths of Call return an object, so u.object is valid here.
    return Call(ctx, fn, nullptr, argc, args).u.object;
}

void ESBuiltins_SetupArray(ESContext &ctx)
{
    ESObject *ap = ctx.arrayPrototype();
    ESBuiltins_DefineConstructor(ctx, "Array", 0, ctx.clsArray, ap);
    // The prototype gets a `length` of its own, hidden from enumeration and protected from
    // deletion like the one Put adds.
    ap->Append(ctx.nLength, ES_ATTR_DONTENUM | ES_ATTR_DONTDELETE, ESValue::Number(0));
    // The number in each entry covers the arguments that Call reads without looking at argc: join
    // reads args[0] and has 1, slice reads args[1] too and has 2. The concat and push members go
    // by argc and have 0.
    static const ESFunctionSpec members[] = {
        {"toString", 0, ARRAY_TOSTRING}, {"toLocaleString", 0, ARRAY_TOLOCALESTRING},
        {"concat", 0, ARRAY_CONCAT},     {"join", 1, ARRAY_JOIN},
        {"pop", 0, ARRAY_POP},           {"push", 0, ARRAY_PUSH},
        {"reverse", 0, ARRAY_REVERSE},   {"shift", 0, ARRAY_SHIFT},
        {"slice", 2, ARRAY_SLICE},       {"sort", 1, ARRAY_SORT},
    };
    ESBuiltins_DefineMembers(ctx, ap, QStringLiteral("Array.prototype."), ctx.clsArray, members,
                             std::size(members));
}

// ---- String --------------------------------------------------------------------------------

ESValue ESNativeString::Get(ESContext &ctx, ESObject *obj, ESName *name)
{
    // Worked out from the wrapped text on each read and never stored. It counts UTF-16 units, so a
    // character outside the basic plane counts as 2. A wrapper without text gives 0.
    if (name == ctx.nLength)
        return ESValue::Number(obj->primitive.IsString() ? double(obj->primitive.Text().size()) : 0);
    return ESClass::Get(ctx, obj, name);
}

void ESNativeString::Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value)
{
    // An assignment to `length` is dropped without an error.
    if (name == ctx.nLength)
        return;
    ESClass::Put(ctx, obj, name, value);
}

ESValue ESNativeString::Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args)
{
    const int id = fn->memberId;
    // Called without `new`, String converts its argument and returns plain text, not a wrapper.
    if (id == STRING_CTOR)
        return ESBuiltins_Text(ctx, ctx.ToString(args[0]));
    if (id == STRING_FROMCHARCODE) {
        QString out;
        out.reserve(argc);
        for (int i = 0; i < argc; ++i)
            out += QChar(char16_t(ctx.ToUint32(args[i]) & 0xFFFF));
        return ESBuiltins_Text(ctx, out);
    }
    if (id == STRING_TOSTRING || id == STRING_VALUEOF) {
        // These two hand out the wrapped value and so insist on a String object. The members below
        // accept any object and work on its text.
        if (!thisObj || thisObj->cls != ctx.clsString)
            ctx.ThrowTypeError(id == STRING_TOSTRING
                                   ? QStringLiteral("String.prototype.toString called on non-String object")
                                   : QStringLiteral("String.prototype.valueOf called on non-String object"));
        return thisObj->primitive;
    }
    if (!thisObj)
        thisObj = ctx.global();
    const QString s = thisObj->cls == ctx.clsString && thisObj->primitive.IsString()
                          ? thisObj->primitive.Text()
                          : ctx.ToString(ESValue::Object(thisObj));
    const int len = int(s.size());
    auto textArg = [&](int i) { return ctx.ToString(args[i]); };
    switch (id) {
    case STRING_CHARAT:
    case STRING_CHARCODEAT: {
        double p = ctx.ToInteger(args[0]);
        // Compared as doubles, before the conversion to int, so a huge or infinite position counts
        // as outside and is never cast.
        bool outside = p < 0 || p >= len;
        if (id == STRING_CHARAT)
            return ESBuiltins_Text(ctx, outside ? QString() : QString(s[int(p)]));
        return ESValue::Number(outside ? std::nan("") : double(s[int(p)].unicode()));
    }
    case STRING_CONCAT: {
        QString out = s;
        for (int i = 0; i < argc; ++i) {
            out += textArg(i);
            // Checked after each argument, so the text cannot grow far past the limit.
            if (out.size() > ES_MAX_STRING_LENGTH)
                ctx.ThrowRangeError(QStringLiteral("string too long"));
        }
        return ESBuiltins_Text(ctx, out);
    }
    case STRING_INDEXOF: {
        QString search = textArg(0);
        int start = args[1].kind == ESV_UNDEFINED ? 0 : ClampToInt(ctx.ToInteger(args[1]));
        // Qt counts a negative start from the end of the text, while here it means the beginning.
        if (start < 0)
            start = 0;
        // A start equal to len is still let through, since an empty search text is found there.
        if (start > len)
            return ESValue::Number(-1);
        return ESValue::Number(s.indexOf(search, start));
    }
    case STRING_LASTINDEXOF: {
        QString search = textArg(0);
        int start = args[1].kind == ESV_UNDEFINED ? len : ClampToInt(ctx.ToInteger(args[1]));
        // Brought into 0 to len for the same reason as in indexOf: Qt would take a negative start
        // as a distance from the end.
        if (start < 0)
            start = 0;
        if (start > len)
            start = len;
        return ESValue::Number(s.lastIndexOf(search, start));
    }
    case STRING_LOCALECOMPARE:
        return ESValue::Number(QString::localeAwareCompare(s, textArg(0)));
    case STRING_MATCH:
        return ESValue();
    case STRING_REPLACE: {
        QString out = s;
        out.replace(textArg(0), textArg(1));
        if (out.size() > ES_MAX_STRING_LENGTH)
            ctx.ThrowRangeError(QStringLiteral("string too long"));
        return ESBuiltins_Text(ctx, out);
    }
    case STRING_SEARCH:
        return ESValue::Number(s.indexOf(textArg(0)));
    case STRING_SLICE:
    case STRING_SUBSTRING: {
        int start = ClampToInt(ctx.ToInteger(args[0]));
        int end = args[1].kind == ESV_UNDEFINED ? len : ClampToInt(ctx.ToInteger(args[1]));
        // Here the two members part. On "abcdef", slice(-2) counts from the end and gives "ef",
        // and slice(4, 1) is empty. For substring a negative position is 0 and reversed ends are
        // swapped, so substring(4, 1) gives "bcd".
        if (id == STRING_SLICE) {
            auto fix = [&](int v) {
                int64_t w = v;
                if (w < 0)
                    w += len;
                if (w < 0)
                    w = 0;
                if (w > len)
                    w = len;
                return int(w);
            };
            start = fix(start);
            end = fix(end);
            return ESBuiltins_Text(ctx, end <= start ? QString() : s.mid(start, end - start));
        }
        start = std::clamp(start, 0, len);
        end = std::clamp(end, 0, len);
        if (start > end)
            std::swap(start, end);
        return ESBuiltins_Text(ctx, s.mid(start, end - start));
    }
    case STRING_SPLIT: {
        QString sep = textArg(0);
        QStringList parts;
        // An empty separator gives one part per UTF-16 unit. QString::split would add an empty
        // part at either end, hence the separate loop.
        if (sep.isEmpty()) {
            for (QChar c : s)
                parts << QString(c);
        } else {
            // Empty parts are kept, so "a,,b" split at the comma gives three elements.
            parts = s.split(sep, Qt::KeepEmptyParts);
        }
        ESObject *out = ctx.NewArray(0, nullptr);
        for (int i = 0; i < parts.size(); ++i)
            ctx.PutIndex(out, uint32_t(i), ESBuiltins_Text(ctx, parts[i]));
        return ESValue::Object(out);
    }
    case STRING_TOLOWERCASE:
    case STRING_TOLOCALELOWERCASE:
        return ESBuiltins_Text(ctx, s.toLower());
    case STRING_TOUPPERCASE:
    case STRING_TOLOCALEUPPERCASE:
        return ESBuiltins_Text(ctx, s.toUpper());
    case STRING_TRIM:
        return ESBuiltins_Text(ctx, s.simplified());
    }
    return ESClass::Call(ctx, fn, thisObj, argc, args);
}

// Makes the wrapper object whose primitive holds the text; Get measures it for `length`, and
// toString and valueOf return it.
ESObject *ESNativeString::Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args)
{
    if (fn->memberId != 0)
        return ESClass::Construct(ctx, fn, argc, args);
    QString text = argc >= 1 ? ctx.ToString(args[0]) : QStringLiteral("undefined");
    return ctx.AllocObjectWithValue(ctx.stringPrototype(), ctx.clsString, ctx.NewString(text));
}

void ESBuiltins_SetupString(ESContext &ctx)
{
    ESObject *sp = ctx.stringPrototype();
    ESObject *ctor = ESBuiltins_DefineConstructor(ctx, "String", 1, ctx.clsString, sp);
    static const ESFunctionSpec statics[] = {{"fromCharCode", 0, STRING_FROMCHARCODE}};
    // Goes on the constructor itself, so scripts call String.fromCharCode, while the table below
    // goes on the prototype.
    ESBuiltins_DefineMembers(ctx, ctor, QStringLiteral("String."), ctx.clsString, statics, 1);
    static const ESFunctionSpec members[] = {
        {"toString", 0, STRING_TOSTRING},
        {"valueOf", 0, STRING_VALUEOF},
        {"charAt", 1, STRING_CHARAT},
        {"charCodeAt", 1, STRING_CHARCODEAT},
        {"concat", 0, STRING_CONCAT},
        {"indexOf", 2, STRING_INDEXOF},
        {"lastIndexOf", 2, STRING_LASTINDEXOF},
        {"localeCompare", 1, STRING_LOCALECOMPARE},
        {"match", 1, STRING_MATCH},
        {"replace", 2, STRING_REPLACE},
        {"search", 1, STRING_SEARCH},
        {"slice", 2, STRING_SLICE},
        {"split", 2, STRING_SPLIT},
        {"substring", 2, STRING_SUBSTRING},
        {"toLowerCase", 0, STRING_TOLOWERCASE},
        {"toLocaleLowerCase", 0, STRING_TOLOCALELOWERCASE},
        {"toUpperCase", 0, STRING_TOUPPERCASE},
        {"toLocaleUpperCase", 0, STRING_TOLOCALEUPPERCASE},
        {"trim", 0, STRING_TRIM},
    };
    ESBuiltins_DefineMembers(ctx, sp, QStringLiteral("String.prototype."), ctx.clsString, members,
                             std::size(members));
}
