/*
 * Gives plug-in scripts their host objects for filling the task window, evaluating debugger
 * expressions and reading target memory. InstallInto passes a method table to InstallMethods,
 * which binds each script function to an id and to its class object; a script call then arrives in
 * that class's Call, which switches on the id and checks the arguments. Refused arguments are
 * reported through Report, and the handler still returns a value to the script. The Threads object
 * shares two maps keyed by row between Add, which fills them, and SetActiveTask, which reads them
 * later; the script's clear drops them, so it has to come before the rows are added again.
 */
#include "script/plugins/ScriptHostClasses.h"

#include "device/plugins/InstAnalysis.h"
#include "expr/DeviceDataManager.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/TreeView.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/NameLookups.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "script/plugins/ScriptDasmClass.h"
#include "script/rtos/RTOSWindow.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <cmath>

namespace {

// Ids that tie a row of the method table to its case in Call. The three enums use separate
// thousands, so an id belongs to one class; a new method needs an id here, a table row and a case.
enum THREADS_MEMBERS : int
{
    THREADS_CLEAR = 1000,
    THREADS_NEWQUEUE = 1001,
    THREADS_NEWQUEUE2 = 1002,
    THREADS_ADD = 1003,
    THREADS_ADD2 = 1004,
    THREADS_SET_COLUMNS = 1005,
    THREADS_SET_COLUMNS2 = 1006,
    THREADS_SET_SORT_BY_NUMBER = 1007,
    THREADS_SET_COLOR = 1008,
    THREADS_SHOWN = 1009,
    THREADS_SET_ACTIVE_TASK = 1010,
};

enum DEBUG_MEMBERS : int
{
    DEBUG_EVALUATE = 2000,
    DEBUG_GETFUNCTION = 2001,
    DEBUG_GET_SYMBOL = 2002,
    DEBUG_ENABLE_OVERRIDE_INST = 2003,
};

enum TARGET_MEMBERS : int
{
    TARGET_PEEK_WORD = 3000,
    TARGET_PEEK_BYTES = 3001,
    TARGET_FIND_BYTE = 3002,
    TARGET_FIND_NOT_BYTE = 3003,
    TARGET_MESSAGE = 3004,
};

// The middle number is the declared argument count. With 1, a script call without arguments still
// provides an undefined args[0], which lets the handlers test or return args[0] before they have
// looked at argc.
const ESFunctionSpec kThreadsMethods[] = {
    {"clear", 0, THREADS_CLEAR},
    {"newqueue", 1, THREADS_NEWQUEUE},
    {"newqueue2", 1, THREADS_NEWQUEUE2},
    {"add", 1, THREADS_ADD},
    {"add2", 1, THREADS_ADD2},
    {"setColumns", 1, THREADS_SET_COLUMNS},
    {"setColumns2", 1, THREADS_SET_COLUMNS2},
    {"setSortByNumber", 1, THREADS_SET_SORT_BY_NUMBER},
    {"setColor", 1, THREADS_SET_COLOR},
    {"shown", 1, THREADS_SHOWN},
    {"setActiveTask", 1, THREADS_SET_ACTIVE_TASK},
};

const ESFunctionSpec kDebugMethods[] = {
    {"evaluate", 1, DEBUG_EVALUATE},
    {"getfunction", 1, DEBUG_GETFUNCTION},
    {"getSymbol", 1, DEBUG_GET_SYMBOL},
    {"enableOverrideInst", 1, DEBUG_ENABLE_OVERRIDE_INST},
};

const ESFunctionSpec kTargetMethods[] = {
    {"peekWord", 0, TARGET_PEEK_WORD}, {"peekBytes", 0, TARGET_PEEK_BYTES},
    {"findByte", 0, TARGET_FIND_BYTE}, {"findNotByte", 0, TARGET_FIND_NOT_BYTE},
    {"message", 0, TARGET_MESSAGE},
};

const QString kArgCountText = QStringLiteral("invalid number of function argument(s)");
const QString kEmptyArgText = QStringLiteral("empty function argument");
const QString kNumericArgsText =
    QStringLiteral("invalid function argument(s). All arguments must have numeric type");

// The kinds accepted as table cells. Booleans, null, undefined and objects are refused by the
// callers with a type error instead of being turned into text.
bool IsCell(const ESValue &value)
{
    return value.IsNumber() || value.IsString();
}

// A target value of a script number: negative numbers are two's complement in 32 bits (as the
// common "-1" of a register list), others keep their 64 bits.
U64 RegisterValueOf(ESContext &ctx, const ESValue &value)
{
    const double number = ctx.ToNumber(value);
    // NaN and the infinities have no integer form. An undefined element, as from a hole in a
    // register array, converts to NaN and so becomes 0.
    if (!std::isfinite(number))
        return 0;
    // For example -1 gives 0xFFFFFFFF, not sixty-four one bits.
    if (number < 0)
        return ctx.ToUint32(value);
    // As a double the literal rounds to 2^64, the first value that does not fit. Converting it or
    // anything larger to U64 would be undefined behaviour, so such numbers saturate at all ones.
    return number >= 18446744073709551615.0 ? ~0ull : U64(number);
}

U64 ReadLittleEndian(const U8 *bytes, U32 size)
{
    // Starts at the highest byte and shifts it up as lower ones follow: the bytes 34 12 with size
    // 2 give 0x12, then 0x1234. Size may be at most 8, or the first bytes taken are shifted out.
    U64 value = 0;
    for (U32 i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return value;
}

// The name of an ELF symbol (function, label or object) that starts at the address, the address
// also taken down to the instruction alignment (a Thumb function's value carries bit 0); empty when
// none does. Mapping symbols and assembler-internal names name nothing.
QString SymbolNameStartingAt(U64 address)
{
    // At least 1, so that the mask below and the candidate loop also work when no alignment is
    // known.
    const U64 alignment = std::max<U32>(ELFAPI_GetInstAlign(), 1);
    const U64 aligned = address == ~0ull ? address : address & ~(alignment - 1);
    // The exact address is tried first, then the others in its alignment unit. With alignment 2,
    // the address 0x8000 gives 0x8000 and 0x8001, so a Thumb function stored as 0x8001 is found
    // from its even address too.
    QList<U64> candidates{address};
    for (U64 at = aligned; at - aligned < alignment; ++at)
        if (at != address)
            candidates.append(at);
    for (const U64 at : candidates)
        for (const ELF_SYM_HANDLE handle : ELF_FindElfSymsAtAddr(at)) {
            const char *name = ELFAPI_GetSymDemangledName(handle);
            // A skipped name does not end the search: another symbol at this address, or a later
            // candidate, can still supply one.
            if (name && *name && *name != '$' && *name != '.' && *name != '?')
                return QString::fromUtf8(name);
        }
    return QString();
}

// ---- Debug.evaluate's conversion of a debugger value

class CValueConverter
{
public:
    explicit CValueConverter(ESContext &ctx) : m_Ctx(ctx)
    {
        // The user's member limit applies to arrays only and is clamped to 0..100000, so a
        // preference of 0 or less yields empty arrays. Structures are bounded by the total value
        // count instead.
        const I64 limit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
        m_MaxArrayMembers = U32(std::clamp<I64>(limit, 0, 100000));
    }

    // Converts depth first: arrays and structures become script objects whose members come from
    // recursive calls, and the rest goes to Scalar. The symbol is taken by non-const reference
    // because Scalar loads value data into it.
    ESValue Convert(CSymbol &symbol, int depth)
    {
        // Counts every call in the whole tree, not per level. The first call past the limit
        // answers undefined, and since the member loops test the same counter, all enclosing
        // levels then stop as well and return what they have.
        if (++m_Converted > SCRIPT_HOST_MAX_CONVERTED_VALUES) {
            if (!m_LimitLogged)
                LOG_Error(QStringLiteral("in function BuildJavaScriptObjectRec: element limit reached"));
            m_LimitLogged = true;
            return ESValue();
        }
        // A big aggregate is converted without going back to script code, so the context is polled
        // for each value.
        m_Ctx.PollNative();
        const U32 tag = symbol.GetTypeTag();
        const bool isArray = tag == CTypeDecl::TAG_ARRAY;
        const bool isStruct =
            tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION || tag == CTypeDecl::TAG_CLASS;
        if (!isArray && !isStruct)
            return Scalar(symbol, depth == 0);
        ESObject *object = isArray ? m_Ctx.NewArray(0, nullptr) : m_Ctx.NewPlainObject();
        // Keeps the target address with the object, so an array or structure carries its location
        // as well as its members. As a double it is exact up to 2^53.
        object->primitive = ESValue::Number(double(symbol.GetAddress()));
        U32 count = symbol.GetMemberCount();
        if (isArray)
            count = std::min(count, m_MaxArrayMembers);
        // Bounds the native recursion, for instance through deeply nested structures. The object
        // at the limit still carries its address but gets no members; testing count first keeps an
        // empty aggregate from logging an error.
        if (count > 0 && depth >= SCRIPT_HOST_MAX_DEPTH) {
            LOG_Error(QStringLiteral("in function BuildJavaScriptObjectRec: recursion limit reached"));
            return ESValue::Object(object);
        }
        U32 stored = 0;
        for (U32 i = 0; i < count && m_Converted <= SCRIPT_HOST_MAX_CONVERTED_VALUES; ++i) {
            CSymbol child = symbol.GetChild(i, true);
            const ESValue value = Convert(child, depth + 1);
            if (isArray)
                m_Ctx.PutIndex(object, i, value);
            else
                m_Ctx.PutProperty(object, m_Ctx.InternTransient(child.GetName()), value);
            ++stored;
        }
        // Structures get a length too. It is the number of members really stored, which is below
        // the declared count when the array limit or the total limit cut the loop short.
        m_Ctx.PutProperty(object, m_Ctx.nLength, ESValue::Number(stored));
        return ESValue::Object(object);
    }

private:
    // Converts a value without members. `readStrings` is true only for the evaluated expression
    // itself: a char pointer inside an array or structure answers an empty string, so a large
    // table of them costs no extra target read per element.
    ESValue Scalar(CSymbol &symbol, bool readStrings)
    {
        const U32 tag = symbol.GetTypeTag();
        // Other type tags have no script form and answer undefined.
        if (tag != CTypeDecl::TAG_POINTER && tag != CTypeDecl::TAG_REFERENCE && tag != CTypeDecl::TAG_ENUM &&
            tag != CTypeDecl::TAG_BASE)
            return ESValue();
        // The value bytes must be loaded before the GetValue calls below decode them. Each of
        // those sets `read`, and a value that could not be read becomes 0 or false.
        symbol.SetValueData(symbol.ReadValueData());
        const CTypeDecl type = symbol.GetTypeDecl();
        bool read = false;
        if (tag == CTypeDecl::TAG_POINTER || tag == CTypeDecl::TAG_REFERENCE) {
            if (type.IsSinglePointer() && type.GetElementType().Kind == CTypeDecl::TYPE_CHAR) {
                if (!readStrings)
                    return m_Ctx.NewString(QString());
                // One read of 64 bytes, cut at the text's end or after 63 characters.
                constexpr int kTextReadSize = 64;
                const U64 pointer = symbol.GetValueU64(&read);
                QByteArray text(kTextReadSize, '\0');
                const int got =
                    read ? CDeviceDataManager::GetInstance()->ReadMem(pointer, nullptr, kTextReadSize, 0, 0,
                                                                      0, reinterpret_cast<U8 *>(text.data()))
                         : 0;
                // A negative result counts as no bytes and gives an empty text; a short read keeps
                // just the bytes that arrived.
                text.truncate(std::max(got, 0));
                // With "abc" and a NUL the cut is at 3. Without a NUL, 64 bytes are shortened to
                // 63, while a short read of 10 bytes keeps all 10. Latin-1 maps each byte to one
                // character, so no cut can split one.
                const int end = text.indexOf('\0');
                return m_Ctx.NewString(
                    QString::fromLatin1(end < 0 ? text.left(kTextReadSize - 1) : text.left(end)));
            }
            const U64 value = symbol.GetValueU64(&read);
            return ESValue::Number(read ? double(value) : 0.0);
        }
        if (tag == CTypeDecl::TAG_ENUM) {
            const I64 value = symbol.GetValueI64(&read);
            const QString name = read ? symbol.GetEnumeratorName(value) : QString();
            // The enumerator's name is preferred; a value for which no name comes back is handed
            // over as a number, so a script has to expect both kinds.
            return name.isEmpty() ? ESValue::Number(read ? double(U64(value)) : 0.0) : m_Ctx.NewString(name);
        }
        switch (type.Kind) {
        case CTypeDecl::TYPE_VOID:
            return ESValue();
        case CTypeDecl::TYPE_FLOAT:
        case CTypeDecl::TYPE_DOUBLE:
        case CTypeDecl::TYPE_LONG_DOUBLE: {
            const double value = symbol.GetValueDouble(&read);
            return ESValue::Number(read ? value : 0.0);
        }
        case CTypeDecl::TYPE_BOOL: {
            const I64 value = symbol.GetValueI64(&read);
            return ESValue::Boolean(read && value != 0);
        }
        default:
            break;
        }
        // The signed path keeps the sign: the byte 0xFF of a signed type gives -1, of an unsigned
        // one 255. Either way, integers beyond 2^53 lose their low bits in the double.
        if (type.IsSigned) {
            const I64 value = symbol.GetValueI64(&read);
            return ESValue::Number(read ? double(value) : 0.0);
        }
        const U64 value = symbol.GetValueU64(&read);
        return ESValue::Number(read ? double(value) : 0.0);
    }

    ESContext &m_Ctx;
    U32 m_MaxArrayMembers = 512;
    // Runs over one whole evaluation; a new converter is made for each evaluate call, so the count
    // starts at 0 there.
    int m_Converted = 0;
    bool m_LimitLogged = false;
};

} // namespace

// ---- Common shape

ESObject *CScriptHostClass::InstallMethods(ESContext &ctx, const ESFunctionSpec *specs, size_t count)
{
    // Shared by the InstallInto methods here: makes the script object, then defines one function
    // per table row. Passing `this` is what brings the calls back to this object's Call, so the
    // object has to live as long as the context can run the functions.
    ESObject *object = Install(ctx);
    if (!object)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        ctx.DefineFunction(object, specs[i],
                           QLatin1String(m_Name) + QStringLiteral(".prototype.") +
                               QLatin1String(specs[i].name),
                           ctx.functionPrototype(), this);
    return object;
}

// The position is printed as given, so its base is the caller's choice: the handlers here mostly
// pass the argument index from 0. Position 1 with a null value gives "function argument 1 has
// invalid type NULL". Undefined and unlisted kinds share the label UNDEF.
QString CScriptHostClass::TypeErrorText(int position, const ESValue &value)
{
    const char *label = "UNDEF";
    switch (value.kind) {
    case ESV_NULL:
        label = "NULL";
        break;
    case ESV_BOOLEAN:
        label = "BOOL";
        break;
    case ESV_NUMBER:
        label = "NUMBER";
        break;
    case ESV_STRING:
    case ESV_NAME:
        label = "STRING";
        break;
    case ESV_OBJECT:
        label = "OBJECT";
        break;
    default:
        break;
    }
    return QStringLiteral("function argument %1 has invalid type %2").arg(position).arg(QLatin1String(label));
}

// Reporting does not leave the calling handler; it still has to return a value itself.
void CScriptHostClass::Report(ESContext &ctx, const QString &message)
{
    CJavaScriptManager::GetInstance()->ReportError(&ctx, message);
}

// Makes new objects on each call and hands their ownership to the caller. The disassembly class is
// not among them, which is why enableOverrideInst asks the manager for it.
std::vector<std::unique_ptr<CScriptHostClass>> ScriptHostClasses_Make()
{
    std::vector<std::unique_ptr<CScriptHostClass>> classes;
    classes.push_back(std::make_unique<CJavaScriptThreadsClass>());
    classes.push_back(std::make_unique<CJavaScriptDebugClass>());
    classes.push_back(std::make_unique<CJavaScriptTargetInterfaceClass>());
    return classes;
}

// ---- Threads

ESObject *CJavaScriptThreadsClass::InstallInto(ESContext &ctx)
{
    return InstallMethods(ctx, kThreadsMethods, std::size(kThreadsMethods));
}

// Nearly all methods answer their first argument, whether they succeeded or not, so a script
// learns of a refusal from the reported error and not from the result. `shown` is the exception,
// with a boolean.
ESValue CJavaScriptThreadsClass::Call(ESContext &ctx, ESObject *fn, ESObject *, int argc, ESValue *args)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    const int member = fn->memberId;
    if (member == THREADS_CLEAR) {
        // Done before the window test, because the per-row records must go even when no window
        // exists. New rows count from 0 again, and an old entry for row 3 would otherwise activate
        // the wrong task.
        ForgetRows();
        if (window) {
            window->Clear();
            window->ForgetTaskHandles();
        }
        return args[0];
    }
    // Without a window the calls do nothing and their arguments are not checked. Add, Add2,
    // SetColumns and SetActiveTask fetch the window again without a null test and rely on this
    // return.
    if (!window)
        return args[0];
    switch (member) {
    case THREADS_NEWQUEUE:
    case THREADS_NEWQUEUE2:
    case THREADS_SHOWN:
        if (argc != 1 || !args[0].IsString()) {
            Report(ctx, kArgCountText);
            return args[0];
        }
        if (args[0].Text().isEmpty()) {
            Report(ctx, kEmptyArgText);
            return args[0];
        }
        if (member == THREADS_SHOWN)
            return ESValue::Boolean(window->IsTableShown(args[0].Text()));
        window->CreateTable(args[0].Text(), true);
        window->ShowTable(args[0].Text(), true);
        return args[0];
    case THREADS_ADD:
        return Add(ctx, argc, args);
    case THREADS_ADD2:
        return Add2(ctx, argc, args);
    case THREADS_SET_COLUMNS:
        return SetColumns(ctx, argc, args);
    case THREADS_SET_COLUMNS2:
        if (argc < 1 || !args[0].IsString()) {
            Report(ctx, kArgCountText);
            return args[0];
        }
        if (args[0].Text().isEmpty()) {
            Report(ctx, kEmptyArgText);
            return args[0];
        }
        // Must come before SetColumns, which works on the window's current table. It also precedes
        // the count check, so a call with just a name still creates the table before the error is
        // reported.
        window->CreateTable(args[0].Text(), false);
        if (argc < 2) {
            Report(ctx, kArgCountText);
            return args[0];
        }
        // The name is skipped, so messages from SetColumns count the titles from 0: a bad title at
        // args[2] is reported as argument 1.
        SetColumns(ctx, argc - 1, args + 1);
        return args[0];
    case THREADS_SET_SORT_BY_NUMBER:
        if (argc < 1 || !args[0].IsString()) {
            Report(ctx, kArgCountText);
            return args[0];
        }
        window->SetSortByNumber(args[0].Text(), true);
        return args[0];
    case THREADS_SET_COLOR: {
        if (argc < 2) {
            Report(ctx, kArgCountText);
            return args[0];
        }
        // Collected in full before the window sees them, so one refused argument leaves the
        // earlier colour patterns in force.
        QList<QRegularExpression> patterns;
        for (int i = 0; i < argc; ++i) {
            if (args[i].IsObject()) {
                Report(ctx, TypeErrorText(i, args[i]));
                return args[0];
            }
            const QString text = ctx.ToString(args[i]);
            if (text.size() > SCRIPT_HOST_MAX_PATTERN_LENGTH) {
                Report(ctx, QStringLiteral("function argument %1 is longer than %2 characters")
                                .arg(i)
                                .arg(SCRIPT_HOST_MAX_PATTERN_LENGTH));
                return args[0];
            }
            patterns.append(QRegularExpression(text));
        }
        window->SetColorPatterns(patterns);
        return args[0];
    }
    case THREADS_SET_ACTIVE_TASK:
        return SetActiveTask(ctx, argc, args);
    default:
        Report(ctx, QStringLiteral("function not implemented ") + ctx.ToString(fn->primitive));
        return args[0];
    }
}

