#include "foundation/Log.h"
#include "common/LogCapture.h"
#include "foundation/CommandLine.h"
#include "foundation/VFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

const QRegularExpression prefixPattern(QStringLiteral(R"(^\[([iWE])\]  ([A-Z]{3})  (\d{4,}):(\d{3})  )"));

// The log with a console capture, standard output as the test asks, and a log file in a
// temp folder when the test names one; everything put back afterwards.
class LogOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        g_ConsoleLines.clear();
        g_ErrorHandlerLines.clear();
        LOG_SetConsoleSink(CaptureConsole);
        LOG_SetErrorHandler(CaptureErrorHandler);
        LOG_SetStdoutEnabled(false);
        App::SetCmdLineOptions(CMDLINE_OPTIONS());
        LOG_ResetState();
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        LOG_SetErrorHandler(nullptr);
        LOG_SetStdoutEnabled(false);
        VFile::CloseLogFile(VFile::LOG_FILE_APPLICATION);
        App::SetCmdLineOptions(CMDLINE_OPTIONS());
        LOG_ResetState();
    }

    // Names and opens a log file the way start-up does.
    void UseLogFile(const QString &interval, const QByteArray &initialContents = QByteArray())
    {
        m_LogPath = m_Dir.filePath(QStringLiteral("telvo.log"));
        if (!initialContents.isEmpty()) {
            QFile file(m_LogPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(initialContents);
        }
        CMDLINE_OPTIONS options;
        options.LogFile = m_LogPath;
        options.LogInterval = interval;
        App::SetCmdLineOptions(options);
        ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_APPLICATION, App::GetLogFilePath()));
    }

    QByteArray LogFileContents() const
    {
        QFile file(m_LogPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_Dir;
    QString m_LogPath;
};

TEST(LogPrefix, FormatsLevelSourceAndTime)
{
    struct Case
    {
        MSG_FLAGS Flags;
        I64 Ms;
        const char *Expected;
    } cases[] = {
        {LOG_FLAGS_WARNING, 12034, "[W]  GUI  0012:034  "},
        {LOG_FLAGS_ERROR, 0, "[E]  GUI  0000:000  "},
        {LOG_FLAGS_INFO, 999, "[i]  GUI  0000:999  "},
        // The warning bit wins over the error bit; the reader's tag over every other.
        {MSG_KIND_WARNING | MSG_KIND_ERROR | MSG_FROM_PROGRAM_READER | MSG_FROM_APP_LOG, 1000,
         "[W]  ELF  0001:000  "},
        {MSG_FROM_DEVICE | MSG_CONSOLE_KIND_A, 5, "[i]  BCK  0000:005  "},
        {MSG_CONSOLE_KIND_A | MSG_CONSOLE_KIND_B, 5, "[i]  VRT  0000:005  "},
        {MSG_CONSOLE_KIND_B, 5, "[i]  SCR  0000:005  "},
        {MSG_FROM_CORE_PLUGIN | MSG_KIND_ERROR, 5, "[E]  UNK  0000:005  "},
        // More than 9999 seconds just widens the field; a month of run time fits.
        {0, 31LL * 24 * 3600 * 1000 + 7, "[i]  UNK  2678400:007  "},
    };
    for (const Case &c : cases) {
        char prefix[LOG_PREFIX_SIZE];
        int length = LOG_FormatPrefix(prefix, sizeof prefix, c.Flags, c.Ms);
        EXPECT_STREQ(prefix, c.Expected) << std::hex << c.Flags;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.Expected)));
    }
}

TEST(LogPrefix, TimeFieldsMatchTheCLibrary)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        I64 ms = static_cast<I64>(random() % 100000000000ULL);
        char prefix[LOG_PREFIX_SIZE];
        char expected[LOG_PREFIX_SIZE];
        LOG_FormatPrefix(prefix, sizeof prefix, LOG_FLAGS_INFO, ms);
        std::snprintf(expected, sizeof expected, "%s  %s  %.04llu:%.03llu  ", "[i]", "GUI",
                      static_cast<unsigned long long>(ms / 1000), static_cast<unsigned long long>(ms % 1000));
        ASSERT_STREQ(prefix, expected) << ms;
    }
}

TEST(LogConsoleKind, FirstMatchingBitChoosesTheKind)
{
    EXPECT_EQ(LOG_ConsoleKind(MSG_CONSOLE_KIND_B | MSG_KIND_ERROR), LOG_CONSOLE_SCRIPT);
    EXPECT_EQ(LOG_ConsoleKind(MSG_KIND_ERROR | MSG_KIND_WARNING | MSG_CONSOLE_KIND_A), LOG_CONSOLE_ERROR);
    EXPECT_EQ(LOG_ConsoleKind(MSG_KIND_WARNING | MSG_CONSOLE_KIND_A), LOG_CONSOLE_WARNING);
    EXPECT_EQ(LOG_ConsoleKind(MSG_CONSOLE_KIND_A | MSG_KIND_INFO), LOG_CONSOLE_PROBE);
    EXPECT_EQ(LOG_ConsoleKind(LOG_FLAGS_INFO), LOG_CONSOLE_PLAIN);
}

