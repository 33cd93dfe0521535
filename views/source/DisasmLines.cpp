#include "views/source/DisasmLines.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>

namespace {

enum : U32
{
    ELF_SYM_TYPE_NOTYPE = 0,   // st_info & 0xF of a symbol without type (mapping symbols are)
    ELF_SYM_BINDING_LOCAL = 0, // st_info >> 4
};

// HSV value above which the palette counts as a light scheme.
constexpr int kLightSchemeValue = 100;
// Source files larger than this are not read for header lines.
constexpr qint64 kMaxSourceFileBytes = 64 * 1024 * 1024;

U32 Argb(const QColor &color)
{
    return U32(color.rgba());
}

// The lines of the source files read from disk, by file number; GUI thread only.
QHash<I32, QStringList> s_SourceFiles;

bool IsLightScheme()
{
    return GUI_GetBaseColor().value() > kLightSchemeValue;
}

bool IsMappingSymbol(ELF_SYM_HANDLE handle, const QString &name)
{
    if (ELFAPI_GetSymTag(handle) != ELF_SYM_TYPE_NOTYPE)
        return false;
    U32 binding;
    {
        QMutexLocker lock(&ELF_ModelMutex);
        binding = ELFAPI_GetElfSymBinding(handle);
    }
    return binding == ELF_SYM_BINDING_LOCAL && name.startsWith(QLatin1Char('$'));
}

void AppendLabelLines(U64 address, const DASM_HEADER_OPTIONS &options, std::vector<DASM_LINE> *lines)
{
    QStringList used;
    DASM_LINE line;
    line.Addr = address;
    if (IsLightScheme()) {
        line.TextColor = Argb(GUI_AdjustColor(GUI_GetColor(COLOR_ASM_LABEL_BACKG), 200));
        line.BackColor = COLOR_ASM_LABEL_BACKG;
    } else {
        line.TextColor = Argb(GUI_AdjustColor(GUI_GetTextColor(true), 100));
        line.BackColor = Argb(GUI_AdjustColor(GUI_GetBaseColor(), 15));
    }
    for (ELF_SYM_HANDLE handle : ELF_GetSymbolsAtAddr(address, false, false, true)) {
        QString text = ELF_GetSymName(handle);
        if (IsMappingSymbol(handle, text)) {
            if (options.HideMappingLabels)
                continue;
            text = ELF_GetDataItemLabel(address, true);
        } else {
            text = ELF_GetSymDisplayName(handle);
        }
        if (text.isEmpty() || text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('$')) ||
            used.contains(text))
            continue;
        used.append(text);
        line.Text = text;
        lines->push_back(line);
    }
}

void AppendSourceLines(U64 address, std::vector<DASM_LINE> *lines)
{
    if (InstAnalysis_IsDataAddr(address) || !ELF_IsLineStartAddr(address))
        return;
    const QList<CSrcLoc> locs = ELF_GetSrcLocsAtAddr(address);
    if (locs.isEmpty() || locs.first().Line == 0 || locs.first().FileNo == 0 || locs.first().FileNo == -1)
        return;
    DASM_LINE line;
    line.Addr = address;
    line.TextColor = Argb(GUI_AdjustColor(GUI_GetTextColor(true), 100));
    line.BackColor = Argb(GUI_AdjustColor(GUI_GetColor(COLOR_ASM_BACKG), 15));
    for (const CSrcLoc &loc : locs) {
        if (loc.Line == 0)
            continue;
        line.Text = DasmLines_GetSourceLineText(loc);
        if (line.Text.isEmpty())
            continue;
        line.SrcLoc = loc;
        lines->push_back(line);
    }
}

// The lines of a text, line feeds and carriage returns taken off; the last line counts even
// without a final line feed.
QStringList SplitLines(const QString &text)
{
    QStringList rows = text.split(QLatin1Char('\n'));
    for (QString &row : rows) {
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
    }
    return rows;
}

const QStringList *DiskFileLines(const CSrcLoc &loc)
{
    auto found = s_SourceFiles.constFind(loc.FileNo);
    if (found != s_SourceFiles.constEnd())
        return &found.value();
    QStringList rows;
    QFile file(loc.GetFilePath());
    if (file.size() <= kMaxSourceFileBytes && file.open(QIODevice::ReadOnly))
        rows = SplitLines(QString::fromUtf8(file.readAll()));
    return &s_SourceFiles.insert(loc.FileNo, rows).value();
}

} // namespace

DASM_HEADER_OPTIONS DasmLines_GetHeaderOptions()
{
    DASM_HEADER_OPTIONS options;
    options.Labels = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ASM_LABELS)) != 0;
    options.Source = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ASM_SOURCE)) != 0;
    options.HideMappingLabels = SysVar_GetValue(SysVar_GetRow(PREF_HIDE_MAPPING_SYMBOL_LABELS)) != 0;
    return options;
}

