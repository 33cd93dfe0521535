// The exported API over a fake backend: session states, selection, commands, locking and logging.
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "probe_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vorta_test::ApiTest;
using vorta_test::LogCapture;

// Tests where a second thread calls into the library; the thread-sanitizer run picks them by name.
class ApiConcurrency : public ApiTest
{
};

// Creates a new, empty folder per call, so tests can run side by side. The caller removes it. On
// failure the result is an empty string, which a caller must check before building paths from it.
std::string tempDir()
{
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vorta-api-test-XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "";
}

// Walks one session from closed to open to connected and back. The counters in the fake target
// show which calls really reached the backend and which the library answered by itself.
TEST_F(ApiTest, SessionStates)
{
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
    // Open reports success as a null pointer and failure as a text, the reverse of the usual
    // pointer check, so later tests compare it with nullptr.
    const char *error = RADAZIRU_Open();
    ASSERT_NE(error, nullptr); // nothing selected
    EXPECT_STREQ(error, "No probe selected");
    EXPECT_EQ(RADAZIRU_Connect(), -1);

    // The text is split at the colon: host "localhost", port 3334. Both parts are checked in
    // lastParams once Open has passed them on.
    ASSERT_EQ(RADAZIRU_SelectIP("localhost:3334"), 0);
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    EXPECT_EQ(RADAZIRU_IsOpen(), 1);
    // Opening reaches the backend but does not connect. Connect is a step of its own, and run
    // state is unknown (-1) until then.
    EXPECT_EQ(RADAZIRU_IsConnected(), 0);
    EXPECT_EQ(target->opens, 1);
    EXPECT_EQ(target->lastParams.host, "localhost");
    EXPECT_EQ(target->lastParams.port, 3334);
    EXPECT_EQ(RADAZIRU_IsHalted(), -1); // not connected

    EXPECT_EQ(RADAZIRU_SelectIP("otherhost"), 1); // no change of probe while open

    ASSERT_EQ(RADAZIRU_Connect(), 0);
    EXPECT_EQ(RADAZIRU_IsConnected(), 1);
    EXPECT_EQ(RADAZIRU_Connect(), 0); // again: nothing more to do
    EXPECT_EQ(target->connects, 1);
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);

    // Close is called while still connected: it ends the connection and the session together.
    RADAZIRU_Close();
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
    EXPECT_EQ(RADAZIRU_IsConnected(), 0);
    EXPECT_EQ(target->closes, 1);
    RADAZIRU_Close(); // twice is harmless
    EXPECT_EQ(target->closes, 1);
}

TEST_F(ApiTest, HostSelectionSyntax)
{
    struct Case
    {
        const char *text;
        char result;
    };
    // Result 0 means accepted and 1 refused. Ports 0 and 65536 lie just outside the valid range,
    // and "12a" must not be read as 12. An IPv6 address needs its brackets, closed, because its
    // colons would otherwise mix with the port separator. Spaces, a semicolon, a newline and a
    // leading dash are refused too.
    const Case cases[] = {
        {"127.0.0.1", 0},      {"127.0.0.1:1234", 0}, {"gdb-host.local:3333", 0},
        {"[::1]:2000", 0},     {"[::1]", 0},          {"", 1},
        {"host:0", 1},         {"host:65536", 1},     {"host:12a", 1},
        {"host name", 1},      {"host;rm -rf /", 1},  {"::1", 1},
        {"[::1", 1},           {"-oProxy", 1},        {"host\n", 1},
        {"host:1234:5678", 1},
    };
    // No session is open here, so the selection may be changed again and again. EXPECT lets the
    // remaining rows run after a failure, and the text names the row.
    for (const Case &c : cases) {
        EXPECT_EQ(RADAZIRU_SelectIP(c.text), c.result) << c.text;
    }
    EXPECT_EQ(RADAZIRU_SelectIP(nullptr), 1);
    ASSERT_EQ(RADAZIRU_SelectIP("example"), 0);
    // The port is visible to the test only after Open hands the parameters to the backend.
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    EXPECT_EQ(target->lastParams.port, 3333); // the default port
}

