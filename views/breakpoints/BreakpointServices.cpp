#include "views/breakpoints/BreakpointServices.h"

#include "commands/script/RestrictedMode.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/NumberFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QDir>

namespace {

// ELF_GetAddrRangeOfText's status of a symbol with an address.
constexpr int kTextIsSymbol = 2;

QString ProjectDir()
{
    return RestrictedMode_GetProjectDir();
}

const BREAKPOINT_FILE_SERVICES kProgramFiles = {ELF_GetSrcFilePaths, ELF_GetSrcFileNumbers,
                                                ELF_GetSrcFileNumber, ProjectDir};
const BREAKPOINT_FILE_SERVICES *g_Files = &kProgramFiles;
IBreakpointTaskList *g_TaskList = nullptr;

QString CleanPath(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// The file number of a path, exactly; -1 when the program has no such file.
I32 FileOfPath(const QString &path)
{
    const QStringList paths = g_Files->GetFilePaths();
    const QList<U32> numbers = g_Files->GetFileNumbers();
    const QString wanted = CleanPath(path);
    for (qsizetype i = 0; i < paths.size() && i < numbers.size(); ++i)
        if (CleanPath(paths[i]) == wanted)
            return I32(numbers[i]);
    return -1;
}

// The file part of a location text: a bare name finds the first file of that name; a path is
// taken relative to the project's folder and must name a file exactly. When the project was
// moved away from its sources, a path of the program that ends in the same folders still fits.
I32 LookupFile(const QString &file)
{
    const QString text = QDir::fromNativeSeparators(file);
    if (!text.contains(u'/'))
        return g_Files->FindFileByName(text);
    const QString dir = g_Files->GetProjectDir();
    const QString absolute = QDir::isAbsolutePath(text) || dir.isEmpty() ? text : dir + u'/' + text;
    const I32 exact = FileOfPath(absolute);
    if (exact != -1 || QDir::isAbsolutePath(text))
        return exact;
    const QString tail = u'/' + CleanPath(text);
    const QStringList paths = g_Files->GetFilePaths();
    const QList<U32> numbers = g_Files->GetFileNumbers();
    for (qsizetype i = 0; i < paths.size() && i < numbers.size(); ++i)
        if (CleanPath(paths[i]).endsWith(tail))
            return I32(numbers[i]);
    return -1;
}

} // namespace

void BreakpointFiles_SetServices(const BREAKPOINT_FILE_SERVICES *services)
{
    g_Files = services ? services : &kProgramFiles;
}

QString BreakpointFiles_LocationText(const CSrcLoc &loc)
{
    if (!loc.IsValid())
        return {};
    QString path;
    const QStringList paths = g_Files->GetFilePaths();
    const QList<U32> numbers = g_Files->GetFileNumbers();
    for (qsizetype i = 0; i < paths.size() && i < numbers.size(); ++i)
        if (I32(numbers[i]) == loc.FileNo)
            path = CleanPath(paths[i]);
    if (path.isEmpty())
        return {};
    const QString dir = g_Files->GetProjectDir();
    if (!dir.isEmpty()) {
        const QString relative = QDir(dir).relativeFilePath(path);
        if (!relative.startsWith(QStringLiteral("../")) && relative != QStringLiteral(".."))
            path = relative;
    }
    QString text = path + u':' + QString::number(U32(loc.Line));
    if (loc.Column != 0)
        text += u':' + QString::number(U32(loc.Column));
    return text;
}

CSrcLoc BreakpointFiles_ParseLocation(const QString &text)
{
    const QString trimmed = text.trimmed();
    CSrcLoc loc = CSrcLoc::ParseFileLine(trimmed, LookupFile);
    if (loc.IsValid() || loc.Status != SRCLOC_OK)
        return loc;
    U64 address = 0;
    if (BreakpointFiles_ReadAddress(trimmed, &address))
        return CSrcLoc::ParseAddress(trimmed);
    // A breakpoint stands on a line: a symbol's column is dropped, and a function whose
    // declaration line holds no code (its name on the line before the brace) is taken at the
    // line of its first instruction.
    loc = CSrcLoc::ParseSymbol(trimmed);
    if (!loc.IsValid())
        return loc;
    loc.Column = 0;
    if (ELF_GetSrcLocAddr(loc) == ~0ull) {
        int status = -1;
        const CAddrRange range = ELF_GetAddrRangeOfText(trimmed, &status);
        CSrcLoc first = status == kTextIsSymbol ? ELF_GetFirstSrcLocAtAddr(range.start) : CSrcLoc();
        if (first.IsValid()) {
            first.Column = 0;
            loc = first;
        }
    }
    return loc;
}

bool BreakpointFiles_ReadAddress(const QString &text, U64 *address)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) || trimmed.size() < 3)
        return false;
    return CSrcLoc::ReadHexNumber(trimmed, address);
}

void BreakpointTasks_SetList(IBreakpointTaskList *list)
{
    g_TaskList = list;
}

IBreakpointTaskList *BreakpointTasks_GetList()
{
    return g_TaskList;
}

int Breakpoint_AddressDigits()
{
    return int(Core::GetStaticInfo().AddrSize) * 2;
}

QString Breakpoint_FileLocation(const CSrcLoc &loc, U64 address)
{
    if (loc.IsValid()) {
        const QString text = BreakpointFiles_LocationText(loc);
        if (!text.isEmpty())
            return text;
    }
    return Breakpoint_AddressText(address, true, false);
}

QString Breakpoint_DisplayLocation(const CSrcLoc &loc, U64 address)
{
    if (loc.IsValid()) {
        const ELF_SYM_HANDLE function = ELF_GetFuncAtSrcLoc(loc);
        // The function's first line, or the line its breakpoint stops on past the prologue.
        const U64 address = ELF_GetSrcLocAddr(loc);
        if (function && (ELF_GetSymAddr(function, false) == address ||
                         ELF_GetFuncBodyStart(function, U32(Core::GetInstAlign())) == address))
            return ELF_GetSymDisplayName(function);
        return loc.ToString();
    }
    return Breakpoint_AddressText(address, false, true);
}

QString Breakpoint_AddressText(U64 address, bool prefix, bool blocks)
{
    const int needed = int(Util::FormatHex(address, 0, false).size());
    int digits = Breakpoint_AddressDigits();
    if (needed > digits)
        digits = blocks && digits == 8 ? 16 : needed;
    return Util::FormatHex(address, digits, prefix, blocks);
}
