#pragma once

// The program's source files read from disk, as the source window loads them, installed as the
// document provider for the object's life (RAII): breakpoints then record and compare the text of
// their lines without a source window. A file is read anew on every request; `Edit` makes a path
// read another file's text from then on, as an edit saved before a rebuild would.

#include "foundation/SrcLoc.h"

#include <QFile>
#include <QHash>
#include <QString>

class CDiskSourceDocs : public ISrcDocProvider
{
public:
    CDiskSourceDocs() { CSrcLoc::SetDocProvider(this); }
    ~CDiskSourceDocs() override { CSrcLoc::SetDocProvider(nullptr); }
    CDiskSourceDocs(const CDiskSourceDocs &) = delete;
    CDiskSourceDocs &operator=(const CDiskSourceDocs &) = delete;

    void Edit(const QString &path, const QString &editedFile) { m_Edited.insert(path, editedFile); }

    QString GetDocText(const CSrcLoc &loc, bool) override
    {
        const QString path = loc.GetFilePath();
        QFile file(m_Edited.value(path, path));
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private:
    QHash<QString, QString> m_Edited; // path -> the file whose text it has now
};
