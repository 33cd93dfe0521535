// The source window's lines of the user file: one "OpenDocument" line per open document, in tab
// order, before the window's own line; reading them reopens those documents.

#include "views/source/SourceWindow.h"

#include "foundation/UserFile.h"
#include "gui/GuiUtils.h"
#include "views/source/SourceDocumentText.h"

QString CSourceWindow::GetUserConfigStr(const CUserFile &file) const
{
    QStringList lines;
    if (IsSessionSaveDisabled(SESSION_SAVE_OPEN_DOCUMENTS)) {
        lines = file.GetLines(CSrcFile::GetItemName(CSrcFile::ITEM_OPEN_DOCUMENT));
    } else {
        for (const CSrcFile &doc : GetOpenDocs()) {
            if (!doc.Path.isEmpty())
                lines.append(doc.ToUserLine());
        }
    }
    const QString own = CWindow::GetUserConfigStr(file);
    if (!own.isEmpty())
        lines.append(own);
    return lines.join(QLatin1Char('\n'));
}

void CSourceWindow::ConfigureUser(const CUserFile &file)
{
    for (const QString &line : file.GetLines()) {
        CSrcFile entry;
        if (entry.ParseUserLine(line) == 0 || !entry.Present)
            continue;
        // Only a regular file below the size limit: the user file may come with a project
        // from anywhere and must not make the debugger read a device or a huge file.
        if (SrcDoc_ReadFile(entry.Path, nullptr) != SRCDOC_LOADED)
            continue;
        if (GetFile(entry.Path).TabIndex == -1)
            Open(entry.Path, DOC_OPEN_APPEND, entry.SliderPos, QPoint(0, 0));
    }
    CWindow::ConfigureUser(file);
}
