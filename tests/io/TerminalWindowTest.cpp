// The Terminal window offscreen: the store's limit and control-byte filter as the user meets them
// (message 126 once, the log keeping everything), the log file's safety and rotation, the bytes a
// line sends through QLT for every line-end, zero and echo setting, error colours over UTF-8 text,
// and the input field's keys.

#include "common/DeviceTestSupport.h"
#include "common/LogCapture.h"
#include "common/ReadelfSymbols.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/SysVarOverride.h"

#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/TextViewer.h"
#include "io/TerminalWindow.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Message 126 as the catalogue prints it.
const char kLimitMessage[] = "Terminal output dropped: data limit reached.";

// Each test gets a new window, a temporary folder for log files and known settings. The overrides
// are members, so they are in place before SetUp builds the window; a test that needs another
// value puts a local override on top.
class TerminalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The captured texts are global and outlive a test, so they are emptied first. The sink is
        // set before the window is built, so that messages from its constructor are captured as
        // well.
        g_LoggedTexts.clear();
        LOG_SetConsoleSink(CaptureLogText);
        m_Terminal = std::make_unique<CTerminalWindow>();
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // invalid folder.
        ASSERT_TRUE(m_Dir.isValid());
    }
    void TearDown() override
    {
        // The window goes first, while the sink, the settings and the folder with its log file
        // still exist.
        m_Terminal.reset();
        LOG_SetConsoleSink(nullptr);
    }
    // Counts whole messages that equal the text exactly; a message that merely contains it does
    // not count.
    int CountLogged(const QString &text) const { return static_cast<int>(g_LoggedTexts.count(text)); }
    // The marker tells a file that cannot be opened from one that is empty, which some tests
    // expect.
    QByteArray FileBytes(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Includes the unfinished last line, so text ending in a line feed gives an empty string at
    // the end.
    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < m_Terminal->GetLineCount(); i++)
            lines.append(m_Terminal->GetLineText(i));
        return lines;
    }

    // Counted in units of CTerminalWindow::DATA_LIMIT_UNIT, not in bytes: 10000 here is the
    // 10,000,000 bytes that the limit test below works with.
    CSysVarOverride m_Limit{PREF_TERMINAL_DATA_LIMIT, 10000};
    CSysVarOverride m_NoControl{PREF_TERMINAL_NO_CONTROL_CHARS, 1};
    CSysVarOverride m_Eol{PREF_TERMINAL_EOL_FORMAT, TERMINAL_EOL_LF};
    CSysVarOverride m_Zero{PREF_TERMINAL_ZERO_TERM_INPUT, 0};
    CSysVarOverride m_Echo{PREF_TERMINAL_ECHO_INPUT, 0};
    std::unique_ptr<CTerminalWindow> m_Terminal;
    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(TerminalWindowTest, PromptWithoutLineEndIsShownAtOnce)
{
    m_Terminal->AddText(QStringLiteral("Enter a number: "));
    EXPECT_EQ(Lines(), QStringList({"Enter a number: "}));
    m_Terminal->AddText(QStringLiteral("42\ngot 42\n"));
    EXPECT_EQ(Lines(), QStringList({"Enter a number: 42", "got 42", ""}));
    EXPECT_EQ(m_Terminal->GetTextViewer()->GetCursorPosition().Line, 2) << "the view follows the end";
}

// The default limit of 10,000,000 bytes: the text that crosses it is kept and reported once,
// later text is dropped from the display but still logged, and Clear stores again.
TEST_F(TerminalWindowTest, LimitCrossedReportsOnceAndTheLogKeepsEverything)
{
    const QString log = m_Dir.filePath(QStringLiteral("terminal.log"));
    ASSERT_EQ(m_Terminal->SetLogFile(log), TERMINAL_LOG_STARTED);
    // One byte short of the limit, so nothing may be reported yet. The three bytes of "ab\n" then
    // cross it and are kept whole: 9,999,999 + 3 = 10,000,002.
    const QByteArray big(9999999, 'x');
    m_Terminal->AddBytes(big);
    EXPECT_EQ(CountLogged(QString::fromLatin1(kLimitMessage)), 0);
    m_Terminal->AddText(QStringLiteral("ab\n"));
    EXPECT_EQ(TermStore_GetSize(&m_Terminal->GetStore()), 10000002u);
    EXPECT_EQ(CountLogged(QString::fromLatin1(kLimitMessage)), 1);
    m_Terminal->AddText(QStringLiteral("dropped\n"));
    m_Terminal->AddText(QStringLiteral("also dropped"));
    // Same size and same message count as before: the two later texts neither grow the store nor
    // repeat the message.
    EXPECT_EQ(TermStore_GetSize(&m_Terminal->GetStore()), 10000002u);
    EXPECT_EQ(CountLogged(QString::fromLatin1(kLimitMessage)), 1);
    // Read while the window is still logging, so the bytes must have reached the file by the time
    // AddText returns.
    EXPECT_EQ(FileBytes(log), big + "ab\ndropped\nalso dropped");

    m_Terminal->Clear();
    m_Terminal->AddText(QStringLiteral("again"));
    EXPECT_EQ(Lines(), QStringList({"again"}));
}

