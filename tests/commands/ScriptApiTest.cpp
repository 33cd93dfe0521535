// Script API: a project script's command calls reach recording stub handlers with the argument
// texts the command language expects, and their 64-bit results come back whole.
#include "commands/script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "commands/script/ScriptInterpreter.h"
#include "commands/script/TrustedFolders.h"
#include "common/TempSettings.h"
#include "common/TextLists.h"
#include "foundation/AppEnv.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A trusted project folder, so that every command reaches its handler.
class ScriptApiTest : public ::testing::Test
{
protected:
    // The order matters: the folder is added to the trusted list before the project path inside it
    // is set, and the last check confirms that the project counts as trusted. An assertion that
    // fails here keeps the test body from running, so a setup problem does not show up as dozens
    // of wrong argument texts.
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(TrustedFolders_Add(m_Dir.path()));
        ProjScript_SetFilePath(m_Dir.filePath(QStringLiteral("api.vorproj")));
        ASSERT_TRUE(RestrictedMode_IsTrusted());
    }

    // Compiles `statement` inside OnProjectLoad and runs it.
    int RunStatement(const QString &statement)
    {
        const QString text =
            QStringLiteral("void OnProjectLoad (void) {\n  ") + statement + QStringLiteral(";\n}\n");
        // A compile error is added as a non-fatal failure with the interpreter's message, and the
        // returned status then fails the caller's own comparison too. The caller's loop still goes
        // on to its next row.
        if (ProjScript_Compile(text) != PROJSCRIPT_OK) {
            ADD_FAILURE() << ProjScript_GetLastError().toStdString();
            return PROJSCRIPT_FAILED;
        }
        return ProjScript_CallEventHandler(SCRIPT_FUNC_ON_PROJECT_LOAD);
    }

    // Compiles `definition` and calls `name` with one dummy argument for its result.
    I64 CallForResult(const QString &definition, const char *name)
    {
        // The definition must declare exactly the function called below, with one int parameter to
        // match the single argument 0. A failed compile returns the status code in place of a
        // result, after the failure has already been recorded.
        if (ProjScript_Compile(definition) != PROJSCRIPT_OK) {
            ADD_FAILURE() << ProjScript_GetLastError().toStdString();
            return PROJSCRIPT_FAILED;
        }
        I64 result = 0;
        EXPECT_EQ(ProjScript_CallFunc(QLatin1String(name), -1, {0}, &result), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        return result;
    }

    // Members are destroyed in reverse order: the stub handlers go first, then the folder, then
    // the temporary settings, which therefore outlast both.
    CTempSettings m_Settings;
    QTemporaryDir m_Dir;
    CScriptActions m_Actions;
};

// One row ties a script call to the action id whose handler must run and to the exact texts that
// handler must see. Ids may repeat: 53 and 177 appear twice, once with a known enumeration value
// and once with an unknown one.
struct ARG_CASE
{
    const char *Statement;
    int ActionId;
    // Order and count are compared as well as the texts. An empty string stands for an argument
    // that is present but has no name, as for Debug.SetResetMode(7), while an empty list means the
    // command takes no arguments, as for Debug.Halt().
    QStringList Expected;
};