// The last argument is no cell but tells how the row's task is activated: a number is a handle, an
// array a register list, undefined an undefined handle, and null records nothing. So add("main",
// "ready", 7) fills columns 0 and 1 and records handle 7.
ESValue CJavaScriptThreadsClass::Add(ESContext &ctx, int argc, ESValue *args)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    const int count = std::max(argc, 1); // the declared length gives one undefined argument
    if (argc > 0) {
        // Rows of `add` belong to the first table, but setColumns2 or add2 may have left another
        // one current. The view's object name serves as the table name.
        if (CTreeView *first = window->GetFirstView())
            window->SelectTable(first->objectName());
    }
    const ESValue &last = args[count - 1];
    int handle = TASK_HANDLE_UNDEFINED;
    bool hasHandle = false;
    QList<U64> registers;
    bool hasRegisters = false;
    switch (last.kind) {
    case ESV_UNDEFINED:
        hasHandle = true;
        break;
    case ESV_NULL:
        break;
    case ESV_NUMBER:
        // Handles from 2^31 up become negative here, for example 0xC0000000 becomes -1073741824.
        // SetActiveTask turns them back into unsigned numbers before they reach the script.
        handle = ctx.ToInt32(last);
        hasHandle = true;
        break;
    case ESV_OBJECT:
        if (!ReadRegisterList(ctx, last, &registers))
            return args[0];
        hasRegisters = true;
        break;
    default:
        Report(ctx, TypeErrorText(count - 1, last));
        return args[0];
    }
    if (count - 1 > SCRIPT_HOST_MAX_CELLS) {
        Report(ctx, kArgCountText);
        return args[0];
    }
    // All cells are checked before the row is made, so a bad one leaves no partly filled row
    // behind.
    for (int i = 0; i < count - 1; ++i) {
        if (!IsCell(args[i])) {
            Report(ctx, TypeErrorText(i, args[i]));
            return args[0];
        }
    }
    // The count before the add is the index of the new row, which is also its key in the handle
    // and register maps.
    const int row = window->GetRowCount();
    if (window->AddRow() < 0)
        return args[0];
    for (int i = 0; i < count - 1; ++i)
        window->SetCellText(row, i, ctx.ToString(args[i]));
    // Recorded only for a row that exists, so a refused add leaves nothing for the next row.
    if (hasHandle) {
        m_TaskHandles.insert(row, handle);
        window->SetTaskHandle(row, handle);
    }
    if (hasRegisters)
        m_RegisterLists.insert(row, registers);
    return args[0];
}

