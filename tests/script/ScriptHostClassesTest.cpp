// The host objects of a plug-in script: Threads filling the RTOS window and keeping a row's
// handle or registers, TargetInterface reading a fake target memory, with the reports of wrong
// arguments. Each case runs its own script through the manager.
#include "script/plugins/ScriptHostClasses.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"

#include "PluginTableRows.h"
#include "common/ChildProcess.h"
#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/LogLines.h"
#include "common/QemuEngineSession.h"
#include "common/ReadelfSymbols.h"
#include "common/SysVarOverride.h"
#include "common/TargetFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>

// Readable failure messages for the script results.
inline void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << value.typeName() << " " << value.toString().toStdString();
    // A QVariantList has no text form, so toString() gives nothing for it; the element count in
    // brackets at least tells an empty list from a full one.
    if (value.typeId() == QMetaType::QVariantList)
        *out << "[" << value.toList().size() << "]";
}

namespace {

// 256 bytes of fake target memory at 0x20000000: byte i holds i; reads outside it fail.
constexpr U64 kMemoryBase = 0x20000000;
// The last readable byte is 0x200000FF. The case that asks for 32 bytes at 0x200000F0 starts
// inside this range and ends 16 bytes past it.
constexpr U32 kMemorySize = 256;

// Answers the number of bytes read, or -1 with data left untouched. A read succeeds as a whole or
// fails as a whole, so callers get no partly filled buffer.
int ReadFakeMemory(U64 address, U32 size, U8 *data)
{
    // The range must fit completely: a read that merely starts inside the fake memory is refused
    // before the first byte is written.
    if (address < kMemoryBase || address + size > kMemoryBase + kMemorySize)
        return -1;
    // The value follows from the address alone, so expected results can be worked out by hand:
    // three bytes from 0x20000010 are 16, 17 and 18.
    for (U32 i = 0; i < size; ++i)
        data[i] = U8(address - kMemoryBase + i);
    return int(size);
}

// An RTOS window, the fake memory and a loaded OS script; all undone with the object.
class ScriptHostClasses : public ::testing::Test
{
protected:
    void SetUp() override { OSPluginHost_SetMemoryReader(ReadFakeMemory); }
    void TearDown() override
    {
        // The manager is a singleton and outlives the fixture, so a script left loaded would be
        // seen by the next test. TearDown runs before the members are destroyed, so Window still
        // exists while the script goes.
        CJavaScriptManager::GetInstance()->UnloadAll();
        OSPluginHost_SetMemoryReader(nullptr);
    }

    // Loads the script and calls its update; the log lines of both.
    QStringList Run(const QByteArray &script, int expected = JS_OK)
    {
        // The name matters: the tables take a log line containing "host.js:" as a script error.
        // Truncate lets one test call Run many times without remains of a longer earlier script.
        QFile file(m_Dir.filePath(QStringLiteral("host.js")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        // The manager refuses to load over a loaded script, so the one from an earlier Run has to
        // go first.
        CJavaScriptManager::GetInstance()->UnloadAll();
        CLogLines log;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that answers a list. After a failed load the call below is still made and adds
        // its own failure.
        EXPECT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_OS, file.fileName()), JS_OK)
            << log.Lines().join('\n').toStdString();
        // The answer goes to the fixture's Result, where the test reads it after Run returns. Each
        // Run overwrites it.
        EXPECT_EQ(CJavaScriptManager::GetInstance()->CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, &Result),
                  expected)
            << log.Lines().join('\n').toStdString();
        return log.Lines();
    }
    QStringList Rows() const { return PluginTableRows(Window); }

    QTemporaryDir m_Dir;
    // The script's Threads calls reach this window without being handed it, so it has to exist
    // before Run is called.
    CRTOSWindow Window{nullptr};
    QVariant Result;
};

// One script body with the rows it must leave in the window and the error it must log.
struct THREADS_CASE
{
    const char *Name;
    const char *Update; // body of update()
    // One string for each row, its cells joined with "|"; an empty list means that no row was
    // added.
    QStringList Rows;
    const char *Logged; // part of one error line; empty: no error
};

