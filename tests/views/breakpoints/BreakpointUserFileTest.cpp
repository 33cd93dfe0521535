// The breakpoint window's lines of the project's user file, read from and written to real files
// the way a project's user file travels (read whole, every window's lines written, sorted by
// key, read again): code breakpoints, data breakpoints, tracepoints and the vector-catch mask;
// quoted lines, a lower-case key, a path holding "," and "=", a line whose line lost its code,
// breakpoints kept out of session saving, and lines that cannot be read.

#include "common/ProgramWithCore.h"
#include "common/SysVarOverride.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"

#include "FocusedBreakpointWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kUserFileProgram = QStringLiteral(TELVO_TARGETS_DIR "/codeview-lines.elf");
const QString kUserFiles = QStringLiteral(TELVO_SOURCE_DIR "/tests/views/breakpoints/userfiles/");
// The project's folder, and the program's source file as if it lay below it in a folder whose
// name holds "," and "=": such a path must survive a save and a load.
const QString kProjectDir = QStringLiteral("/projects/board");
const QString kOddFolder = QStringLiteral("src,v=2");

QStringList PathsBelowOddFolder()
{
    QStringList paths = ELF_GetSrcFilePaths();
    for (QString &path : paths)
        if (QFileInfo(path).fileName() == QStringLiteral("codeview-lines.c"))
            path = kProjectDir + u'/' + kOddFolder + QStringLiteral("/codeview-lines.c");
    return paths;
}

QString ProjectDir()
{
    return kProjectDir;
}

const BREAKPOINT_FILE_SERVICES kOddFiles = {PathsBelowOddFolder, ELF_GetSrcFileNumbers, ELF_GetSrcFileNumber,
                                            ProjectDir};