// Argument texts as the command handlers parse them (addresses with two digits per byte of a
// 4-byte address, masks with 8 digits, enumerations by name).
const ARG_CASE ArgCases[] = {
    {"Break.SetOnData(0x20000000, 0xFFFFFFFF, 1, 4, 0x1234, 0xFFFF)", 188,
     TextList({"0x20000000", "0xFFFFFFFF", "AT_WRITE_ONLY", "AW_WORD", "0x1234", "0x0000FFFF"})},
    {"Break.EditOnData(0x1000, 0xFFFF, 3, 0, 0, 0)", 204,
     TextList({"0x00001000", "0x0000FFFF", "AT_NO_ACCESS", "AW_ANY", "0x0", "0x00000000"})},
    {"Break.EditOnSymbol(\"gCount\", 2, 2, 0x1234, 0xFFFF)", 205,
     TextList({"gCount", "AT_READ_WRITE", "AW_HALF_WORD", "0x1234", "0x0000FFFF"})},
    {"Break.SetOnSymbol(\"gCount\", 0, 1, 0x10, 0xFF)", 192,
     TextList({"gCount", "AT_READ_ONLY", "AW_BYTE", "0x10", "0x000000FF"})},
    {"Break.ClearOnSymbol(\"gCount\", 0, 3, 0x10, 0xFF)", 193,
     TextList({"gCount", "AT_READ_ONLY", "", "0x10", "0x000000FF"})},
    {"Project.SetTraceFile(\"trace.bin\", 1000000, 5)", 155, TextList({"trace.bin", "1000000", "1"})},
    {"Debug.SetResetMode(1)", 53, TextList({"RM_BREAK_AT_SYMBOL"})},
    {"Debug.SetResetMode(7)", 53, TextList({""})},
    {"Debug.SetConnectMode(2)", 54, TextList({"CM_ATTACH_HALT"})},
    {"Trace.SetPoint(1, \"main.c:12\")", 177, TextList({"TP_OP_STOP_TRACE", "main.c:12"})},
    {"Trace.SetPoint(2, \"main.c:12\")", 177, TextList({"", "main.c:12"})},
    {"Break.SetEx(0x8000, 0x102)", 197, TextList({"0x00008000", "BP_TYPE_SOFT"})},
    {"Break.SetOnSrcEx(\"main.c:3\", 6)", 184, TextList({"main.c:3", "BP_TYPE_MIXED"})},
    {"Break.SetType(\"main\", 0x1FF)", 207, TextList({"main", "255"})},
    {"Break.Set(0x8000)", 196, TextList({"0x00008000"})},
    {"Break.SetCmdOnAddr(0x8000, \"OnHit\")", 209, TextList({"0x00008000", "OnHit"})},
    {"Target.FillMemory(0x20000000, 256, 0x1AB)", 221, TextList({"0x20000000", "0x100", "0xAB"})},
    {"Target.SaveMemory(\"mem.bin\", 0x20000000, 16)", 222, TextList({"mem.bin", "0x20000000", "0x10"})},
    {"Target.LoadMemory(\"mem.bin\", 0x20000000)", 223, TextList({"mem.bin", "0x20000000"})},
    {"Target.AddMemorySegment(\"RAM\", 0x20000000, 0x8000)", 227, TextList({"RAM", "0x20000000", "0x8000"})},
    {"Target.SetReg(\"R0\", 0xCAFE)", 210, TextList({"R0", "0xCAFE"})},
    {"Target.WriteU16(0x20000000, 0x12345)", 214, TextList({"0x20000000", "0x2345"})},
    {"Target.WriteU8(0x20000000, 0x1FF)", 215, TextList({"0x20000000", "0xFF"})},
    {"Target.WriteU64(0x20000000, 0x1122334455667788)", 212, TextList({"0x20000000", "0x1122334455667788"})},
    {"Target.ReadU32(0x20000000)", 217, TextList({"0x20000000", "false"})},
    {"Target.ReadMemory(0x20000000, 16)", 220, TextList({"0x20000000", "0x10", "false"})},
    {"Snapshot.SaveU32(0x100, 0xDEAD)", 66, TextList({"0x100", "0xDEAD"})},
    {"Snapshot.ReadU32(0x2000)", 70, TextList({"0x2000"})},
    {"File.OpenRecent(-2)", 4, TextList({"-2"})},
    {"File.Load(\"image.bin\", 0x8000000)", 5, TextList({"image.bin", "0x08000000"})},
    {"Util.LogHex(\"value\", 255)", 77, TextList({"value", "0xFF"})},
    {"Util.Error(\"bad\", 1)", 78, TextList({"bad", "1"})},
    {"Project.DisableSessionSave(16)", 158, TextList({"0x10"})},
    {"Project.AddQLTSearchRange(0x20000000, 0x400)", 142, TextList({"0x20000000", "0x400"})},
    {"Project.SetJTAGConfig(-1, 0)", 136, TextList({"-1", "0"})},
    {"Export.Trace(\"trace.csv\", 5000000000)", 237, TextList({"trace.csv", "5000000000"})},
    {"Target.SetAccessWidth(4)", 224, TextList({"4"})},
    {"Elf.SetConfig(-1)", 246, TextList({"4294967295"})},
    {"Show.Memory(0x1000)", 168, TextList({"0x00001000"})},
    {"Debug.SetNextPC(0x8000100)", 50, TextList({"0x08000100"})},
    {"Debug.ReadIntoInstCache(0x8000000, 0x400)", 55, TextList({"0x08000000", "0x400"})},
    {"Break.Edit(\"main.c:3\", \"x > 1\", 1, 2, \"\", \"msg\", \"box\")", 203,
     TextList({"main.c:3", "x > 1", "1", "2", "", "msg", "box"})},
    {"Edit.RefreshRate(\"gCount\", 10)", 26, TextList({"gCount", "10"})},
    {"Edit.MemZone(\"gCount\", \"AHB\")", 27, TextList({"gCount", "AHB"})},
    {"Project.SetDevice(\"STM32F407VG\")", 129, TextList({"STM32F407VG"})},
    {"Debug.Halt()", 45, QStringList()},
};

