// The context: names, the object pool and its collector, conversions, scope lookups, errors and
// the global environment's set-up.
#include "script/engine/ESEngine.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The destructor, the epoch reset and the sweep walk every block by this count, so it must be the
// size RefillObjectPool allocates.
constexpr int OBJECT_BLOCK_SIZE = 64;
constexpr int STRING_BLOCK_SIZE = 256;
// DeleteOwn compacts only when holes are both at least this many and more than half the entries:
// 16 holes among 31 entries qualify, 16 among 32 do not.
constexpr int32_t COMPACT_MIN_HOLES = 16;

} // namespace

// ---- objects -------------------------------------------------------------------------------

namespace {

// Fibonacci hashing of the name's address: names are heap records, so the low bits carry little.
inline size_t IndexSlotOf(const ESName *name, size_t mask)
{
    // The multiplication mixes the address into the upper bits, which the shift brings down. The
    // mask works as a modulo only because the index size is a power of two.
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

// Returns the position in the property array, or -1. Names are compared by address, which is
// enough because equal texts are interned to one record. An index entry holds position + 1, so
// that 0 can mean an empty slot. The probe ends because Append never lets more than half of the
// slots fill up.
int ESObject::FindOwn(const ESName *name) const
{
    if (!index.empty()) {
        const size_t mask = index.size() - 1;
        for (size_t slot = IndexSlotOf(name, mask);; slot = (slot + 1) & mask) {
            const int32_t entry = index[slot];
            if (entry == 0)
                return -1;
            // A slot whose property was deleted leads to an entry with a null name. It does not
            // match, and the probe goes on past it, so names that were pushed further along by a
            // collision are still found.
            if (properties[size_t(entry - 1)].name == name)
                return entry - 1;
        }
    }
    // Small objects have no index and are scanned in order.
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name == name)
            return int(i);
    return -1;
}

// Needs the property to be in the array already, the name not to be indexed yet and at least one
// slot to be free; there is no check for a duplicate.
void ESObject::IndexInsert(const ESName *name, int position)
{
    const size_t mask = index.size() - 1;
    for (size_t slot = IndexSlotOf(name, mask);; slot = (slot + 1) & mask) {
        const int32_t entry = index[slot];
        if (entry == 0) {
            // Only a slot that was empty counts as newly used. A reused slot of a deleted property
            // was counted when it was first filled, so the other branch leaves indexUsed alone.
            ++indexUsed;
            index[slot] = position + 1;
            return;
        }
        if (!properties[size_t(entry - 1)].name) {
            index[slot] = position + 1; // the slot of a deleted property
            return;
        }
    }
}

// Builds the index afresh from the named properties, which also drops slots left by deleted ones.
// With 40 names the loop below goes from 32 to 256, the first power of two not under 160; Append
// rebuilds once 128 of those slots are used.
void ESObject::RebuildIndex()
{
    size_t named = 0;
    for (const ESProperty &p : properties)
        named += p.name ? 1 : 0;
    size_t capacity = 32;
    while (capacity < named * 4) // at most a quarter full: the next rebuild is as far off as this one was
        capacity *= 2;
    index.assign(capacity, 0);
    indexUsed = 0;
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name)
            IndexInsert(properties[i].name, int(i));
}

// Does not look for an existing property of that name, so callers must have searched first or know
// that the object is new. The array may move as it grows, which invalidates any ESProperty pointer
// or reference held across the call.
void ESObject::Append(ESName *name, uint64_t attributes, const ESValue &value)
{
    // The entry goes in first, because both RebuildIndex and IndexInsert read the property array.
    properties.push_back(ESProperty{name, attributes, value});
    if (!index.empty()) {
        if (!name)
            return;
        // indexUsed includes the slots of deleted properties, so many deletions and additions also
        // lead to a rebuild. Without this limit the table could fill up and a search for an absent
        // name would not end.
        if ((indexUsed + 1) * 2 > index.size())
            RebuildIndex();
        else
            IndexInsert(name, int(properties.size() - 1));
    } else if (properties.size() > ES_PROPERTY_INDEX_THRESHOLD) {
        RebuildIndex();
    }
}

// Returns false only for a property marked as not deletable; deleting an absent one counts as
// success.
bool ESObject::DeleteOwn(ESName *name)
{
    int i = FindOwn(name);
    if (i < 0)
        return true;
    ESProperty &p = properties[size_t(i)];
    if (p.attributes & ES_ATTR_DONTDELETE)
        return false;
    // The index slot stays: it points at a hole now, which matches no name.
    p = ESProperty{};
    ++holes;
    // Objects whose positions no compiled code addresses drop their holes once they are the
    // larger part, so that a long-lived array used as a stack or queue does not grow forever.
    if (!fixedLayout && holes >= COMPACT_MIN_HOLES && size_t(holes) * 2 > properties.size()) {
        // Moving the entries together changes their positions, so the index has to be rebuilt
        // afterwards. The order of the remaining properties is kept.
        std::vector<ESProperty> kept;
        kept.reserve(properties.size() - size_t(holes));
        for (auto &q : properties)
            if (q.name)
                kept.push_back(q);
        properties.swap(kept);
        holes = 0;
        if (!index.empty())
            RebuildIndex();
    }
    return true;
}

// Frees what the object owns and brings its fields back to the state AllocObject expects. It
// leaves inUse, nextFree and markEpoch alone; the sweep sets the first two itself.
void ESObject::Reset()
{
    // A closure uses one code record for both roles, so the pointers are compared to avoid
    // deleting it twice.
    if (constructCode && constructCode != callCode)
        delete constructCode;
    delete callCode;
    callCode = constructCode = nullptr;
    // Swapping with a temporary gives the memory back, where clear() would leave the capacity
    // attached to a pooled object.
    std::vector<ESProperty>().swap(properties);
    std::vector<int32_t>().swap(index);
    indexUsed = 0;
    prototype = nullptr;
    primitive = ESValue();
    cls = nullptr;
    memberId = -1;
    holes = 0;
    fixedLayout = false;
}

// ---- classes -------------------------------------------------------------------------------

ESValue ESClass::Get(ESContext &, ESObject *obj, ESName *name)
{
    // The nearest object on the prototype chain wins, so an own property hides an inherited one. A
    // name found nowhere reads as undefined, not as an error.
    for (ESObject *o = obj; o; o = o->prototype)
        if (const ESProperty *p = o->Own(name))
            return p->value;
    return ESValue();
}

// Looks at own properties only: storing a name that the prototype has creates an own property and
// leaves the prototype as it was. A store to a read-only property is silently ignored.
void ESClass::Put(ESContext &, ESObject *obj, ESName *name, const ESValue &value)
{
    if (ESProperty *p = obj->Own(name)) {
        if (!(p->attributes & ES_ATTR_READONLY))
            p->value = value;
        return;
    }
    obj->Append(name, 0, value);
}