TEST_F(ApiTest, QemuStartsAtConnectWithTheDatabaseMachine)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_EQ(RADAZIRU_EMU_SelectByUSBSN(900000001), 0);
    // An unknown serial number is refused with a negative value and leaves the earlier selection
    // in place: GetSN still gives 900000001 at the end.
    EXPECT_LT(RADAZIRU_EMU_SelectByUSBSN(12345), 0);
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    EXPECT_EQ(target->opens, 0); // deferred until the device is known
    // Open succeeded without a device, so the missing device shows up here, as a failed Connect
    // and a logged error.
    EXPECT_EQ(RADAZIRU_Connect(), -1);
    EXPECT_FALSE(LogCapture::errors.empty());

    char answer[128];
    ASSERT_EQ(RADAZIRU_ExecCommand("device=fe310", answer, sizeof answer), 0) << answer;
    ASSERT_EQ(RADAZIRU_Connect(), 0);
    EXPECT_EQ(target->opens, 1);
    // All three values follow from the device name alone: "fe310" leads to the RISC-V binary, its
    // machine and its CPU.
    EXPECT_EQ(target->lastParams.qemuBinary, "qemu-system-riscv32");
    EXPECT_EQ(target->lastParams.qemuMachine, "sifive_e");
    EXPECT_EQ(target->lastParams.qemuCpu, "sifive-e31");
    EXPECT_EQ(RADAZIRU_GetSN(), 900000001);
    // The machine cannot change under a running QEMU.
    EXPECT_EQ(RADAZIRU_ExecCommand("device=MPS2-AN385", answer, sizeof answer), -1);
    // Only the word "close" is looked for, so the message can be reworded as long as it still
    // tells the user to close the session.
    EXPECT_NE(std::string(answer).find("close"), std::string::npos);

    char firmware[112];
    RADAZIRU_GetFirmwareString(firmware, sizeof firmware);
    // rfind with position 0 matches at the very start only, which makes this a "starts with" test.
    // What follows "compiled " is left unchecked.
    EXPECT_EQ(std::string(firmware).rfind("Fake target via telvo-probe compiled ", 0), 0u) << firmware;
    char product[32];
    RADAZIRU_EMU_GetProductName(product, sizeof product);
    EXPECT_STREQ(product, "Telvo QEMU bridge");
    EXPECT_EQ(RADAZIRU_GetHardwareVersion(), 10203u);
}