QStringList g_Logged; // GUI thread only

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BreakpointUserFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(kUserFileProgram, CProgramWithCore::ARM_CORTEX_M3), 0);
        ASSERT_TRUE(m_Dir.isValid());
        BreakpointFiles_SetServices(&kOddFiles);
        g_Logged.clear();
        LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { g_Logged.append(text); });
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        BreakpointFiles_SetServices(nullptr);
    }

    static CSrcLoc Line(int line)
    {
        return BreakpointFiles_ParseLocation(QStringLiteral("codeview-lines.c:%1").arg(line));
    }
    // A fixture file as the project's user file.
    CUserFile Fixture(const QString &name)
    {
        const QString path = m_Dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(kUserFiles + name, path)) << name.toStdString();
        return CUserFile(path);
    }
    // The window's lines written over the old file the way the project's user file is saved:
    // sorted by key, and read back.
    CUserFile Save(CBreakpointWindow &window, const CUserFile &old, const QString &name)
    {
        QStringList lines = window.GetUserConfigStr(old).split(u'\n', Qt::SkipEmptyParts);
        UserFile_SortLines(lines);
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((lines.join(u'\n') + u'\n').toUtf8());
        file.close();
        return CUserFile(m_Dir.filePath(name));
    }
    // Reads a user file into the window and lets the device carry out what it posted.
    static QList<POSTED_JOB> Read(CFocusedWindow &w, const CUserFile &file)
    {
        w.Window.ConfigureUser(file);
        QList<POSTED_JOB> jobs = w.Process();
        jobs += w.Process();
        return jobs;
    }

    CProgramWithCore m_Program;
    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(BreakpointUserFileTest, RecordLinesRoundTripThroughTheUserFile)
{
    QStringList first;
    QString written;
    {
        CFocusedWindow w;
        w.Device.VectorCatchNames = {"Reset", "HardFault", "Other"};
        const QList<POSTED_JOB> jobs = Read(w, Fixture(QStringLiteral("records.vorproj.user")));

        // The source breakpoint on the path with "," and "=" keeps its condition, skip count and
        // console text; the disabled hardware one its state and type.
        const CBreakpoint ten = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(10));
        EXPECT_EQ(ten.State, BP_STATE_ON);
        EXPECT_EQ(ten.Condition, QStringLiteral("x == 1, y"));
        EXPECT_EQ(ten.SkipCount, 2u);
        EXPECT_EQ(ten.ConsoleMsg, QStringLiteral("hit, again"));
        const CBreakpoint fortyOne = w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(41));
        EXPECT_EQ(fortyOne.State, BP_STATE_DISABLED);
        EXPECT_EQ(fortyOne.PermittedImpl, U32(BP_TYPE_HARD));
        // Line 25 has no code: the breakpoint moved to the next line that has (30).
        EXPECT_FALSE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(25)).IsValid());
        EXPECT_EQ(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(30)).State, BP_STATE_ON);
        // The lower-case key is no breakpoint line.
        EXPECT_FALSE(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(12)).IsValid());

        const QList<WP> wps = w.Window.GetBook().GetWPs();
        ASSERT_EQ(wps.size(), 1);
        EXPECT_EQ(wps[0].Address, 0x20000010u);
        EXPECT_EQ(wps[0].State, BP_STATE_ON);
        EXPECT_EQ(int(wps[0].AccessType), AT_READ_WRITE);
        EXPECT_EQ(int(wps[0].AccessWidth), AW_WORD);
        const QList<TP> tps = w.Window.GetBook().GetTPs();
        ASSERT_EQ(tps.size(), 1);
        EXPECT_EQ(tps[0].Address, 0x1000u);

        // VectorCatchIndexMask=5 posts mask 5.
        bool maskPosted = false;
        for (const POSTED_JOB &job : jobs)
            maskPosted |= job.Job.JobType == JT_WRITE_VECTOR_CATCH && job.Job.Arg0 == 5;
        EXPECT_TRUE(maskPosted);
        EXPECT_FALSE(w.Window.IsUpdating());

        first = w.Window.GetRecordLines();
        // One line per breakpoint the user set: the three source breakpoints, not their derived
        // addresses.
        EXPECT_EQ(first.filter(QRegularExpression(QStringLiteral("^Breakpoint\\s*="))).size(), 3)
            << first.join(u'\n').toStdString();
        const CUserFile saved =
            Save(w.Window, CUserFile(m_Dir.filePath(QStringLiteral("records.vorproj.user"))),
                 QStringLiteral("saved.vorproj.user"));
        written = QString::fromUtf8(ReadBytes(saved.GetPath()));
        // The odd folder is written so that it reads back; other windows' lines are theirs.
        EXPECT_TRUE(written.contains(kOddFolder + QStringLiteral("/codeview-lines.c:10")))
            << written.toStdString();
        EXPECT_FALSE(written.contains(QStringLiteral("OpenDocument"))) << written.toStdString();
        // The lower-case line is not read, but it is the user's: it stays.
        EXPECT_TRUE(written.contains(QStringLiteral("breakpoint=codeview-lines.c:12, State=BP_STATE_ON")))
            << written.toStdString();
    }
    // The written file reads back into an equal store, and writes itself again unchanged.
    CFocusedWindow w;
    w.Device.VectorCatchNames = {"Reset", "HardFault", "Other"};
    const CUserFile saved(m_Dir.filePath(QStringLiteral("saved.vorproj.user")));
    Read(w, saved);
    EXPECT_EQ(w.Window.GetRecordLines(), first);
    const CUserFile again = Save(w.Window, saved, QStringLiteral("again.vorproj.user"));
    const QString rewritten = QString::fromUtf8(ReadBytes(again.GetPath()));
    EXPECT_EQ(rewritten.split(u'\n').filter(
                  QRegularExpression(QStringLiteral("^(Breakpoint|DataBreakpoint|Tracepoint|breakpoint)"))),
              written.split(u'\n').filter(
                  QRegularExpression(QStringLiteral("^(Breakpoint|DataBreakpoint|Tracepoint|breakpoint)"))));
}

TEST_F(BreakpointUserFileTest, AQuotedLineReadsLikeTheBareOne)
{
    QStringList bare;
    {
        CFocusedWindow w;
        Read(w, Fixture(QStringLiteral("records.vorproj.user")));
        bare = w.Window.GetRecordLines();
        ASSERT_EQ(bare.size(), 5) << bare.join(u'\n').toStdString();
    }
    CFocusedWindow w;
    Read(w, Fixture(QStringLiteral("records-quoted.vorproj.user")));
    EXPECT_EQ(w.Window.GetRecordLines(), bare);
}