TEST_F(ScriptHostClasses, ThreadsTable)
{
    // The last argument of add() is the row's handle or register list and not a cell: add('A',
    // 'Ready', 5) shows "A|Ready". That is why add('A') complains about argument 0 being a STRING:
    // its sole argument is taken for the handle. One bad argument refuses the whole row, so the
    // good cells beside it do not appear either, while a later add() in the same script still
    // works.
    const THREADS_CASE cases[] = {
        {"rows with handles",
         "Threads.setColumns('Name', 'State'); Threads.add('A', 'Ready', 5); "
         "Threads.add('B', 3, undefined);",
         {"A|Ready", "B|3"},
         ""},
        {"newqueue and newqueue2 alike",
         "Threads.newqueue('Q'); Threads.newqueue2('Q'); Threads.add('x', 'y', 'z', 1);",
         {"x|y|z"},
         ""},
        {"boolean as the last argument",
         "Threads.setColumns('Name'); Threads.add('A', true);",
         {},
         "function argument 1 has invalid type BOOL"},
        {"bad cell",
         "Threads.setColumns('Name', 'State'); Threads.add({}, 'Ready', 5);",
         {},
         "function argument 0 has invalid type OBJECT"},
        {"bad cell in the middle",
         "Threads.setColumns('Name', 'State'); Threads.add('A', null, 5);",
         {},
         "function argument 1 has invalid type NULL"},
        {"bad cell, then a good row",
         "Threads.setColumns('Name', 'State'); Threads.add(true, 'x', 5); Threads.add('B', 'y', 6);",
         {"B|y"},
         "function argument 0 has invalid type BOOL"},
        {"add2 with a bad cell",
         "Threads.newqueue('Q'); Threads.add2('Q', 'a', {});",
         {},
         "function argument 2 has invalid type OBJECT"},
        {"no arguments", "Threads.setColumns('Name'); Threads.add();", {" "}, ""}, // a cell never set
        {"single text",
         "Threads.setColumns('Name'); Threads.add('A');",
         {},
         "function argument 0 has invalid type STRING"},
        {"setColumns with a number",
         "Threads.setColumns('Name'); Threads.add('A', 1); Threads.setColumns('N', 2);",
         {},
         "function argument 1 has invalid type NUMBER"},
        {"setColumns with only a number",
         "Threads.setColumns('Name'); Threads.add('A', 1); Threads.setColumns(3);",
         {},
         "function argument 0 has invalid type NUMBER"},
        {"setColor with one pattern",
         "Threads.setColumns('Name'); Threads.setColor('State');",
         {},
         "invalid number of function argument(s)"},
        {"long color pattern",
         "var p = 'a'; while (p.length < 300) p = p + p; Threads.setColor('State', p, 'b', 'c');",
         {},
         "longer than 256 characters"},
        {"add2 to a missing table", "Threads.add2('Nowhere', 'x');", {}, "invalid function argument Nowhere"},
        {"empty queue name", "Threads.newqueue('');", {}, "empty function argument"},
    };
    for (const THREADS_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share the fixture's window, so rows and columns of the previous case would
        // otherwise be counted in this one.
        Window.RemoveAllTables();
        // Run expects JS_OK here even for the cases with wrong arguments: a refused host call is
        // logged, but it does not make update() fail.
        const QStringList log = Run(QByteArray("function update() { ") + c.Update + " }\n");
        EXPECT_EQ(Rows(), c.Rows);
        // Tests the first character, so an empty string means no error is expected. A named error
        // must appear in exactly one line; a second report of the same mistake fails the case as
        // well.
        if (*c.Logged)
            EXPECT_EQ(log.filter(QLatin1String(c.Logged), Qt::CaseInsensitive).size(), 1)
                << log.join('\n').toStdString();
        else
            EXPECT_TRUE(log.filter(QStringLiteral("host.js:"), Qt::CaseInsensitive).isEmpty())
                << log.join('\n').toStdString();
    }
}

