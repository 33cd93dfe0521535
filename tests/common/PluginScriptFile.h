#pragma once
// A plug-in script written to a temporary folder; every script is unloaded with the object.

#include "script/plugins/JavaScriptManager.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class CScriptFile
{
public:
    explicit CScriptFile(const QByteArray &text, const char *name = "plugin.js")
    {
        Path = m_Dir.filePath(QLatin1String(name));
        QFile file(Path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    ~CScriptFile() { CJavaScriptManager::GetInstance()->UnloadAll(); }
    CScriptFile(const CScriptFile &) = delete;
    CScriptFile &operator=(const CScriptFile &) = delete;

    QString Path;

private:
    QTemporaryDir m_Dir;
};
