// The project commands issued by a project's OnProjectLoad on the ARM QEMU board: what they set
// is in place for the session the project starts, and the program's symbols stand where nm puts
// them plus the relocation offset.

#include "SessionRoadFixture.h"

#include "common/SysVarOverride.h"

#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <map>
#include <string>

namespace {

// Where the project moves the program's zero-initialised data.
constexpr U64 kBssOffset = 0x100;

class ProjectCommandsQemuTest : public SessionRoadFixture
{
protected:
    // nm's data symbols of the board's program in .bss ("B" or "b"), by name.
    static std::map<std::string, U64> NmBssSymbols()
    {
        QByteArray out;
        std::map<std::string, U64> symbols;
        if (!Tool(QString::fromLatin1(kArmBoard.Toolchain) + "nm", {ProgramPath(kArmBoard)}, &out))
            return symbols;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3 && (fields[1] == "B" || fields[1] == "b") && !fields[2].startsWith('_'))
                symbols[fields[2].toStdString()] = fields[0].toULongLong(nullptr, 16);
        }
        return symbols;
    }
};

TEST_F(ProjectCommandsQemuTest, SettingsOfTheLoadFunctionHoldForTheSessionAndTheUserFileStaysAsItWas)
{
    CheckTools(kArmBoard);
    // What the project sets is put back for the tests after this one.
    const CSysVarOverride saveAll(PREF_SESSION_SAVE_FLAGS, 0), qltOff(VAR_QLT_ENABLED, 0),
        swoSpeed(VAR_SWO_SPEED, 0), cpuSpeed(VAR_SWO_CPU_SPEED, 0), noTrace(VAR_TRACE_SOURCE, 0);
    const std::map<std::string, U64> bss = NmBssSymbols();
    ASSERT_FALSE(bss.empty()) << "nm listed no .bss symbols";
    const QString project = m_Dir.filePath(QStringLiteral("session.vorproj"));
    const QString userFile = CProject::GetUserFilePath(project);
    const QByteArray kept = "a line the session must not rewrite\n";
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kept), kept.size());
    }
    OpenProject(kArmBoard, QString(), QString(),
                QStringLiteral("  Project.DisableSessionSave (0xFFFFFFFF);\n"
                               "  Project.SetMemZoneRunning (\"Default\");\n"
                               "  Project.SetQLT (1);\n"
                               "  Project.ConfigSWO (\"2 MHz\", \"25 MHz\");\n"
                               "  Project.SetSWO (1, \"4 MHz\", \"25 MHz\");\n"
                               "  Project.RelocateSymbols (\".bss\", 0x%1);\n")
                    .arg(kBssOffset, 0, 16));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(LogCount(QStringLiteral("Command not available")), 0) << m_Log.Text().toStdString();
    Start();
    ASSERT_TRUE(WaitForStop(90000)) << m_Log.Text().toStdString();
    EXPECT_EQ(Var(VAR_QLT_ENABLED), 1u);
    EXPECT_EQ(Var(VAR_SWO_SPEED), 4000000u);
    EXPECT_EQ(Var(VAR_SWO_CPU_SPEED), 25000000u);
    EXPECT_EQ(Var(VAR_TRACE_SOURCE), 3u); // SWO
    // The running zone is the probe's default: accesses while halted are unaffected.
    EXPECT_EQ(CDevice::GetExisting()->ResolveMemZone(nullptr), std::string());
    for (const auto &[name, address] : bss) {
        SCOPED_TRACE(name);
        QStringList names;
        for (ELF_SYM_HANDLE handle : ELF_GetSymbolsAtAddr(address + kBssOffset, false, false, true))
            names += ELF_GetSymName(handle);
        EXPECT_TRUE(names.contains(QString::fromStdString(name)))
            << names.join(QLatin1Char(' ')).toStdString();
    }
    // The project closes: its session is not saved.
    CProject::GetInstance()->Close();
    QFile file(userFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kept);
}

} // namespace
