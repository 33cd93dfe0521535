// Shared helpers of the snapshot tests: fake host callbacks that hand out and record session
// texts and target data, the four code-profile counter stores a load expects, and the
// independent Python walker that reads saved files and crafts damaged ones.
#pragma once

#include "io/SnapshotTargetData.h"
#include "io/snapshot/SnapshotFile.h"
#include "trace/counters/ExecCount.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace SnapshotTest {

using telvo_test::ChildResult;
using telvo_test::runChild;

constexpr int TOOL_TIMEOUT_MS = 60000;
constexpr U32 TEST_VERSION = 32205; // 3.22 revision e

struct FAKE_ITEM
{
    TARGET_DATA_ITEM Item;
    QByteArray Bytes;
};

// What the fake host hands to a save and what a load hands back to it.
struct FAKE_HOST
{
    QByteArray Console, Terminal, Setup;
    std::vector<FAKE_ITEM> SaveItems;    // listed and read on save
    std::vector<FAKE_ITEM> WrittenItems; // written on load
    bool FailReads = false;
    U64 UnreadableKey = ~U64(0); // the item with this key fails to read
    int LoadBegins = 0, LoadAccepts = 0, LoadEnds = 0, SaveBegins = 0, SaveEnds = 0;
    int LastLoadResult = 1, LastSaveResult = 1;
    std::vector<U32> Percents;
    void (*DuringSaveBegin)() = nullptr;
};

inline FAKE_HOST &Host()
{
    static FAKE_HOST host;
    return host;
}

inline U32 AnswerText(const QByteArray &text, U32 size, char *buffer)
{
    if (buffer && U64(text.size()) < size) {
        std::memcpy(buffer, text.constData(), size_t(text.size()));
        buffer[text.size()] = 0;
    }
    return U32(text.size());
}

inline void CopyName(const char *text, U32 size, char *buffer)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text);
}

// Host callbacks over Host(); every entry is set.
inline SNAPSHOT_CALLBACKS FakeCallbacks()
{
    SNAPSHOT_CALLBACKS c{};
    c.pfReadTargetData = [](const TARGET_DATA_ITEM *item, U8 *data, U8 *, SNAPSHOT_PROGRESS_FN progress) {
        if (Host().FailReads || item->Key == Host().UnreadableKey)
            return -1;
        for (const FAKE_ITEM &f : Host().SaveItems)
            if (f.Item.Key == item->Key && f.Item.Flags == item->Flags) {
                std::memcpy(data, f.Bytes.constData(), size_t(item->Size));
                if (progress)
                    progress(item->Size);
                return 0;
            }
        return -1;
    };
    c.pfWriteTargetData = [](const TARGET_DATA_ITEM *item, const U8 *data, SNAPSHOT_PROGRESS_FN) {
        Host().WrittenItems.push_back(
            {*item, QByteArray(reinterpret_cast<const char *>(data), qsizetype(item->Size))});
        return 0;
    };
    c.pfGetTargetDataList = [](U32 count, TARGET_DATA_ITEM *items) {
        const auto &list = Host().SaveItems;
        if (count == 0 || !items)
            return int(list.size());
        const size_t n = std::min<size_t>(count, list.size());
        for (size_t i = 0; i < n; i++)
            items[i] = list[i].Item;
        return int(n);
    };
    c.pfSetProgress = [](U32 percent) { Host().Percents.push_back(percent); };
    c.pfLogError = [](const char *) {};
    c.pfOnLoadEnd = [](int result) {
        Host().LoadEnds++;
        Host().LastLoadResult = result;
    };
    c.pfOnLoadBegin = [](int) { Host().LoadBegins++; };
    c.pfOnLoadAccepted = [] {
        Host().LoadAccepts++;
        Host().Console.clear();
        Host().Terminal.clear();
        Host().Setup.clear();
    };
    c.pfOnSaveEnd = [](int result) {
        Host().SaveEnds++;
        Host().LastSaveResult = result;
    };
    c.pfOnSaveBegin = [](U32) {
        Host().SaveBegins++;
        if (Host().DuringSaveBegin)
            Host().DuringSaveBegin();
    };
    c.pfSetConsoleText = [](U32 length, const char *text) {
        Host().Console = QByteArray(text, qsizetype(length));
    };
    c.pfGetConsoleText = [](U32 size, char *buffer) { return AnswerText(Host().Console, size, buffer); };
    c.pfSetTerminalText = [](U32 length, const char *text) {
        Host().Terminal = QByteArray(text, qsizetype(length));
    };
    c.pfGetTerminalText = [](U32 size, char *buffer) { return AnswerText(Host().Terminal, size, buffer); };
    c.pfSetDataSamplingSetup = [](U32 length, const char *text) {
        Host().Setup = QByteArray(text, qsizetype(length));
    };
    c.pfGetDataSamplingSetup = [](U32 size, char *buffer) { return AnswerText(Host().Setup, size, buffer); };
    c.pfGetDeviceName = [](U32 size, char *buffer) { CopyName("CM3 test device", size, buffer); };
    c.pfGetCpuModel = [](U32 size, char *buffer) { CopyName("Cortex-M3", size, buffer); };
    c.pfGetProbeModel = [](U32 size, char *buffer) { CopyName("QEMU", size, buffer); };
    c.pfGetProgramFileName = [](U32 size, char *buffer) { CopyName("cm3_demo.elf", size, buffer); };
    c.pfGetProjectFileName = [](U32 size, char *buffer) { CopyName("demo.tproj", size, buffer); };
    c.pfGetByteOrderText = [](U32 size, char *buffer) {
        CopyName("data: little endian, code: little endian", size, buffer);
    };
    return c;
}