// Adds a row to a named table, which has to exist already. All arguments after the name are cells,
// and neither a handle nor registers are recorded for the row.
ESValue CJavaScriptThreadsClass::Add2(ESContext &ctx, int argc, ESValue *args)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    if (argc < 1 || !args[0].IsString()) {
        Report(ctx, kArgCountText);
        return args[0];
    }
    const QString table = args[0].Text();
    if (!window->GetTableView(table)) {
        Report(ctx, QStringLiteral("invalid function argument ") + table);
        return args[0];
    }
    for (int i = 1; i < argc; ++i) {
        if (!IsCell(args[i])) {
            Report(ctx, TypeErrorText(i, args[i]));
            return args[0];
        }
    }
    // AddRow and GetRowCount act on the current table, so the selection has to come first. It
    // stays in place after the call.
    window->SelectTable(table);
    const int row = window->GetRowCount();
    if (window->AddRow() < 0)
        return args[0];
    // The name takes args[0], so args[1] goes to column 0.
    for (int i = 1; i < argc; ++i)
        window->SetCellText(row, i - 1, ctx.ToString(args[i]));
    return args[0];
}

ESValue CJavaScriptThreadsClass::SetColumns(ESContext &ctx, int argc, ESValue *args)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    if (argc < 1) {
        Report(ctx, kArgCountText);
        return args[0];
    }
    // Happens before the titles are checked: a title that is not a string leaves the table without
    // columns, never with a mix of old and new ones.
    window->ClearColumns();
    for (int i = 0; i < argc; ++i) {
        if (!args[i].IsString()) {
            Report(ctx, TypeErrorText(i, args[i]));
            return args[0];
        }
    }
    for (int i = 0; i < argc; ++i)
        window->AddColumn(args[i].Text());
    return args[0];
}

