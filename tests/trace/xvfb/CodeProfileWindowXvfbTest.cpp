// The Code Profile window under a real X server after a live run: cm3_trace.elf's instructions as
// a second QEMU executed them up to the tenth call of `mid` (the trace fixture's recorder) reach
// the window through its trace-read path in batches, as the probe delivers them; the window is
// grouped by files and `mid` is opened down to its instructions. The picture is saved.

#include "trace/profile/window/CodeProfileWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "gui/TreeView.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"

#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include "common/ProgramWithCore.h"
#include "common/RecordedTrace.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kOracleInsts = 60000;
constexpr int kMidHits = 10;
constexpr size_t kBatch = 4096;

bool NotHalted()
{
    return false;
}
bool Yes()
{
    return true;
}
int NoPost(U32, const U64 *)
{
    return -1;
}
const CP_LIVE_DEVICE PROBE_WITHOUT_STATISTICS = {Yes, Yes, Yes, NotHalted, NoPost};

TEST(CodeProfileWindowXvfb, AfterTheLiveRunGroupedByFilesWithOneFunctionOpen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_RECORDED_TRACE_TOOLS();
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(TRACE_ELF))) << "cm3_trace.elf not built";
    const RECORDED_TRACE &recorded = RecordedTrace(kOracleInsts);
    ASSERT_EQ(recorded.Failure, "");
    const std::vector<U64> &pcs = recorded.Pcs;
    const QString elf = QString::fromLatin1(TRACE_ELF);

    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CodeProfile_Init(nullptr);
    ACTION_ResetRegistry();
    CCodeProfileWindow::SetLiveDevice(&PROBE_WITHOUT_STATISTICS);
    {
        CCodeProfileWindow window;
        window.resize(1100, 700);
        window.show();
        ASSERT_TRUE(window.SetUserSetting(QStringLiteral("GroupByFiles"), QStringLiteral("1")));
        window.Init();
        CCodeProfileDataModel *model = CCodeProfileWindow::GetDataModel();

        // The run up to the tenth call of mid, newest first per read as the probe reads it.
        U64 mid = 0;
        int hits = 0;
        size_t stop = pcs.size();
        for (ELF_SYM_HANDLE handle : ELF_GetFunctions()) {
            if (ELF_GetSymQualifiedName(handle, false) == QStringLiteral("mid"))
                mid = ELF_GetSymAddrRange(handle).start;
        }
        ASSERT_NE(mid, 0u);
        for (size_t i = 0; i < pcs.size(); ++i) {
            if (pcs[i] == mid && ++hits == kMidHits) {
                stop = i;
                break;
            }
        }
        ASSERT_EQ(hits, kMidHits);
        for (size_t first = 0; first < stop; first += kBatch) {
            std::vector<U64> read(pcs.begin() + std::ptrdiff_t(first),
                                  pcs.begin() + std::ptrdiff_t(std::min(stop, first + kBatch)));
            std::reverse(read.begin(), read.end());
            window.OnDeviceReadInstTraceDone(U32(read.size()), int(read.size()), 0, 1, read.data(), nullptr,
                                             0);
        }
        ASSERT_EQ(CodeProfile_GetTotalFetchCount(), stop);
        window.ProcessLiveData();
        model->Tree().UpdateStatistics();

        CTreeView *view = window.GetView();
        view->setColumnWidth(CP_COLUMN_FUNCTION, 360);
        for (int column = CP_COLUMN_SRC_COVERAGE; column < CP_COLUMN_COUNT; column++)
            view->setColumnWidth(column, 140);
        // trace_main.c open, mid open down to its instructions.
        std::function<void(const QModelIndex &, int)> open = [&](const QModelIndex &parent, int depth) {
            for (int row = 0; row < view->model()->rowCount(parent); row++) {
                const QModelIndex index = view->model()->index(row, 0, parent);
                const QString name = index.data().toString();
                if (depth == 0 && name != QStringLiteral("trace_main.c"))
                    continue;
                if (depth == 1 && name != QStringLiteral("mid"))
                    continue;
                view->expand(index);
                QApplication::processEvents();
                open(index, depth + 1);
            }
        };
        open(QModelIndex(), 0);
        const SCREEN_SHOT shot = TakeScreenShot(&window, QStringLiteral("code_profile_window_live"));
        QSet<QRgb> colours;
        for (int y = 0; y < shot.Picture.height(); y += 3) {
            for (int x = 0; x < shot.Picture.width(); x += 3)
                colours.insert(shot.Picture.pixel(x, y));
        }
        EXPECT_GT(colours.size(), 10);
        EXPECT_TRUE(window.GetStatusText().startsWith(QStringLiteral("Code Profile Instruction Count: ")));
    }
    CCodeProfileWindow::SetLiveDevice(nullptr);
    ACTION_ResetRegistry();
    CodeProfile_Exit();
}

} // namespace
