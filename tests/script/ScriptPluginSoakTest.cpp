// The tinyrr plug-in script through the manager and the RTOS window for a long time, over the
// memory of cm3_tinyrr.elf at the 41st call of task_b_marker: many refreshes of one loaded script,
// and many load, init, refresh and unload cycles. Process memory, the script context's objects,
// names and texts, the window's widgets and the process's open files stay bounded, the handle
// maps hold the present rows only, and the table still equals gdb-multiarch's walk of the tasks
// at the end. Fails when QEMU, gdb, nm or the program is missing.
#include "PluginTableRows.h"
#include "TinyrrMemoryHost.h"

#include "common/PeakResidentMemory.h"
#include "common/TargetFiles.h"
#include "common/TinyrrTaskWalk.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/ScriptHostClasses.h"
#include "script/rtos/RTOSWindow.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>

namespace {

// The counts the soak is specified with; both runs together take about ten seconds.
constexpr int kRefreshes = 100000;
constexpr int kCycles = 1000;
constexpr int kWarmUp = 50; // runs before the measures start, so that caches have filled

// Bounds. One refresh keeps a few dozen objects alive; the collector may leave several refreshes'
// worth before it runs. Memory may rise by what the allocator keeps, never by what every run adds
// (100,000 refreshes leaking 100 bytes each would be 10 MB). Measured here: the peak settles about
// 2 MB above its start after the first refreshes and stays there at 400,000.
constexpr size_t kLiveObjectBound = 20000;
constexpr size_t kNameBound = 2000;
constexpr size_t kStringBound = 60000;
constexpr uint64_t kResidentGrowthBound = 8u << 20;

int OpenFileCount()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int WindowObjectCount(const CRTOSWindow &window)
{
    return int(window.findChildren<QObject *>().size());
}

// The memory, gdb's task table and a window; the script is unloaded with the object.
class ScriptPluginSoakQemu : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_GdbRows = std::make_unique<QStringList>();
        QString running, text;
        s_GdbReady = tinyrr::GdbTaskWalk(TargetFile("cm3_tinyrr.elf"), s_GdbRows.get(), &running, &text);
        s_GdbText = text.toStdString();
    }
    static void TearDownTestSuite() { s_GdbRows.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_GdbReady) << s_GdbText;
        ASSERT_TRUE(m_Host.Error.empty()) << m_Host.Error;
    }
    void TearDown() override { Manager()->UnloadAll(); }

    static CJavaScriptManager *Manager() { return CJavaScriptManager::GetInstance(); }
    CJavaScriptThreadsClass *Threads() const
    {
        return static_cast<CJavaScriptThreadsClass *>(Manager()->GetClass(JS_SCRIPT_OS, "Threads"));
    }
    // Every row, and no row past the table, has its handle in the window and in Threads.
    void ExpectHandlesOfThePresentRowsOnly() const
    {
        for (int row = 0; row < tinyrr::kTaskCount; ++row) {
            EXPECT_TRUE(m_Window.HasTaskHandle(row)) << row;
            EXPECT_TRUE(Threads() && Threads()->HasTaskHandle(row)) << row;
        }
        EXPECT_FALSE(m_Window.HasTaskHandle(tinyrr::kTaskCount));
        EXPECT_FALSE(Threads() && Threads()->HasTaskHandle(tinyrr::kTaskCount));
    }
    // Loads the script and runs its init; false (with a failure) when either failed.
    bool Load()
    {
        EXPECT_EQ(Manager()->LoadScript(JS_SCRIPT_OS, m_Host.ScriptPath), JS_OK);
        EXPECT_EQ(Manager()->CallFunction(JS_SCRIPT_OS, JS_ENTRY_INIT, {}, nullptr), JS_OK);
        return Manager()->IsLoaded(JS_SCRIPT_OS);
    }

    static inline bool s_GdbReady = false;
    static inline std::string s_GdbText;
    static inline std::unique_ptr<QStringList> s_GdbRows;

    CTinyrrMemoryHost m_Host{TargetFile("cm3_tinyrr.elf")};
    CRTOSWindow m_Window{nullptr};
};

TEST_F(ScriptPluginSoakQemu, ManyRefreshesOfOneScriptStayBounded)
{
    ASSERT_TRUE(Load());
    for (int i = 0; i < kWarmUp; ++i)
        m_Window.Refresh(true);
    ASSERT_EQ(PluginTableRows(m_Window), *s_GdbRows);
    CAbortableJSContext *context = Manager()->GetContext(JS_SCRIPT_OS);
    ASSERT_NE(context, nullptr);
    const int windowObjects = WindowObjectCount(m_Window);
    size_t peakObjects = 0, peakNames = 0, peakStrings = 0;
    const telvo_test::PeakResidentGrowth memory;
    ASSERT_TRUE(memory.Measurable());
    for (int i = 0; i < kRefreshes; ++i) {
        m_Window.Refresh(true);
        peakObjects = std::max(peakObjects, context->liveObjectCount());
        peakNames = std::max(peakNames, context->nameCount());
        peakStrings = std::max(peakStrings, context->stringCount());
    }
    EXPECT_LT(memory.GrowthBytes(), kResidentGrowthBound);
    EXPECT_LT(peakObjects, kLiveObjectBound);
    EXPECT_LT(peakNames, kNameBound);
    EXPECT_LT(peakStrings, kStringBound);
    EXPECT_EQ(WindowObjectCount(m_Window), windowObjects);
    ExpectHandlesOfThePresentRowsOnly();
    EXPECT_EQ(PluginTableRows(m_Window), *s_GdbRows);
    EXPECT_EQ(m_Window.GetTask(m_Window.GetRunningRow()).Name, QStringLiteral("Worker"));
}

TEST_F(ScriptPluginSoakQemu, ManyLoadUnloadCyclesReleaseEverything)
{
    auto cycle = [this] {
        if (!Load())
            return false;
        m_Window.Refresh(true);
        Manager()->UnloadScript(JS_SCRIPT_OS);
        return true;
    };
    for (int i = 0; i < kWarmUp; ++i)
        ASSERT_TRUE(cycle());
    const int openFiles = OpenFileCount();
    const int windowObjects = WindowObjectCount(m_Window);
    const telvo_test::PeakResidentGrowth memory;
    ASSERT_TRUE(memory.Measurable());
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(cycle()) << "cycle " << i;
        // Unloaded means gone: no context, no host classes, no path.
        ASSERT_FALSE(Manager()->IsLoaded(JS_SCRIPT_OS));
        ASSERT_EQ(Manager()->GetContext(JS_SCRIPT_OS), nullptr);
        ASSERT_EQ(Manager()->GetClass(JS_SCRIPT_OS, "Threads"), nullptr);
        ASSERT_TRUE(Manager()->GetScriptFilePath(JS_SCRIPT_OS).isEmpty());
    }
    EXPECT_LT(memory.GrowthBytes(), kResidentGrowthBound);
    EXPECT_EQ(OpenFileCount(), openFiles);
    EXPECT_EQ(WindowObjectCount(m_Window), windowObjects);
    // The last load still lists the tasks as gdb walks them.
    ASSERT_TRUE(Load());
    m_Window.Refresh(true);
    ExpectHandlesOfThePresentRowsOnly();
    EXPECT_EQ(PluginTableRows(m_Window), *s_GdbRows);
}

} // namespace
