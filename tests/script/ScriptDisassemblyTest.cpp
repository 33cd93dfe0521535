// The disassembly plug-in script: the core plug-in's hooks hand chosen instructions to the
// script's printInstAsm and getInstInfo with their bytes in aInst, restricted to registered
// patterns when asked; every failure falls back to the plug-in's own answer with one report.
#include "script/plugins/JavaScriptManager.h"

#include "common/FakeClock.h"
#include "common/LogLines.h"
#include "common/PluginScriptFile.h"
#include "common/SysVarOverride.h"
#include "common/ThreadedFakeDevice.h"
#include "device/plugins/CoreHostDevice.h"
#include "device/plugins/CoreHostServices.h"
#include "foundation/SysVars.h"
#include "platform/core/common/core_plugin_api.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QThread>

#include <cstring>
#include <functional>
#include <thread>

namespace {

constexpr U64 kImageStart = 0x1000;
constexpr int kOverrideOnly = 1; // the hooks' mode: asked before the plug-in decodes
constexpr int kAnyInst = 0;      // asked when the plug-in has no answer of its own

// Thumb code: NOP, BX LR, NOP NOP (read as one 4-byte request too), then 128 bytes of 0xAA.
QByteArray ImageBytes()
{
    // From 0x1000 the layout is 00 BF, then 70 47 at 0x1002, four bytes at 0x1004 and the 0xAA run
    // from 0x1008 to 0x1087, 136 bytes in all. The tests' addresses depend on these offsets.
    return QByteArray::fromHex("00bf704700bf00bf") + QByteArray(128, char(0xAA));
}

// Answers the number of bytes copied, or -1 without touching the buffer when any part of the range
// lies outside the image.
int ReadImage(U64 address, U32 length, U8 *buffer)
{
    static const QByteArray image = ImageBytes();
    // The lower bound is tested first because the subtraction is unsigned: for address 0x20 it
    // would wrap to a huge value. A request for 128 bytes at 0x1008 gives 8 + 128 = 136 and just
    // fits.
    if (address < kImageStart || address - kImageStart + length > U64(image.size()))
        return -1;
    std::memcpy(buffer, image.constData() + (address - kImageStart), length);
    return int(length);
}

// The core host reads instructions from the image above; the disassembly hooks are registered.
class ScriptDisassembly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the replacement so that TearDown can put back what was there. The other
        // providers stay null during a test.
        m_Saved = CoreHost_GetProviders();
        CORE_HOST_PROVIDERS providers{};
        providers.ReadProgramImage = ReadImage;
        CoreHost_SetProviders(&providers);
        JavaScriptManager_RegisterDasmHooks();
    }
    void TearDown() override
    {
        // Scripts live in a singleton and would otherwise carry over into the next test, along
        // with their patterns.
        CJavaScriptManager::GetInstance()->UnloadAll();
        CoreHost_SetProviders(&m_Saved);
    }
    // A failed ASSERT here leaves only this helper, so the calling test goes on with no script
    // loaded and reports further failures.
    static void Load(const CScriptFile &file)
    {
        ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_DISASSEMBLY, file.Path), JS_OK);
    }
    // The hook's text, or "-1" when it answered -1.
    static QString Text(U64 address, U32 length, int mode, U32 size = 256, U32 encoding = INST_ENCODING_THUMB)
    {
        char buffer[300];
        // The filler makes a write visible. If the hook answers -1 yet has changed the first byte,
        // the result is "-1, written", which no test expects.
        std::memset(buffer, '#', sizeof buffer);
        const int result = CoreHost_PrintInstAsm(address, length, encoding, mode, buffer, size);
        if (result != 0)
            return size == 0 || buffer[0] == '#' ? QStringLiteral("-1") : QStringLiteral("-1, written");
        // strnlen keeps the read inside the buffer even if the hook left out the terminating NUL.
        return QString::fromUtf8(buffer, qsizetype(strnlen(buffer, sizeof buffer)));
    }

private:
    CORE_HOST_PROVIDERS m_Saved{};
};

// The first pattern compares both bytes. The second has a mask of FF 00, so only the leading 0x70
// counts. The answer echoes the address in decimal, the byte count, the first byte and the
// parameter: 70 47 at 0x1002 gives "MARK 4098 2 112 1". Parameter 99 asks for 300 characters, more
// than the buffer takes.
const char kNopScript[] =
    "Debug.enableOverrideInst([0x00, 0xBF], [0xFF, 0xFF]);\n"
    "Debug.enableOverrideInst([0x70, 0x00], [0xFF, 0x00]);\n"
    "function printInstAsm(address, inst, parameter) {\n"
    "  if (parameter == 99) { var s = ''; while (s.length < 300) s = s + 'x'; return s; }\n"
    "  return 'MARK ' + address + ' ' + inst.length + ' ' + inst[0] + ' ' + parameter;\n"
    "}\n";