// The argument of the set-active-task entry is a row index. The four rows cover the four kinds of
// last argument: a register list, a handle for getregs, null, and 0 for the running task.
TEST_F(ScriptHostClasses, ActiveTaskRegistersComeFromTheRowOrFromGetregs)
{
    // getregs returns its argument as the first register, which shows whether it was called and
    // with which handle. The refused add() takes no row, so 'Undefined' is row 2 and 'Running' is
    // row 3.
    Run("function getregs(h) { return [h, -1, 4294967296, 3]; }\n"
        "function update() {\n"
        "  Threads.setColumns('Name');\n"
        "  Threads.add('Given', [1, 2, 3]);\n"
        "  Threads.add('Handle', 7);\n"
        "  Threads.add({}, 9);\n" // refused: leaves nothing for the next row
        "  Threads.add('Undefined', null);\n"
        "  Threads.add('Running', 0);\n"
        "}\n");
    // The row indexes used below rest on this order, hence the ASSERT. The extra parentheses keep
    // the commas of the braced list from being read as macro arguments.
    ASSERT_EQ(Rows(), (QStringList{"Given", "Handle", "Undefined", "Running"}));
    CJavaScriptManager *manager = CJavaScriptManager::GetInstance();
    // Row 0 carries its own registers. Had getregs been asked, the list would have four entries
    // with -1 as the second.
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {0}, nullptr), JS_OK);
    EXPECT_EQ(Window.GetTaskRegisters(), (QList<U64>{1, 2, 3}));
    // Row 1 has just the handle 7, so the registers come from getregs(7), and 7 comes back as the
    // first of them.
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {1}, nullptr), JS_OK);
    // -1 is a 32-bit register's all ones; a value past 32 bits keeps its upper bits.
    EXPECT_EQ(Window.GetTaskRegisters(), (QList<U64>{7, 0xFFFFFFFFull, 0x100000000ull, 3}));
    // Created after the first two activations, so the single expected line can come only from the
    // calls below.
    CLogLines log;
    // A null handle is reported, yet the call itself answers JS_OK. The registers of row 1 must be
    // gone afterwards, or they would be shown for the wrong task.
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {2}, nullptr), JS_OK);
    EXPECT_TRUE(Window.GetTaskRegisters().isEmpty());
    EXPECT_EQ(log.Lines()
                  .filter(QStringLiteral("cannot activate task with undefined handle"), Qt::CaseInsensitive)
                  .size(),
              1);
    // Handle 0 must not reach getregs, which would answer four values; the empty list stands for
    // the registers the CPU holds now.
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {3}, nullptr), JS_OK);
    EXPECT_TRUE(Window.GetTaskRegisters().isEmpty()); // the running task keeps the CPU's registers
    // A refresh forgets the rows' handles with the rows.
    Window.Refresh(true);
    // With the old handles forgotten, the 7 can come only from rows that update() has added again.
    ASSERT_EQ(manager->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {1}, nullptr), JS_OK);
    EXPECT_EQ(Window.GetTaskRegisters(), (QList<U64>{7, 0xFFFFFFFFull, 0x100000000ull, 3}));
}

TEST_F(ScriptHostClasses, RegisterListsAreBoundedToARegisterSet)
{
    // Element i holds i, so the values that are kept also tell which part of the 1,000 elements
    // survived.
    Run("function update() { var r = []; var i = 0; for (i = 0; i < 1000; i = i + 1) r[i] = i;\n"
        "  Threads.setColumns('Name'); Threads.add('Many', r); }\n");
    ASSERT_EQ(
        CJavaScriptManager::GetInstance()->CallFunction(JS_SCRIPT_OS, JS_ENTRY_SET_ACTIVE_TASK, {0}, nullptr),
        JS_OK);
    // A list that is too long is cut and not refused: the row exists and activating it succeeds.
    EXPECT_EQ(Window.GetTaskRegisters().size(), SCRIPT_HOST_MAX_TASK_REGISTERS);
    // The last value shows that the front of the list is kept; keeping the tail would end in 999.
    EXPECT_EQ(Window.GetTaskRegisters().last(), U64(SCRIPT_HOST_MAX_TASK_REGISTERS - 1));
}