ESValue ESClass::Call(ESContext &ctx, ESObject *, ESObject *, int, ESValue *)
{
    ctx.ThrowPlainError(QStringLiteral("bad signature in builtin call"));
}

ESObject *ESClass::Construct(ESContext &ctx, ESObject *, int, ESValue *)
{
    ctx.ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
}

// Publishes a new plain object in the global object under the class's name, so the global object
// and clsObject must exist before this is called.
ESObject *ESClass::Install(ESContext &ctx)
{
    ESObject *obj = ctx.NewPlainObject();
    ctx.PutProperty(ctx.global(), ctx.InternName(QString::fromLatin1(m_Name)), ESValue::Object(obj));
    return obj;
}

// ---- context -------------------------------------------------------------------------------

ESContext::ESContext() : m_Stack(size_t(ES_STACK_CAPACITY)) {}

// Every pooled object is reset, in use or not, because Reset is what deletes the function code
// records. The name map holds permanent and transient names alike, so deleting through it covers
// both.
ESContext::~ESContext()
{
    for (auto &block : m_Blocks)
        for (int i = 0; i < OBJECT_BLOCK_SIZE; ++i)
            block[size_t(i)].Reset();
    for (ESName *n : m_NameMap)
        delete n;
}

// A permanent name survives every collection and gets an index, which is its position in
// m_NameList.
ESName *ESContext::InternName(const QString &text)
{
    auto it = m_NameMap.constFind(text);
    ESName *n;
    if (it != m_NameMap.constEnd()) {
        n = it.value();
        if (n->permanent)
            return n;
    } else {
        n = new ESName;
        n->text = text;
        m_NameMap.insert(text, n);
    }
    // A transient name is promoted in place rather than replaced, so properties already stored
    // under its address stay reachable.
    n->permanent = true;
    n->index = uint32_t(m_NameList.size());
    m_NameList.push_back(n);
    return n;
}

// Finds or makes a name that the collector may delete once nothing marks it. A text that is
// already permanent comes back as the permanent name.
ESName *ESContext::InternTransient(const QString &text)
{
    auto it = m_NameMap.constFind(text);
    if (it != m_NameMap.constEnd())
        return it.value();
    ESName *n = new ESName;
    n->text = text;
    // No position in m_NameList; InternName gives it one if the name is promoted later.
    n->index = UINT32_MAX;
    m_NameMap.insert(text, n);
    return n;
}

ESName *ESContext::NameOfIndex(uint32_t i)
{
    if (i < m_IndexNames.size() && m_IndexNames[i])
        return m_IndexNames[i];
    ESName *n = i < 100 ? InternName(QString::number(i)) : InternTransient(QString::number(i));
    // Keep a cache for the indexes arrays use most; beyond it the text is built each time.
    if (i < (1u << 20)) {
        // Doubling keeps a loop over rising indexes from resizing at each step: with 128 entries,
        // index 128 grows the cache to 256, while index 1000 grows it straight to 1001.
        if (i >= m_IndexNames.size())
            m_IndexNames.resize(std::max<size_t>(i + 1, m_IndexNames.size() * 2), nullptr);
        m_IndexNames[i] = n;
    }
    return n;
}

// Unlike NameOfIndex this creates nothing. A null result means that no name with this text exists
// at present, so a reader can skip the search without filling the name table.
ESName *ESContext::FindNameOfIndex(uint32_t i)
{
    if (i < m_IndexNames.size() && m_IndexNames[i])
        return m_IndexNames[i];
    auto it = m_NameMap.constFind(QString::number(i));
    return it == m_NameMap.constEnd() ? nullptr : it.value();
}

// Threads a new block onto the free list. The objects live in an array of their own, so their
// addresses hold when m_Blocks grows.
void ESContext::RefillObjectPool()
{
    auto block = std::make_unique<ESObject[]>(size_t(OBJECT_BLOCK_SIZE));
    for (int i = 0; i < OBJECT_BLOCK_SIZE; ++i) {
        block[size_t(i)].nextFree = m_FreeList;
        m_FreeList = &block[size_t(i)];
    }
    m_Blocks.push_back(std::move(block));
}

// Only counts the allocation and never starts a collection itself, so a new object may sit in a
// C++ local for a moment. The fields not set here rely on Reset having cleared them before the
// object went back to the list.
ESObject *ESContext::AllocObject(ESObject *prototype, ESClass *cls)
{
    if (!m_FreeList)
        RefillObjectPool();
    ESObject *o = m_FreeList;
    m_FreeList = o->nextFree;
    o->nextFree = nullptr;
    // The sweep looks only at objects with this flag; without it the object would never be
    // returned to the pool.
    o->inUse = true;
    o->prototype = prototype;
    o->cls = cls;
    ++m_LiveObjects;
    ++m_AllocatedSinceCollect;
    return o;
}

ESObject *ESContext::AllocObjectWithValue(ESObject *prototype, ESClass *cls, const ESValue &primitive)
{
    ESObject *o = AllocObject(prototype, cls);
    o->primitive = primitive;
    return o;
}

ESString *ESContext::AllocString()
{
    if (!m_FreeStrings) {
        auto block = std::make_unique<ESString[]>(size_t(STRING_BLOCK_SIZE));
        for (int i = 0; i < STRING_BLOCK_SIZE; ++i) {
            block[size_t(i)].nextFree = m_FreeStrings;
            m_FreeStrings = &block[size_t(i)];
        }
        m_StringBlocks.push_back(std::move(block));
    }
    ESString *s = m_FreeStrings;
    m_FreeStrings = s->nextFree;
    s->nextFree = nullptr;
    // The sweep frees strings by walking this list, so a string has to be entered here to be
    // reclaimed.
    m_Strings.push_back(s);
    ++m_AllocatedSinceCollect;
    return s;
}

ESValue ESContext::NewString(QString text)
{
    if (text.size() > ES_MAX_STRING_LENGTH)
        ThrowRangeError(QStringLiteral("string too long"));
    ESString *s = AllocString();
    // The length must match the text exactly: ropes add up these lengths and Flatten uses them to
    // place each part.
    s->length = text.size();
    s->text = std::move(text);
    return ESValue::String(s);
}

// Turns a rope into plain text in place. Each pending entry is a part and its offset in the
// result: for "ab" joined with "cde", the left part goes to offset 0 and the right one to offset
// 2, the length of the left. The order in which parts are taken does not matter.
void ESString::Flatten() const
{
    // Every part knows its length, so each is copied straight to its place; iterative, since a
    // text built in a loop is a rope as deep as the loop ran.
    QString out(length, Qt::Uninitialized);
    QChar *dest = out.data();
    auto copy = [dest](const QString &from, qsizetype at) {
        std::copy(from.constBegin(), from.constEnd(), dest + at);
    };
    std::vector<std::pair<const ESString *, qsizetype>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [s, at] = pending.back();
        pending.pop_back();
        if (!s->left) {
            copy(s->text, at);
            continue;
        }
        pending.emplace_back(s->left, at);
        // A node with a left part but no right one holds its tail in its own text, the form that
        // AppendText builds.
        if (s->right)
            pending.emplace_back(s->right, at + s->left->length);
        else
            copy(s->text, at + s->left->length);
    }
    // Stored only now, because this node's own text may be the tail that was read above. Cutting
    // the links makes later calls see a flat string and lets the collector free parts that nothing
    // else refers to.
    text = out;
    left = right = nullptr;
}