TEST_F(TerminalWindowTest, LimitZeroStoresOneTextAfterEachClear)
{
    // The window was built under the fixture's limit, so the new value has to take effect on a
    // living window.
    CSysVarOverride limit(PREF_TERMINAL_DATA_LIMIT, 0);
    m_Terminal->AddText(QStringLiteral("one\n"));
    m_Terminal->AddText(QStringLiteral("two\n"));
    EXPECT_EQ(Lines(), QStringList({"one", ""}));
    // With limit 0 the very first text crosses, 4 bytes against 0, and is reported at once.
    // "two\n" is dropped without a second message.
    EXPECT_EQ(CountLogged(QString::fromLatin1(kLimitMessage)), 1);
    m_Terminal->Clear();
    m_Terminal->AddText(QStringLiteral("three"));
    EXPECT_EQ(Lines(), QStringList({"three"}));
    // Clear also makes the message due again, so "three" crosses anew and brings the count to 2.
    EXPECT_EQ(CountLogged(QString::fromLatin1(kLimitMessage)), 2);
}

// a, BEL, b, LF is stored as a, b, LF with the line feed at 2; the log holds what was received.
TEST_F(TerminalWindowTest, ControlCharactersDroppedFromTheStoreNotFromTheLog)
{
    const QString log = m_Dir.filePath(QStringLiteral("control.log"));
    ASSERT_EQ(m_Terminal->SetLogFile(log), TERMINAL_LOG_STARTED);
    m_Terminal->AddBytes(QByteArray("a\x07"
                                    "b\n",
                                    4));
    // The line feed was byte 3 as received but is byte 2 as stored, because the BEL before it is
    // gone.
    EXPECT_EQ(m_Terminal->GetStore().LineFeeds, std::vector<U64>({2}));
    EXPECT_EQ(Lines(), QStringList({"ab", ""}));
    EXPECT_EQ(FileBytes(log), QByteArray("a\x07"
                                         "b\n",
                                         4));

    CSysVarOverride keep(PREF_TERMINAL_NO_CONTROL_CHARS, 0);
    m_Terminal->AddBytes(QByteArray("c\0d\n", 4));
    EXPECT_EQ(m_Terminal->GetLineText(1), QString::fromUtf8(QByteArray("c\0d", 3)));
}

// Error text is coloured on every line it covers, counted in characters of the decoded UTF-8.
TEST_F(TerminalWindowTest, ErrorColourClippedPerLineOverUtf8)
{
    m_Terminal->AddText(QStringLiteral("\u00fc\u20ac:"));
    m_Terminal->AddErrorText(QStringLiteral("err \u00fc\nsecond"));
    QList<int> starts, lengths;
    QList<QColor> colors;
    m_Terminal->GetLineColorRuns(0, m_Terminal->GetLineText(0), starts, lengths, colors);
    EXPECT_EQ(m_Terminal->GetLineText(0), QStringLiteral("\u00fc\u20ac:err \u00fc"));
    EXPECT_EQ(starts, QList<int>({3}));
    EXPECT_EQ(lengths, QList<int>({5}));
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors[0].rgba(), GUI_GetColor(COLOR_LOGGING_ERROR).rgba());
    starts.clear(), lengths.clear(), colors.clear();
    m_Terminal->GetLineColorRuns(1, m_Terminal->GetLineText(1), starts, lengths, colors);
    EXPECT_EQ(starts, QList<int>({0}));
    EXPECT_EQ(lengths, QList<int>({6}));
}