TEST_F(LogOutputTest, StandardOutputAndLogFileShareOnePrefix)
{
    UseLogFile(QStringLiteral("0"));
    LOG_SetStdoutEnabled(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LOG_Warning(QStringLiteral("disk full\r\n")), 0);
    std::string out = testing::internal::GetCapturedStdout();
    QByteArray file = LogFileContents();
    EXPECT_EQ(file.toStdString(), out);
    QRegularExpressionMatch match = prefixPattern.match(QString::fromStdString(out));
    ASSERT_TRUE(match.hasMatch()) << out;
    EXPECT_EQ(match.captured(1), QStringLiteral("W"));
    EXPECT_EQ(match.captured(2), QStringLiteral("GUI"));
    EXPECT_EQ(out.substr(static_cast<size_t>(match.capturedLength())), "Disk full\n");
    ASSERT_EQ(g_ConsoleLines.size(), 1u);
    EXPECT_EQ(g_ConsoleLines[0].Text, "Disk full"); // the console never gets the prefix
}

TEST_F(LogOutputTest, LongAndBlankTexts)
{
    UseLogFile(QStringLiteral("0"));
    LOG_SetStdoutEnabled(true);
    testing::internal::CaptureStdout();
    // Too long for the prefix: cut to 2,048 characters and written without one.
    LOG_Output(std::string(3000, 'x').c_str(), MSG_TO_STDOUT | MSG_TO_LOG_FILE | MSG_TO_CONSOLE);
    // Blanks and line ends only: an empty console text and an empty standard-output line,
    // nothing in the log file.
    LOG_Output("  \r\n \n", MSG_TO_ALL);
    // Leading blanks stay and the first character (a blank) is left as it is.
    LOG_Output("  indented \r\n", MSG_TO_CONSOLE);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string longLine = "X" + std::string(2047, 'x');
    EXPECT_EQ(out, longLine + "\n\n");
    EXPECT_EQ(LogFileContents().toStdString(), longLine + "\n");
    ASSERT_EQ(g_ConsoleLines.size(), 3u);
    EXPECT_EQ(g_ConsoleLines[0].Text, longLine);
    EXPECT_EQ(g_ConsoleLines[1].Text, "");
    EXPECT_EQ(g_ConsoleLines[2].Text, "  indented");
}

TEST_F(LogOutputTest, LogIntervalDecidesWhenBlocksAreWritten)
{
    struct Case
    {
        const char *Interval;
        int ExpectedInterval; // <= 0: every line at once
    } cases[] = {{"", 512}, {"abc", 512}, {"12x", 512}, {"0", 0}, {"-5", 0}, {"100", 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Interval);
        TearDown();
        SetUp();
        QFile::remove(m_Dir.filePath(QStringLiteral("telvo.log")));
        UseLogFile(QString::fromLatin1(c.Interval));
        qsizetype written = 0;
        int lines = 0;
        // Each line is 20 bytes of prefix, 10 of text and a line end.
        while (LogFileContents().isEmpty() && lines < 100) {
            ASSERT_EQ(LOG_Output("0123456789", MSG_TO_LOG_FILE | MSG_FROM_APP_LOG), 0);
            ++lines;
            written += 31;
        }
        EXPECT_EQ(LogFileContents().size(), written);
        if (c.ExpectedInterval <= 0)
            EXPECT_EQ(lines, 1);
        else
            EXPECT_EQ(written, (c.ExpectedInterval + 30) / 31 * 31); // first size >= interval
    }
}

TEST_F(LogOutputTest, CloseWritesWhatIsPendingAndLaterLinesAreDropped)
{
    UseLogFile(QString());
    LOG_Info("first");
    LOG_Debug("second");
    EXPECT_TRUE(LogFileContents().isEmpty());
    LOG_Close();
    QList<QByteArray> lines = LogFileContents().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("  First"));
    EXPECT_TRUE(lines[1].startsWith("[i]  GUI  "));
    EXPECT_TRUE(lines[1].endsWith("  Second"));
    EXPECT_EQ(VFile::GetLogFile(VFile::LOG_FILE_APPLICATION), nullptr);
    EXPECT_EQ(LOG_Info("after close"), 0);
    LOG_Close();
    EXPECT_EQ(LogFileContents().split('\n').size(), 3);
}