// Texts shorter than this are copied at once; a rope costs an allocation of its own.
constexpr qsizetype ROPE_MIN_LENGTH = 64;

namespace {

// Gives the length without flattening a rope. The value must be a string or a name.
qsizetype LengthOfText(const ESValue &v)
{
    return v.kind == ESV_STRING ? v.u.string->length : v.u.name->text.size();
}

} // namespace

// A name has no string record to link to, so its text is wrapped in a new one.
ESString *ESContext::RopePart(const ESValue &v)
{
    return v.kind == ESV_STRING ? v.u.string : NewString(v.Text()).u.string;
}

// Both values must be strings or names. A short result is copied into flat text, a longer one
// becomes a node that points to its parts, so building a text piece by piece in a loop does not
// copy all of it each time.
ESValue ESContext::Concat(const ESValue &a, const ESValue &b)
{
    if (b.kind == ESV_NAME && b.u.name->permanent) {
        ESName *name = b.u.name;
        const qsizetype total = LengthOfText(a) + name->text.size();
        if (total > ES_MAX_STRING_LENGTH)
            ThrowRangeError(QStringLiteral("string too long"));
        // A total of 63 characters is copied, one of 64 makes a rope.
        if (total < ROPE_MIN_LENGTH)
            return NewString(a.Text() + name->text);
        // The name keeps one string record for its text and all ropes ending in this name share
        // it. The record is not in m_Strings, so the sweep never frees it; it lives as long as the
        // name, which is why this branch takes permanent names only.
        if (!name->asPart) {
            name->asPart = std::make_unique<ESString>();
            name->asPart->text = name->text;
            name->asPart->length = name->text.size();
        }
        ESString *l = RopePart(a);
        ESString *s = AllocString();
        s->left = l;
        s->right = name->asPart.get();
        s->length = total;
        return ESValue::String(s);
    }
    // A flat right side is kept as the new part's own text: one record instead of two.
    if (b.kind == ESV_NAME || !b.u.string->left)
        return AppendText(a, b.Text());
    // Here the right side is itself a rope, so both sides are linked and neither is flattened.
    const qsizetype total = LengthOfText(a) + b.u.string->length;
    if (total > ES_MAX_STRING_LENGTH)
        ThrowRangeError(QStringLiteral("string too long"));
    if (total < ROPE_MIN_LENGTH)
        return NewString(a.Text() + b.Text());
    ESString *l = RopePart(a);
    ESString *r = RopePart(b);
    ESString *s = AllocString();
    s->left = l;
    s->right = r;
    s->length = total;
    return ESValue::String(s);
}

// Adds flat text behind a value. The tail is kept in the new node's own text and right stays null,
// which Flatten and MarkValue both allow for.
ESValue ESContext::AppendText(const ESValue &a, QString tail)
{
    const qsizetype total = LengthOfText(a) + tail.size();
    if (total > ES_MAX_STRING_LENGTH)
        ThrowRangeError(QStringLiteral("string too long"));
    if (total < ROPE_MIN_LENGTH)
        return NewString(a.Text() + tail);
    ESString *l = RopePart(a);
    ESString *s = AllocString();
    s->left = l;
    s->text = std::move(tail);
    s->length = total;
    return ESValue::String(s);
}

ESObject *ESContext::NewPlainObject()
{
    return AllocObject(m_ObjectPrototype, clsObject);
}

// With a count of 0 the values are not read, so the pointer may be null.
ESObject *ESContext::NewArray(int count, const ESValue *values)
{
    ESObject *a = AllocObject(m_ArrayPrototype, clsArray);
    PutProperty(a, nLength, ESValue::Number(count));
    for (int i = 0; i < count; ++i)
        PutIndex(a, uint32_t(i), values[i]);
    return a;
}

// Makes a built-in function and stores it in the target. The full name is kept as the function's
// primitive, where ConstructCollectable finds it for its error text, and a member id of 0 or more
// sends construction to the class's Construct instead of script code.
ESObject *ESContext::DefineFunction(ESObject *target, const ESFunctionSpec &spec, const QString &fullName,
                                    ESObject *prototype, ESClass *cls)
{
    auto *fc = new ESFunctionCode;
    fc->paramCount = spec.length;
    ESObject *fn = AllocObject(prototype, cls);
    fn->callCode = fc;
    fn->primitive = ESValue::Name(InternName(fullName));
    fn->memberId = spec.memberId;
    if (!fn->Own(nLength))
        fn->Append(nLength, ES_ATTR_DONTENUM | ES_ATTR_READONLY | ES_ATTR_DONTDELETE,
                   ESValue::Number(spec.length));
    // Built-in members are not enumerated, so that for-in over arrays and objects lists only what
    // the script stored.
    ESName *name = InternName(QString::fromLatin1(spec.name));
    PutProperty(target, name, ESValue::Object(fn));
    // PutProperty takes no attributes, so the flag is added to the stored property afterwards.
    if (ESProperty *p = target->Own(name))
        p->attributes |= ES_ATTR_DONTENUM;
    return fn;
}

// Makes a script function that keeps the scope it was created in. The function and its prototype
// object refer to each other; the collector copes with that since it marks from the roots and
// counts no references.
ESObject *ESContext::MakeClosure(const std::shared_ptr<ESCode> &code, ESObject *scope)
{
    ESObject *fn = AllocObject(m_FunctionPrototype, clsFunction);
    auto *fc = new ESFunctionCode;
    fc->paramCount = code->paramCount;
    fc->localCount = code->localCount;
    fc->code = code;
    fc->scope = scope;
    // One record serves both calls and construction; Reset checks for this before deleting.
    fn->callCode = fn->constructCode = fc;
    // The object is new and has no properties yet, so Append can be used without a search.
    fn->Append(nLength, ES_ATTR_DONTENUM, ESValue::Number(code->paramCount));
    ESObject *proto = NewPlainObject();
    proto->Append(nConstructor, ES_ATTR_DONTENUM, ESValue::Object(fn));
    fn->Append(nPrototype, ES_ATTR_DONTENUM, ESValue::Object(proto));
    return fn;
}

ESValue ESContext::GetProperty(ESObject *obj, ESName *name)
{
    // An object without a class gets the plain behaviour. The qualified call skips virtual
    // dispatch, so an override in the class of clsObject is not used here.
    return obj->cls ? obj->cls->Get(*this, obj, name) : clsObject->ESClass::Get(*this, obj, name);
}