// Serves both the array given to `add` and the result of the OS script's register entry. On false
// the list may already hold some values, so callers must discard it.
bool CJavaScriptThreadsClass::ReadRegisterList(ESContext &ctx, const ESValue &value, QList<U64> *registers)
{
    if (!value.IsObject() || value.u.object->cls != ctx.clsArray) {
        Report(ctx, QStringLiteral("function return value must be a register list"));
        return false;
    }
    ESObject *array = value.u.object;
    // Looks at the array's own properties only, so nothing inherited counts as a length or a
    // register.
    const ESProperty *length = array->Own(ctx.nLength);
    const double count = length && length->value.IsNumber() ? length->value.u.number : 0.0;
    // A task has as many registers as the core; more would have no place to go.
    const int kept = count > 0 ? int(std::min<double>(count, SCRIPT_HOST_MAX_TASK_REGISTERS)) : 0;
    for (int i = 0; i < kept; ++i) {
        // A missing index is no error but reads as undefined and becomes 0, which keeps later
        // registers at their positions: [1, , 3] gives 1, 0, 3.
        ESName *name = ctx.FindNameOfIndex(U32(i));
        const ESProperty *element = name ? array->Own(name) : nullptr;
        const ESValue item = element ? element->value : ESValue();
        if (item.IsObject()) {
            Report(ctx, QStringLiteral("register %1 is not a number").arg(i));
            return false;
        }
        registers->append(RegisterValueOf(ctx, item));
    }
    return true;
}

