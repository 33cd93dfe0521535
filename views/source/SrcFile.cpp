/*
 * Fills a source file's record from its path and words its state for lists and tool tips. The
 * constructor asks the file system and the program model and stores the answers, so a record does
 * not follow later changes by itself. The status texts and most tool-tip rows come from those
 * stored fields. Only the document's line count is asked for at each call, through one query
 * shared by all records, and it is 0 while none is registered.
 */
#include "views/source/SrcFile.h"

#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/ToolTip.h"
#include "program/model/queries/SourceFileQueries.h"

#include <QStringList>

namespace {

SRCFILE_DOC_LINE_COUNT_QUERY s_DocLineCountQuery = nullptr;

} // namespace

void SrcFile_SetDocLineCountQuery(SRCFILE_DOC_LINE_COUNT_QUERY query)
{
    s_DocLineCountQuery = query;
}

CSrcFile::CSrcFile(const QString &path)
{
    // An empty path leaves the default fields: both addresses are all ones, so HasCode() is false.
    if (path.isEmpty())
        return;
    Present = VFile::FileExists(path);
    Path = path;
    CleanPath = VFile::CleanPath(path);
    FileNo = U32(ELF_GetSrcFileNumber(path));
    Name = VFile::GetFileName(path);
    DisplayName = VFile::GetFileName(CFileFinder::GetInstance()->GetAliasOriginal(path));
    Ext = VFile::GetExtension(path).toLower();
    TypeText = VFile::GetKindDescription(Ext).toLower();
    // An unknown number asks the model with all ones, which no file has: an empty range.
    const CAddrRange range = ELF_GetSrcFileAddrRange(FileNo);
    AddrStart = range.start;
    // A sum that wraps would put the end below the start: start 0xFFFFFFFFFFFFFFF0 with size 0x20
    // gives 0x10, so the end becomes all ones instead.
    AddrEnd = range.start + range.size < range.start ? ~U64(0) : range.start + range.size;
    CodeSize = ELF_GetSrcFileCodeSize(FileNo);
    InstCount = ELF_GetSrcFileInstCount(FileNo);
    CodeLineCount = ELF_GetSrcFileCodeLineCount(FileNo);
    External = AddrStart >= AddrEnd && !VFile::IsHeaderFile(path);
}

QString CSrcFile::GetDocStatusText() const
{
    // Tested first, so a file with code that is not on disk reads "missing" here but "compiled" in
    // GetListStatusText().
    if (!Present)
        return QStringLiteral("missing");
    return HasCode() ? QStringLiteral("compiled") : QStringLiteral("included");
}

QString CSrcFile::GetListStatusText() const
{
    if (HasCode())
        return QStringLiteral("compiled");
    return External ? QStringLiteral("external") : QStringLiteral("included");
}

int CSrcFile::GetDocLineCount() const
{
    return s_DocLineCountQuery ? s_DocLineCountQuery(Path) : 0;
}

void CSrcFile::GetToolTipRows(QStringList *names, QStringList *values) const
{
    names->clear();
    values->clear();
    auto add = [&](const char *name, const QString &value) {
        names->append(QLatin1String(name));
        values->append(value);
    };
    add("Type", TypeText);
    add("Status", GetDocStatusText());
    const int lines = GetDocLineCount();
    if (lines > 0)
        add("Lines", QString::number(lines));
    if (HasCode()) {
        add("Size", Util::FormatHex(CodeSize) + QLatin1Char(' ') +
                        Util::Parenthesize(Util::FormatUInt64(CodeSize, false)));
        add("Instructions", Util::FormatUInt64(InstCount, true));
    }
}

QString CSrcFile::GetToolTip() const
{
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(Name);
    QStringList names;
    QStringList values;
    GetToolTipRows(&names, &values);
    tip->SetItems(names, values);
    return QString();
}
