// Moving the source window to a place: selecting a source location, the navigation history,
// line expansion, the header or implementation partner of the shown file, and the text rows
// and line numbers of a document as find in files pairs them.

#include "views/source/SourceWindow.h"

#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "foundation/VirtualFiles.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditor.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// PartnerPath tries these extensions from left to right, so their order decides which partner wins
// when several are in the program.
const char *const HEADER_PATTERNS = "*.h *.hpp *.hh *.H *.hxx";
const char *const IMPL_PATTERNS = "*.c *.cpp *.cc *.C *.cxx";

} // namespace

// Opening comes first because the row lookup, the scrolling and the history entry all work on the
// document then shown. An invalid location returns before focus or document change.
void CSourceWindow::SelectSrcLoc(const CSrcLoc &loc, int charCount, bool setFocus, bool updateCursorHistory)
{
    if (!loc.IsValid())
        return;
    if (setFocus)
        SetFocus();
    QString path = ELF_GetSrcFilePath(U32(loc.FileNo));
    if (path.isEmpty())
        path = GetFile(U32(loc.FileNo)).Path;
    Open(path, DOC_OPEN_FRONT);
    const int lineHeight = m_Editor->LineHeight > 0 ? m_Editor->LineHeight : 1;
    // Half the rows that fit, counting a partial one: a height of 405 with 20 per row gives 21
    // rows and a margin of 10.
    const int margin = int(std::ceil(double(m_Editor->height()) / lineHeight)) / 2;
    const QPoint pos = m_Editor->FindRowOfSrcLoc(CSrcLoc(loc.FileNo, loc.Line, loc.Column));
    m_Editor->EnsureRowVisible(pos.y(), margin);
    // Recorded after EnsureRowVisible because the entry stores the scroll bar values. AddObsvPoint
    // takes a zero-based row and adds the 1 back.
    if (updateCursorHistory)
        AddObsvPoint(loc.Column, loc.Line - 1);
    m_Editor->SelectRange(pos, charCount);
    if (charCount == 0)
        m_Editor->SetCursorPos(pos, true);
}

void CSourceWindow::SetFocus()
{
    SetActive(true);
    m_Editor->setFocus();
}

// Entries go to the end of the list even after stepping back, and later entries are kept. With the
// index at 0 of three entries, a new place becomes index 3, and stepping back from it leads to
// index 2.
void CSourceWindow::AddObsvPoint(int column, int row)
{
    CObsvPoint point;
    point.FileNo = m_ActiveFileNo;
    point.Line = row + 1;
    point.Column = column < 0 ? 0 : column;
    point.HScroll = m_HBar->value();
    point.VScroll = m_VBar->value();
    // Only the last entry is compared, by file and line. A repeat keeps that entry's old column
    // and scroll values but still makes it the current one.
    if (!m_ObsvPoints.isEmpty() && m_ObsvPoints.last().FileNo == point.FileNo &&
        m_ObsvPoints.last().Line == point.Line) {
        m_ObsvPointIndex = int(m_ObsvPoints.size()) - 1;
        return;
    }
    m_ObsvPoints.append(point);
    m_ObsvPointIndex = int(m_ObsvPoints.size()) - 1;
}

void CSourceWindow::SelectNextObsvPoint()
{
    if (m_ObsvPointIndex < 0 || m_ObsvPointIndex >= int(m_ObsvPoints.size()) - 1)
        return;
    const CObsvPoint &point = m_ObsvPoints.at(++m_ObsvPointIndex);
    // Passing false for the history keeps the replay from adding entries, which would also move
    // the index just set.
    SelectSrcLoc(CSrcLoc(I32(point.FileNo), point.Line, point.Column), 0, true, false);
    // The stored scroll values are set last, since SelectSrcLoc picks a scroll position of its
    // own.
    m_HBar->setValue(point.HScroll);
    m_VBar->setValue(point.VScroll);
}

void CSourceWindow::SelectPrevObsvPoint()
{
    if (m_ObsvPointIndex <= 0)
        return;
    const CObsvPoint &point = m_ObsvPoints.at(--m_ObsvPointIndex);
    SelectSrcLoc(CSrcLoc(I32(point.FileNo), point.Line, point.Column), 0, true, false);
    m_HBar->setValue(point.HScroll);
    m_VBar->setValue(point.VScroll);
}

void CSourceWindow::ExpandAll()
{
    m_Editor->OnActionExpandAllTriggered();
}

// On success loc.Column is zero-based. The first occurrence of the name in the line replaces
// whatever column came in.
bool CSourceWindow::ResolveSrcLineColumn(CSrcLoc &loc, const QString &symbolName)
{
    CSrcLoc::GetDocText(loc, true);
    const int index = int(CSrcLoc::GetTextLine(loc).indexOf(symbolName));
    if (index >= 0) {
        loc.Column = index;
        return true;
    }
    // Without a match the incoming column counts from one, so 5 becomes 4. A 0 means no column is
    // known, and loc.Column stays as it was.
    if (loc.Column == 0)
        return false;
    loc.Column -= 1;
    return true;
}