void ESContext::PutProperty(ESObject *obj, ESName *name, const ESValue &value)
{
    if (obj->cls)
        obj->cls->Put(*this, obj, name, value);
    else
        clsObject->ESClass::Put(*this, obj, name, value);
}

// ---- conversions ---------------------------------------------------------------------------

bool ESContext::ToBoolean(const ESValue &v)
{
    switch (v.kind) {
    case ESV_UNDEFINED:
    case ESV_NULL:
        return false;
    case ESV_BOOLEAN:
    case ESV_NUMBER:
        // Booleans keep their value in the number field, so both kinds share this test. Zero,
        // negative zero and NaN are false.
        return !(v.u.number == 0 || std::isnan(v.u.number));
    case ESV_OBJECT:
        return true;
    case ESV_STRING:
    case ESV_NAME:
        // Only the length counts: the texts "0" and "false" are both true.
        return !v.Text().isEmpty();
    }
    throw ESFatalError{QStringLiteral("bad type in toBoolean")};
}

// Reads a whole text as a number, ignoring white space around it, and gives NaN when something is
// left over, as in "12px". An empty text is NaN here, not 0. A sign is accepted for decimal
// numbers only: "-0x10" gives NaN, as the decimal reader stops at the x.
double ESContext::TextToNumber(const QString &text)
{
    const QString t = text.trimmed();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (t.isEmpty())
        return nan;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // Up to eight digits cannot exceed 32 bits and are read by hand below. Longer runs go
        // through Qt and are checked: "0x00000000FF" is 255, while "0x100000000" is NaN. Qt would
        // also accept a sign, hence the tests for plus and minus. A bare "0x" fails here too.
        if (digits.isEmpty() || digits.size() > 8) {
            // More than eight digits can still be small with leading zeros.
            bool ok = false;
            qulonglong v = digits.toULongLong(&ok, 16);
            if (!ok || v > 0xFFFFFFFFull || digits.contains(QLatin1Char('+')) ||
                digits.contains(QLatin1Char('-')))
                return nan;
            return double(v);
        }
        double v = 0;
        for (QChar c : digits) {
            int d = c.isDigit() ? c.unicode() - '0'
                    : (c.toLower().unicode() >= 'a' && c.toLower().unicode() <= 'f')
                        ? c.toLower().unicode() - 'a' + 10
                        : -1;
            // isDigit also accepts digits of other scripts, so anything outside ASCII is turned
            // away here.
            if (d < 0 || c.unicode() > 127)
                return nan;
            v = v * 16 + d;
        }
        return v;
    }
    QByteArray bytes = t.toLatin1();
    const char *first = bytes.constData();
    const char *last = first + bytes.size();
    bool negative = false;
    // std::from_chars does not accept a leading plus, so the sign is taken off first and applied
    // at the end.
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (std::string_view(first, size_t(last - first)) == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // std::from_chars would accept "inf" and "nan", which are not numbers for scripts. Asking for
    // a digit or a point also rejects a second sign.
    if (first == last || !(std::isdigit(uchar(*first)) || *first == '.'))
        return nan;
    double v = 0;
    auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow to infinity, underflow to zero, as the standard's reader does.
        bool big = false;
        // from_chars leaves v unchanged when the value is out of range, so the text itself must
        // tell which way it went. "1e999" has a nonzero digit and no negative exponent and becomes
        // infinity; "1e-999" becomes 0.
        for (const char *p = first; p < last && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9')
                big = true;
        const char *e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
        bool negExp = e < last - 1 && e[1] == '-';
        v = (big && !negExp) ? std::numeric_limits<double>::infinity() : 0.0;
        r.ptr = last;
        r.ec = std::errc();
    }
    if (r.ec != std::errc() || r.ptr != last)
        return nan;
    return negative ? -v : v;
}

double ESContext::ToNumber(const ESValue &v)
{
    switch (v.kind) {
    case ESV_UNDEFINED:
        return std::numeric_limits<double>::quiet_NaN();
    case ESV_NULL:
        return 0;
    case ESV_BOOLEAN:
    case ESV_NUMBER:
        return v.u.number;
    case ESV_STRING:
    case ESV_NAME:
        return TextToNumber(v.Text());
    case ESV_OBJECT:
        // ToPrimitive never returns an object, so this recursion goes one level deep. It may run
        // script code through valueOf or toString.
        return ToNumber(ToPrimitive(v, ES_HINT_NUMBER));
    }
    throw ESFatalError{QStringLiteral("bad type in toNumber")};
}

QString ESContext::NumberToString(double d, int radix)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    // Negative zero compares equal to 0 and so loses its sign here.
    if (d == 0)
        return QStringLiteral("0");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Fractions get six significant digits whatever the radix is: 3.14159265 becomes "3.14159".
    if (d != std::trunc(d))
        return QString::number(d, 'g', 6);
    if (radix == 10 || radix < 2 || radix > 36) {
        // Small counters are what scripts turn into text most (names, indexes, labels): their
        // texts are made once per process and shared. They refer to one process-long buffer
        // without owning it, so a copy of one counts no references (an atomic operation each).
        constexpr int SHARED_INTEGER_TEXTS = 1024;
        static const std::vector<QString> SMALL_INTEGERS = [] {
            static std::u16string digits;
            std::vector<qsizetype> starts;
            for (int i = 0; i < SHARED_INTEGER_TEXTS; ++i) {
                // Offsets are collected instead of pointers because the buffer may move while it
                // grows. The numbers 0 to 9 take one unit each, so the text of 10 starts at offset
                // 10 and that of 11 at offset 12. The pointers are taken below, once the buffer is
                // complete.
                starts.push_back(qsizetype(digits.size()));
                digits += QString::number(i).toStdU16String();
            }
            starts.push_back(qsizetype(digits.size()));
            std::vector<QString> texts(static_cast<size_t>(SHARED_INTEGER_TEXTS));
            for (size_t i = 0; i < texts.size(); ++i)
                texts[i] = QString::fromRawData(reinterpret_cast<const QChar *>(digits.data()) + starts[i],
                                                starts[i + 1] - starts[i]);
            return texts;
        }();
        if (d > 0 && d < SHARED_INTEGER_TEXTS)
            return SMALL_INTEGERS[size_t(d)];
        // The bound is 2^63: a cast to a 64-bit integer is defined only below it, so larger values
        // are printed from the double.
        if (std::fabs(d) < 9.2233720368547758e18)
            return QString::number(qint64(d));
        return QString::number(d, 'f', 0);
    }
    // Other radices write the 64-bit two's-complement pattern as an unsigned number.
    uint64_t u;
    // A negative number passes through the signed type, so -1 in radix 16 gives sixteen times "f".
    // From 2^63 up to 2^64 the value is cast directly, and what fits neither range is written as
    // 0.
    if (std::fabs(d) < 9.2233720368547758e18)
        u = uint64_t(int64_t(d));
    else
        u = d > 0 && d < 1.8446744073709552e19 ? uint64_t(d) : 0;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The longest text is 64 binary digits plus the terminator. Digits are written from the end
    // backwards, as the lowest comes out first.
    char buffer[70];
    int pos = 69;
    buffer[pos] = 0;
    do {
        buffer[--pos] = digits[u % uint64_t(radix)];
        u /= uint64_t(radix);
    } while (u);
    return QString::fromLatin1(buffer + pos);
}

