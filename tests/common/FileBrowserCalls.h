#pragma once

// The desktop's file browser replaced, for one test, by a recorder of the program and arguments
// each call would have started; the real launcher is back when the object goes.

#include "foundation/AppEnv.h"

#include <QList>
#include <QStringList>

class CFileBrowserCalls
{
public:
    CFileBrowserCalls()
    {
        Calls.clear();
        App::SetFileBrowserLauncher(&Capture);
    }
    ~CFileBrowserCalls()
    {
        App::SetFileBrowserLauncher(nullptr);
        Calls.clear();
    }
    CFileBrowserCalls(const CFileBrowserCalls &) = delete;
    CFileBrowserCalls &operator=(const CFileBrowserCalls &) = delete;

    // Each call: the program, then its arguments. GUI thread only.
    static inline QList<QStringList> Calls;

private:
    static void Capture(const QString &program, const QStringList &arguments)
    {
        Calls.append(QStringList{program} + arguments);
    }
};