// Looks partners up by bare file name, without the directory, and returns an empty string if no
// candidate has a path.
QString CSourceWindow::PartnerPath(const QString &activePath, const char *patterns)
{
    const QString fileName = VFile::GetFileName(activePath);
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    // The dot stays in the base: "main.cpp" gives "main.", to which "h" or "hpp" is added.
    const QString base = dot < 0 ? QString() : fileName.left(dot + 1);
    // Splitting at "*." yields an empty first piece and leaves a trailing blank on all but the
    // last extension, hence the trim below.
    const QStringList extensions = QString::fromLatin1(patterns).split(QStringLiteral("*."));
    for (const QString &extension : extensions) {
        const I32 fileNo = ELF_GetSrcFileNumber(base + extension.trimmed());
        if (fileNo == 0 || fileNo == -1)
            continue;
        const QString path = ELF_GetSrcFilePath(U32(fileNo));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString CSourceWindow::GetHeaderFilePath() const
{
    return PartnerPath(GetActiveFile().Path, HEADER_PATTERNS);
}

QString CSourceWindow::GetImplFilePath() const
{
    return PartnerPath(GetActiveFile().Path, IMPL_PATTERNS);
}

// Rows must pair one to one with GetDocSrcLineNumbers: a source line, then one row per instruction
// if it is expanded.
QStringList CSourceWindow::GetDocTextLines(const QString &filePath, bool includeInlineAsmCode) const
{
    const QStringList lines = GetDocText(filePath, false).split(QLatin1Char('\n'));
    const I32 fileNo = ELF_GetSrcFileNumber(filePath);
    const bool programFile = fileNo != 0 && fileNo != -1;
    const int tabWidth = int(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)));
    QStringList rows;
    for (int i = 0; i < lines.size(); ++i) {
        rows.append(Util::ExpandTabs(lines.at(i), tabWidth));
        const CSrcLoc loc(fileNo, i + 1);
        if (!programFile || !m_Editor->IsLineExpanded(loc))
            continue;
        if (includeInlineAsmCode) {
            rows.append(m_Editor->GetInstLines(loc));
        } else {
            // Blank rows stand in for the instructions, so later rows keep their positions
            // although the instruction text is left out.
            const qsizetype count = ELF_GetSrcLineInstAddrs(loc).size();
            for (qsizetype k = 0; k < count; ++k)
                rows.append(QString());
        }
    }
    return rows;
}

void CSourceWindow::GetDocSearchText(const QString &filePath, bool includeInlineAsmCode,
                                     QByteArray &text) const
{
    const I32 fileNo = ELF_GetSrcFileNumber(filePath);
    const bool programFile = fileNo != 0 && fileNo != -1;
    // Only expanded lines add rows. Without them the text rows are the source lines, and splitting
    // and joining can be skipped.
    if (programFile && m_Editor->HasExpandedLines(fileNo)) {
        text = GetDocTextLines(filePath, includeInlineAsmCode).join(QLatin1Char('\n')).toUtf8();
        return;
    }
    // A tab becomes the same blanks wherever it stands, so the whole text expands at once.
    const int tabWidth = int(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)));
    text = Util::ExpandTabs(GetDocText(filePath, false), tabWidth).toUtf8();
}

// Returns false and leaves text untouched unless the file has expanded lines, is found among the
// window's documents or is a virtual file.
bool CSourceWindow::GetHeldDocSearchText(const QString &filePath, bool includeInlineAsmCode,
                                         QByteArray &text) const
{
    const I32 programNo = ELF_GetSrcFileNumber(filePath);
    const bool expanded = programNo != 0 && programNo != -1 && m_Editor->HasExpandedLines(programNo);
    if (!expanded && !FindDoc(GetFileNo(filePath)) && !VirtualFiles_Contains(filePath))
        return false;
    GetDocSearchText(filePath, includeInlineAsmCode, text);
    return true;
}

QList<int> CSourceWindow::GetDocSrcLineNumbers(U32 fileNo, U32 textLineCount) const
{
    QList<int> numbers;
    // The row count alone ends the loop, not the length of the file, so textLineCount has to come
    // from the matching text.
    for (int line = 1; U32(numbers.size()) < textLineCount; ++line) {
        numbers.append(line);
        const CSrcLoc loc(I32(fileNo), line);
        if (!m_Editor->IsLineExpanded(loc))
            continue;
        const qsizetype count = ELF_GetSrcLineInstAddrs(loc).size();
        // The limit is checked here too, so a count that ends inside an expanded line is not
        // exceeded.
        for (qsizetype k = 0; k < count && U32(numbers.size()) < textLineCount; ++k)
            numbers.append(line);
    }
    return numbers;
}