// The radix matters for numbers only. An object is first turned into a primitive, which may run
// script code.
QString ESContext::ToString(const ESValue &v, int radix)
{
    switch (v.kind) {
    case ESV_UNDEFINED:
        return QStringLiteral("undefined");
    case ESV_NULL:
        return QStringLiteral("null");
    case ESV_BOOLEAN:
        return v.u.number != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case ESV_NUMBER:
        return NumberToString(v.u.number, radix);
    case ESV_STRING:
    case ESV_NAME:
        return v.Text();
    case ESV_OBJECT:
        if (v.u.object == m_Global)
            return QStringLiteral("[object global]");
        return ToString(DefaultValue(v.u.object, ES_HINT_STRING), 10);
    }
    throw ESFatalError{QStringLiteral("unknown type in toString")};
}

// Wraps a primitive in a new object of the matching class and returns an object unchanged.
// Undefined and null throw, so those cases do not run on into the next one.
ESObject *ESContext::ToObject(const ESValue &v)
{
    switch (v.kind) {
    case ESV_UNDEFINED:
        ThrowTypeError(QStringLiteral("can't convert undefined to an object"));
    case ESV_NULL:
        ThrowTypeError(QStringLiteral("can't convert null to an object"));
    case ESV_BOOLEAN:
        return AllocObjectWithValue(m_BooleanPrototype, clsBoolean, ESValue::Boolean(v.u.number != 0));
    case ESV_NUMBER:
        return AllocObjectWithValue(m_NumberPrototype, clsNumber, v);
    case ESV_STRING:
    case ESV_NAME:
        return AllocObjectWithValue(m_StringPrototype, clsString, v);
    case ESV_OBJECT:
        return v.u.object;
    }
    throw ESFatalError{QStringLiteral("unknown type in toObject")};
}

ESValue ESContext::ToPrimitive(const ESValue &v, int hint)
{
    if (v.kind != ESV_OBJECT)
        return v;
    // The global object has a fixed text, so none of its methods are called.
    if (v.u.object == m_Global)
        return NewString(QStringLiteral("[object global]"));
    ESValue r = DefaultValue(v.u.object, hint);
    if (r.kind == ESV_OBJECT)
        throw ESFatalError{QStringLiteral("bad type in toPrimitive")};
    return r;
}

// Asks the object for a primitive through its own or inherited toString and valueOf. Without a
// hint a date tries toString first and other objects valueOf. If neither method gives a usable
// value, a type error is thrown.
ESValue ESContext::DefaultValue(ESObject *obj, int hint)
{
    bool stringFirst = hint == ES_HINT_STRING || (hint == ES_HINT_NONE && obj->cls == clsDate);
    ESName *order[2] = {stringFirst ? nToString : nValueOf, stringFirst ? nValueOf : nToString};
    for (ESName *n : order) {
        ESValue f = GetProperty(obj, n);
        if (f.kind != ESV_OBJECT || !f.u.object->callCode)
            continue;
        ESValue r = CallFunction(f.u.object, obj, 0, nullptr);
        // An undefined result counts as no answer, just like an object, and the other method gets
        // its turn.
        if (r.kind != ESV_UNDEFINED && r.kind != ESV_OBJECT)
            return r;
    }
    ThrowTypeError(QStringLiteral("type error: no default value"));
}

// Drops the fraction towards zero, so -2.7 gives -2. NaN becomes 0, but infinities are passed on,
// so a caller has to expect them.
double ESContext::ToInteger(const ESValue &v)
{
    double d = v.kind == ESV_NUMBER ? v.u.number : ToNumber(v);
    if (std::isnan(d))
        return 0;
    if (d == 0 || std::isinf(d))
        return d;
    return std::trunc(d);
}

uint64_t ESContext::ToUint64(const ESValue &v)
{
    double d = v.kind == ESV_NUMBER ? v.u.number : ToNumber(v);
    if (std::isnan(d) || std::isinf(d) || d == 0)
        return 0;
    d = std::trunc(d);
    double m = std::fmod(d, 18446744073709551616.0);
    if (m < 0)
        m += 18446744073709551616.0;
    // Adding 2^64 to a small negative number such as -1 rounds to 2^64 itself, as a double has
    // only 53 bits of precision. That does not fit the result type, and such input gives 0.
    if (m >= 18446744073709551616.0)
        return 0;
    return uint64_t(m);
}

uint32_t ESContext::ToUint32(const ESValue &v)
{
    double d = v.kind == ESV_NUMBER ? v.u.number : ToNumber(v);
    // Lengths and indexes: already in range, where the conversion only drops the fraction.
    if (d >= 0 && d < 4294967296.0)
        return uint32_t(d);
    if (std::isnan(d) || std::isinf(d) || d == 0)
        return 0;
    // The value wraps modulo 2^32: -1.5 is cut to -1 and gives 4294967295, and 4294967301 gives 5.
    d = std::trunc(d);
    double m = std::fmod(d, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return uint32_t(m);
}

ESName *ESContext::ToPropertyName(const ESValue &v)
{
    if (v.kind == ESV_NUMBER) {
        double d = v.u.number;
        // Whole numbers up to 2^32 - 2 take the cached index path. The name's text is the same as
        // for the matching string, so 1 and "1" address one property.
        if (d >= 0 && d <= 4294967294.0 && d == std::trunc(d))
            return NameOfIndex(uint32_t(d));
    }
    if (v.kind == ESV_NAME)
        return v.u.name;
    if (v.kind == ESV_STRING)
        return InternTransient(v.u.string->Flat());
    return InternTransient(ToString(v, 10));
}

bool ESContext::StrictEquals(const ESValue &a, const ESValue &b)
{
    // Strings and names are two storage forms of one script type, so this test has to come before
    // the kinds are compared. Ropes are flattened to compare them.
    if (a.IsString() && b.IsString())
        return a.Text() == b.Text();
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case ESV_UNDEFINED:
    case ESV_NULL:
        return true;
    case ESV_BOOLEAN:
    case ESV_NUMBER:
        // NaN is not equal to itself, and 0 equals negative zero, as in the double comparison.
        return a.u.number == b.u.number;
    case ESV_OBJECT:
        return a.u.object == b.u.object;
    }
    ThrowTypeError(QStringLiteral("??"));
}

