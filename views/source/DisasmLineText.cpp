/*
 * Builds the text of a disassembly line from an address, an optional encoding and the instruction
 * text, padded into fixed columns. DasmText_GetInstLineText joins the pieces; the column-width
 * functions must agree with the padding it applies. Widths follow the core's static info, or
 * 4-byte defaults until the core is initialized. Encodings are asked of the core each time, while
 * instruction text comes from the instruction cache, which is filled on demand.
 */
#include "views/source/DisasmLineText.h"

#include "device/plugins/CoreCallOnDevice.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/NumberFormat.h"

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int AddrDigits()
{
    // Two digits per byte: 4 bytes give 8 digits, and a reported size of 0 still gives 2.
    const U32 bytes = Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4;
    return int(std::clamp<U32>(bytes, 1, 8)) * 2;
}

int MaxInstLen()
{
    return Core::IsInitialized() ? int(Core::GetStaticInfo().MaxInstLen) : 4;
}

QString FormatDataWords(U64 address, U32 length)
{
    if (length == 0)
        return QString();
    char buffer[DASM_ENCODING_BUFFER];
    const int result =
        CoreCall_TextReachingTarget(buffer, sizeof buffer, [address, length](char *out, U32 size) {
            // The lock lives inside the callback, so it is released before the text is converted.
            // A missing plug-in function yields -1 and so an empty text.
            CCoreCallLock callLock(CORE_CALL_HOST_ONLY);
            const CORE_PLUGIN_API *api = Core::GetAPI();
            return api && api->FormatDataWords ? api->FormatDataWords(address, length, out, size) : -1;
        });
    if (result < 0)
        return QString();
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromLatin1(buffer);
}

} // namespace

QString DasmText_FormatAddr(U64 address, int digits, QChar separator)
{
    digits = std::clamp(digits, 1, 16);
    QString text;
    text.reserve(digits + digits / 4);
    // Groups of four are counted from the right: 0x08001234 with 8 digits and '_' gives 0800_1234.
    // Address bits above the requested digits are dropped.
    for (int nibble = digits - 1; nibble >= 0; nibble--) {
        text.append(QLatin1Char(kHexDigits[(address >> (4 * nibble)) & 0xF]));
        if (!separator.isNull() && nibble > 0 && nibble % 4 == 0)
            text.append(separator);
    }
    return text;
}

QChar DasmText_GetAddrSeparator()
{
    const QChar separator = Util::GetBlockSeparator(Util::UTIL_SEPARATOR_HEX);
    // A null QChar makes DasmText_FormatAddr leave the digits ungrouped.
    return separator.unicode() == Util::HalfSpace ? QChar() : separator;
}

QString DasmText_GetAddrText(U64 address)
{
    return DasmText_FormatAddr(address, AddrDigits(), DasmText_GetAddrSeparator());
}

int DasmText_GetAddrColumnChars()
{
    return int(DasmText_GetAddrText(~U64(0)).size()) + DASM_ADDR_COLUMN_GAP;
}

int DasmText_GetEncodingColumnChars()
{
    // Two digits per byte, plus the three blanks before the encoding and at least one after it in
    // DasmText_GetInstLineText.
    return 2 * MaxInstLen() + 4;
}

QString DasmText_GetEncodingText(U64 address)
{
    if (InstAnalysis_IsDataAddr(address)) {
        const U32 size = Core::GetDataItemSize(address);
        return FormatDataWords(address, Core::ClipDataItemSize(address, size));
    }
    const U32 length = Core::GetInstLength(address);
    const U32 clipped = Core::ClipDataItemSize(address, length);
    // An instruction cut short by clipping is shown as plain data of the remaining length.
    if (clipped != 0 && clipped < length)
        return FormatDataWords(address, clipped);
    char buffer[DASM_ENCODING_BUFFER];
    if (Core::DisassembleInst(address, buffer, sizeof buffer) < 0)
        return QString();
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromLatin1(buffer);
}

QString DasmText_GetInstText(U64 address)
{
    // An uncached address is analysed first, so the lookup below can find its text.
    if (address != ~U64(0) && !InstCache_HasText(address))
        InstCache_AnalyzeInst(address);
    return InstCache_GetInstText(address);
}

QString DasmText_AlignComment(const QString &text)
{
    // "//" wins over ';' even when the semicolon comes first.
    qsizetype at = text.indexOf(QStringLiteral("//"));
    if (at < 0)
        at = text.indexOf(QLatin1Char(';'));
    if (at < 0)
        return text;
    QString aligned = text;
    // At least one blank goes in, even when the comment already starts beyond the column.
    aligned.insert(at, QString(std::max<qsizetype>(1, DASM_COMMENT_COLUMN - at), QLatin1Char(' ')));
    return aligned;
}

QString DasmText_GetInstLineText(U64 address, bool showEncodings, bool alignComments, bool indentBlank)
{
    if (address == ~U64(0))
        return QString();
    QString line;
    if (indentBlank)
        line.append(QLatin1Char(' '));
    line.append(DasmText_GetAddrText(address));
    int textColumn = DasmText_GetAddrColumnChars();
    if (showEncodings) {
        const QString encoding = DasmText_GetEncodingText(address);
        line.append(QStringLiteral("   "));
        line.append(encoding);
        // With 4-byte instructions, "4770" gets 8 - 4 + 1 = 5 blanks; with the three in front that
        // makes the 12 characters of the encoding column.
        line.append(
            QString(std::max<qsizetype>(0, 2 * MaxInstLen() - encoding.size() + 1), QLatin1Char(' ')));
        textColumn += DasmText_GetEncodingColumnChars();
    }
    // Upper-casing happens before the instruction text is added, so mnemonics and symbol names
    // keep their case.
    line = line.toUpper();
    if (indentBlank)
        textColumn++;
    if (line.size() < textColumn)
        line.append(QString(textColumn - line.size(), QLatin1Char(' ')));
    const QString text = DasmText_GetInstText(address);
    line.append(alignComments ? DasmText_AlignComment(text) : text);
    return line;
}
