// The Watched Data window under a real X server over the symbols corpus (-O0), its values
// answered by a stand-in device: an expanded structure, the Refresh column with a live item, the
// entry row last with its arrow, and a value changed since the last halt in the change colour.
// The picture is saved for a look.

#include "gui/TestModelViewWindow.h"

#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"

#include "device/common/DataStatus.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "gui/SortFilter.h"
#include "views/data/WatchWindow.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HELD_READ
{
    CDeviceEventListener *Requester = nullptr;
    ELF_SYM_LOC Location{};
    U32 Length = 0;
};
std::vector<HELD_READ> s_Reads;

int HoldSymDataRead(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length, U32,
                    const char *)
{
    s_Reads.push_back({requester, location, length});
    return DATA_PENDING;
}

int RefuseMemRead(CDeviceEventListener *, U64, U32, const char *)
{
    return DATA_FAILED;
}

void DropNothing(CDeviceEventListener *) {}

const SYMBOLS_DATA_SOURCE kHeldSource = {HoldSymDataRead, RefuseMemRead, DropNothing};

// Answers every held read with bytes of one value (the read's own length).
void AnswerAll(U8 fill)
{
    std::vector<HELD_READ> reads;
    reads.swap(s_Reads);
    for (const HELD_READ &read : reads) {
        QByteArray bytes(qsizetype(read.Length), char(fill));
        read.Requester->OnDeviceReadSymDataDone(&read.Location, read.Length, nullptr,
                                                reinterpret_cast<U8 *>(bytes.data()));
    }
}

class CDataSourceScope
{
public:
    CDataSourceScope() { SymbolsData_SetDataSource(&kHeldSource); }
    ~CDataSourceScope() { SymbolsData_SetDataSource(nullptr); }
};

TEST(WatchWindowXvfb, EntryRowLastAndAChangedValueInTheChangeColour)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CDataSourceScope source;
    // The member limit as the application starts with it.
    const U64 savedLimit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), 512, false);
    TEST_HOST host(760, 360);
    host.Dock->setObjectName(QStringLiteral("Watched Data 1"));
    CWatchWindow *window = host.Host(new CWatchWindow(host.Dock));
    ASSERT_TRUE(host.Show());
    window->ShowColumn(CSymbolsDataModel::COL_REFRESH, true, false);
    window->ShowColumn(CSymbolsDataModel::COL_TYPE, true, false);
    for (const char *text : {"g_rec", "g_big_counter", "g_after_text"})
        window->AddExpression(QLatin1String(text));
    CWatchDataModel *model = window->GetWatchModel();
    window->SetItemRefreshRate(model->index(1, 0), 2);
    QAbstractItemModel *proxy = window->GetProxy();
    window->GetView()->expand(proxy->index(0, 0));
    for (int round = 0; round < 3; ++round) {
        window->UpdateVisibleItems();
        AnswerAll(0x11);
        QTest::qWait(20);
    }
    // The next halt reads a new value.
    model->BeginHalt();
    model->ResetValues();
    window->UpdateVisibleItems();
    AnswerAll(0x22);
    QTest::qWait(50);

    const int last = proxy->rowCount() - 1;
    ASSERT_EQ(last, 3);
    const QModelIndex entry = proxy->index(last, 0);
    EXPECT_TRUE(model->IsEntryRow(window->MapToSource(entry)));
    EXPECT_FALSE(entry.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(proxy->index(1, CSymbolsDataModel::COL_REFRESH).data().toString(), QStringLiteral("2 Hz"));
    EXPECT_EQ(proxy->index(2, CSymbolsDataModel::COL_REFRESH).data().toString(), QStringLiteral("Off"));
    EXPECT_GT(proxy->rowCount(proxy->index(0, 0)), 0);
    const QModelIndex changed = proxy->index(2, CSymbolsDataModel::COL_VALUE);
    EXPECT_EQ(model->data(window->MapToSource(changed).siblingAtColumn(0), ROLE_CHANGE_LEVEL).toInt(),
              CSymbolsDataModel::CHANGE_LEVEL_NEW);

    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("watch-window"));
    ASSERT_FALSE(shot.Picture.isNull());
    // The changed value's cell is painted in the change colour.
    const QRect cell = window->GetView()->visualRect(changed);
    const QPoint onScreen =
        window->GetView()->viewport()->mapToGlobal(cell.topLeft() + QPoint(2, cell.height() / 2));
    const QPoint inPicture = onScreen - shot.Frame.topLeft();
    ASSERT_TRUE(shot.Picture.rect().contains(inPicture));
    const QColor expected = GUI_GetColor(COLOR_CHANGE_LEVEL_1_BG);
    const QColor painted = shot.Picture.pixelColor(inPicture);
    EXPECT_LE(std::abs(painted.red() - expected.red()) + std::abs(painted.green() - expected.green()) +
                  std::abs(painted.blue() - expected.blue()),
              24)
        << painted.name().toStdString() << " vs " << expected.name().toStdString();
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), savedLimit, false);
}

} // namespace