// One request and the text it should give. Encoding reaches the script as its parameter, and a
// null Expected stands for the long text cut to size.
struct TEXT_CASE
{
    const char *Name;
    U64 Address;
    U32 Length;
    int Mode;
    U32 Size;
    U32 Encoding;
    const char *Expected;
};

TEST_F(ScriptDisassembly, PrintInstAsmRequestsTable)
{
    CScriptFile file(kNopScript, "nop.js");
    Load(file);
    // A buffer of 256 leaves room for 255 characters and the NUL.
    const QString longText = QString(255, QLatin1Char('x'));
    const TEXT_CASE cases[] = {
        {"NOP matches its pattern", 0x1000, 2, kOverrideOnly, 256, 1, "MARK 4096 2 0 1"},
        {"the parameter is passed as it comes", 0x1000, 2, kOverrideOnly, 256, 17, "MARK 4096 2 0 17"},
        {"a mask byte of 0 matches any byte", 0x1002, 2, kOverrideOnly, 256, 1, "MARK 4098 2 112 1"},
        {"a 2-byte pattern never matches a 4-byte request", 0x1004, 4, kOverrideOnly, 256, 1, "-1"},
        {"no pattern for the bytes", 0x1008, 2, kOverrideOnly, 256, 1, "-1"},
        {"without override-only every request reaches the script", 0x1004, 4, kAnyInst, 256, 1,
         "MARK 4100 4 0 1"},
        {"unreadable bytes give an empty aInst", 0x20, 2, kAnyInst, 256, 1, "MARK 32 0 undefined 1"},
        {"unreadable bytes never match", 0x20, 2, kOverrideOnly, 256, 1, "-1"},
        {"a buffer of size 0 gets nothing written", 0x1000, 2, kOverrideOnly, 0, 1, "-1"},
        {"a buffer of size 1 gets just the NUL", 0x1000, 2, kOverrideOnly, 1, 1, ""},
        {"a long text is cut to the buffer", 0x1000, 2, kOverrideOnly, 256, 99, nullptr},
    };
    for (const TEXT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CLogLines log;
        EXPECT_EQ(Text(c.Address, c.Length, c.Mode, c.Size, c.Encoding),
                  c.Expected ? QString::fromLatin1(c.Expected) : longText);
        // A request that matches no pattern or reads no bytes is an ordinary outcome and must
        // leave the log empty.
        EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join('\n').toStdString();
    }
}

TEST_F(ScriptDisassembly, GetInstInfoFillsTheRecordByName)
{
    // The script picks its answer from the bytes: the 4-byte request at 0x1004 gets a record with
    // Mode alone, the 0x70 at 0x1002 gets undefined, and the NOP at 0x1000 gets a full record.
    CScriptFile file(
        "function getInstInfo(address, inst, parameter) {\n"
        "  if (inst.length == 4) return {Mode: parameter};\n"
        "  if (inst[0] == 0x70) return undefined;\n"
        "  return {Mode: 1, Size: inst.length, AccessAddr: 0x20001000, StackAdjust: -8, Flags: 0x802};\n"
        "}\n",
        "info.js");
    Load(file);
    INST_INFO info;
    // The record starts as 0x5A bytes, so a field the hook fails to write shows up as a wrong
    // value instead of passing as 0.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(CoreHost_GetInstInfo(0x1000, 2, INST_ENCODING_THUMB, kAnyInst, &info), 0);
    // The script's names differ from the record's: Mode arrives in Encoding, Size in Length,
    // AccessAddr in Aux, StackAdjust in Aux2 and Flags in InstFlags.
    EXPECT_EQ(info.Encoding, 1u);
    EXPECT_EQ(info.Length, 2u);
    EXPECT_EQ(info.Aux, 0x20001000u);
    EXPECT_EQ(info.Aux2, -8);
    EXPECT_EQ(info.InstFlags, 0x802u);
    // Missing fields read as 0.
    std::memset(&info, 0x5A, sizeof info);
    // Encoding 7 differs from the value used above, so finding it in the record shows that the
    // parameter went through the script and back.
    ASSERT_EQ(CoreHost_GetInstInfo(0x1004, 4, 7, kAnyInst, &info), 0);
    EXPECT_EQ(info.Aux2, 0);
    EXPECT_EQ(info.Encoding, 7u);
    EXPECT_EQ(info.Length, 0u);
    EXPECT_EQ(info.Aux, 0u);
    EXPECT_EQ(info.InstFlags, 0u);
    // Undefined leaves the decision to the plug-in, silently.
    CLogLines log;
    EXPECT_EQ(CoreHost_GetInstInfo(0x1002, 2, INST_ENCODING_THUMB, kAnyInst, &info), -1);
    // Override-only without any pattern never runs the script.
    EXPECT_EQ(CoreHost_GetInstInfo(0x1000, 2, INST_ENCODING_THUMB, kOverrideOnly, &info), -1);
    EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join('\n').toStdString();
}