// The line "go" as the Part gives its bytes for every line end, with and without the NUL.
TEST_F(TerminalWindowTest, QltInputBytesForEveryLineEndAndTerminator)
{
    // All eight pairs of four line ends and two terminator settings; the NUL comes after the line
    // end. Rows with a NUL state their length, because QByteArray would otherwise stop at that NUL
    // and lose it.
    const struct
    {
        int Eol;
        int Zero;
        QByteArray Bytes;
    } cases[] = {
        {TERMINAL_EOL_CRLF, 0, QByteArray("go\r\n")},      {TERMINAL_EOL_LF, 0, QByteArray("go\n")},
        {TERMINAL_EOL_CR, 0, QByteArray("go\r")},          {TERMINAL_EOL_NONE, 0, QByteArray("go")},
        {TERMINAL_EOL_CRLF, 1, QByteArray("go\r\n\0", 5)}, {TERMINAL_EOL_LF, 1, QByteArray("go\n\0", 4)},
        {TERMINAL_EOL_CR, 1, QByteArray("go\r\0", 4)},     {TERMINAL_EOL_NONE, 1, QByteArray("go\0", 3)},
    };
    for (const auto &c : cases) {
        // GetQLTInput is static and takes just the text, so the line end and the terminator can
        // come from nowhere but these settings.
        CSysVarOverride eol(PREF_TERMINAL_EOL_FORMAT, c.Eol);
        CSysVarOverride zero(PREF_TERMINAL_ZERO_TERM_INPUT, c.Zero);
        EXPECT_EQ(CTerminalWindow::GetQLTInput(QStringLiteral("go")), c.Bytes) << c.Eol << " " << c.Zero;
    }
}

// The echo shows what was sent up to the terminator; a failed write echoes the part written.
TEST_F(TerminalWindowTest, EchoStopsAtTheTerminatorAndFailuresAreReported)
{
    CSysVarOverride echo(PREF_TERMINAL_ECHO_INPUT, 1);
    // With the filter on, an echoed NUL would be taken out before it could be seen; with it off,
    // the check below really shows that the echo stopped at the terminator.
    CSysVarOverride keep(PREF_TERMINAL_NO_CONTROL_CHARS, 0);
    QByteArray sent("go\r\n\0", 5);
    // All 5 bytes count as written, the NUL among them, yet the echo has to show 4.
    m_Terminal->OnDeviceWriteQLTDone(0, 5, reinterpret_cast<U8 *>(sent.data()));
    EXPECT_EQ(m_Terminal->GetText(), QStringLiteral("go\r\n"));

    m_Terminal->Clear();
    QByteArray line("hello\n");
    // 6 bytes were to be written and 2 were. The echo shows "he" and ends the line with a line
    // feed although the one in the text was not written. The message counts the 4 bytes left over,
    // line feed included, but quotes the text without it.
    m_Terminal->OnDeviceWriteQLTFailed(0, 6, 2, reinterpret_cast<U8 *>(line.data()));
    EXPECT_EQ(m_Terminal->GetText(), QStringLiteral("he\n"));
    EXPECT_EQ(CountLogged(QStringLiteral(
                  "4 trailing bytes of \"hello\" could not be written to target's Quelltransfer buffer")),
              1)
        << g_LoggedTexts.join(QLatin1Char('|')).toStdString();
}

// A reset that runs on leaves the text alone, and one that halts appends the separator. With
// clearing switched on the window ends up empty, so no separator may remain after the clearing
// either.
TEST_F(TerminalWindowTest, ResetSeparatorOnlyForResetAndHalt)
{
    CSysVarOverride clear(PREF_TERMINAL_CLEAR_ON_RESET, 0);
    // Called after each change of the setting and before the next reset, so that the window works
    // with the new value.
    m_Terminal->UpdateActions();
    m_Terminal->AddText(QStringLiteral("before\n"));
    m_Terminal->OnDeviceResetDone(0x100, RM_RESET_AND_RUN);
    EXPECT_EQ(m_Terminal->GetText(), QStringLiteral("before\n"));
    m_Terminal->OnDeviceResetDone(0x100, RM_RESET_HALT);
    EXPECT_EQ(m_Terminal->GetText(), QStringLiteral("before\n") + CTerminalWindow::GetResetSeparator());

    CSysVarOverride clearOn(PREF_TERMINAL_CLEAR_ON_RESET, 1);
    m_Terminal->UpdateActions();
    m_Terminal->OnDeviceResetDone(0x100, RM_RESET_HALT);
    EXPECT_TRUE(m_Terminal->IsEmpty());
}