// One expression for eval with the value and the error it must give. The two are separate, since
// some wrong calls answer a number and log an error at the same time.
struct TARGET_CASE
{
    const char *Name;
    const char *Expression;
    QVariant Value;     // what update() answers
    const char *Logged; // part of one error line; empty: no error
};

TEST_F(ScriptHostClasses, TargetInterfaceAndDebugTable)
{
    const QVariant undefinedValue; // undefined answers an invalid variant
    // A word is read in little-endian order: bytes 04 05 06 07 give 0x07060504. The find functions
    // answer an offset from the start address: 0x13 lies 3 bytes after 0x20000010, and -1 means
    // not found. In the shared array case the second peekBytes rewrites the array that a still
    // refers to, so a ends as 32, 33. (unsigned char)300 is 300 - 256 = 44. The evaluated
    // expressions hold constants alone, so they need no target program.
    const TARGET_CASE cases[] = {
        {"peekWord", "TargetInterface.peekWord(0x20000004)", QVariant(double(0x07060504)), ""},
        {"peekWord of unreadable memory", "TargetInterface.peekWord(0x10000000)", undefinedValue, ""},
        {"peekWord without a number", "TargetInterface.peekWord('x')", QVariant(0.0),
         "function argument 0 has invalid type STRING"},
        {"peekBytes", "TargetInterface.peekBytes(0x20000010, 3)", QVariantList{16u, 17u, 18u}, ""},
        {"peekBytes shares its array",
         "var a = TargetInterface.peekBytes(0x20000010, 3); TargetInterface.peekBytes(0x20000020, 2); a",
         QVariantList{32u, 33u}, ""},
        {"peekBytes of size 0", "TargetInterface.peekBytes(0x20000010, 0)", undefinedValue,
         "Positive size expected."},
        {"peekBytes too large", "TargetInterface.peekBytes(0x20000000, 0x10000000)", undefinedValue,
         "At most 65536 bytes"},
        {"peekBytes of unreadable memory", "TargetInterface.peekBytes(0x200000F0, 32)", undefinedValue, ""},
        {"findByte at offset 0", "TargetInterface.findByte(0x20000010, 8, 0x10)", QVariant(0.0), ""},
        {"findByte further on", "TargetInterface.findByte(0x20000010, 8, 0x13)", QVariant(3.0), ""},
        {"findByte not found", "TargetInterface.findByte(0x20000010, 8, 0xAA)", QVariant(-1.0), ""},
        {"findNotByte", "TargetInterface.findNotByte(0x20000010, 8, 0x10)", QVariant(1.0), ""},
        {"findByte of unreadable memory", "TargetInterface.findByte(0x10000000, 8, 0)", undefinedValue,
         "target memory readout failed"},
        {"findByte of size 0", "TargetInterface.findByte(0x20000000, 0, 0)", QVariant(0.0),
         "expected a positive function argument at position 1"},
        {"findByte with a text", "TargetInterface.findByte('a', 1, 0)", QVariant(0.0),
         "All arguments must have numeric type"},
        {"PeekBytesData", "PeekBytesData ? 1 : 0", QVariant(1.0), ""},
        // Debug.evaluate converts by the value's type; nothing that fails to evaluate is a value.
        {"evaluate a signed char", "Debug.evaluate('(char)-1')", QVariant(-1.0), ""},
        {"evaluate an unsigned char", "Debug.evaluate('(unsigned char)300')", QVariant(44.0), ""},
        {"evaluate an unsigned int", "Debug.evaluate('(unsigned)-1')", QVariant(4294967295.0), ""},
        {"evaluate a double", "Debug.evaluate('2.5')", QVariant(2.5), ""},
        {"evaluate a bad expression", "Debug.evaluate('1 +')", undefinedValue, ""},
        {"evaluate with two arguments", "Debug.evaluate('1', 2)", undefinedValue,
         "invalid number of function argument(s)"},
        {"getfunction of a text", "Debug.getfunction('main')", QVariant("?"),
         "function argument 0 has invalid type STRING"},
        {"getSymbol without an argument", "Debug.getSymbol()", QVariant("?"),
         "function argument 0 has invalid type UNDEF"},
        {"getSymbol with two arguments", "Debug.getSymbol(1, 2)", QVariant(-1.0),
         "invalid number of function arguments"},
    };
    for (const TARGET_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // eval answers the value of the last statement, which allows a case of several statements
        // ending in a plain "a". The text sits between double quotes, so an Expression may use
        // single quotes only.
        const QStringList log =
            Run(QByteArray("function update() { return eval(\"") + c.Expression + "\"); }\n");
        // A case that expects undefined needs an invalid variant here; a 0 or an empty text would
        // not pass for it.
        EXPECT_EQ(Result, c.Value);
        if (*c.Logged)
            EXPECT_EQ(log.filter(QLatin1String(c.Logged), Qt::CaseInsensitive).size(), 1)
                << log.join('\n').toStdString();
        else
            EXPECT_TRUE(log.filter(QStringLiteral("host.js:"), Qt::CaseInsensitive).isEmpty())
                << log.join('\n').toStdString();
    }
}