// Converts one side per turn until both are of one kind, then compares strictly. For true and "1",
// the boolean becomes 1, next the text becomes 1, and the result is true. The parameters are taken
// by value because the loop overwrites them.
bool ESContext::LooseEquals(ESValue a, ESValue b)
{
    for (;;) {
        bool sameKind = a.kind == b.kind || (a.IsString() && b.IsString());
        if (sameKind)
            return StrictEquals(a, b);
        if (a.kind == ESV_NUMBER && b.IsString())
            b = ESValue::Number(ToNumber(b));
        else if (a.IsString() && b.kind == ESV_NUMBER)
            a = ESValue::Number(ToNumber(a));
        else if (a.kind == ESV_BOOLEAN)
            a = ESValue::Number(a.u.number);
        else if (b.kind == ESV_BOOLEAN)
            b = ESValue::Number(b.u.number);
        else if (a.kind == ESV_OBJECT && (b.kind == ESV_NUMBER || b.IsString()))
            a = ToPrimitive(a, ES_HINT_NONE);
        else if (b.kind == ESV_OBJECT && (a.kind == ESV_NUMBER || a.IsString()))
            b = ToPrimitive(b, ES_HINT_NONE);
        else
            return false; // null and undefined are not equal in this dialect
    }
}

// Accepts only objects of the array class; a length of zero or less gives an empty list. Elements
// wrap to 32 bits, so 4294967295 comes out as -1.
std::vector<int32_t> ESContext::ToIntArray(const ESValue &v)
{
    if (v.kind != ESV_OBJECT || v.u.object->cls != clsArray)
        ThrowPlainError(QStringLiteral("array argument expected"));
    ESObject *a = v.u.object;
    int32_t n = ToInt32(GetProperty(a, nLength));
    std::vector<int32_t> out;
    if (n <= 0)
        return out;
    out.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        // Polls once per 4096 elements, first at element 4095, so that a long array does not keep
        // the engine from its regular checks.
        if ((i & 0xFFF) == 0xFFF)
            PollNative();
        out.push_back(int32_t(ToUint32(GetIndex(a, uint32_t(i)))));
    }
    return out;
}

// ---- calls and errors ----------------------------------------------------------------------

ESValue ESContext::CallFunction(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args)
{
    // The caller may hold values in C++ locals (a native, a conversion in mid-instruction).
    ESNoCollectScope noCollect(*this);
    return CallCollectable(fn, thisObj, argc, args);
}

// Pushes the arguments on the engine's stack, where the collector sees them as roots, and then
// makes the call. Collection stays allowed, so anything the caller still needs must be reachable
// from a root.
ESValue ESContext::CallCollectable(ESObject *fn, ESObject *thisObj, int argc, const ESValue *args)
{
    // The stack has a fixed size and does not grow. The test comes before the first push and asks
    // for one slot more than the arguments take.
    if (m_Top + argc + 1 > ES_STACK_CAPACITY)
        ThrowStackExhausted();
    for (int i = 0; i < argc; ++i)
        m_Stack[size_t(m_Top++)] = args[i];
    return Call(fn, thisObj, argc);
}

// Holds off collection for the whole construction, for callers that keep values in C++ locals.
ESObject *ESContext::Construct(ESObject *fn, int argc, const ESValue *args)
{
    ESNoCollectScope noCollect(*this);
    return ConstructCollectable(fn, argc, args);
}

ESObject *ESContext::ConstructCollectable(ESObject *fn, int argc, const ESValue *args)
{
    ESObject *made = nullptr;
    // Functions with a negative member id are script functions: a new object is made and the code
    // runs with it as this. The others are built-ins, which create the object themselves.
    if (fn->memberId < 0) {
        ESValue p = GetProperty(fn, nPrototype);
        // If the script has replaced the function's prototype property with a primitive, the new
        // object falls back to the common object prototype.
        ESObject *proto = p.kind == ESV_OBJECT ? p.u.object : m_ObjectPrototype;
        // The new object is the callee's this, and so a root, for as long as the constructor runs.
        ESObject *obj = AllocObject(proto, clsObject);
        ESValue r = CallCollectable(fn, obj, argc, args);
        // A constructor that returns an object replaces the one made above; any other result is
        // ignored.
        made = r.kind == ESV_OBJECT ? r.u.object : obj;
    } else {
        ESNoCollectScope noCollect(*this);
        // Construct takes a writable array, so the built-in gets a copy and the caller's arguments
        // stay as they were.
        std::vector<ESValue> copy(args, args + argc);
        made = fn->cls->Construct(*this, fn, argc, copy.data());
    }
    if (!made)
        ThrowPlainError(ToString(fn->primitive) + QStringLiteral(" failed to generate an object"));
    return made;
}

ESObject *ESContext::NewObjectFrom(int argc, const ESValue *args)
{
    if (argc < 1 || args[0].kind == ESV_UNDEFINED || args[0].kind == ESV_NULL)
        return NewPlainObject();
    return ToObject(args[0]);
}

void ESContext::ThrowError(ESObject *errorCtor, const QString &message)
{
    throw ESException{ESValue::Object(MakeError(errorCtor, message))};
}

// Builds the error by running the constructor it is given, then adds the position. Nothing is
// thrown here; ThrowError does that with the result.
ESObject *ESContext::MakeError(ESObject *errorCtor, const QString &message)
{
    ESValue msg = NewString(message);
    ESObject *err = Construct(errorCtor, 1, &msg);
    if (!m_FileName.isEmpty())
        PutProperty(err, InternName(QStringLiteral("fileName")), NewString(m_FileName));
    // Lines count from 1, and 0 means that no line is known. A line beyond the end of the source
    // adds neither property, which keeps the list access within its bounds.
    if (m_CurrentLine > 0) {
        const QStringList lines = m_Source.split(QLatin1Char('\n'));
        if (m_CurrentLine <= lines.size()) {
            PutProperty(err, InternName(QStringLiteral("lineNumber")), ESValue::Number(m_CurrentLine));
            PutProperty(err, InternName(QStringLiteral("sourceLine")), NewString(lines[m_CurrentLine - 1]));
        }
    }
    return err;
}

void ESContext::ThrowTypeError(const QString &message)
{
    ThrowError(errType->constructor, message);
}

void ESContext::ThrowRangeError(const QString &message)
{
    ThrowError(errRange->constructor, message);
}

void ESContext::ThrowStackExhausted()
{
    ThrowRangeError(QStringLiteral("virtual machine stack too small"));
}

void ESContext::ThrowPlainError(const QString &message)
{
    ThrowError(errError->constructor, message);
}

void ESContext::ThrowSyntaxError(const QString &message, int line)
{
    // MakeError takes the position from this field, so it must be set before the error is built.
    // It is not restored afterwards.
    m_CurrentLine = line;
    ThrowError(errSyntax->constructor, message);
}

// ---- scope chain ---------------------------------------------------------------------------