struct FAILURE_CASE
{
    const char *Name;
    const char *Script;
    const char *Logged; // part of the one error line each call writes; empty: none
};

TEST_F(ScriptDisassembly, FailuresFallBackWithOneReportPerCall)
{
    // The endless case expects this very value in its message, so the two must change together.
    CSysVarOverride limit(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT, 100);
    const FAILURE_CASE cases[] = {
        {"throws",
         "function printInstAsm() { throw new Error('no text here'); }\n"
         "function getInstInfo() { throw new Error('no text here'); }",
         "no text here"},
        {"wrong result", "function printInstAsm() { return 5; }\nfunction getInstInfo() { return 5; }",
         "must return"},
        {"endless", "function printInstAsm() { while (true) {} }\nfunction getInstInfo() { while (true) {} }",
         "ran longer than the limit of 100 ms"},
        {"undefined", "function printInstAsm() {}\nfunction getInstInfo() {}", ""},
        {"no entries", "var nothing = 0;", ""},
    };
    for (const FAILURE_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CScriptFile file(c.Script, "failing.js");
        Load(file);
        CSteppingClock clock(1);
        CLogLines log;
        INST_INFO info{};
        // Two rounds of two hooks make four calls. Expecting four lines shows that a failure is
        // reported on each call and not only on the first.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(Text(0x1000, 2, kAnyInst), QStringLiteral("-1"));
            EXPECT_EQ(CoreHost_GetInstInfo(0x1000, 2, INST_ENCODING_THUMB, kAnyInst, &info), -1);
        }
        const QStringList errors = log.Lines();
        if (*c.Logged) {
            EXPECT_EQ(errors.size(), 4) << errors.join('\n').toStdString();
            EXPECT_EQ(errors.filter(QLatin1String(c.Logged)).size(), 4) << errors.join('\n').toStdString();
            // Each line must also name the script file, so the user can tell where the error came
            // from.
            EXPECT_EQ(errors.filter(QLatin1String("failing.js:"), Qt::CaseInsensitive).size(), 4)
                << errors.join('\n').toStdString();
        } else {
            // Returning undefined, or not defining the functions at all, is a valid way to decline
            // and is not reported.
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
    }
}

// Both functions throw, so if either ran it would leave a line in the log. The empty log at the
// end shows that the hooks declined before entering the script.
TEST_F(ScriptDisassembly, HooksAnswerMinusOneOffTheGuiThread)
{
    CScriptFile file("function printInstAsm() { throw new Error('ran off the GUI thread'); }\n"
                     "function getInstInfo() { throw new Error('ran off the GUI thread'); }",
                     "thread.js");
    Load(file);
    CLogLines log;
    // The hooks as another thread calls them: the device thread (where the core plug-in works for
    // its jobs) and a thread of no one's.
    const std::function<void(std::function<void()>)> threads[] = {
        [](std::function<void()> call) {
            CThreadedFakeDevice device;
            // DEVICE_CALL_DONE means that the call has finished, so the locals it captured by
            // reference are ready to read. The other entry gets the same from join().
            ASSERT_EQ(CoreHost_RunOnDeviceThread(std::move(call)), DEVICE_CALL_DONE);
        },
        [](std::function<void()> call) { std::thread(std::move(call)).join(); },
    };
    for (const auto &onThread : threads) {
        // These start at values the checks below reject, so a call that never ran cannot pass.
        int textResult = 0;
        int infoResult = 0;
        bool gui = true;
        char buffer[16] = "unchanged";
        onThread([&] {
            gui = QThread::currentThread() == qApp->thread();
            INST_INFO info{};
            textResult =
                CoreHost_PrintInstAsm(0x1000, 2, INST_ENCODING_THUMB, kAnyInst, buffer, sizeof buffer);
            infoResult = CoreHost_GetInstInfo(0x1000, 2, INST_ENCODING_THUMB, kAnyInst, &info);
        });
        EXPECT_FALSE(gui);
        EXPECT_EQ(textResult, -1);
        EXPECT_EQ(infoResult, -1);
        EXPECT_STREQ(buffer, "unchanged");
    }
    EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join('\n').toStdString();
}

