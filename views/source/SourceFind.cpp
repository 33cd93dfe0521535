#include "views/source/SourceFind.h"

#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "gui/StatusBar.h"
#include "views/source/SourceWindow.h"

#include <algorithm>

namespace {

// The match in one line from a column: forwards the first at or after it, backwards the last
// that starts before it (a column past the end stands for the whole line); -1 when none.
int FindInLine(const QString &line, const QString &text, int column, bool backwards,
               Qt::CaseSensitivity sensitivity)
{
    if (!backwards)
        return column > line.size() ? -1 : int(line.indexOf(text, column, sensitivity));
    if (column <= 0)
        return -1;
    const int last = std::min(int(line.size()), column - 1);
    return int(line.lastIndexOf(text, last, sensitivity));
}

} // namespace

SOURCE_FIND_MATCH CSourceFind::Search(const QStringList &lines, const QString &text, QPoint textPos,
                                      bool backwards, Qt::CaseSensitivity sensitivity)
{
    SOURCE_FIND_MATCH match;
    const int count = int(lines.size());
    if (count == 0 || text.isEmpty())
        return match;
    const int startLine = std::clamp(textPos.y(), 0, count - 1);
    const int startColumn = std::max(textPos.x(), 0);
    // From the start to the document's end (start), then round from the other end back to the
    // start line, whose part before (after) the start is searched last.
    for (int step = 0; step <= count; ++step) {
        const int line = backwards ? (startLine - step + count) % count : (startLine + step) % count;
        int column;
        if (step == 0)
            column = startColumn;
        else
            column = backwards ? int(lines.at(line).size()) + 1 : 0;
        const int found = FindInLine(lines.at(line), text, column, backwards, sensitivity);
        if (found >= 0) {
            match.TextPos = QPoint(found, line);
            match.Length = int(text.size());
            return match;
        }
    }
    return match;
}

bool CSourceFind::FindAgain(const QString &text, const QString &filePath, const QPoint &textPos)
{
    if (!text.isEmpty())
        m_SearchText = text;
    if (m_SearchText.isEmpty())
        return false;
    if (!filePath.isEmpty())
        m_CurrentDocument = filePath;
    CSourceWindow *window = CSourceWindow::GetInstance();
    const SOURCE_FIND_MATCH match =
        Search(window->GetDocTextLines(m_CurrentDocument, false), m_SearchText, textPos, m_Backwards,
               m_MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    if (match.Length == 0) {
        const QByteArray name = window->GetName().toLocal8Bit();
        const QByteArray searched = m_SearchText.toLocal8Bit();
        char buffer[256];
        const QString message = QString::fromLocal8Bit(Msg_GetText(
            MSG_NO_OCCURRENCE_FOUND, buffer, int(sizeof(buffer)), name.constData(), searched.constData()));
        LOG_Info(message);
        CStatusBar::GetInstance()->SetStatusMessage(message);
        return false;
    }
    window->SelectTextIn(window->GetFileNo(m_CurrentDocument), match.TextPos, match.Length);
    CStatusBar::GetInstance()->SetStatusMessage(QString());
    return true;
}