QString DasmLines_GetSourceLineText(const CSrcLoc &loc)
{
    QString text;
    if (loc.Line > 0) {
        QString doc = CSrcLoc::GetDocText(loc, false);
        if (doc.isEmpty() && ELF_SrcFileExists(U32(loc.FileNo)))
            doc = CSrcLoc::GetDocText(loc, true);
        if (!doc.isEmpty()) {
            const QStringList rows = SplitLines(doc);
            if (loc.Line <= rows.size())
                text = rows.at(loc.Line - 1).trimmed();
        } else {
            const QStringList *rows = DiskFileLines(loc);
            if (loc.Line <= rows->size())
                text = rows->at(loc.Line - 1).trimmed();
        }
    }
    if (text.isEmpty()) {
        const QString name = VFile::GetFileName(loc.GetFilePath());
        if (!name.isEmpty())
            text = name + QStringLiteral(" , Line ") + QString::number(loc.Line);
    }
    return text;
}

void DasmLines_ClearSourceCache()
{
    s_SourceFiles.clear();
}

void DasmLines_AppendHeaderLines(U64 address, const DASM_HEADER_OPTIONS &options,
                                 std::vector<DASM_LINE> *lines)
{
    if (options.Labels)
        AppendLabelLines(address, options, lines);
    if (options.Source)
        AppendSourceLines(address, lines);
}

void DasmLines_AppendAddrLines(U64 address, const DASM_HEADER_OPTIONS &options, std::vector<DASM_LINE> *lines)
{
    DasmLines_AppendHeaderLines(address, options, lines);
    DASM_LINE line;
    line.Text = QStringLiteral(" ");
    line.TextColor = Argb(GUI_GetTextColor(true));
    line.BackColor = DASM_NO_BACK_COLOR;
    line.Addr = address;
    lines->push_back(line);
}

U64 DasmLines_GetItemLength(U64 address)
{
    const U64 minimum = Core::IsInitialized() ? Core::GetStaticInfo().MinInstLen : 1;
    const U64 length =
        InstAnalysis_IsDataAddr(address) ? Core::GetDataItemSize(address) : Core::GetInstLength(address);
    return std::max<U64>({length, minimum, 1});
}

DASM_BLOCK DasmLines_BuildBlock(const std::vector<U64> &starts, U64 from, U64 to,
                                const DASM_HEADER_OPTIONS &options)
{
    DASM_BLOCK block;
    if (to <= from)
        return block;
    const size_t count = std::min<size_t>(starts.size(), DASM_MAX_INST_STARTS);
    for (size_t i = 0; i < count; i++) {
        const U64 address = starts[i];
        if (address == ~U64(0) || address < from || address >= to)
            break;
        DasmLines_AppendAddrLines(address, options, &block.Lines);
    }
    if (block.Lines.empty())
        return block;
    block.Addr = block.Lines.front().Addr;
    const U64 last = block.Lines.back().Addr;
    const U64 length = DasmLines_GetItemLength(last);
    // Saturated: an item ending at the top of the address space covers up to all ones.
    const U64 end = last > ~U64(0) - length ? ~U64(0) : last + length;
    block.Size = end > block.Addr ? end - block.Addr : 0;
    return block;
}

void DasmLines_TruncateBlock(DASM_BLOCK *block, U64 address)
{
    while (!block->Lines.empty() && block->Lines.back().Addr >= address)
        block->Lines.pop_back();
}

DASM_BLOCK DasmLines_MergeBlocks(const DASM_BLOCK &first, const DASM_BLOCK &second)
{
    if (first.Lines.empty())
        return second;
    if (second.Lines.empty())
        return first;
    DASM_BLOCK merged = first;
    DasmLines_TruncateBlock(&merged, second.Addr);
    merged.Lines.insert(merged.Lines.end(), second.Lines.begin(), second.Lines.end());
    const U64 end = second.Addr > ~U64(0) - second.Size ? ~U64(0) : second.Addr + second.Size;
    merged.Addr = first.Addr;
    merged.Size = end > first.Addr ? end - first.Addr : 0;
    return merged;
}

int DasmLines_Arrange(U64 from, U64 to, std::vector<U64> *starts)
{
    starts->assign(DASM_MAX_INST_STARTS, ~U64(0));
    if (!Core::IsInitialized())
        return DASM_ARRANGE_FAILED;
    const U64 align = std::max<U64>(Core::GetStaticInfo().InstAlign, 1);
    from -= from % align;
    if (to <= from || InstCache_AnalyzeRange(from, to, DASM_MAX_INST_STARTS, starts->data()) < 0)
        return DASM_ARRANGE_FAILED;
    const auto end = std::find(starts->begin(), starts->end(), ~U64(0));
    starts->erase(end, starts->end());
    return DASM_ARRANGE_DONE;
}