// Installs the fake host and four counter stores (live and snapshot fetch and not-executed
// counts, as the code profile makes them); undoes both on destruction.
class CFakeSession
{
public:
    CFakeSession()
    {
        Host() = FAKE_HOST();
        const SNAPSHOT_CALLBACKS callbacks = FakeCallbacks();
        Snapshot_SetCallbacks(&callbacks);
        Snapshot_SetProgramVersion(TEST_VERSION);
        for (EXEC_COUNTER_STORE *&store : m_Stores)
            store = ExecCount_Create(4);
        Snapshot_ClearTargetData();
    }
    ~CFakeSession()
    {
        for (EXEC_COUNTER_STORE *store : m_Stores)
            ExecCount_Destroy(store);
        Snapshot_SetCallbacks(nullptr);
        Snapshot_ClearTargetData();
    }
    CFakeSession(const CFakeSession &) = delete;
    CFakeSession &operator=(const CFakeSession &) = delete;

    EXEC_COUNTER_STORE *Store(int i) const { return m_Stores[i]; }
    std::string Path(const std::string &name) const
    {
        return m_Dir.filePath(QString::fromStdString(name)).toStdString();
    }
    QString Dir() const { return m_Dir.path(); }

private:
    EXEC_COUNTER_STORE *m_Stores[4] = {};
    QTemporaryDir m_Dir;
};

inline std::string WalkerScript()
{
    return std::string(TELVO_TEST_DATA_DIR) + "/snapshot_walker.py";
}

// The walker's description of a file; an object with "error" when it is malformed.
inline QJsonObject Walk(const std::string &path)
{
    const ChildResult result = runChild({"python3", WalkerScript(), "walk", path}, TOOL_TIMEOUT_MS);
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.out));
    QJsonObject object = document.object();
    if (object.isEmpty())
        object.insert(QStringLiteral("error"), QString::fromStdString("walker failed: " + result.err));
    return object;
}

// Writes a crafted file of a kind through the walker.
inline bool Craft(const std::string &kind, const std::string &path)
{
    return runChild({"python3", WalkerScript(), "craft", kind, path}, TOOL_TIMEOUT_MS).exitCode == 0;
}

// Writes every crafted kind into a folder as KIND.vorsnap, in one run of the walker.
inline bool CraftAll(const QString &folder)
{
    return runChild({"python3", WalkerScript(), "craft-all", folder.toStdString()}, TOOL_TIMEOUT_MS)
               .exitCode == 0;
}

} // namespace SnapshotTest
