// The native OS-awareness plug-in host: loading the test libraries (the tinyrr plug-in and the
// ones that break the contract), the calls into a library and the host functions it calls back.
#include "script/plugins/OSPluginHost.h"
#include "script/rtos/RTOSWindow.h"

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/TargetFiles.h"
#include "foundation/TextUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <cstring>

namespace {

// The tests drive the native plug-in host from both sides. The first group loads small shared
// libraries from a test folder and checks what the host reports and forwards; the loaded library
// is state of the whole process, so each test unloads it through a scope object. The second group
// needs no library: it calls the function table that the host hands to plug-ins, with an RTOS
// window as the table being filled. Symbol addresses and sizes are compared with gdb's answers for
// the same ELF file.
QString PluginLibrary(const char *name)
{
    return QStringLiteral(TELVO_OSPLUGIN_TEST_DIR "/lib%1.so").arg(QLatin1String(name));
}

// Unloads whatever a test loaded, also when it fails early.
struct PluginScope
{
    ~PluginScope() { OSPluginHost_UnloadAll(); }
};

struct LOAD_CASE
{
    const char *Library; // file name in the test library folder; null: a path that does not exist
    bool Loaded;
    const char *Error;
    // Separate from Loaded, because a library refused at a later step still leaves its path
    // registered.
    bool PathRegistered;
    QString Name;
    // Compared only for rows that load.
    int Version;
};

TEST(OSPluginHost, LoaderTable)
{
    // The refused rows fail at successive steps: opening the file, finding the functions, asking
    // the name, asking for the API structure. What was learned before the failure stays readable,
    // so osplugin_api_fails still reports its path and the name "broken". A failing version query
    // doesn't prevent loading and gives version 0.
    const LOAD_CASE cases[] = {
        {nullptr, false, "Plugin libary was not found or could not be loaded", false, "", 0},
        {"osplugin_no_version", false, "Plugin does not provide all required functions", false, "", 0},
        {"osplugin_name_fails", false, "Plugin does not provide a valid name", true, "", 0},
        {"osplugin_api_fails", false, "Plugin does not provide required API structure", true, "broken", 7},
        {"osplugin_version_fails", true, "", true, "broken", 0},
        {"osplugin_long_name", true, "", true, QString(499, QLatin1Char('N')), 7},
        {"osplugin_many_switches", true, "", true, "broken", 7},
        {"tinyrr_osplugin", true, "", true, "tinyrr", 100},
    };
    for (const LOAD_CASE &c : cases) {
        SCOPED_TRACE(c.Library ? c.Library : "(missing)");
        // Declared inside the loop so that each row's library is unloaded before the next row
        // loads.
        PluginScope scope;
        const QString path = c.Library ? PluginLibrary(c.Library) : PluginLibrary("no_such_plugin");
        EXPECT_EQ(OSPluginHost_Load(path), c.Loaded);
        EXPECT_EQ(OSPluginHost_IsLoaded(), c.Loaded);
        EXPECT_EQ(OSPluginHost_GetLoadError(), QLatin1String(c.Error));
        // The host reports the canonical path, with symbolic links resolved, so the expected path
        // is put through the same conversion.
        EXPECT_EQ(OSPluginHost_GetPath(), c.PathRegistered ? QFileInfo(path).canonicalFilePath() : QString());
        EXPECT_EQ(OSPluginHost_GetName(), c.Name);
        if (c.Loaded)
            EXPECT_EQ(OSPluginHost_GetVersion(), c.Version);
    }
}

TEST(OSPluginHost, LoadsNeverThroughTheCurrentFolder)
{
    PluginScope scope;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(TELVO_OSPLUGIN_TEST_DIR)));
    // The library does lie in the current folder at this moment, so only the host's refusal of a
    // bare file name can make the load fail. The result is kept and the folder restored before any
    // check.
    const bool loaded = OSPluginHost_Load(QStringLiteral("libtinyrr_osplugin.so"));
    QDir::setCurrent(previous);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(OSPluginHost_GetLoadError(), "Plugin libary was not found or could not be loaded");
}

