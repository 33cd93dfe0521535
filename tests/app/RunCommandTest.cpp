// scripts/run with TELVO_RUN_BINARY: no set-up, no build, and the demo project put first unless
// an argument names a project, a device or a program. A stub stands in for the program and
// prints the arguments it was given, one per line.
#include "common/ProgramRun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class RunCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.IsValid());
        // The stub sits where a build keeps the program: <build>/app/.
        const QString appDir = m_Home.FilePath(QStringLiteral("build/app"));
        ASSERT_TRUE(QDir().mkpath(appDir));
        m_Stub = appDir + QStringLiteral("/telvo-stub");
        QFile stub(m_Stub);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done\n");
        stub.close();
        ASSERT_TRUE(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_Demo = m_Home.FilePath(QStringLiteral("build/examples/demo/demo.vorproj"));
    }

    CProgramHome m_Home;
    QString m_Stub;
    QString m_Demo;
};

TEST_F(RunCommandTest, DemoProjectComesFirstUnlessAnArgumentNamesWhatToOpen)
{
    struct CASE
    {
        QStringList Arguments;
        bool AddsDemo;
    };
    const CASE cases[] = {
        {{}, true},
        {{"-debug", "-logfile", "x"}, true},
        {{"-project", "p"}, false},
        {{"-device", "d"}, false},
        {{"-programfile", "a.elf"}, false},
        {{"-DataFile", "a.hex"}, false},
        {{"board.vorproj", "-debug"}, false},
        {{"-debug", "-Project", "p"}, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        const CProgramHome::RESULT run =
            m_Home.Run(QStringLiteral(TELVO_TEST_DATA_DIR "/../../scripts/run"), c.Arguments,
                       {{QStringLiteral("TELVO_RUN_BINARY"), m_Stub}});
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
        const QStringList expected =
            (c.AddsDemo ? QStringList{QStringLiteral("-project"), m_Demo} : QStringList()) + c.Arguments;
        const QString printed =
            expected.isEmpty() ? QString() : expected.join(QLatin1Char('\n')) + QLatin1Char('\n');
        EXPECT_EQ(run.Output.toStdString(), printed.toStdString());
    }
}

} // namespace