// Chooses the registers shown for a row's task. A list recorded by Add wins; otherwise the row's
// handle is passed to the OS script, which answers the list.
ESValue CJavaScriptThreadsClass::SetActiveTask(ESContext &ctx, int argc, ESValue *args)
{
    CRTOSWindow *window = CRTOSWindow::GetInstance();
    if (argc != 1 || !args[0].IsNumber()) {
        Report(ctx, kArgCountText);
        return args[0];
    }
    const int row = int(ctx.ToUint32(args[0]));
    // Cleared first, so that no way out below leaves the registers of the previously active task
    // in place.
    window->SetTaskRegisters({});
    if (m_RegisterLists.contains(row)) {
        window->SetTaskRegisters(m_RegisterLists.value(row));
        return args[0];
    }
    // Reached for a row added with null as its last argument, or for one that was never added
    // through `add`.
    if (!m_TaskHandles.contains(row)) {
        Report(ctx, QStringLiteral("cannot activate task with undefined handle"));
        return args[0];
    }
    const int handle = m_TaskHandles.value(row);
    // The script is not asked about these two handles; the register list stays empty.
    if (handle == TASK_HANDLE_RUNNING || handle == TASK_HANDLE_UNDEFINED)
        return args[0];
    ESCompletion completion;
    // The cast through U32 restores the number the script gave: -1073741824 is passed as
    // 3221225472 again.
    if (CJavaScriptManager::GetInstance()->CallEntry(
            JS_SCRIPT_OS, JS_ENTRY_GETREGS, {ESValue::Number(double(U32(handle)))}, &completion) != JS_OK)
        return args[0];
    QList<U64> registers;
    if (ReadRegisterList(ctx, completion.value, &registers))
        window->SetTaskRegisters(registers);
    return args[0];
}