// cm3_hostclasses.elf halted at hostclasses_stop on QEMU mps2-an385: Debug.evaluate of a long C
// string, of the same kind of pointer as a structure member, of 1,000 ints under a member limit of
// 512 and of a structure nested 105 deep, and Debug.getSymbol of addresses where no function starts.
// Values from gdb-multiarch on a second QEMU stopped at the same place, symbols from readelf. Fails
// when QEMU, gdb, readelf, the program or the ARM core plug-in is missing.
class ScriptHostClassesQemu : public ScriptHostClasses
{
};

// The quoted text gdb printed for `$<number> = 0x... "<text>"`; empty when there is none.
QString GdbQuotedText(const QString &text, int number)
{
    // gdb numbers the results of print in order, so number is the position of the print command.
    // The match ends at the closing quote, which leaves out the dots gdb puts after a text it has
    // cut.
    const QRegularExpression quoted(QStringLiteral("\\$%1 = 0x[0-9a-f]+ \"([^\"]*)\"").arg(number));
    return quoted.match(text).captured(1);
}

// The number gdb printed for `$<number> = <n>`; -1 when there is none.
long long GdbNumber(const QString &text, int number)
{
    // A printed -1 looks the same as a missing line. The checks on the nesting levels and the
    // array length reject it, since both need larger values.
    const QRegularExpression printed(QStringLiteral("\\$%1 = (-?\\d+)").arg(number));
    const QRegularExpressionMatch match = printed.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

struct QEMU_CASE
{
    const char *Name;
    // Owned text and not a pointer, because the getSymbol expressions are built at run time from
    // addresses in the symbol table and the temporaries are gone when the loop runs.
    QByteArray Expression;
    QVariant Value;
    const char *Logged; // part of one log line; empty: no script error
};

// The expected values are collected first, from gdb and readelf, and checked for being fit for the
// cases. Only then is the program started under the engine, halted at the same symbol and
// questioned through scripts.
TEST_F(ScriptHostClassesQemu, DebugEvaluateAndGetSymbolAgainstGdbAndReadelf)
{
    constexpr U32 kArmCoreId = 0x030000FF;
    // g_ints has to be longer than the member limit and g_deep deeper than the converted depth, or
    // the cases about cutting would test nothing. The ASSERTs below hold the program to that.
    constexpr int kIntCount = 1000, kMemberLimit = 512, kConvertedDepth = 100;
    const QString elf = TargetFile("cm3_hostclasses.elf");

    GDB_VIEW gdb;
    // The order is part of the test: the five prints become $1 to $5, and the two memory dumps
    // fill gdb.Values one after the other, first 512 words of g_ints, then 105 words of g_deep.
    ASSERT_TRUE(RunGdbOracle(elf, QStringLiteral("hostclasses_stop"),
                             {"print g_long_text", "print g_holder.text", "print g_holder.id",
                              "print sizeof(g_deep)/sizeof(int)", "print sizeof(g_ints)/sizeof(int)",
                              QStringLiteral("x/%1xw &g_ints").arg(kMemberLimit), "x/105xw &g_deep"},
                             &gdb))
        << gdb.Text.toStdString();
    const QString longText = GdbQuotedText(gdb.Text, 1), memberText = GdbQuotedText(gdb.Text, 2);
    const long long holderId = GdbNumber(gdb.Text, 3), levels = GdbNumber(gdb.Text, 4);
    ASSERT_GT(longText.size(), 63) << gdb.Text.toStdString(); // longer than the host reads
    ASSERT_FALSE(memberText.isEmpty()) << gdb.Text.toStdString();
    ASSERT_GT(levels, kConvertedDepth) << gdb.Text.toStdString();
    ASSERT_EQ(GdbNumber(gdb.Text, 5), kIntCount) << gdb.Text.toStdString();
    // 512 + 105 = 617 words. Since the dump of g_deep has a fixed length of 105, this also fails
    // when the structure in the program gets another depth.
    ASSERT_EQ(gdb.Values.size(), size_t(kMemberLimit + levels)) << gdb.Text.toStdString();
    QVariantList ints, depths; // an array result comes back as unsigned 32-bit numbers
    for (int i = 0; i < kMemberLimit; ++i)
        ints << uint(gdb.Values[i]);
    // The words of g_deep start behind those of g_ints. With one int for each level, word 512 + i
    // is the depth stored at level i.
    for (int i = 0; i < kConvertedDepth; ++i)
        depths << uint(gdb.Values[kMemberLimit + i]);

    // -W keeps readelf from shortening long lines, which could cut the symbol names looked up
    // below.
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({"readelf", "-sW", elf.toStdString()}, 30000);
    ASSERT_TRUE(readelf.started && !readelf.timedOut && readelf.exitCode == 0) << "readelf is required";
    const std::vector<telvo_test::ReadelfSymbol> symbols = telvo_test::ParseReadelfSymbols(readelf.out);
    // Bit 0 of a Thumb function's symbol marks the instruction set and is not part of the address,
    // so it is cleared. A missing name is recorded with ADD_FAILURE, as ASSERT cannot be used in a
    // lambda that returns a value.
    auto valueOf = [&](const std::string &name) -> U64 {
        for (const telvo_test::ReadelfSymbol &symbol : symbols)
            if (symbol.Name == name)
                return symbol.Value & ~1ull;
        ADD_FAILURE() << name << " is not in the symbol table";
        return 0;
    };
    // Counts the symbols that share an address. ABS and FILE entries are left out because their
    // values are not places in the program.
    auto symbolsAt = [&](U64 address) {
        int count = 0;
        for (const telvo_test::ReadelfSymbol &symbol : symbols)
            count += symbol.Section != "ABS" && symbol.Type != "FILE" && (symbol.Value & ~1ull) == address;
        return count;
    };
    const U64 pool = valueOf("hostclasses_pool");
    U64 loneMapping = 0; // a "$t" inside the function that no other symbol shares
    // "$t" is the ARM mapping symbol for the start of Thumb code. The start of the function itself
    // is excluded, because the function's own name belongs to that address.
    for (const telvo_test::ReadelfSymbol &symbol : symbols)
        if (symbol.Name == "$t" && symbol.Value > pool && symbol.Value < pool + 16 &&
            symbolsAt(symbol.Value) == 1)
            loneMapping = symbol.Value;
    ASSERT_NE(loneMapping, 0u) << readelf.out;
    // The case inside a function needs an address without a symbol; if the program changed so that
    // one sat at pool + 2, the empty answer would be wrong.
    ASSERT_EQ(symbolsAt(pool + 2), 0) << readelf.out;
    const U64 label = valueOf("hostclasses_label"), holder = valueOf("g_holder");
    ASSERT_GT(label, pool);

    // Declared before qemu and so destroyed after it: the session is still there when the emulator
    // is stopped.
    CQemuEngineSession<CQemuEngineListener> session(QStringLiteral("qemu-system-arm"), elf, kArmCoreId);
    ASSERT_TRUE(session.Error.empty()) << session.Error;
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385"}, elf);
    // The attach below needs the port to be open; without the wait it could come before QEMU
    // listens.
    ASSERT_TRUE(qemu.WaitListening());
    // The engine helpers answer an error text, so the empty string is success and a failure shows
    // its reason in the message.
    ASSERT_EQ(QemuEngine_AttachOverIp(*session.Device, session.Listener, qemu.Port(), "MPS2-AN385", 1), "");
    // gdb read its values at this same symbol. Stopping elsewhere could compare memory in another
    // state.
    ASSERT_EQ(
        QemuEngine_RunToBreakpoint(*session.Device, session.Listener, session.Symbol("hostclasses_stop")),
        "");
    // Held in a named variable so that the limit stays in force for all the cases below.
    const CSysVarOverride memberLimit(PREF_MAX_SYMBOL_MEMBERS, kMemberLimit);

    auto symbolAt = [](U64 address) {
        return QByteArray("Debug.getSymbol(") + QByteArray::number(address) + ")";
    };
    // A pointer to char gives its text when it is the evaluated expression itself, but an empty
    // text when it is reached as a member of an evaluated structure. In g_deep the walk goes down
    // 100 times: levels 0 to 99 have their members, and the object after them has none, so the
    // loop ends with n = 100. A lone mapping symbol gives no name, while a label inside a function
    // and a variable do.
    const QEMU_CASE cases[] = {
        {"char * at depth 0: its text, cut to 63 characters", "Debug.evaluate('g_long_text')",
         QVariant(longText.left(63)), ""},
        {"member char * at depth 0", "Debug.evaluate('g_holder.text')", QVariant(memberText), ""},
        {"char * as a member: no text", "Debug.evaluate('g_holder').text", QVariant(QString()), ""},
        {"the member beside it", "Debug.evaluate('g_holder').id", QVariant(double(holderId)), ""},
        {"1,000 ints under the member limit", "Debug.evaluate('g_ints')", QVariant(ints), ""},
        {"their length", "Debug.evaluate('g_ints').length", QVariant(double(kMemberLimit)), ""},
        {"nesting past 100: the levels above are complete",
         "(function () { var o = Debug.evaluate('g_deep'); var d = []; "
         "while (o.inner) { d[d.length] = o.depth; o = o.inner; } return d; })()",
         QVariant(depths), "recursion limit reached"},
        {"nesting past 100: the deepest object has no members",
         "(function () { var o = Debug.evaluate('g_deep'); var n = 0; "
         "while (o.inner) { o = o.inner; n = n + 1; } return o.depth ? -1 : n; })()",
         QVariant(double(kConvertedDepth)), "recursion limit reached"},
        {"getSymbol at a function's start", symbolAt(valueOf("hostclasses_stop")),
         QVariant(QStringLiteral("hostclasses_stop")), ""},
        {"getSymbol inside a function", symbolAt(pool + 2), QVariant(QString()), ""},
        {"getSymbol at a lone $t", symbolAt(loneMapping), QVariant(QString()), ""},
        {"getSymbol at a label inside a function", symbolAt(label),
         QVariant(QStringLiteral("hostclasses_label")), ""},
        {"getSymbol at a variable", symbolAt(holder), QVariant(QStringLiteral("g_holder")), ""},
    };
    for (const QEMU_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList log = Run("function update() { return eval(\"" + c.Expression + "\"); }\n");
        EXPECT_EQ(Result, c.Value);
        // Unlike in the other tables there is no else: reaching the recursion limit is logged
        // without failing the script, so the check for script errors that follows holds for every
        // case.
        if (*c.Logged)
            EXPECT_EQ(log.filter(QLatin1String(c.Logged), Qt::CaseInsensitive).size(), 1)
                << log.join('\n').toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("host.js:"), Qt::CaseInsensitive).isEmpty())
            << log.join('\n').toStdString();
    }
    // Detaches while QEMU is still running; qemu is destroyed later, at the end of the test.
    QemuEngine_Detach(*session.Device, session.Listener);
}

} // namespace