TEST_F(LogOutputTest, DebugLinesNeedALogFile)
{
    EXPECT_EQ(LOG_Debug("nobody reads this"), -1);
    EXPECT_EQ(LOG_Debug(QStringLiteral("nor this")), -1);
    EXPECT_EQ(LOG_Info(QString()), -1);
    EXPECT_TRUE(g_ConsoleLines.empty());
    UseLogFile(QStringLiteral("0"));
    EXPECT_EQ(LOG_Debug("now it is written"), 0);
    EXPECT_TRUE(g_ConsoleLines.empty()); // debug lines go to the log file only
    EXPECT_TRUE(LogFileContents().endsWith("  Now it is written\n"));
}

// A log file past its limit keeps its newest whole lines, and the next block follows them.
TEST_F(LogOutputTest, OversizedLogFileKeepsItsNewestLines)
{
    QByteArray big;
    big.reserve(LOG_FILE_CUT_SIZE + 64);
    for (int i = 0; big.size() <= LOG_FILE_CUT_SIZE; ++i)
        big += "old line " + QByteArray::number(i) + "\n";
    UseLogFile(QStringLiteral("0"), big);
    LOG_Output("tail line", MSG_TO_LOG_FILE);
    const QByteArray contents = LogFileContents();
    // The kept part is the end of the old file, cut at a line start.
    const qsizetype newLine = contents.indexOf("[i]  UNK  ");
    ASSERT_GT(newLine, 0);
    const QByteArray kept = contents.left(newLine);
    EXPECT_LE(kept.size(), LOG_FILE_KEPT_SIZE);
    EXPECT_GT(kept.size(), LOG_FILE_KEPT_SIZE - 32);
    EXPECT_TRUE(big.endsWith(kept));
    EXPECT_TRUE(kept.startsWith("old line "));
    EXPECT_EQ(big.at(big.size() - kept.size() - 1), '\n');
    EXPECT_EQ(contents.indexOf('\0'), -1); // no hole
    EXPECT_TRUE(contents.endsWith("  Tail line\n"));
    EXPECT_EQ(contents.size(), kept.size() + 20 + 10);
    // The cut file is small again: the next line just follows.
    LOG_Output("second", MSG_TO_LOG_FILE);
    EXPECT_EQ(LogFileContents().size(), kept.size() + 30 + 27);
}

TEST_F(LogOutputTest, NewLogFilesAreReadableByTheUserOnly)
{
    // The usual mask, which alone would leave a new file readable by everyone.
    const mode_t savedMask = ::umask(022);
    UseLogFile(QStringLiteral("0"));
    ::umask(savedMask);
    LOG_Output("a line", MSG_TO_LOG_FILE);
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(m_LogPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A file the user made keeps its own mode.
    const QString own = m_Dir.filePath(QStringLiteral("own.log"));
    {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0644), 0);
    ASSERT_TRUE(VFile::OpenLogFile(VFile::LOG_FILE_CONSOLE, QFile::encodeName(own).constData()));
    VFile::CloseLogFile(VFile::LOG_FILE_CONSOLE);
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LogOutputTest, ErrorHandlerGetsGuiThreadErrorsAsWritten)
{
    LOG_Error("plain");
    UseLogFile(QStringLiteral("0"));
    LOG_Error("with a log file");
    LOG_Warning("a warning");
    std::thread device([] { LOG_Error("from the device thread"); });
    device.join();
    ASSERT_EQ(g_ErrorHandlerLines.size(), 2u);
    EXPECT_EQ(g_ErrorHandlerLines[0], "Plain");
    QString second = QString::fromStdString(g_ErrorHandlerLines[1]);
    EXPECT_TRUE(prefixPattern.match(second).hasMatch()) << g_ErrorHandlerLines[1];
    EXPECT_TRUE(second.endsWith(QStringLiteral("  With a log file\n")));
    // The device thread's error was logged all the same.
    EXPECT_NE(LogFileContents().indexOf("From the device thread"), -1);
}

TEST_F(LogOutputTest, QtMessagesGoWhereTheirTypeSays)
{
    UseLogFile(QStringLiteral("0"));
    LOG_SetStdoutEnabled(true);
    LOG_InstallQtMessageHandler();
    testing::internal::CaptureStdout();
    qWarning("qt warning");
    qCritical("qt critical");
    qDebug("qt debug");
    std::string out = testing::internal::GetCapturedStdout();
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(g_ConsoleLines.size(), 1u); // only the critical message reaches the console
    EXPECT_EQ(g_ConsoleLines[0].Text, "Qt critical");
    EXPECT_EQ(g_ConsoleLines[0].Flags, static_cast<U32>(LOG_FLAGS_QT_CRITICAL) | MSG_FROM_QT);
    ASSERT_EQ(g_ErrorHandlerLines.size(), 1u);
    EXPECT_EQ(LogFileContents().toStdString(), out);
    QStringList lines = QString::fromStdString(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[W]  UNK  "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[E]  UNK  ")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  Qt debug")));
}