TEST_F(ApiTest, CommandsAnswerErrorsInTheBuffer)
{
    char answer[512];
    // The fill makes a missing terminator visible: an empty answer after success must have been
    // written by the library.
    memset(answer, 'x', sizeof answer);
    EXPECT_EQ(RADAZIRU_ExecCommand("SetQLTAddr 0x20000400", answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "");
    // Read from the session itself, to show that the command was parsed as hexadecimal and stored,
    // not just accepted.
    EXPECT_EQ(vorta::session_get().qlt.controlBlock, 0x20000400u);

    EXPECT_EQ(RADAZIRU_ExecCommand("monitor reset", answer, sizeof answer), -1);
    EXPECT_NE(std::string(answer).find("unknown command"), std::string::npos);
    EXPECT_EQ(RADAZIRU_ExecCommand("device=Nonexistent 9000", answer, sizeof answer), -1);
    EXPECT_NE(std::string(answer).find("unknown device"), std::string::npos);

    // Eight bytes are too few for the error text. With the buffer full of 'x', a zero in the last
    // byte can only come from the library cutting the text to 7 characters.
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(RADAZIRU_ExecCommand("bogus", small, sizeof small), -1);
    EXPECT_EQ(small[7], '\0'); // cut, and terminated inside the buffer
    EXPECT_EQ(RADAZIRU_ExecCommand(nullptr, small, sizeof small), -1);
    // A caller that wants no answer may pass a null buffer of size 0 and still gets the error
    // code.
    EXPECT_EQ(RADAZIRU_ExecCommand("bogus", nullptr, 0), -1);
    // The trace configuration has its own keys: width 2 is accepted, width 5 is not, and
    // "device=", which ExecCommand knows, is refused here.
    EXPECT_EQ(VORTA_STRACE_Config("PortWidth=2"), 0);
    EXPECT_EQ(VORTA_STRACE_Config("PortWidth=5"), -1);
    EXPECT_EQ(VORTA_STRACE_Config("device=x"), -1);
}

TEST_F(ApiTest, ScriptFilesAreDataUnderTheSameGrammar)
{
    std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    // The temporary stream is closed at the end of its statement, so the text is on disk before
    // the library opens the file. chmod sets the exact mode, whatever the umask is.
    auto write = [&](const std::string &name, const std::string &text, mode_t mode = 0600) {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    };
    char answer[512];
    // The comment line is skipped and the two commands after it both take effect, which the
    // session's address and device show.
    std::string good = write("good.vorta", "# comment\nSetQLTAddr 0x20000800\ndevice=MPS2-AN386\n");
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + good).c_str(), answer, sizeof answer), 0) << answer;
    EXPECT_EQ(vorta::session_get().qlt.controlBlock, 0x20000800u);
    EXPECT_EQ(vorta::session_device()->name, "MPS2-AN386");

    // A settings file in XML is accepted under the same command, although none of its text is a
    // command.
    std::string settings = write("settings.vorta", "<?xml version=\"1.0\"?><VortaSettings></VortaSettings>");
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + settings).c_str(), answer, sizeof answer), 0) << answer;

    // The inner script ran without error by itself above, so the refusal is due to the nesting
    // alone.
    std::string nested = write("nested.vorta", "ScriptFile=" + good + "\n");
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + nested).c_str(), answer, sizeof answer), -1);

    std::string passthrough = write("evil.vorta", "SetQLTAddr 0x1\nmonitor quit\n");
    vorta::session_get().qlt.controlBlock = 0;
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + passthrough).c_str(), answer, sizeof answer), -1);
    EXPECT_NE(std::string(answer).find("line 2"), std::string::npos) << answer;
    EXPECT_EQ(vorta::session_get().qlt.controlBlock, 0u); // nothing of a bad script runs

    // The command in this file is valid; what differs from the accepted script is the mode, which
    // lets group and others write.
    std::string shared = write("shared.vorta", "SetQLTAddr 0x1\n", 0666);
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + shared).c_str(), answer, sizeof answer), -1);

    // The link points to the script that was accepted under its own name, so it is the link that
    // gets refused.
    ASSERT_EQ(symlink(good.c_str(), (dir + "/link.vorta").c_str()), 0);
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + dir + "/link.vorta").c_str(), answer, sizeof answer), -1);
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + dir).c_str(), answer, sizeof answer), -1);
    EXPECT_EQ(RADAZIRU_ExecCommand("ScriptFile=relative/file.vorta", answer, sizeof answer), -1);

    // One long comment line holds no command at all, so its 70000 characters are the only reason
    // to refuse it.
    write("big.vorta", std::string(70000, '#'));
    EXPECT_EQ(RADAZIRU_ExecCommand(("ScriptFile=" + dir + "/big.vorta").c_str(), answer, sizeof answer), -1);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(ApiTest, LogFileIsAppendOnlyAndRefusesLinks)
{
    std::string dir = tempDir();
    std::string path = dir + "/probe.log";
    std::ofstream(path) << "earlier line\n";
    chmod(path.c_str(), 0600);
    RADAZIRU_SetLogFile(path.c_str());
    // Connecting is what produces the "Connected" line that is looked for below.
    connectTo();
    RADAZIRU_SetLogFile("");
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u); // never truncated
    EXPECT_NE(text.find("Connected"), std::string::npos);

    ASSERT_EQ(symlink(path.c_str(), (dir + "/link.log").c_str()), 0);
    // Drops what connecting logged, so the count below covers the three names that follow: a link,
    // a path with ".." and a relative path, with one warning for each.
    LogCapture::clear();
    RADAZIRU_SetLogFile((dir + "/link.log").c_str());
    RADAZIRU_SetLogFile((dir + "/../x.log").c_str());
    RADAZIRU_SetLogFile("relative.log");
    EXPECT_EQ(LogCapture::warnings.size(), 3u);
    RADAZIRU_SetLogFile("");
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