ESValue ESContext::LookupName(ESName *name, ESObject **base)
{
    // The nodes of the scope chain are objects too: primitive holds the scope object and prototype
    // links to the next outer node. For each scope its own prototype chain is searched as well, so
    // inherited properties are visible as names.
    for (ESObject *node = m_Scope; node; node = node->prototype) {
        ESObject *scope = node->primitive.u.object;
        for (ESObject *o = scope; o; o = o->prototype) {
            const int at = o->FindOwn(name);
            if (at < 0)
                continue;
            // The caller gets the scope object, not the prototype on which the name was found.
            if (base)
                *base = scope;
            // An activation's class reads its own properties plainly: the value is the one just
            // found, and a second lookup through the class would only find it again.
            if (o == scope && scope->cls == clsActivation)
                return scope->properties[size_t(at)].value;
            // Read through the class from the scope object, so that an overriding Get is
            // respected.
            return GetProperty(scope, name);
        }
    }
    // A name found in no scope is read from the global object, which then also serves as the base.
    if (base)
        *base = m_Global;
    return GetProperty(m_Global, name);
}

// Searches the way LookupName does, so a name is written in the scope where it would be read.
void ESContext::AssignName(ESName *name, const ESValue &value)
{
    for (ESObject *node = m_Scope; node; node = node->prototype) {
        ESObject *scope = node->primitive.u.object;
        for (ESObject *o = scope; o; o = o->prototype) {
            const int at = o->FindOwn(name);
            if (at < 0)
                continue;
            if (o == scope && scope->cls == clsActivation) {
                // As the plain class's store does: a read-only variable keeps its value.
                ESProperty &p = scope->properties[size_t(at)];
                if (!(p.attributes & ES_ATTR_READONLY))
                    p.value = value;
                return;
            }
            // A name found on a prototype is still stored through the scope object; with the plain
            // Put this makes an own property and does not change the prototype.
            PutProperty(scope, name, value);
            return;
        }
    }
    // Assigning to a name that no scope has stores it in the global object.
    PutProperty(m_Global, name, value);
}

// Checks only the own properties of each scope, not inherited ones, and stops at the first scope
// that has the name. A name that is not found gives false.
bool ESContext::DeleteName(ESName *name)
{
    for (ESObject *node = m_Scope; node; node = node->prototype) {
        ESObject *scope = node->primitive.u.object;
        if (scope->FindOwn(name) >= 0)
            return scope->DeleteOwn(name);
    }
    return false;
}

// ---- collector -----------------------------------------------------------------------------

void ESContext::MarkValue(const ESValue &v, std::vector<ESObject *> &work)
{
    switch (v.kind) {
    case ESV_STRING: {
        ESString *s = v.u.string;
        if (s->markEpoch == m_MarkEpoch)
            break;
        // A rope's parts are followed with a local list and not by recursion, because a rope can
        // be deep enough to exhaust the C++ stack. Parts that are already marked are skipped, so
        // shared ones are visited once.
        s->markEpoch = m_MarkEpoch;
        if (!s->left)
            break; // flat: no parts to follow
        for (std::vector<ESString *> parts{s->left, s->right}; !parts.empty();) {
            ESString *part = parts.back();
            parts.pop_back();
            if (!part || part->markEpoch == m_MarkEpoch)
                continue;
            part->markEpoch = m_MarkEpoch;
            if (part->left)
                parts.push_back(part->left);
            if (part->right)
                parts.push_back(part->right);
        }
        break;
    }
    case ESV_NAME:
        v.u.name->markEpoch = m_MarkEpoch;
        break;
    case ESV_OBJECT:
        // An object is marked when it is queued, not when it is processed, so it enters the list
        // once and cycles come to an end.
        if (v.u.object && v.u.object->markEpoch != m_MarkEpoch) {
            v.u.object->markEpoch = m_MarkEpoch;
            work.push_back(v.u.object);
        }
        break;
    default:
        break;
    }
}

// Marks everything reachable from the roots, then sweeps objects, strings and names in turn.
// Values held only in C++ locals are not seen, so they must be rooted or the pass held off while
// they are in use.
void ESContext::CollectGarbage()
{
    ++m_Collections;
    // A record is live if its mark equals the current epoch, so raising the epoch makes all old
    // marks stale without touching them.
    if (++m_MarkEpoch == 0) {
        // The epoch wrapped: clear every mark once so that no old one reads as current.
        for (auto &block : m_Blocks)
            for (int i = 0; i < OBJECT_BLOCK_SIZE; ++i)
                block[size_t(i)].markEpoch = 0;
        for (ESString *s : m_Strings)
            s->markEpoch = 0;
        for (ESName *n : m_NameMap)
            n->markEpoch = 0;
        // Starts at 1, since 0 is the value just given to every record as its cleared mark.
        m_MarkEpoch = 1;
    }

    std::vector<ESObject *> work;
    auto markObject = [&](ESObject *o) {
        if (o)
            MarkValue(ESValue::Object(o), work);
    };
    markObject(m_Global);
    for (ESObject *o :
         {m_ObjectPrototype, m_FunctionPrototype, m_ArrayPrototype, m_StringPrototype, m_NumberPrototype,
          m_BooleanPrototype, m_DatePrototype, m_Scope, m_This, m_Activation})
        markObject(o);
    // Inside a run: the suspended calls, their try handlers, and what hosts hold.
    for (const ESCallFrameGuard *f = m_CallFrames; f; f = f->prev)
        for (ESObject *o : {f->callee, f->thisObj, f->savedThis, f->savedScope, f->savedActivation})
            markObject(o);
    for (const ESExecFrame *f = m_ExecFrames; f; f = f->prev)
        for (const ESTryHandler &h : f->handlers)
            markObject(h.scope);
    for (const ESRootedValues *r = m_HostRoots; r; r = r->m_Prev)
        for (size_t i = 0; i < r->m_Count; ++i)
            MarkValue(r->m_Values[i], work);
    // The error records are read without a check, so all six must be set before the first
    // collection.
    for (ESNativeError *e : {errError, errEval, errRange, errReference, errSyntax, errType}) {
        markObject(e->instancePrototype);
        markObject(e->constructor);
    }
    for (ESObject *o : m_Pinned)
        markObject(o);
    // Slots from m_Top upwards hold leftovers of finished calls and are not roots.
    for (int i = 0; i < m_Top; ++i)
        MarkValue(m_Stack[size_t(i)], work);
    MarkValue(m_Result, work);

    while (!work.empty()) {
        ESObject *o = work.back();
        work.pop_back();
        markObject(o->prototype);
        // The primitive can be an object: scope chain nodes keep their scope there and arguments
        // objects their activation. Skipping it would free variables that are still in use.
        MarkValue(o->primitive, work);
        // A closure keeps alive the scope it was made in.
        if (o->callCode)
            markObject(o->callCode->scope);
        for (const ESProperty &p : o->properties) {
            // Property names are compared by address, so a transient name must live as long as a
            // live object uses it as a key.
            if (p.name)
                p.name->markEpoch = m_MarkEpoch;
            MarkValue(p.value, work);
        }
    }

    for (auto &block : m_Blocks)
        for (int i = 0; i < OBJECT_BLOCK_SIZE; ++i) {
            ESObject &o = block[size_t(i)];
            if (o.inUse && o.markEpoch != m_MarkEpoch) {
                // Reset comes first, so the object is empty when AllocObject hands it out again.
                o.Reset();
                o.inUse = false;
                o.nextFree = m_FreeList;
                m_FreeList = &o;
                --m_LiveObjects;
            }
        }
    size_t kept = 0;
    for (ESString *s : m_Strings) {
        if (s->markEpoch == m_MarkEpoch) {
            // Survivors are moved to the front of the same array in their old order; kept never
            // runs ahead of the reading position, so nothing unread is overwritten.
            m_Strings[kept++] = s;
        } else {
            QString().swap(s->text); // inline, unlike the assignment; most ropes hold no text of their own
            s->left = s->right = nullptr;
            s->length = 0;
            s->nextFree = m_FreeStrings;
            m_FreeStrings = s;
        }
    }
    m_Strings.resize(kept);
    for (auto it = m_NameMap.begin(); it != m_NameMap.end();) {
        ESName *n = it.value();
        // Permanent names stay even when unmarked, as the context keeps direct pointers to them.
        if (!n->permanent && n->markEpoch != m_MarkEpoch) {
            it = m_NameMap.erase(it);
            delete n;
        } else {
            ++it;
        }
    }
    for (ESName *&n : m_IndexNames)
        if (n && !n->permanent && !m_NameMap.contains(n->text))
            n = nullptr;
    m_AllocatedSinceCollect = 0;
    m_SurvivorsOfCollect = m_LiveObjects + m_Strings.size();
    // The threshold grows with what survived, so a large live heap is not walked again after only
    // a few allocations; the constant is its lower bound.
    m_CollectAt = std::max(ES_COLLECT_MIN_ALLOCATIONS, m_SurvivorsOfCollect);
}