TEST_F(LogOutputTest, QtMessagesWithoutAnOutputAreDropped)
{
    LOG_InstallQtMessageHandler();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qWarning("nobody sees this");
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(g_ConsoleLines.empty());
}

TEST_F(LogOutputTest, ProgramFileMessagesAreLoggedOncePerProgramFile)
{
    MSG_LIBRARY_EVENT event{};
    event.Code = 54; // "File not tagged with ELF magic number", an error for every output
    MSG_ENTRY entry;
    ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0);
    ASSERT_TRUE(entry.Flags & MSG_TO_ALL);
    const std::string expected = LOG_NormaliseText(QString::fromLatin1(entry.Text)).toStdString();
    int fileA = 0, fileB = 0;

    EXPECT_EQ(LOG_OnProgramFileMessage(&event, &fileA), 0);
    EXPECT_EQ(LOG_OnProgramFileMessage(&event, &fileA), -1);
    std::thread device([&] { EXPECT_EQ(LOG_OnProgramFileMessage(&event, &fileA), 0); });
    device.join();
    EXPECT_EQ(LOG_OnProgramFileMessage(&event, &fileB), 0);
    EXPECT_EQ(LOG_OnProgramFileMessage(&event, &fileB), -1);
    ASSERT_EQ(g_ConsoleLines.size(), 3u);
    for (const CAPTURED_LINE &line : g_ConsoleLines) {
        EXPECT_EQ(line.Text, expected);
        EXPECT_EQ(line.Flags, entry.Flags | MSG_FROM_PROGRAM_READER);
    }

    // A code without a row is logged with the event's own text and flags.
    MSG_LIBRARY_EVENT own{};
    own.Code = 9999;
    own.Flags = MSG_KIND_WARNING | MSG_TO_CONSOLE;
    own.Text = "reader's own text";
    EXPECT_EQ(LOG_OnProgramFileMessage(&own, &fileB), 0);
    EXPECT_EQ(g_ConsoleLines.back().Text, "Reader's own text");
    EXPECT_EQ(g_ConsoleLines.back().Flags, own.Flags | MSG_FROM_PROGRAM_READER);
    // Nothing applies: dropped without being remembered.
    own.Flags = MSG_TO_LOG_FILE;
    own.Text = "only for a log file";
    EXPECT_EQ(LOG_OnProgramFileMessage(&own, &fileB), -1);
    EXPECT_EQ(LOG_OnProgramFileMessage(nullptr, &fileB), -1);
}

// A sink that logs (as a Qt warning raised while printing would) must neither deadlock on
// the log's lock nor lose the text.
TEST_F(LogOutputTest, TextsLoggedFromInsideASinkFollowLater)
{
    LOG_SetConsoleSink([](const QString &text, MSG_FLAGS flags) {
        g_ConsoleLines.push_back({text.toStdString(), flags});
        LOG_Output("raised by the sink", MSG_TO_CONSOLE);
    });
    auto done = std::async(std::launch::async, [] { return LOG_Output("outer", MSG_TO_CONSOLE); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "LOG_Output deadlocked";
        std::abort();
    }
    EXPECT_EQ(done.get(), 0);
    // The raised text is logged once the lock is free; what it raises in turn is dropped.
    ASSERT_EQ(g_ConsoleLines.size(), 2u);
    EXPECT_EQ(g_ConsoleLines[0].Text, "Outer");
    EXPECT_EQ(g_ConsoleLines[1].Text, "Raised by the sink");
}

TEST_F(LogOutputTest, ConcurrentWritersKeepFileLinesWhole)
{
    UseLogFile(QStringLiteral("64"));
    LOG_SetConsoleSink(nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 300; ++i)
                LOG_Output(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str(),
                           MSG_TO_LOG_FILE | MSG_FROM_DEVICE);
        });
    for (std::thread &w : writers)
        w.join();
    LOG_Close();
    QList<QByteArray> lines = LogFileContents().split('\n');
    ASSERT_EQ(lines.size(), 1201);
    lines.removeLast();
    for (const QByteArray &line : lines)
        ASSERT_TRUE(QRegularExpression(QStringLiteral(R"(^\[i\]  BCK  \d{4}:\d{3}  Thread \d line \d+$)"))
                        .match(QString::fromLatin1(line))
                        .hasMatch())
            << line.toStdString();
}

} // namespace
