#include "script/plugins/ScriptDasmClass.h"

#include "device/plugins/CoreHostServices.h"
#include "foundation/Log.h"
#include "platform/core/common/core_plugin_api.h"
#include "script/plugins/JavaScriptManager.h"

#include <cstring>

namespace {

const QString kPatternArgCountText = QStringLiteral("invalid number of function arguments");

bool IsArrayValue(ESContext &ctx, const ESValue &value)
{
    return value.IsObject() && value.u.object->cls == ctx.clsArray;
}

// The length of the longest leading part of `text` that is at most `limit` bytes and does not
// end inside a UTF-8 character.
qsizetype Utf8PrefixLength(const QByteArray &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    qsizetype end = limit;
    while (end > 0 && (uchar(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace

ESObject *CJavaScriptDasmClass::InstallInto(ESContext &ctx)
{
    m_Inst = ctx.NewArray(0, nullptr);
    if (!m_Inst)
        return nullptr;
    // The script may assign another value to the global; requests keep filling this array.
    ctx.Pin(m_Inst);
    ctx.PutProperty(ctx.global(), ctx.InternName(QStringLiteral("aInst")), ESValue::Object(m_Inst));
    return m_Inst;
}

QByteArray CJavaScriptDasmClass::PatternBytes(ESContext &ctx, ESObject *array)
{
    // A negative length reads as a large unsigned one and so takes the whole pattern room.
    const U32 length = U32(ctx.ToInt32(ctx.GetProperty(array, ctx.nLength)));
    const U32 count = std::min(length, SCRIPT_DASM_MAX_PATTERN_LENGTH);
    QByteArray bytes(qsizetype(count), '\0');
    for (U32 i = 0; i < count; ++i)
        bytes[qsizetype(i)] = char(ctx.ToUint32(ctx.GetIndex(array, i)) & 0xFF);
    return bytes;
}

ESValue CJavaScriptDasmClass::AddPattern(ESContext &ctx, int argc, ESValue *args)
{
    if (argc != 2) {
        Report(ctx, kPatternArgCountText);
        return ESValue::Number(-1);
    }
    // The texts number the arguments from 2, as the script's own messages do.
    if (!IsArrayValue(ctx, args[0])) {
        Report(ctx, TypeErrorText(2, args[0]));
        return ESValue::Number(-1);
    }
    if (!IsArrayValue(ctx, args[1])) {
        Report(ctx, TypeErrorText(3, args[1]));
        return ESValue::Number(-1);
    }
    PATTERN pattern{PatternBytes(ctx, args[0].u.object), PatternBytes(ctx, args[1].u.object)};
    if (pattern.Bytes.isEmpty() || pattern.Bytes.size() != pattern.Mask.size()) {
        Report(ctx, QStringLiteral("function argument 2 must have same length as function argument 3"));
        return ESValue::Number(-1);
    }
    m_LongestPattern = std::max(m_LongestPattern, U32(pattern.Bytes.size()));
    m_Patterns.push_back(std::move(pattern));
    return ESValue::Number(0);
}

bool CJavaScriptDasmClass::MatchesPattern(const QByteArray &bytes) const
{
    if (m_LongestPattern == 0 || bytes.isEmpty())
        return false;
    for (const PATTERN &pattern : m_Patterns) {
        // A pattern applies only to requests of exactly its length.
        if (pattern.Bytes.size() != bytes.size())
            continue;
        bool matches = true;
        for (qsizetype j = 0; j < bytes.size() && matches; ++j)
            matches = (pattern.Mask[j] & bytes[j]) == (pattern.Bytes[j] & pattern.Mask[j]);
        if (matches)
            return true;
    }
    return false;
}

bool CJavaScriptDasmClass::PrepareRequest(ESContext &ctx, U64 address, U32 count, bool overrideOnly)
{
    // Longer than any instruction or pattern: the script gets no bytes for it.
    QByteArray bytes;
    if (count > 0 && count <= SCRIPT_DASM_MAX_PATTERN_LENGTH) {
        bytes.resize(qsizetype(count));
        if (CoreHost_ReadMem(address, count, reinterpret_cast<U8 *>(bytes.data())) != 0)
            bytes.clear();
    }
    if (overrideOnly && !MatchesPattern(bytes))
        return false;
    // No byte of a longer earlier request may stay behind for the script to read.
    for (U32 i = U32(bytes.size()); i < m_InstCount; ++i)
        m_Inst->DeleteOwn(ctx.NameOfIndex(i));
    m_InstCount = U32(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        ctx.PutIndex(m_Inst, U32(i), ESValue::Number(double(uchar(bytes[i]))));
    ctx.PutProperty(m_Inst, ctx.nLength, ESValue::Number(double(bytes.size())));
    return true;
}

int CJavaScriptDasmClass::GetInstInfo(ESContext &ctx, U64 address, U32 count, U32 parameter,
                                      bool overrideOnly, INST_INFO *info)
{
    if (!info || !m_Inst || !PrepareRequest(ctx, address, count, overrideOnly))
        return JS_FAILED;
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    ESCompletion done;
    // A throw or a run past the time limit is reported by the call itself.
    if (manager->CallEntry(
            JS_SCRIPT_DISASSEMBLY, JS_ENTRY_GET_INST_INFO,
            {ESValue::Number(double(address)), ESValue::Object(m_Inst), ESValue::Number(double(parameter))},
            &done) != JS_OK)
        return JS_FAILED;
    if (done.value.IsUndefined())
        return JS_FAILED; // the core plug-in decides for itself
    if (!done.value.IsObject()) {
        manager->ReportError(
            &ctx, QStringLiteral("function getInstInfo must return object INST_INFO or undefined"));
        return JS_FAILED;
    }
    ESObject *record = done.value.u.object;
    auto read = [&](const char *name) {
        return ctx.GetProperty(record, ctx.InternName(QLatin1String(name)));
    };
    INST_INFO filled;
    std::memset(&filled, 0, sizeof filled);
    // Read in a fixed order: a getter of one field may see the ones before it read.
    filled.Aux = ctx.ToUint64(read("AccessAddr"));
    filled.Encoding = ctx.ToUint32(read("Mode"));
    filled.Length = ctx.ToUint32(read("Size"));
    // Signed: the stack grows downwards, so the usual adjustment is negative.
    filled.Aux2 = ctx.ToInt32(read("StackAdjust"));
    filled.InstFlags = U32(ctx.ToInt32(read("Flags")));
    *info = filled;
    return JS_OK;
}

int CJavaScriptDasmClass::PrintInstAsm(ESContext &ctx, U64 address, U32 count, U32 parameter,
                                       bool overrideOnly, char *text, int size)
{
    // No room even for the terminating NUL: nothing may be written.
    if (!text || size <= 0 || !m_Inst || !PrepareRequest(ctx, address, count, overrideOnly))
        return JS_FAILED;
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    ESCompletion done;
    if (manager->CallEntry(
            JS_SCRIPT_DISASSEMBLY, JS_ENTRY_PRINT_INST_ASM,
            {ESValue::Number(double(address)), ESValue::Object(m_Inst), ESValue::Number(double(parameter))},
            &done) != JS_OK)
        return JS_FAILED;
    if (done.value.IsUndefined())
        return JS_FAILED;
    if (!done.value.IsString()) {
        manager->ReportError(&ctx, QStringLiteral("function printInstAsm must return a string or undefined"));
        return JS_FAILED;
    }
    const QByteArray utf8 = done.value.Text().toUtf8();
    const qsizetype length = Utf8PrefixLength(utf8, qsizetype(size) - 1);
    std::memcpy(text, utf8.constData(), size_t(length));
    text[length] = '\0';
    return JS_OK;
}
