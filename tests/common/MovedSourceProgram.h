#pragma once

// A small Cortex-M3 program (arm-none-eabi-gcc, DWARF 5, -O0) whose one source file was moved
// into a subfolder after the build, opened with a core: the program names a file that is no
// longer where its line table says. RAII: the folder and the opened program go with the object.
// Check Ready() (with ASSERT_TRUE) before use; Error says why it is not.

#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <string>

class CMovedSourceProgram
{
    QTemporaryDir m_Dir; // first: removed after the program closes

public:
    CMovedSourceProgram()
    {
        Source = m_Dir.filePath(QStringLiteral("gone.c"));
        Moved = m_Dir.filePath(QStringLiteral("moved/gone.c"));
        Elf = m_Dir.filePath(QStringLiteral("gone.elf"));
        QFile source(Source);
        if (!m_Dir.isValid() || !source.open(QIODevice::WriteOnly)) {
            Error = "cannot write the source";
            return;
        }
        source.write(kText);
        source.close();
        if (RunTool(QStringLiteral("arm-none-eabi-gcc"),
                    {QStringLiteral("-mcpu=cortex-m3"), QStringLiteral("-mthumb"), QStringLiteral("-g"),
                     QStringLiteral("-gdwarf-5"), QStringLiteral("-O0"), QStringLiteral("-nostdlib"),
                     QStringLiteral("-Wl,--entry=entry"), QStringLiteral("-Wl,-Ttext=0x1000"), Source,
                     QStringLiteral("-o"), Elf},
                    m_Dir.path())
                .empty()) {
            Error = "arm-none-eabi-gcc failed";
            return;
        }
        if (!QDir().mkpath(QFileInfo(Moved).absolutePath()) || !QFile::rename(Source, Moved)) {
            Error = "cannot move the source";
            return;
        }
        if (Program.Open(Elf, CProgramWithCore::ARM_CORTEX_M3) != CProgramWithCore::OPENED)
            Error = "the program does not open";
    }
    CMovedSourceProgram(const CMovedSourceProgram &) = delete;
    CMovedSourceProgram &operator=(const CMovedSourceProgram &) = delete;

    bool Ready() const { return Error.empty(); }
    QString FolderPath() const { return m_Dir.path(); }

    static constexpr const char *kText =
        "int g_value;\nint entry(void)\n{\n    g_value++;\n    return g_value * 3;\n}\n";

    std::string Error;
    QString Source; // where the line table names the file (gone)
    QString Moved;  // where it is now
    QString Elf;
    CProgramWithCore Program;
};