TEST_F(ApiConcurrency, CallbacksRunOutsideTheLibraryLock)
{
    // Static, because a lambda passed as a plain function pointer cannot capture locals. For the
    // same reason both counters are set to 0 by hand, in case the test is repeated in one process.
    static std::atomic<int> lockedCalls{0};
    static std::atomic<int> calls{0};
    lockedCalls = 0;
    calls = 0;
    RADAZIRU_EnableLog([](const char *) {
        ++calls;
        // Another thread must be able to enter the library while a handler runs.
        bool locked = false;
        // The attempt has to come from a second thread: a thread that already owns the mutex
        // cannot learn from its own try_lock whether others are shut out.
        std::thread probe([&locked] {
            if (vorta::session_get().mutex.try_lock()) {
                vorta::session_get().mutex.unlock();
            } else {
                locked = true;
            }
        });
        // Joining first makes it correct to read the plain bool that the other thread wrote.
        probe.join();
        if (locked) {
            ++lockedCalls;
        }
        RADAZIRU_IsOpen(); // and the handler itself may call back in
    });
    connectTo();
    // Without this check the test would also pass if no handler had run at all.
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(lockedCalls.load(), 0);
}

TEST_F(ApiConcurrency, OtherThreadsDoNotWaitBehindALongCall)
{
    connectTo();
    target->halted = false;
    // The target was set running behind the library's back. This call lets the library learn it,
    // and that known state is what the second thread is given later.
    EXPECT_EQ(RADAZIRU_IsHalted(), 0);
    // Both start at values that the checks below reject, so a thread that never stored its results
    // cannot pass.
    std::atomic<int> readResult{1};
    std::atomic<int> haltedResult{-9};
    {
        vorta::SessionLock busy; // the device thread is inside the library
        std::thread gui([&] {
            uint8_t byte = 0;
            readResult = RADAZIRU_ReadMemEx(0x20000000, 1, &byte, 0);
            haltedResult = RADAZIRU_IsHalted();
        });
        gui.join();
    }
    // The session stays locked until the thread is joined: a read that waited behind it would never
    // return, so returning at all with an error shows it did not wait.
    EXPECT_LT(readResult.load(), 0);
    EXPECT_EQ(haltedResult.load(), 0); // answered from the known state
}

TEST_F(ApiTest, ExtensionFunctionsAndAbsentCapabilities)
{
    // GetpFunc hands out a generic pointer, which must be cast to the real signature before the
    // call. Functions that are not offered come back as null.
    auto bma = reinterpret_cast<int (*)()>(VORTA_GetpFunc(VORTA_GETPFUNC_BMA_CAPABILITY));
    auto endian = reinterpret_cast<int (*)()>(VORTA_GetpFunc(VORTA_GETPFUNC_ENDIANNESS));
    ASSERT_NE(bma, nullptr);
    ASSERT_NE(endian, nullptr);
    EXPECT_EQ(VORTA_GetpFunc(VORTA_GETPFUNC_WEBSERVER_INFO), nullptr); // no web server
    EXPECT_EQ(VORTA_GetpFunc(5), nullptr);
    EXPECT_EQ(bma(), 0);
    EXPECT_EQ(endian(), -1); // not connected: unknown

    struct Case
    {
        vorta::BackgroundAccess access;
        int expected;
    };
    // Every access kind gets a session of its own, with the capability set before connecting. The
    // numbers do not follow a scale: True gives 1 and StopMode gives 2.
    for (Case c : {Case{vorta::BackgroundAccess::None, 0}, Case{vorta::BackgroundAccess::True, 1},
                   Case{vorta::BackgroundAccess::StopMode, 2}}) {
        target->caps.backgroundRead = c.access;
        connectTo();
        EXPECT_EQ(bma(), c.expected);
        RADAZIRU_Close();
    }
    target->bigEndian = true;
    connectTo();
    EXPECT_EQ(endian(), 3);

    EXPECT_EQ(RADAZIRU_EMU_HasCapEx(VORTA_EMU_CAP_SWO), 0);
    // All bits start set, so a clear streaming bit shows that the library wrote the value.
    uint32_t rawCaps = 0xFFFFFFFF;
    EXPECT_EQ(RADAZIRU_RAWTRACE_Control(VORTA_RAWTRACE_CMD_GET_CAPS, &rawCaps), 0);
    EXPECT_EQ(rawCaps & VORTA_RAWTRACE_CAP_STREAMING, 0u);
    // The pattern for absent features: starting or setting fails with a negative value, while
    // stopping, clearing or flushing succeeds because there is nothing to undo.
    EXPECT_LT(VORTA_STRACE_Start(), 0);
    EXPECT_EQ(VORTA_STRACE_Stop(), 0);
    VORTA_TRACE_EVENT event{};
    event.SizeOfStruct = 40;
    EXPECT_LT(VORTA_STRACE_Control(VORTA_STRACE_CMD_SET, &event), 0);
    EXPECT_EQ(VORTA_STRACE_Control(VORTA_STRACE_CMD_CLR_ALL, nullptr), 0);
    EXPECT_LT(VORTA_POWERTRACE_Control(VORTA_POWERTRACE_CMD_START, nullptr, nullptr), 0);
    VORTA_HSS_MEM_BLOCK_DESC block{0x20000000, 4, 0, 0};
    EXPECT_EQ(VORTA_HSS_Start(&block, 1, 1000, 0), VORTA_HSS_ERR_NOT_SUPPORTED);
    // The block count is checked before the support: 600 blocks give their own error although
    // sampling would be refused anyway.
    EXPECT_EQ(VORTA_HSS_Start(&block, 600, 1000, 0), VORTA_HSS_ERR_TOO_MANY_BLOCKS);
    EXPECT_EQ(RADAZIRU_SWO_Control(VORTA_SWO_CMD_FLUSH, nullptr), 0);
    EXPECT_LT(RADAZIRU_SWO_EnableTarget(25000000, 2000000, 0, 1), 0);
    uint32_t speeds[10];
    int count = RADAZIRU_SWO_GetCompatibleSpeeds(25000000, 0, speeds, 10);
    ASSERT_EQ(count, 10);
    // The fastest speed offered is the clock divided by 13, 25000000 / 13 = 1923076. The others
    // must fall strictly, so no speed is listed twice.
    EXPECT_EQ(speeds[0], 25000000u / 13);
    for (int i = 1; i < count; ++i) {
        EXPECT_LT(speeds[i], speeds[i - 1]);
    }
    EXPECT_EQ(RADAZIRU_GetDLLVersion(), 70000);
}