// Several rows pin down narrowing. Target.WriteU16 with 0x12345 passes on 0x2345,
// Target.FillMemory with 0x1AB passes on 0xAB, and Elf.SetConfig(-1) arrives as the unsigned
// 32-bit 4294967295. Others show texts the script did not write: Target.ReadU32 with one argument
// gives its handler a second one, "false".
TEST_F(ScriptApiTest, ArgumentTextsMatchTheCommandLanguage)
{
    for (const ARG_CASE &row : ArgCases) {
        SCOPED_TRACE(row.Statement);
        m_Actions.Record(row.ActionId);
        // The count is taken just before the call because some ids serve two rows. Comparing with
        // before + 1 holds whether or not earlier runs are still counted, and it also catches a
        // command that runs twice.
        const int before = m_Actions.Runs(row.ActionId);
        EXPECT_EQ(RunStatement(QLatin1String(row.Statement)), PROJSCRIPT_OK)
            << ProjScript_GetLastError().toStdString();
        EXPECT_EQ(m_Actions.Runs(row.ActionId), before + 1);
        EXPECT_EQ(m_Actions.Args(row.ActionId), row.Expected);
    }
}

// The path travels from a QString through the compiled script text and back to the handler's
// arguments, so a conversion to a narrower character set at either step would change it.
TEST_F(ScriptApiTest, NonAsciiPathArrivesUnchanged)
{
    m_Actions.Record(2);
    const QString path = QStringLiteral("/home/j\u00fcrgen/pr\u00fcfung/\u00fc.elf");
    ASSERT_EQ(RunStatement(QStringLiteral("File.Open(\"%1\")").arg(path)), PROJSCRIPT_OK);
    EXPECT_EQ(m_Actions.Args(2), QStringList{path});
    // The bytes are checked as UTF-8, with two bytes for each ü. The literal is split before
    // "fung" because f is a hexadecimal digit and would otherwise be read as part of the \xbc
    // escape.
    EXPECT_EQ(m_Actions.Args(2).first().toUtf8(), QByteArray("/home/j\xc3\xbcrgen/pr\xc3\xbc"
                                                             "fung/\xc3\xbc.elf"));
}

// A row fixes what the stub handler returns and what the script function must hand back for it, so
// the conversion between the two is tested apart from any real target.
struct RESULT_CASE
{
    const char *Call;
    int ActionId;
    I64 HandlerResult;
    // Differs from HandlerResult in spelling at most. For Target.ReadU8, 0x80 must come back as
    // 128 and not as the sign-extended -128, yet a handler result of -1 must stay -1 and not turn
    // into 255.
    I64 Expected;
};