// ---- Debug

ESObject *CJavaScriptDebugClass::InstallInto(ESContext &ctx)
{
    return InstallMethods(ctx, kDebugMethods, std::size(kDebugMethods));
}

ESValue CJavaScriptDebugClass::Call(ESContext &ctx, ESObject *fn, ESObject *, int argc, ESValue *args)
{
    switch (fn->memberId) {
    case DEBUG_EVALUATE: {
        if (argc != 1) {
            Report(ctx, kArgCountText);
            return ESValue();
        }
        // An object gives an empty text, which skips parsing and ends as undefined.
        const QString text = args[0].IsObject() ? QString() : ctx.ToString(args[0]);
        CExpression expression;
        ESValue result;
        // Each step needs the one before it, and a failure in any leaves the result undefined.
        // That is logged at debug level and not reported as a script error.
        if (!text.isEmpty() && expression.Parse(text) == EXPR_PARSE_OK &&
            expression.Evaluate(CSrcLoc()) >= 0 && expression.GetValue().IsValid()) {
            CSymbol value = expression.GetValue();
            result = CValueConverter(ctx).Convert(value, 0);
        }
        if (result.IsUndefined())
            LOG_Debug(QStringLiteral("could not evaluate expression: \"") + text + QLatin1Char('"'));
        return result;
    }
    case DEBUG_GETFUNCTION:
    case DEBUG_GET_SYMBOL: {
        if (fn->memberId == DEBUG_GET_SYMBOL && argc > 1) {
            Report(ctx, QStringLiteral("invalid number of function arguments"));
            return ESValue::Number(-1);
        }
        if (argc > 1 || !args[0].IsNumber()) {
            Report(ctx, TypeErrorText(0, args[0]));
            return ctx.NewString(QStringLiteral("?"));
        }
        const U64 address = ctx.ToUint64(args[0]);
        // Held until the name has been copied into a script string, because the symbol handles
        // refer to the shared program model.
        QMutexLocker locker(&ELF_ModelMutex);
        const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, false);
        // getfunction answers an empty string when the model has no function for the address.
        // getSymbol instead needs a symbol that starts there, and it accepts labels and objects
        // too.
        if (fn->memberId == DEBUG_GETFUNCTION)
            return ctx.NewString(function ? ELF_GetSymName(function) : QString());
        return ctx.NewString(SymbolNameStartingAt(address));
    }
    case DEBUG_ENABLE_OVERRIDE_INST: {
        // Instruction overrides belong to the disassembly script's class.
        CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
        // Patterns are accepted only from the disassembly script's own context; the same call from
        // another script is refused even while that one is loaded. The cast below relies on the
        // name "Disassembly" belonging to CJavaScriptDasmClass.
        ESClass *dasm = manager->GetContext(JS_SCRIPT_DISASSEMBLY) == &ctx
                            ? manager->GetClass(JS_SCRIPT_DISASSEMBLY, "Disassembly")
                            : nullptr;
        if (!dasm) {
            Report(ctx, QStringLiteral("disassembly support plugin not loaded"));
            return ESValue::Number(-1);
        }
        return static_cast<CJavaScriptDasmClass *>(dasm)->AddPattern(ctx, argc, args);
    }
    default:
        Report(ctx, QStringLiteral("function not implemented ") + ctx.ToString(fn->primitive));
        return args[0];
    }
}