TEST_F(ApiTest, LostConnectionIsReportedOnceAndStaysUntilClose)
{
    connectTo();
    target->lost = true;
    // Asked twice on purpose: both calls must fail, but the loss may be logged only for the first.
    EXPECT_LT(RADAZIRU_IsHalted(), 0);
    EXPECT_LT(RADAZIRU_IsHalted(), 0);
    EXPECT_EQ(RADAZIRU_IsConnected(), 0);
    uint32_t value = 0;
    uint8_t status = 0;
    // The read may return 0 or a negative value, but the status byte must mark the item as failed
    // either way.
    EXPECT_LE(RADAZIRU_ReadMemU32(0x20000000, 1, &value, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_LT(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
    // Several calls failed above, yet the user sees one error.
    EXPECT_EQ(LogCapture::errors.size(), 1u);

    RADAZIRU_Close();
    // The loss alone did not close the backend. It is closed here, once, by the caller's own
    // Close.
    EXPECT_EQ(target->closes, 1);
    EXPECT_EQ(RADAZIRU_IsOpen(), 0);
    target->lost = false;
    connectTo(); // a new session works again
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
}

} // namespace

namespace {

TEST_F(ApiConcurrency, DeviceAndGuiThreadsShareTheLibrary)
{
    // With stop mode the second thread's reads halt and resume a running target, in direct
    // competition with the Go and Halt calls of this thread.
    target->caps.backgroundRead = vorta::BackgroundAccess::StopMode;
    connectTo(); // this thread is the device thread from here on
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> badStatus{0};
    std::thread gui([&] {
        while (!stop) {
            uint32_t value = 0;
            uint8_t status = 1;
            int result = RADAZIRU_ReadMemU32(0x20000000, 1, &value, &status);
            // A read may be refused while the other thread is busy, which is no error here. What
            // must hold is that result and status agree: 1 item goes with status 0, anything else
            // with status 1.
            if (result == 1) {
                ++reads;
                if (status != 0) {
                    ++badStatus;
                }
            } else if (status != 1) {
                ++badStatus;
            }
            int halted = RADAZIRU_IsHalted();
            if (halted < 0) {
                ++badStatus;
            }
        }
    });
    auto deadline = telvo_test::ScaledDeadline(std::chrono::seconds(5));
    // Runs at least 300 rounds and goes on until 50 reads got through. The deadline ends the loop
    // on a slow machine, which is why only one read is demanded afterwards.
    for (int i = 0; (i < 300 || reads < 50) && std::chrono::steady_clock::now() < deadline; ++i) {
        ASSERT_EQ(RADAZIRU_GoEx(0xFFFFFFFF, 1), 0);
        std::this_thread::yield();
        ASSERT_EQ(RADAZIRU_Halt(), 0);
        std::this_thread::yield();
    }
    stop = true;
    gui.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(badStatus.load(), 0);
    // The last command was Halt, so no read may have left the target running by resuming it late.
    EXPECT_EQ(RADAZIRU_IsHalted(), 1);
}

} // namespace

namespace {

// Points XDG_CONFIG_HOME at a scratch folder for one test.
class ScratchConfig
{
public:
    // The environment belongs to the whole process, so the old value is kept and put back by the
    // destructor. The object must outlive the calls that read the list.
    ScratchConfig()
    {
        const char *old = getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        old_ = old ? old : "";
        dir_ = tempDir();
        mkdir((dir_ + "/telvo").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~ScratchConfig()
    {
        // An unset variable and an empty one are different, hence the separate flag: unset has to
        // become unset again.
        if (hadOld_) {
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        if (system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
            // ADD_FAILURE works in a destructor, where the ASSERT macros cannot be used.
            ADD_FAILURE() << "cannot remove " << dir_;
        }
    }
    void writeProbes(const std::string &text) { std::ofstream(dir_ + "/telvo/probes.xml") << text; }

private:
    std::string dir_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(ApiTest, ServersListedByTheUserFormTheIpProbeList)
{
    ScratchConfig config;
    config.writeProbes(R"(<Probes>
        <Server name="Lab QEMU" host="127.0.0.1" port="1234"/>
        <Server host="gdb-box.local"/>
        <Server host="bad host" port="1"/>
        <Server host="10.0.0.9" port="99999"/>
        <Server name="Pinned" host="127.0.0.2" port="2000" serial="42"/>
    </Probes>)");
    EMU_LIST_ENTRY list[8];
    memset(list, 0, sizeof list);
    // Five servers are written and three remain: the host with a space and port 99999 are dropped
    // one by one, without spoiling the rest. The order of the file is kept, so "Pinned" is
    // list[2].
    ASSERT_EQ(RADAZIRU_EMU_GetList(VORTA_HOSTIF_IP, list, 8), 3);
    EXPECT_EQ(list[0].Connection, 2u);
    EXPECT_EQ(list[0].aIPAddr[0], 127);
    EXPECT_EQ(list[0].aIPAddr[3], 1);
    EXPECT_EQ(list[0].Port, 1234);
    EXPECT_STREQ(list[0].acNickName, "Lab QEMU");
    EXPECT_STREQ(list[0].acProduct, "GDB server");
    EXPECT_EQ(list[1].aIPAddr[0], 0); // a host name has no address to show
    EXPECT_EQ(list[1].Port, 3333);
    EXPECT_EQ(list[2].SerialNumber, 42u);
    // Servers without a serial attribute still get numbers that tell them apart.
    EXPECT_NE(list[0].SerialNumber, list[1].SerialNumber);
    // The result is the number of entries filled, limited by the room given, not the 3 that exist.
    EXPECT_EQ(RADAZIRU_EMU_GetList(VORTA_HOSTIF_IP, list, 2), 2);

    // Selecting a listed address without a port takes the listed port.
    ASSERT_EQ(RADAZIRU_SelectIP("127.0.0.1"), 0);
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    EXPECT_EQ(target->lastParams.port, 1234);
    // Needed before the next selection, as an open session refuses it. The port written in the
    // text then wins over the listed 1234.
    RADAZIRU_Close();
    ASSERT_EQ(RADAZIRU_SelectIP("127.0.0.1:5555"), 0);
    ASSERT_EQ(RADAZIRU_Open(), nullptr);
    EXPECT_EQ(target->lastParams.port, 5555);
}

TEST_F(ApiTest, ABrokenProbesFileListsNothing)
{
    ScratchConfig config;
    config.writeProbes("<Probes><Server host=");
    EMU_LIST_ENTRY list[4];
    // Text that breaks off inside a tag counts as an empty list, not as an error code.
    EXPECT_EQ(RADAZIRU_EMU_GetList(VORTA_HOSTIF_IP, list, 4), 0);
}

} // namespace