// What the script receives: 64-bit results whole; the narrow reads keep their low bits and a
// failed read stays -1.
const RESULT_CASE ResultCases[] = {
    {"Target.ReadU64(0x20000000)", 216, 0x1122334455667788LL, 0x1122334455667788LL},
    {"Target.ReadU32(0x20000000)", 217, 0x89ABCDEFLL, 0x89ABCDEFLL},
    {"Target.ReadU16(0x20000000)", 218, 0xBEEF, 0xBEEF},
    {"Target.ReadU8(0x20000000)", 219, 0x80, 128},
    {"Target.ReadU16(0x20000000)", 218, -1, -1},
    {"Target.ReadU8(0x20000000)", 219, -1, -1},
    {"Elf.GetBaseAddr()", 241, 0x100000000LL, 0x100000000LL},
    {"Debug.IsHalted()", 56, 1, 1},
    {"Project.SetDevice(\"X\")", 129, -1, -1},
};

// Elf.GetBaseAddr returns 0x100000000, which needs 33 bits, so a path that cut results to 32 bits
// would give 0 here.
TEST_F(ScriptApiTest, ResultsComeBackWhole)
{
    for (const RESULT_CASE &row : ResultCases) {
        SCOPED_TRACE(row.Call);
        // The handler's result is set again for each row, since ids 218 and 219 are each used with
        // a good value and with -1.
        m_Actions.Record(row.ActionId, row.HandlerResult);
        // The script function returns __int64 so that its own return type does not narrow the
        // value before the test sees it.
        const QString definition =
            QStringLiteral("__int64 Read (int unused) {\n  return %1;\n}\n").arg(QLatin1String(row.Call));
        EXPECT_EQ(CallForResult(definition, "Read"), row.Expected);
    }
}

// The second argument is a text in the first half and an integer in the second half, so both forms
// pass through the same command.
TEST_F(ScriptApiTest, SysVarTakesAnIntegerOrAText)
{
    m_Actions.Record(ACTION_ID_EDIT_SYSVAR);
    ASSERT_EQ(RunStatement(QStringLiteral("Edit.SysVar(VAR_TRACE_FILE_PATH, \"trace.bin\")")), PROJSCRIPT_OK)
        << ProjScript_GetLastError().toStdString();
    // This must be an assertion that ends the test, because the lines below index arguments 0 and
    // 1.
    ASSERT_EQ(m_Actions.Args(ACTION_ID_EDIT_SYSVAR).size(), 2);
    // The script passes the variable as a constant, and the handler receives its name rather than
    // its number.
    EXPECT_EQ(m_Actions.Args(ACTION_ID_EDIT_SYSVAR).at(0), QStringLiteral("VAR_TRACE_FILE_PATH"));
    EXPECT_TRUE(m_Actions.Args(ACTION_ID_EDIT_SYSVAR).at(1).contains(QStringLiteral("trace.bin")));
    // An id outside the variables runs nothing.
    const int runs = m_Actions.Runs(ACTION_ID_EDIT_SYSVAR);
    I64 result = 0;
    // One past the last id is the nearest value out of range. It is an ordinary integer to the
    // compiler, so the script compiles and the refusal happens when the command is called.
    ASSERT_EQ(ProjScript_Compile(QStringLiteral("__int64 Set (int unused) { return Edit.SysVar(%1, 1); }\n")
                                     .arg(App::SYSVAR_LAST_ID + 1)),
              PROJSCRIPT_OK);
    // The script call itself succeeds. The refusal is visible in the command's result of -1 and in
    // the unchanged run count.
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("Set"), -1, {0}, &result), PROJSCRIPT_OK);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(m_Actions.Runs(ACTION_ID_EDIT_SYSVAR), runs);
    SysVar_ResetToDefault(VAR_TRACE_FILE_PATH);
}