// ---- TargetInterface

ESObject *CJavaScriptTargetInterfaceClass::InstallInto(ESContext &ctx)
{
    ESObject *object = InstallMethods(ctx, kTargetMethods, std::size(kTargetMethods));
    if (!object)
        return nullptr;
    // One array serves all peekBytes calls, so a script that wants to keep a result must copy it
    // before the next call. The pin keeps the array alive while no script value refers to it.
    m_PeekBuffer = ctx.NewArray(0, nullptr);
    ctx.Pin(m_PeekBuffer);
    ctx.PutProperty(ctx.global(), ctx.InternName(QStringLiteral("PeekBytesData")),
                    ESValue::Boolean(m_PeekBuffer != nullptr));
    return object;
}

ESValue CJavaScriptTargetInterfaceClass::Call(ESContext &ctx, ESObject *fn, ESObject *, int argc,
                                              ESValue *args)
{
    switch (fn->memberId) {
    case TARGET_PEEK_WORD: {
        if (argc != 1 || !args[0].IsNumber()) {
            Report(ctx, TypeErrorText(0, args[0]));
            return ESValue::Number(0);
        }
        const U64 address = ctx.ToUint64(args[0]);
        // The access width follows the instruction analysis for this address. Widths other than 1,
        // 2 and 8, including 0, fall back to 4, so the eight-byte buffer always suffices.
        U32 size = InstAnalysis_GetWordSizeAt(address);
        if (size != 1 && size != 2 && size != 8)
            size = 4;
        U8 bytes[8] = {};
        // A failed read has no value: undefined, never all ones that look like erased flash.
        if (OSPluginHost_ReadTargetMemory(address, size, bytes) != int(size))
            return ESValue();
        // An 8-byte word above 2^53 is rounded by the double.
        return ESValue::Number(double(ReadLittleEndian(bytes, size)));
    }
    case TARGET_PEEK_BYTES: {
        if (argc != 2 || !args[0].IsNumber() || !args[1].IsNumber()) {
            Report(ctx, kNumericArgsText);
            return ESValue();
        }
        const double size = ctx.ToNumber(args[1]);
        // Written as a negation so that NaN is refused too. Fractions pass and are cut off later:
        // 2.9 reads 2 bytes.
        if (!(size >= 1)) {
            Report(ctx, QStringLiteral("invalid function argument(s). Positive size expected."));
            return ESValue();
        }
        // Has to precede the allocation and the integer casts, which would otherwise take any size
        // the script names.
        if (size > SCRIPT_HOST_MAX_PEEK_BYTES) {
            Report(ctx, QStringLiteral("invalid function argument(s). At most %1 bytes can be read at once.")
                            .arg(SCRIPT_HOST_MAX_PEEK_BYTES));
            return ESValue();
        }
        // Read into a separate buffer first, so a failed or short read leaves the shared array as
        // the last successful call filled it.
        std::vector<U8> bytes(static_cast<size_t>(size));
        if (!m_PeekBuffer ||
            OSPluginHost_ReadTargetMemory(ctx.ToUint64(args[0]), U32(size), bytes.data()) != int(size))
            return ESValue();
        for (size_t i = 0; i < bytes.size(); ++i) {
            // True at index 4095, 8191 and so on: the context is polled once per 4096 elements
            // during a long copy.
            if ((i & 0xFFF) == 0xFFF)
                ctx.PollNative();
            ctx.PutIndex(m_PeekBuffer, U32(i), ESValue::Number(bytes[i]));
        }
        // Set on each call, since the array is reused and its length would otherwise still be that
        // of an earlier read.
        ctx.PutProperty(m_PeekBuffer, ctx.nLength, ESValue::Number(double(bytes.size())));
        return ESValue::Object(m_PeekBuffer);
    }
    case TARGET_FIND_BYTE:
    case TARGET_FIND_NOT_BYTE:
        return FindByte(ctx, argc, args, fn->memberId == TARGET_FIND_BYTE);
    case TARGET_MESSAGE:
        if (argc != 1 || !args[0].IsString()) {
            Report(ctx, TypeErrorText(0, args[0]));
            return ESValue::Number(0);
        }
        LOG_Info(args[0].Text());
        return args[0];
    default:
        Report(ctx, QStringLiteral("function not implemented ") + ctx.ToString(fn->primitive));
        return args[0];
    }
}