// The log file creates no folder, keeps a file it did not write unless the user agrees, and is
// rotated, never cut, when it grows past its size.
TEST_F(TerminalWindowTest, LogFileSafetyAndRotation)
{
    // Several levels are missing on purpose: the check for "no" shows that not even the first of
    // them was created.
    const QString missing = m_Dir.filePath(QStringLiteral("no/such/folder/t.log"));
    EXPECT_EQ(m_Terminal->SetLogFile(missing), TERMINAL_LOG_NO_FOLDER);
    EXPECT_FALSE(QFileInfo::exists(m_Dir.filePath(QStringLiteral("no"))));
    // A path that exists but is a folder gets a result of its own, distinct from the missing
    // folder.
    EXPECT_EQ(m_Terminal->SetLogFile(m_Dir.path()), TERMINAL_LOG_NOT_A_FILE);

    const QString precious = m_Dir.filePath(QStringLiteral(".profile"));
    {
        // Written by the test itself, so the window has no record of the file. The inner scope
        // closes it, which puts its bytes on disk before the window looks at it.
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    {
        // One scripted answer for the one question expected. After No the file must be unchanged;
        // after Yes, further down, it is started again empty.
        CScriptedBoxes boxes({QDialogButtonBox::No});
        EXPECT_EQ(m_Terminal->SetLogFile(precious), TERMINAL_LOG_DECLINED);
        EXPECT_EQ(boxes.Texts.size(), 1);
    }
    EXPECT_EQ(FileBytes(precious), QByteArray("keep me\n"));
    {
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        EXPECT_EQ(m_Terminal->SetLogFile(precious), TERMINAL_LOG_STARTED);
    }
    EXPECT_EQ(FileBytes(precious), QByteArray());

    // A log this program wrote is started again without a question.
    const QString log = m_Dir.filePath(QStringLiteral("big.log"));
    ASSERT_EQ(m_Terminal->SetLogFile(log), TERMINAL_LOG_STARTED);
    m_Terminal->AddText(QStringLiteral("first\n"));
    {
        // No answers are scripted because no box may appear: the window itself started this log a
        // moment ago.
        CScriptedBoxes boxes({});
        ASSERT_EQ(m_Terminal->SetLogFile(log), TERMINAL_LOG_STARTED);
        EXPECT_TRUE(boxes.Texts.isEmpty());
    }
    CSysVarOverride limit(PREF_TERMINAL_DATA_LIMIT, 1); // the display keeps little; the log all
    // Two pieces put 12,000,000 bytes into the log. When the third arrives, the full file moves to
    // ".1" and the third starts a new one, with no piece split between them. "first\n" is in
    // neither file, which shows that starting the log again emptied it.
    const QByteArray piece(6000000, 'y');
    m_Terminal->AddBytes(piece);
    m_Terminal->AddBytes(piece);
    m_Terminal->AddBytes(piece + "end");
    EXPECT_EQ(FileBytes(log + QStringLiteral(".1")), piece + piece);
    EXPECT_EQ(FileBytes(log), piece + "end");

    // An empty path ends logging; the file stays as it was, and later text no longer reaches it.
    EXPECT_EQ(m_Terminal->SetLogFile(QString()), TERMINAL_LOG_STOPPED);
    m_Terminal->AddText(QStringLiteral("not logged"));
    EXPECT_EQ(FileBytes(log), piece + "end");
}

TEST_F(TerminalWindowTest, InputFieldKeysAndHistory)
{
    // Attached before the first key, since a spy records just the signals sent after it was made.
    QSignalSpy entered(m_Terminal.get(), &CTerminalWindow::TextEntered);
    QLineEdit *field = m_Terminal->GetInputField();
    QTest::keyClicks(field, QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("second"));
    // Key_Enter is the keypad's key and separate from Key_Return, so both are tried.
    QTest::keyClick(field, Qt::Key_Enter);
    // Fatal, because the lines below index the two recorded signals.
    ASSERT_EQ(entered.count(), 2);
    EXPECT_EQ(entered[0][0].toString(), QStringLiteral("first"));
    EXPECT_EQ(entered[1][0].toString(), QStringLiteral("second"));
    EXPECT_TRUE(field->text().isEmpty());
    // Up starts at the newest entry, goes to the older one and wraps from the oldest back to the
    // newest. Down then wraps the other way, from "second" to "first".
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("second"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("first"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("second")) << "wraps around";
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("first"));
}

// Random target byte streams (ASCII, line feeds, control bytes, valid and broken UTF-8) in random
// colours under random limits, as the window shows them: its lines are the UTF-8 decoding of a plain
// split of the bytes it kept, every colour run lies inside its line, in order, and on lines of ASCII
// alone each character has the colour of its byte.
TEST_F(TerminalWindowTest, SeededFuzzOfShownLinesAndColours)
{
    constexpr int kRounds = 120;
    // The first colour is invalid on purpose: it stands for text added without a colour, which the
    // model records as 0.
    const QColor kColours[] = {QColor(), QColor(0xFF, 0, 0), QColor(0, 0, 0xFF)};
    // The first three are whole characters of two, three and four bytes; the rest are a lone lead
    // byte, a sequence cut short and a byte that UTF-8 does not allow.
    const char *const kUtf8[] = {"\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3", "\xe2\x82", "\xff"};
    std::mt19937 random(95);
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // One window serves all rounds, so each has to begin with an empty store and the limit not
        // yet crossed.
        m_Terminal->Clear();
        const bool dropControl = random() % 2 == 0;
        CSysVarOverride noControl(PREF_TERMINAL_NO_CONTROL_CHARS, dropControl ? 1 : 0);
        // The larger limit is not reached, as 30 pieces of 15 parts with up to 4 bytes make 1800
        // at most. The rounds with limit 0 are the ones that exercise dropping.
        const U64 limitUnits = random() % 4 == 0 ? 0 : 10;
        CSysVarOverride limit(PREF_TERMINAL_DATA_LIMIT, limitUnits);
        std::string kept;
        std::vector<QRgb> colours; // per kept byte; 0 for none
        bool over = false;
        const int pieces = 1 + static_cast<int>(random() % 30);
        for (int p = 0; p < pieces; p++) {
            std::string bytes;
            const int parts = static_cast<int>(random() % 16);
            for (int i = 0; i < parts; i++) {
                const U32 kind = random() % 10;
                if (kind == 0)
                    bytes += '\n';
                else if (kind == 1)
                    bytes += static_cast<char>(random() % 32);
                else if (kind == 2)
                    bytes += kUtf8[random() % std::size(kUtf8)];
                else
                    bytes += static_cast<char>('a' + random() % 26);
            }
            const QColor colour = kColours[random() % std::size(kColours)];
            m_Terminal->AddBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), colour);
            // Skipped after AddBytes, not before: the window still gets the text and has to drop
            // it by itself, while the model stays as it is.
            if (over || bytes.empty())
                continue;
            for (char c : bytes) {
                // Same filter as in the store's own test; the unsigned value keeps UTF-8 bytes
                // from looking like negative control codes.
                const U8 u = static_cast<U8>(c);
                if (dropControl && ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F))
                    continue;
                kept.push_back(c);
                colours.push_back(colour.isValid() ? colour.rgba() : 0);
            }
            // Under limit 0 a piece made up of nothing but filtered bytes does not cross, since 0
            // > 0 is false, and the next piece is still accepted.
            over = kept.size() > limitUnits * CTerminalWindow::DATA_LIMIT_UNIT;
        }
        // Split by bytes first and decoded line by line afterwards, so that a broken sequence
        // before a line feed cannot affect the next line. That is safe for whole characters, as a
        // line feed byte does not occur inside a UTF-8 sequence.
        std::vector<std::string> lines(1);
        std::vector<std::vector<QRgb>> lineColours(1);
        for (size_t i = 0; i < kept.size(); i++) {
            if (kept[i] == '\n') {
                lines.emplace_back();
                lineColours.emplace_back();
            } else {
                lines.back().push_back(kept[i]);
                lineColours.back().push_back(colours[i]);
            }
        }
        ASSERT_EQ(m_Terminal->GetLineCount(), static_cast<int>(lines.size()));
        for (size_t line = 0; line < lines.size(); line++) {
            const QString expected =
                QString::fromUtf8(lines[line].data(), static_cast<qsizetype>(lines[line].size()));
            const QString text = m_Terminal->GetLineText(static_cast<int>(line));
            ASSERT_EQ(text, expected) << "line " << line;
            QList<int> starts, lengths;
            QList<QColor> runColours;
            m_Terminal->GetLineColorRuns(static_cast<int>(line), text, starts, lengths, runColours);
            ASSERT_EQ(starts.size(), lengths.size());
            ASSERT_EQ(starts.size(), runColours.size());
            // End of the previous run. Demanding that each start is not below it proves that the
            // runs are in order and do not overlap.
            int end = 0;
            std::vector<QRgb> drawn(static_cast<size_t>(text.size()), 0);
            for (qsizetype r = 0; r < starts.size(); r++) {
                ASSERT_GE(starts[r], end) << "line " << line << " run " << r;
                ASSERT_GE(lengths[r], 0);
                // Together with the two checks above, this keeps the writes to drawn within its
                // bounds. Positions count QString units, not bytes.
                ASSERT_LE(starts[r] + lengths[r], text.size()) << "line " << line << " run " << r;
                end = starts[r] + lengths[r];
                for (int i = starts[r]; i < end; i++)
                    drawn[static_cast<size_t>(i)] = runColours[r].rgba();
            }
            // Only for ASCII is one byte one QString unit, so only there can the two arrays be
            // compared by index; "\xc3\xbc" is two bytes but one unit. The cast matters, because a
            // signed char would be below 0x80 for any byte.
            const bool ascii = std::all_of(lines[line].begin(), lines[line].end(),
                                           [](char c) { return static_cast<U8>(c) < 0x80; });
            if (ascii)
                ASSERT_EQ(drawn, lineColours[line]) << "line " << line;
        }
    }
}