TEST_F(BreakpointUserFileTest, WithBreakpointsOutOfSessionSavingTheFilesLinesStayByteForByte)
{
    CSysVarOverride keep(PREF_SESSION_SAVE_FLAGS, CBreakpointWindow::SESSION_SAVE_BREAKPOINTS);
    const CUserFile old = Fixture(QStringLiteral("records-quoted.vorproj.user"));
    CFocusedWindow w;
    // A breakpoint set in this session does not replace the file's lines.
    w.Window.GetBook().SetBPAtSrcLoc(Line(11), BP_STATE_ON, BP_TYPE_ANY);
    w.Process();
    QStringList written = w.Window.GetUserConfigStr(old).split(u'\n');
    written.removeLast(); // the window's own line
    // Every record line of the file, quoted or with a key in another case, in file order (the
    // fixture holds them in kind order already); nothing of the other windows.
    const QStringList fileLines =
        QString::fromUtf8(ReadBytes(old.GetPath())).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected =
        fileLines.filter(QRegularExpression(QStringLiteral("^\"?(Breakpoint|DataBreakpoint|Tracepoint)\\s*="),
                                            QRegularExpression::CaseInsensitiveOption));
    ASSERT_EQ(expected.size(), 6);
    EXPECT_EQ(written, expected);
}

TEST_F(BreakpointUserFileTest, LinesThatCannotBeReadAreReportedAndKept)
{
    const CUserFile file = Fixture(QStringLiteral("malformed.vorproj.user"));
    const QStringList fileLines =
        QString::fromUtf8(ReadBytes(file.GetPath())).split(u'\n', Qt::SkipEmptyParts);
    CFocusedWindow w;
    const QList<POSTED_JOB> jobs = Read(w, file);

    // The good line is read; every other record line is reported with its reason and its text.
    EXPECT_EQ(w.Window.GetBreakpointsModel()->GetBPBySrcLoc(Line(41)).State, BP_STATE_ON);
    const QStringList reports = g_Logged.filter(QStringLiteral("User file line not read"));
    struct CASE
    {
        const char *Line;
        const char *Reason;
    };
    const CASE cases[] = {
        {"Breakpoint=codeview-lines.c:10, State=Sometimes", "not a valid breakpoint state: Sometimes"},
        {"Breakpoint=codeview-lines.c:11, Permitted Impl.=BP_TYPE_WOODEN",
         "not a valid breakpoint type: BP_TYPE_WOODEN"},
        {"Breakpoint=codeview-lines.c:12, State BP_STATE_ON", "item without \"=\": State BP_STATE_ON"},
        {"Breakpoint=no-such-file.c:10, State=BP_STATE_ON", "no source file of the program and no address"},
        {"Breakpoint=codeview-lines.c:100000, State=BP_STATE_ON", "no line with code at or after"},
        {"DataBreakpoint=, State=BP_STATE_ON", "no address"},
        {"Tracepoint=no-such-file.c:7, Type=TP_OP_STOP_TRACE", "no address and no source line"},
    };
    ASSERT_EQ(reports.size(), qsizetype(std::size(cases))) << g_Logged.join(u'\n').toStdString();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        const QStringList mine = reports.filter(QLatin1String(c.Line));
        ASSERT_EQ(mine.size(), 1);
        EXPECT_TRUE(mine[0].contains(QLatin1String(c.Reason))) << mine[0].toStdString();
    }
    // Nothing of them reached the device but the good line's breakpoint and the mask, which a
    // number that is none sets to 0 (reported).
    for (const POSTED_JOB &job : jobs) {
        EXPECT_TRUE(job.Job.JobType == JT_SET_BP || job.Job.JobType == JT_WRITE_VECTOR_CATCH)
            << job.Job.JobType;
        if (job.Job.JobType == JT_WRITE_VECTOR_CATCH)
            EXPECT_EQ(job.Job.Arg0, 0u);
    }
    EXPECT_EQ(g_Logged.filter(QStringLiteral("VectorCatchIndexMask is not a decimal number")).size(), 1);

    // Saved, the unread lines are written as they stood.
    const QStringList written = w.Window.GetUserConfigStr(file).split(u'\n');
    for (const CASE &c : cases)
        EXPECT_TRUE(written.contains(QLatin1String(c.Line))) << c.Line;
    EXPECT_EQ(fileLines.filter(QStringLiteral("Breakpoint=codeview-lines.c:41")).size(), 1);
}