TEST(OSPluginHost, RefusesA64BitCoreItsInterfaceCannotAddress)
{
    PluginScope scope;
    OSPluginHost_SetAddressSizeQuery([] { return U32(8); });
    const bool loaded = OSPluginHost_Load(PluginLibrary("tinyrr_osplugin"));
    // The query belongs to the host and not to the library, so it is reset here; otherwise later
    // tests would also see an 8-byte address size.
    OSPluginHost_SetAddressSizeQuery(nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(OSPluginHost_GetLoadError().contains(QLatin1String("64-bit core")))
        << OSPluginHost_GetLoadError().toStdString();
    EXPECT_FALSE(OSPluginHost_IsLoaded());
}

TEST(OSPluginHost, ContextSwitchAddressesAreClampedToTheRecord)
{
    PluginScope scope;
    ASSERT_TRUE(OSPluginHost_Load(PluginLibrary("osplugin_many_switches")));
    QList<U32> addresses;
    EXPECT_EQ(OSPluginHost_GetContextSwitchAddrs(&addresses), 0);
    // Must stop the test on a mismatch, since first() and last() need a list that isn't empty.
    ASSERT_EQ(addresses.size(), OSP_CONTEXT_SWITCH_ADDRS);
    EXPECT_EQ(addresses.first(), 0x100u);
    // The addresses are four bytes apart from 0x100, so entry 1 is 0x104 and the last one kept is
    // entry OSP_CONTEXT_SWITCH_ADDRS - 1.
    EXPECT_EQ(addresses.last(), 0x100u + 4u * (OSP_CONTEXT_SWITCH_ADDRS - 1));
}

TEST(OSPluginHost, NoCallReachesAnUnloadedLibrary)
{
    PluginScope scope;
    ASSERT_TRUE(OSPluginHost_Load(PluginLibrary("osplugin_many_switches")));
    EXPECT_EQ(OSPluginHost_OnUpdate(0), 1); // the library counts its calls
    OSPluginHost_Unload(OSPLUGIN_KIND_NATIVE_OS);
    EXPECT_FALSE(OSPluginHost_IsLoaded());
    // A call that still reached the library would return its next count, 2; -1 is the host's own
    // answer.
    EXPECT_EQ(OSPluginHost_OnUpdate(0), -1);
    EXPECT_EQ(OSPluginHost_OnDebugStart(), -1);
    EXPECT_EQ(OSPluginHost_GetTaskRegsV2(1, nullptr, nullptr, "", 0), -1);
    QList<U32> addresses;
    EXPECT_EQ(OSPluginHost_GetContextSwitchAddrs(&addresses), -1);
    EXPECT_TRUE(addresses.isEmpty());
    EXPECT_EQ(OSPluginHost_GetPath(), QString());
}

TEST(OSPluginHost, DebugSessionStartsOncePerSessionAndAfreshForANewLibrary)
{
    PluginScope scope;
    ASSERT_TRUE(OSPluginHost_Load(PluginLibrary("tinyrr_osplugin")));
    EXPECT_EQ(OSPluginHost_OnDebugStart(), 0);
    EXPECT_EQ(OSPluginHost_OnDebugStart(), 0); // not called again: answers 0 without the library
    OSPluginHost_OnDebugEnd();
    // A library loaded in mid-session starts its own session at the next halt.
    OSPluginHost_OnDebugStart();
    ASSERT_TRUE(OSPluginHost_Load(PluginLibrary("osplugin_many_switches")));
    // Had the started mark of the previous library survived the load, the host would answer 0 here
    // without calling anything.
    EXPECT_EQ(OSPluginHost_OnDebugStart(), -1); // called: this library has no OnDebugStart
}

// ---- Host functions

// The host table as a library sees it, with the RTOS window as its table.
class OSPluginHostFunctions : public ::testing::Test
{
protected:
    const DEBUGGER_API *Api = OSPluginHost_GetDebuggerApi();
    CRTOSWindow Window{nullptr};
    // Members are initialised in the order of declaration, so Api is set and the window exists
    // before the handle is requested.
    U32 Handle = Api->pfGetListViewHandle(0);
};

TEST_F(OSPluginHostFunctions, ListViewHandleIsTheHashOfTheWindowName)
{
    EXPECT_EQ(Handle, Util::HashString(QStringLiteral("RTOS")));
    EXPECT_EQ(Api->pfGetListViewHandle(1), 0u);
    // A handle that belongs to no window is refused, and the check below shows that no table was
    // created on the way.
    EXPECT_EQ(Api->pfAddColumn(Handle + 1, "Name"), -1);
    EXPECT_EQ(Window.GetTableCount(), 0);
}

TEST_F(OSPluginHostFunctions, FirstColumnCreatesTheShownTaskList)
{
    // No call creates a table beforehand: the first column brings the "Task List" into being. The
    // return value is 0 for success and not the new column's index, as the second column shows.
    EXPECT_EQ(Api->pfAddColumn(Handle, "Name"), 0);
    EXPECT_EQ(Api->pfAddColumn(Handle, "State"), 0);
    EXPECT_EQ(Api->pfAddRow(Handle), 0);
    EXPECT_EQ(Api->pfSetValue(Handle, 0, 1, "Running"), 0);
    EXPECT_EQ(Window.GetShownTables(), QStringList{"Task List"});
    EXPECT_EQ(Api->pfGetColumnCount(Handle), 2);
    EXPECT_EQ(Api->pfGetRowCount(Handle), 1);
    // Column titles are matched without regard to case.
    EXPECT_EQ(Api->pfGetColumnIndex(Handle, "STATE"), 1);
    EXPECT_EQ(Api->pfGetColumnIndex(Handle, "Delay"), -1);
    EXPECT_EQ(Api->pfRemoveRow(Handle, 0), 0);
    EXPECT_EQ(Api->pfGetRowCount(Handle), 0);
}

TEST_F(OSPluginHostFunctions, CellTextFitsTheBuffer)
{
    Api->pfAddColumn(Handle, "Name");
    Api->pfAddRow(Handle);
    Api->pfSetValue(Handle, 0, 0, "Worker");
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(Api->pfGetCellText(Handle, 0, 0, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'x'); // size 0: nothing written
    EXPECT_EQ(Api->pfGetCellText(Handle, 0, 0, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    // The size includes the terminator, so 4 bytes hold three letters of "Worker".
    EXPECT_EQ(Api->pfGetCellText(Handle, 0, 0, buffer, 4), 0);
    EXPECT_STREQ(buffer, "Wor");
    EXPECT_EQ(Api->pfGetCellText(Handle, 0, 0, nullptr, 8), 0);
    // A cell outside the table is no error. The buffer still holds "Wor" from before, so the empty
    // text proves that the host wrote to it.
    EXPECT_EQ(Api->pfGetCellText(Handle, 5, 5, buffer, 8), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(OSPluginHostFunctions, CallsFromAnotherThreadAnswerFailureAndChangeNothing)
{
    Api->pfAddColumn(Handle, "Name");
    Api->pfAddRow(Handle);
    struct RESULTS
    {
        int AddColumn, AddRow, SetValue, Clear, RowCount, ReadMem, GetSymInfo, GetVar;
        U32 ListView;
    } results{};
    QThread *thread = QThread::create([&] {
        results.AddColumn = Api->pfAddColumn(Handle, "Other");
        results.AddRow = Api->pfAddRow(Handle);
        results.SetValue = Api->pfSetValue(Handle, 0, 0, "x");
        results.Clear = Api->pfClear(Handle);
        results.RowCount = Api->pfGetRowCount(Handle);
        U8 bytes[4];
        results.ReadMem = Api->pfReadMem(0x20000000, 4, bytes);
        U32 address = 0, size = 0;
        results.GetSymInfo = Api->pfGetSymInfo("os_tcb_list", nullptr, &address, &size);
        int value = 0;
        // A constant needs no target or symbols, so this failure comes from the calling thread
        // alone.
        results.GetVar = Api->pfGetVar("1", &value, sizeof(value));
        results.ListView = Api->pfGetListViewHandle(0);
    });
    thread->start();
    // The thread writes to results by reference, so it must have finished before they are read.
    ASSERT_TRUE(thread->wait(10000));
    delete thread;
    EXPECT_EQ(results.AddColumn, -1);
    EXPECT_EQ(results.AddRow, -1);
    EXPECT_EQ(results.SetValue, -1);
    EXPECT_EQ(results.Clear, -1);
    EXPECT_EQ(results.RowCount, -1);
    EXPECT_EQ(results.ReadMem, -1);
    EXPECT_EQ(results.GetSymInfo, -1);
    EXPECT_EQ(results.GetVar, -1);
    // Handles are unsigned, so failure is 0 here and not -1.
    EXPECT_EQ(results.ListView, 0u);
    EXPECT_EQ(Window.GetColumnCount(), 1);
    EXPECT_EQ(Window.GetRowCount(), 1);
    // A cell of a new row reads as one space; the "x" from the other thread never arrived.
    EXPECT_EQ(Window.GetCellText(0, 0), " ");
}

TEST_F(OSPluginHostFunctions, GetVarZeroFillsPastAShortValue)
{
    U8 buffer[8];
    // A filler other than zero shows which bytes the host writes.
    std::memset(buffer, 0xAA, sizeof(buffer));
    // Returns the size of the value, 1 for a char, while the remaining seven bytes of the buffer
    // are cleared.
    EXPECT_EQ(Api->pfGetVar("(char)5", buffer, sizeof(buffer)), 1);
    const U8 expected[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(buffer)), 0);
    EXPECT_EQ(Api->pfGetVar(nullptr, buffer, 4), -5);
    EXPECT_EQ(Api->pfGetVar("1", nullptr, 4), -5);
    EXPECT_EQ(Api->pfGetVar("1", buffer, 0), -5);
    // Only the sign is checked for an expression that doesn't parse.
    EXPECT_LT(Api->pfGetVar("(1", buffer, 4), 0);
}

// gdb's answer (a decimal number) to a print command on the program without a target.
U64 GdbPrint(const QString &elf, const char *expression)
{
    const telvo_test::ChildResult gdb =
        telvo_test::runChild({"gdb-multiarch", "-q", "-batch", "-nx", "-ex",
                              std::string("print/d ") + expression, elf.toStdString()},
                             60000);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(gdb.started && !gdb.timedOut) << "gdb-multiarch is required: " << gdb.err;
    const QString out = QString::fromStdString(gdb.out).trimmed();
    bool ok = false;
    // gdb prints a line such as "$1 = 12", and the part after the sign gives 12. An error message
    // without '=' leaves an empty text, so ok stays false. A negative number would fail too, which
    // is why the address expressions cast to unsigned.
    const U64 value = out.section(QLatin1Char('='), 1).trimmed().toULongLong(&ok);
    EXPECT_TRUE(ok) << gdb.out << gdb.err;
    return value;
}

TEST_F(OSPluginHostFunctions, SymbolInfoGivesAddressesAndMemberOffsets)
{
    const QString elf = TargetFile("cm3_tinyrr.elf");
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    struct SYMBOL_CASE
    {
        const char *Symbol;
        // Null asks for the symbol itself. With a member, Symbol names a structure type and the
        // address returned is the member's offset, which gdb computes from a null structure
        // pointer.
        const char *Member;
        int Result;
        const char *AddressOracle; // gdb expressions; null: the host leaves 0
        const char *SizeOracle;
    } cases[] = {
        {"os_tcb_list", nullptr, 0, "(unsigned)&os_tcb_list", "sizeof(os_tcb_list)"},
        {"os_tcbs", nullptr, 0, "(unsigned)&os_tcbs", "sizeof(os_tcbs)"},
        {"os_tcb", "next", 0, "(unsigned)&((struct os_tcb *)0)->next", "sizeof(((struct os_tcb *)0)->next)"},
        {"os_tcb", "delay", 0, "(unsigned)&((struct os_tcb *)0)->delay",
         "sizeof(((struct os_tcb *)0)->delay)"},
        {"os_tcb", "no_member", -1, nullptr, nullptr},
        {"no_such_symbol", nullptr, -1, nullptr, nullptr},
        {"no_such_symbol", "next", -1, nullptr, nullptr},
    };
    for (const SYMBOL_CASE &c : cases) {
        SCOPED_TRACE(std::string(c.Symbol) + "." + (c.Member ? c.Member : ""));
        // Starting from 0xDEAD shows that a failed lookup sets both outputs to 0 and doesn't leave
        // them as they were.
        U32 address = 0xDEAD, size = 0xDEAD;
        EXPECT_EQ(Api->pfGetSymInfo(c.Symbol, c.Member, &address, &size), c.Result);
        EXPECT_EQ(address, c.AddressOracle ? U32(GdbPrint(elf, c.AddressOracle)) : 0u);
        EXPECT_EQ(size, c.SizeOracle ? U32(GdbPrint(elf, c.SizeOracle)) : 0u);
    }
}

} // namespace