// Finds the first byte that equals the value, or with `equal` false the first that differs, and
// answers its offset from the start address. In A5 A5 00, findNotByte with 0xA5 gives 2. No match
// gives -1, a failed read undefined.
ESValue CJavaScriptTargetInterfaceClass::FindByte(ESContext &ctx, int argc, ESValue *args, bool equal)
{
    if (argc != 3 || !args[0].IsNumber() || !args[1].IsNumber() || !args[2].IsNumber()) {
        Report(ctx, kNumericArgsText);
        return ESValue::Number(0);
    }
    const double size = ctx.ToNumber(args[1]);
    if (!(size >= 1)) {
        Report(ctx, QStringLiteral("expected a positive function argument at position 1"));
        return ESValue::Number(0);
    }
    if (size > SCRIPT_HOST_MAX_PEEK_BYTES) {
        Report(ctx, QStringLiteral("function argument 1 is larger than %1").arg(SCRIPT_HOST_MAX_PEEK_BYTES));
        return ESValue::Number(0);
    }
    std::vector<U8> bytes(static_cast<size_t>(size));
    if (OSPluginHost_ReadTargetMemory(ctx.ToUint64(args[0]), U32(size), bytes.data()) != int(size)) {
        Report(ctx, QStringLiteral("target memory readout failed"));
        return ESValue();
    }
    // Only the low eight bits count, so -1 searches for 0xFF and 0x1A5 for 0xA5.
    const U8 value = U8(ctx.ToUint32(args[2]));
    for (size_t i = 0; i < bytes.size(); ++i)
        if ((bytes[i] == value) == equal)
            return ESValue::Number(double(i));
    return ESValue::Number(-1);
}
