// Semihosting requests against a scripted target, through the services start-up registers:
// host-file names that the permissions or the host folder do not allow are refused and
// create nothing; the console and file answers (terminal handles, 64-bit file lengths, an
// empty console entry, a command line cut to its buffer) are what the operations define; and
// SysWriteF formats only what it could read of the target's memory.

#include "SemihostServicesOn.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/semihost/SemiHost.h"
#include "foundation/Log.h"
#include "gui/InputDialog.h"
#include "gui/ModalResponder.h"
#include "io/SemihostServices.h"
#include "io/SemihostSettings.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr U64 kRam = 0x20000000;
constexpr U32 kMappedBytes = 0x400;
constexpr U64 kParam = kRam + 0x300;
constexpr U64 kName = kRam + 0x100;
constexpr U64 kBuffer = kRam + 0x200;
constexpr U64 kFailed = ~0ull;
constexpr U64 kOpenModeRead = 0;  // "r"
constexpr U64 kOpenModeWrite = 4; // "w"
constexpr int kRequestLimitMs = 20000;

int g_RequestPrompts = 0;

// The user answers every permission prompt with no.
bool AnswerNo(const QString &, const QString &, const QString &, bool *remember)
{
    g_RequestPrompts++;
    *remember = false;
    return false;
}

class SemihostRequests : public ::testing::Test
{
protected:
    CDeviceLogOn m_LogOn;
    CFakeProbe m_Probe;
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    std::vector<U64> m_Results;
    QTemporaryDir m_Root;
    std::unique_ptr<CSemihostServicesOn> m_Services;

    void SetUp() override
    {
        ASSERT_TRUE(m_Root.isValid());
        m_Services = std::make_unique<CSemihostServicesOn>(Path("box"));
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Device = MakeHaltedDevice(&m_Probe, &m_Info);
        m_Device->SetDeferredHandler([this](CDevice &, int kind, U64 value) {
            if (kind == DEFERRED_SEMIHOSTING_RESULT)
                m_Results.push_back(value);
        });
        m_Probe.SetMemory(kRam, std::vector<U8>(kMappedBytes, 0));
        g_RequestPrompts = 0;
        SH_SetPermissionPrompt(AnswerNo);
        CSemiHost::GetInstance()->SetDevice(m_Device.get());
    }
    void TearDown() override
    {
        m_Services.reset();
        m_Device.reset();
        DrainEvents();
    }
    QString Path(const char *relative) const { return m_Root.filePath(QString::fromLatin1(relative)); }
    void PutWords(U64 address, const std::vector<U64> &words)
    {
        std::vector<U8> bytes;
        for (U64 word : words)
            for (int b = 0; b < 4; b++)
                bytes.push_back(static_cast<U8>(word >> (8 * b)));
        m_Probe.SetMemory(address, bytes);
    }
    U32 Word(U64 address)
    {
        const std::vector<U8> bytes = m_Probe.GetMemory(address, 4);
        return static_cast<U32>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
    }
    // The result the target receives for one request with this parameter block; *status gets what
    // the dispatch reported (a large transfer goes on in later turns of the event loop).
    U64 Request(int operation, const std::vector<U64> &block, int *status = nullptr,
                const std::function<void()> &whileUnderWay = nullptr)
    {
        PutWords(kParam, block);
        m_Results.clear();
        const int dispatched = CSemiHost::GetInstance()->Dispatch(operation, kParam);
        if (status)
            *status = dispatched;
        if (whileUnderWay)
            whileUnderWay();
        QDeadlineTimer limit(kRequestLimitMs);
        while (CSemiHost::GetInstance()->GetCurrentOp() != -1 && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(CSemiHost::GetInstance()->GetCurrentOp(), -1) << "the request did not end";
        EXPECT_EQ(m_Device->ProcessJobQueue(), 0);
        EXPECT_EQ(m_Results.size(), 1u) << CSemiHost::GetOpName(operation);
        return m_Results.empty() ? 0 : m_Results[0];
    }
    U64 Open(const QString &name, U64 mode)
    {
        const QByteArray bytes = name.toLatin1();
        std::vector<U8> withZero(bytes.begin(), bytes.end());
        withZero.push_back(0);
        m_Probe.SetMemory(kName, withZero);
        return Request(SYS_OPEN, {kName, mode, static_cast<U64>(bytes.size())});
    }
    QStringList FilesUnderRoot() const
    {
        QStringList files;
        QDirIterator it(m_Root.path(), QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        return files;
    }
};

} // namespace

TEST_F(SemihostRequests, NamesThePermissionsOrTheFolderDoNotAllowCreateNothing)
{
    ASSERT_TRUE(QDir().mkpath(Path("box")));
    ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("box/link")));
    const QStringList before = FilesUnderRoot();

    struct Case
    {
        const char *Settings;
        QString Name;
        int Prompts;
        QString Error;
    };
    const Case cases[] = {
        {"AllowOpenWrite=0", "denied.txt", 0, "Command SysOpen with mode write only not permitted."},
        {"", "asked.txt", 1, "Command SysOpen not executed: rejected by user."},
        {"AllowOpenWrite=1", "../up.txt", 0,
         "Semihosting file name \"../up.txt\" refused: \"..\" is not allowed in file names."},
        {"AllowOpenWrite=1", Path("abs.txt"), 0,
         "Semihosting file name \"" + Path("abs.txt") + "\" refused: absolute file names are not allowed."},
        {"AllowOpenWrite=1", "link/through.txt", 0,
         "Semihosting file name \"link/through.txt\" refused: symbolic links are not allowed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        SH_ParseConfig(QString::fromLatin1(c.Settings));
        CSemihostServicesOn::Console.clear();
        g_RequestPrompts = 0;
        EXPECT_EQ(Open(c.Name, kOpenModeWrite), kFailed);
        EXPECT_EQ(g_RequestPrompts, c.Prompts);
        EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(c.Error)) << CSemihostServicesOn::ConsoleText();
        EXPECT_EQ(FilesUnderRoot(), before);
    }
}

