// The Global Data window under a real X server over the symbols corpus (-O0, no target): the
// structure row g_rec expanded shows its members, and the picture is saved for a look.

#include "gui/TestModelViewWindow.h"

#include "common/ProgramWithCore.h"
#include "common/ScreenShot.h"

#include "foundation/SysVars.h"
#include "gui/SortFilter.h"
#include "views/data/SymbolsWindow.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(GlobalsWindowXvfb, ExpandedStructureShowsItsMembers)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    // The member limit as the application starts with it (the delegate marks the row at the limit).
    const U64 savedLimit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), 512, false);
    TEST_HOST host(720, 420);
    CGlobalsWindow *window = host.Host(new CGlobalsWindow(host.Dock));
    ASSERT_TRUE(host.Show());
    window->Init();
    QAbstractItemModel *proxy = window->GetProxy();
    QModelIndex record;
    for (int row = 0; row < proxy->rowCount(); ++row)
        if (proxy->index(row, 0).data().toString() == QLatin1String("g_rec"))
            record = proxy->index(row, 0);
    ASSERT_TRUE(record.isValid());
    window->GetView()->expand(record);
    EXPECT_EQ(proxy->rowCount(record), 4);
    EXPECT_EQ(proxy->index(0, 0, record).data().toString(), QStringLiteral("pos"));
    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("globals-window"));
    EXPECT_FALSE(shot.Picture.isNull());
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), savedLimit, false);
}

} // namespace
