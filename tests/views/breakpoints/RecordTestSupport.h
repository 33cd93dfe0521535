#pragma once

// What the record tests share: the log lines that reach the console, a fake program with two
// source files of one name (main.c and util/main.c) under a project folder, and a loaded core
// plug-in for the target's address size, each undone with its object.

#include "common/DeviceTestSupport.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "views/breakpoints/BreakpointServices.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The demo program the record tests resolve their locations in, and its main source.
inline const QString kDemoElf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
inline const QString kDemoSource = QStringLiteral(TELVO_SOURCE_DIR "/targets/firmware/demo.c");

// The number of the first line of a file that holds `text`; 0 when none.
inline int LineOf(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        if (QString::fromUtf8(file.readLine()).contains(text))
            return number;
    }
    return 0;
}

// The first address of what gdb-multiarch's "info line" names ("demo.c:31", "main"); 0 when gdb
// names none.
inline U64 GdbInfoLineAddress(const QString &elf, const QString &spec)
{
    const std::string out = RunTool(QStringLiteral("gdb-multiarch"),
                                    {"-q", "-batch", "-nx", "-ex", QStringLiteral("info line ") + spec, elf});
    static const QRegularExpression start(QStringLiteral("starts at address (0x[0-9a-f]+)"));
    const QRegularExpressionMatch match = start.match(QString::fromStdString(out));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

// Where gdb-multiarch's "break FUNCTION" places a breakpoint (past the prologue, as gdb skips it);
// 0 when gdb places none.
inline U64 GdbBreakAddress(const QString &elf, const QString &function)
{
    const std::string out = RunTool(QStringLiteral("gdb-multiarch"),
                                    {"-q", "-batch", "-nx", "-ex", QStringLiteral("break ") + function, elf});
    static const QRegularExpression placed(QStringLiteral("Breakpoint \\d+ at (0x[0-9a-f]+)"));
    const QRegularExpressionMatch match = placed.match(QString::fromStdString(out));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

// Collects the texts the log hands to the console while it lives.
class CConsoleLines
{
public:
    CConsoleLines()
    {
        Lines().clear();
        LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { Lines().append(text); });
    }
    ~CConsoleLines() { LOG_SetConsoleSink(nullptr); }
    CConsoleLines(const CConsoleLines &) = delete;
    CConsoleLines &operator=(const CConsoleLines &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Clear() { Lines().clear(); }
    static QString Text() { return Lines().join(u'\n'); }
};

// A program of two files named main.c, in the project folder and in its util folder.
class CTwoMainFiles
{
public:
    static constexpr U32 kMainNo = 0x1111;
    static constexpr U32 kUtilMainNo = 0x2222;
    static constexpr U32 kOutsideNo = 0x3333;

    CTwoMainFiles()
    {
        static const BREAKPOINT_FILE_SERVICES services = {
            [] {
                return QStringList{QStringLiteral("/proj/main.c"), QStringLiteral("/proj/util/main.c"),
                                   QStringLiteral("/lib/sys.c")};
            },
            [] {
                return QList<U32>{kMainNo, kUtilMainNo, kOutsideNo};
            },
            [](const QString &name) {
                if (name == QStringLiteral("main.c"))
                    return I32(kMainNo);
                if (name == QStringLiteral("sys.c"))
                    return I32(kOutsideNo);
                return I32(-1);
            },
            [] { return QStringLiteral("/proj"); }};
        BreakpointFiles_SetServices(&services);
    }
    ~CTwoMainFiles() { BreakpointFiles_SetServices(nullptr); }
    CTwoMainFiles(const CTwoMainFiles &) = delete;
    CTwoMainFiles &operator=(const CTwoMainFiles &) = delete;
};

// The ARM core plug-in (4-byte addresses) and a plain blank as the hexadecimal block separator.
class CArmCoreLoaded
{
public:
    static constexpr int kArmCoreId = 0x030000FF;

    CArmCoreLoaded()
    {
        CorePlugin_ResetSession();
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        m_Loaded = CorePlugin_Setup(kArmCoreId) == CORE_SETUP_LOADED;
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 2);
    }
    ~CArmCoreLoaded()
    {
        Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 1);
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
    }
    CArmCoreLoaded(const CArmCoreLoaded &) = delete;
    CArmCoreLoaded &operator=(const CArmCoreLoaded &) = delete;

    bool IsLoaded() const { return m_Loaded; }

private:
    bool m_Loaded = false;
};