// A script must be compiled first, because the cases are built from the address of its heap. The
// entry function is then called directly with argument words chosen here, without going through a
// script.
TEST_F(ScriptApiTest, TextsFromOutsideTheScriptHeapAreRefused)
{
    ASSERT_EQ(ProjScript_Compile(QStringLiteral("void OnProjectLoad (void) { }\n")), PROJSCRIPT_OK);
    m_Actions.Record(2);
    CLogLines log;
    // A readable, terminated string that lies in this function's own storage, so its location is
    // the reason for the refusal and not its content.
    const char hostText[] = "/etc/passwd";
    const SCRIPT_API_ENTRY entry = ScriptApi_GetEntry(2);
    ASSERT_NE(entry, nullptr);
    const char *heap = static_cast<const char *>(ProjScript_GetHeap());
    ASSERT_NE(heap, nullptr);
    // The pointers test both edges of the heap. Offset 0 and offset PSCRIPT_HEAP_SIZE - 1 are
    // inside it but hold no script text, while offset PSCRIPT_HEAP_SIZE is the first byte outside.
    struct POINTER_CASE
    {
        const char *Name;
        const void *Pointer;
    } cases[] = {
        {"a text of the host", hostText},
        {"null", nullptr},
        {"the interpreter's context at the heap's start", heap},
        {"the unused part at the heap's end", heap + PSCRIPT_HEAP_SIZE - 1},
        {"one past the heap", heap + PSCRIPT_HEAP_SIZE},
    };
    for (const POINTER_CASE &row : cases) {
        SCOPED_TRACE(row.Name);
        // Arguments reach an entry as 64-bit words, so the pointer is converted to an integer of
        // its own width first and then widened.
        const I64 word = static_cast<I64>(reinterpret_cast<uintptr_t>(row.Pointer));
        EXPECT_EQ(entry(&word, 1), -1);
        // The message shows the word in upper-case hexadecimal and in decimal. The unsigned cast
        // keeps both free of a minus sign, and the null row gives "0x0 (0)".
        const QString address = QString::number(static_cast<quint64>(word), 16).toUpper();
        // The address differs in each row, so exactly one match is expected even though the log is
        // not cleared between rows.
        EXPECT_EQ(log.Matching(QStringLiteral("String argument expected in command \"FileOpen\": 0x") +
                               address + " (" + QString::number(static_cast<quint64>(word)) + ")")
                      .size(),
                  1)
            << log.Lines().join('\n').toStdString();
    }
    // Checked after all rows: a refused argument must end the command before its handler runs.
    EXPECT_EQ(m_Actions.Runs(2), 0);
}

// Compares two sources that must agree for every action id: the action table's own entry pointer
// and the script API table. Adding a script command to one of them alone fails here.
TEST_F(ScriptApiTest, TableCoversEveryScriptCallableRow)
{
    int rows = 0;
    for (int id = 0; id < ACTION_COUNT; ++id) {
        const bool callable = ACTION_GetInfo(id).Entry != nullptr;
        // The comparison works both ways, so an entry for an action that scripts cannot call fails
        // just as a callable action without an entry does.
        EXPECT_EQ(ScriptApi_GetEntry(id) != nullptr, callable) << id;
        if (const SCRIPT_API_ROW *row = ScriptApi_FindRow(id)) {
            ++rows;
            // Convert holds one character per parameter, so its length must change together with
            // the action's parameter count.
            EXPECT_EQ(int(qstrlen(row->Convert)), ACTION_GetParamCount(id)) << id;
        }
    }
    // The tally counts ids for which a row was found. A row whose id lies outside the loop's
    // range, or a second row for the same id, would leave it below the table's size.
    EXPECT_EQ(rows, SCRIPT_API_ROW_COUNT);
    // Tags that do not follow group and name.
    EXPECT_STREQ(ScriptApi_FindRow(31)->Tag, "VAPI::FindSrcFileGen");
    EXPECT_STREQ(ScriptApi_FindRow(209)->Tag, "VAPI::BreakSetCommandOnAddrGen");
    EXPECT_STREQ(ScriptApi_FindRow(2)->Tag, "VAPI::FileOpenGen");
}

} // namespace