TEST_F(SemihostRequests, ConsoleAndFileAnswers)
{
    SH_ParseConfig(QStringLiteral("AllowOpenRead=1,TargetCmdLine=abcdef"));
    // A sparse file longer than 32 bits can count.
    constexpr qint64 kBigLength = (5ll << 30) + 3;
    ASSERT_TRUE(QDir().mkpath(Path("box")));
    {
        QFile big(Path("box/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(kBigLength));
    }
    const U64 handle = Open(QStringLiteral("big.bin"), kOpenModeRead);
    ASSERT_GE(handle, SEMIHOST_FIRST_FILE_HANDLE);
    ASSERT_NE(handle, kFailed);
    EXPECT_EQ(Request(SYS_FLEN, {handle}), static_cast<U64>(kBigLength));

    // Every console handle is a terminal, files are not.
    const std::pair<U64, U64> ttys[] = {{0, 1}, {1, 1}, {2, 1}, {SEMIHOST_TT_HANDLE, 1}, {handle, 0}};
    for (const auto &[tested, expected] : ttys)
        EXPECT_EQ(Request(SYS_ISTTY, {tested}), expected) << tested;
    EXPECT_EQ(Request(SYS_CLOSE, {handle}), 0u);
    EXPECT_EQ(Request(SYS_CLOSE, {handle}), kFailed);

    // A console read answered with nothing entered: nothing was read, the buffer is untouched.
    m_Probe.SetMemory(kBuffer, {'x', 'x', 'x', 'x', 'x', 'x'});
    GUI_SetModalResponder([](const GUI_MODAL_REQUEST &request) {
        if (auto *dialog = qobject_cast<CInputDialog *>(request.Dialog))
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        return QString();
    });
    EXPECT_EQ(Request(SYS_READ, {0, kBuffer, 5}), 5u);
    EXPECT_EQ(m_Probe.GetMemory(kBuffer, 6), (std::vector<U8>{'x', 'x', 'x', 'x', 'x', 'x'}));

    // The command line is cut to the buffer and still ends with a zero; word 1 gets its length.
    EXPECT_EQ(Request(SYS_GET_CMDLINE, {kBuffer, 4}), 0u);
    EXPECT_EQ(m_Probe.GetMemory(kBuffer, 5), (std::vector<U8>{'a', 'b', 'c', 0, 'x'}));
    EXPECT_EQ(Word(kParam + 4), 3u);
}

TEST_F(SemihostRequests, WriteFFormatsOnlyWhatItRead)
{
    const U64 format = kRam;
    const U64 text = kRam + 0x40;
    const U64 args = kRam + 0x80;
    const U64 argsPointer = kRam + 0xC0;
    const char formatText[] = "n=%d s=%s\n";
    m_Probe.SetMemory(format, std::vector<U8>(formatText, formatText + sizeof(formatText)));
    m_Probe.SetMemory(text, {'a', 'b', 'c', 0});
    PutWords(args, {static_cast<U32>(-7), text});
    PutWords(argsPointer, {args});
    // The last three mapped bytes hold a format without its terminating zero.
    const U64 cutFormat = kRam + kMappedBytes - 3;
    m_Probe.SetMemory(cutFormat, {'a', 'b', 'c'});

    struct Case
    {
        const char *Name;
        std::vector<U64> Block;
        U64 Result;
        QStringList Terminal;
        QString Error;
    };
    const Case cases[] = {
        {"formatted", {format, argsPointer}, 11, {"n=-7 s=abc\n"}, {}},
        {"format runs off readable memory", {cutFormat, argsPointer}, kFailed, {}, {}},
        {"argument block unreachable",
         {format, 0x30000000},
         kFailed,
         {},
         "Command SYS_WRITEF failed: argument block address could not be read from target memory @ "
         "0x20000300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CTerminalWindow::GetInstance()->Clear();
        CSemihostServicesOn::Console.clear();
        EXPECT_EQ(Request(SYS_WRITEF, c.Block), c.Result);
        EXPECT_EQ(CSemihostServicesOn::TerminalText(), c.Terminal.join(QString()));
        if (!c.Error.isEmpty()) {
            EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(c.Error)) << CSemihostServicesOn::ConsoleText();
        }
    }
}

// A target that opens files and never closes them gets an error once it holds the most a target may,
// and can open again after a close.
TEST_F(SemihostRequests, OpenHostFilesAreCapped)
{
    constexpr int kMaxOpen = 32;          // the cap the target is told about through SYS_ERRNO
    constexpr U64 kTooManyOpenFiles = 24; // EMFILE, the same number in newlib and Linux
    SH_ParseConfig(QStringLiteral("AllowOpenRead=1"));
    ASSERT_TRUE(QDir().mkpath(Path("box")));
    std::vector<U64> handles;
    for (int i = 0; i < 100; i++) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        QFile file(Path("box/") + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        CSemihostServicesOn::Console.clear();
        const U64 handle = Open(name, kOpenModeRead);
        if (i < kMaxOpen) {
            EXPECT_NE(handle, kFailed) << i;
            handles.push_back(handle);
            continue;
        }
        EXPECT_EQ(handle, kFailed) << i;
        EXPECT_EQ(Request(SYS_ERRNO, {}), kTooManyOpenFiles) << i;
        EXPECT_TRUE(CSemihostServicesOn::ConsoleHas(
            QStringLiteral("Command SYS_OPEN failed: too many open files (at most 32).")))
            << CSemihostServicesOn::ConsoleText();
    }
    EXPECT_EQ(Request(SYS_CLOSE, {handles.back()}), 0u);
    EXPECT_NE(Open(QStringLiteral("f99.txt"), kOpenModeRead), kFailed);
}

// A 1 MiB SysWrite from the target lands in the host file byte for byte, and SysRead brings it back,
// each moved over several turns of the event loop rather than in one call.
TEST_F(SemihostRequests, LargeWriteAndReadMoveTheBytesWhole)
{
    constexpr U64 kData = 0x20100000;
    constexpr U64 kSize = 1u << 20;
    std::vector<U8> data(kSize);
    U32 seed = 12345;
    for (U8 &b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<U8>(seed >> 16);
    }
    m_Probe.SetMemory(kData, data);
    SH_ParseConfig(QStringLiteral("AllowOpenWrite=1"));
    ASSERT_TRUE(QDir().mkpath(Path("box")));
    const U64 handle = Open(QStringLiteral("big.out"), kOpenModeWrite);
    ASSERT_NE(handle, kFailed);
    int status = -1;
    EXPECT_EQ(Request(SYS_WRITE, {handle, kData, kSize}, &status), 0u) << "nothing left unwritten";
    EXPECT_EQ(status, SEMIHOST_STATUS_DEFERRED) << "a transfer this large is not done in one call";
    EXPECT_EQ(Request(SYS_CLOSE, {handle}), 0u);
    QFile written(Path("box/big.out"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    ASSERT_EQ(static_cast<U64>(bytes.size()), kSize);
    EXPECT_EQ(std::memcmp(bytes.constData(), data.data(), kSize), 0);

    // And back through SysRead into another target buffer.
    constexpr U64 kBack = 0x20300000;
    m_Probe.SetMemory(kBack, std::vector<U8>(kSize, 0));
    SH_ParseConfig(QStringLiteral("AllowOpenRead=1"));
    const U64 reading = Open(QStringLiteral("big.out"), kOpenModeRead);
    ASSERT_NE(reading, kFailed);
    // Text typed into the terminal meanwhile is no answer to this read.
    EXPECT_EQ(Request(SYS_READ, {reading, kBack, kSize}, &status,
                      [] { CSemiHost::GetInstance()->OnTerminalInput(QStringLiteral("typed")); }),
              0u)
        << "nothing left unread";
    EXPECT_EQ(status, SEMIHOST_STATUS_DEFERRED);
    EXPECT_TRUE(m_Probe.GetMemory(kBack, kSize) == data);
}