// Result is what enableOverrideInst returns to the script: 0 when the pattern is accepted, -1 when
// it is refused. An empty Logged means that no error may appear.
struct PATTERN_CASE
{
    const char *Name;
    const char *Call;
    int Result;
    const char *Logged;
};

TEST_F(ScriptDisassembly, EnableOverrideInstArgumentsTable)
{
    // The messages count from 2: the byte array is reported as argument 2 and the mask as argument
    // 3. Two empty arrays are refused with the message for differing lengths.
    const PATTERN_CASE cases[] = {
        {"one argument", "Debug.enableOverrideInst([1])", -1, "invalid number of function arguments"},
        {"bytes not an array", "Debug.enableOverrideInst(1, [1])", -1,
         "function argument 2 has invalid type"},
        {"mask not an array", "Debug.enableOverrideInst([1], 'x')", -1,
         "function argument 3 has invalid type"},
        {"lengths differ", "Debug.enableOverrideInst([1, 2], [1])", -1,
         "function argument 2 must have same length as function argument 3"},
        {"empty", "Debug.enableOverrideInst([], [])", -1,
         "function argument 2 must have same length as function argument 3"},
        {"200 elements make a 128-byte pattern", "Debug.enableOverrideInst(a200(0xAA), a200(0xFF))", 0, ""},
    };
    for (const PATTERN_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CLogLines log;
        // The call under test runs while the script loads and its result is kept in a global.
        // printInstAsm then hands it out, so a refused pattern reads as "R-1" and an accepted one
        // as "R0". The log is opened first to catch what loading writes.
        CScriptFile file(QByteArray("function a200(v) { var a = []; for (var i = 0; i < 200; i++) a[i] = v; "
                                    "return a; }\nvar g_result = ") +
                             c.Call + ";\nfunction printInstAsm() { return 'R' + g_result; }\n",
                         "patterns.js");
        Load(file);
        EXPECT_EQ(Text(0x1000, 2, kAnyInst), QStringLiteral("R%1").arg(c.Result));
        if (*c.Logged)
            EXPECT_EQ(log.Lines().filter(QLatin1String(c.Logged)).size(), 1)
                << log.Lines().join('\n').toStdString();
        else
            EXPECT_TRUE(log.Lines().filter(QLatin1String("error"), Qt::CaseInsensitive).isEmpty());
        // Only the 128-byte request of the pattern's bytes matches it.
        EXPECT_EQ(Text(0x1008, 128, kOverrideOnly),
                  c.Result == 0 ? QStringLiteral("R0") : QStringLiteral("-1"));
        // One byte fewer must not match, although all 127 bytes agree: the request has to be as
        // long as the stored pattern, which was cut from 200 elements to 128.
        EXPECT_EQ(Text(0x1008, 127, kOverrideOnly), QStringLiteral("-1"));
    }
}

TEST_F(ScriptDisassembly, ReloadingForgetsThePatterns)
{
    {
        CScriptFile file(kNopScript, "nop.js");
        Load(file);
        // Shows that the pattern was in force before the reload. Without this check the -1 below
        // would prove nothing.
        EXPECT_NE(Text(0x1000, 2, kOverrideOnly), QStringLiteral("-1"));
    }
    CScriptFile again("function printInstAsm() { return 'again'; }", "again.js");
    Load(again);
    // The new script registers no pattern, so an override-only request finds none. The next
    // request, without that restriction, shows that the new script is loaded and answering.
    EXPECT_EQ(Text(0x1000, 2, kOverrideOnly), QStringLiteral("-1"));
    EXPECT_EQ(Text(0x1000, 2, kAnyInst), QStringLiteral("again"));
}

// The same Debug call made from an OS script is refused with -1 and one log line. getname passes
// the result out as text, since the global cannot be read from here directly.
TEST_F(ScriptDisassembly, TheOsScriptHasNoInstructionOverrides)
{
    CScriptFile file("var g = Debug.enableOverrideInst([0], [0]);\nfunction getname() { return '' + g; }",
                     "os.js");
    CLogLines log;
    ASSERT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, file.Path), JS_OK);
    QVariant name;
    EXPECT_EQ(CJavaScriptManager::GetInstance()->CallFunction(JS_SCRIPT_OS, JS_ENTRY_GETNAME, {}, &name),
              JS_OK);
    EXPECT_EQ(name, QVariant("-1"));
    EXPECT_EQ(log.Lines().filter(QLatin1String("disassembly support plugin not loaded")).size(), 1);
    // Loading an OS script leaves the disassembly slot empty, so even an unrestricted request gets
    // no answer.
    EXPECT_EQ(Text(0x1000, 2, kAnyInst), QStringLiteral("-1"));
}

} // namespace