void ESContext::CollectDuringRun()
{
    // Under a native the pass waits for the next boundary outside it.
    if (m_NoCollect == 0)
        CollectGarbage();
}

// ---- set-up --------------------------------------------------------------------------------

namespace {

// Adds no behaviour, but gives activations a class pointer that LookupName and AssignName can
// test. Both read and write the property array directly for this class, so an override of Get or
// Put here would be bypassed.
class ESActivation : public ESClass
{
public:
    ESActivation() : ESClass("activation") {}
};

// The arguments object of a call whose parameters live in an activation: element i below the
// call's argument count (kept in the member id, which an object that is never called does not
// use) is the activation's slot i, so the element and the parameter are one variable. An element
// deleted and stored again comes back at the end of the property array and is a plain property.
class ESArguments : public ESClass
{
public:
    ESArguments() : ESClass("Arguments") {}

    ESValue Get(ESContext &ctx, ESObject *obj, ESName *name) override
    {
        // Elements tied to a parameter read the activation's slot, so an assignment to the
        // parameter shows up at once. Everything else behaves as on a plain object.
        if (ESProperty *slot = AliasedSlot(obj, name))
            return slot->value;
        return ESClass::Get(ctx, obj, name);
    }
    void Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value) override
    {
        if (ESProperty *slot = AliasedSlot(obj, name)) {
            slot->value = value;
            // The element keeps the value too, for readers of the plain property array.
            obj->properties[size_t(obj->FindOwn(name))].value = value;
            return;
        }
        ESClass::Put(ctx, obj, name, value);
    }

private:
    // Returns the parameter slot behind a property, or null if the property is a plain one. It
    // works by position: element i must be entry i of this object and parameter i slot i of the
    // activation, so neither array may be reordered. With a member id of 2, the entries at
    // positions 0 and 1 are shared and one at position 2 is plain.
    static ESProperty *AliasedSlot(ESObject *obj, const ESName *name)
    {
        // Without an activation in the primitive nothing is shared.
        if (obj->primitive.kind != ESV_OBJECT)
            return nullptr;
        const int at = obj->FindOwn(name);
        ESObject *activation = obj->primitive.u.object;
        if (at < 0 || at >= obj->memberId || size_t(at) >= activation->properties.size())
            return nullptr;
        return &activation->properties[size_t(at)];
    }
};

} // namespace

// Prepares the given context, or a new one if the pointer is null, and returns it; a context
// created here belongs to the caller. The order of the steps matters, as later ones use names,
// classes and objects made by earlier ones.
ESContext *ESContext::InitEnvironment(ESContext *ctx)
{
    if (!ctx)
        ctx = new ESContext;
    ESContext &c = *ctx;
    // Done first, so in a new context these names get the indexes 0 to 99 and a small number
    // equals the index of its name.
    for (int i = 0; i < 100; ++i)
        c.NameOfIndex(uint32_t(i));
    c.nLength = c.InternName(QStringLiteral("length"));
    c.nPrototype = c.InternName(QStringLiteral("prototype"));
    c.nConstructor = c.InternName(QStringLiteral("constructor"));
    c.nArguments = c.InternName(QStringLiteral("arguments"));
    c.nCallee = c.InternName(QStringLiteral("callee"));
    c.nIndex = c.InternName(QStringLiteral("index"));
    c.nMessage = c.InternName(QStringLiteral("message"));
    c.nName = c.InternName(QStringLiteral("name"));
    c.nToString = c.InternName(QStringLiteral("toString"));
    c.nValueOf = c.InternName(QStringLiteral("valueOf"));
    for (const char *n : {"null", "true", "false", "eval", "undefined"})
        c.InternName(QString::fromLatin1(n));

    // m_Classes owns the class objects; the cls pointers only refer to them.
    c.m_Classes.push_back(std::make_unique<ESActivation>());
    c.clsActivation = c.m_Classes.back().get();
    c.m_Classes.push_back(std::make_unique<ESArguments>());
    c.clsArguments = c.m_Classes.back().get();

    // The built-in set-ups create their classes; the global object and the prototypes need the
    // classes of Object and Function first, which the Object and Function set-ups make on demand.
    ESBuiltins_SetupObject(c); // makes clsObject, the prototypes and the global object
    ESBuiltins_SetupBoolean(c);
    ESBuiltins_SetupArray(c);
    ESBuiltins_SetupGlobals(c);
    ESBuiltins_SetupErrors(c);
    ESBuiltins_SetupNumber(c);
    ESBuiltins_SetupMath(c);
    ESBuiltins_SetupString(c);
    ESBuiltins_SetupFunction(c);
    ESBuiltins_SetupDate(c);
    // Code outside any function sees the global object as this. It can be set only after the
    // Object set-up has created that object.
    c.m_This = c.m_Global;
    return ctx;
}