// Opening a program decides QLT capture by its "_MORVEX_QLT" symbol (readelf tells which programs
// have one), unless the user or the project chose: then the choice stands.
TEST_F(TerminalWindowTest, ProgramWithQltControlBlockSwitchesCaptureOn)
{
    const QString withBlock = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    const QString without = QStringLiteral(TELVO_TARGETS_DIR "/c-corpus-cm4-O0-dwarf5.elf");
    // Checks the premise with an independent tool first: if a rebuilt program gained or lost the
    // symbol, the test fails here and not in the checks on capture.
    for (const QString &path : {withBlock, without}) {
        const std::string listing = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path});
        ASSERT_FALSE(listing.empty()) << "readelf could not list " << path.toStdString();
        bool has = false;
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(listing))
            has = has || symbol.Name == "_MORVEX_QLT";
        ASSERT_EQ(has, path == withBlock) << path.toStdString();
    }
    // The ASSERT leaves just this lambda, not the test: if a program cannot be opened the window
    // is not told, and the checks after the call still run.
    auto open = [this](const QString &path) {
        ASSERT_EQ(ELF_Open(path), 0) << path.toStdString();
        m_Terminal->OnProgramFileOpened(path);
    };
    auto qlt = [] { return SysVar_GetValue(SysVar_GetRow(VAR_QLT_ENABLED)); };
    SysVar_Init(); // nothing chosen yet
    // The premise for the first half: a value that counted as set would be kept, and the program
    // would decide nothing.
    ASSERT_FALSE(SysVar_IsSet(SysVar_GetRow(VAR_QLT_ENABLED)));
    open(withBlock);
    EXPECT_EQ(qlt(), 1u);
    EXPECT_TRUE(m_Terminal->IsCapturingQLT());
    // The 1 from the previous program was put there by opening it, not by a choice, so it must
    // give way to 0.
    open(without);
    EXPECT_EQ(qlt(), 0u) << "the program's own switch is decided again";
    open(withBlock);
    EXPECT_EQ(qlt(), 1u);

    // Chosen by the user: kept whatever the program.
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 1, false);
    // The variable and the window's own switch are set together. The next program has no symbol
    // and would give 0 if it could decide, so the 1 that remains is the user's.
    m_Terminal->SetCaptureQLT(true);
    open(without);
    EXPECT_EQ(qlt(), 1u);
    // The reverse case: this program has the symbol and would switch capture on, but the chosen 0
    // stands.
    SysVar_SetValue(SysVar_GetRow(VAR_QLT_ENABLED), 0, false);
    m_Terminal->SetCaptureQLT(false);
    open(withBlock);
    EXPECT_EQ(qlt(), 0u);
    // The open program and the settings are global, so both are put back; otherwise the choice
    // made here would carry over into later tests.
    ELF_Close();
    SysVar_Init();
}
