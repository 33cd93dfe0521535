// The Local Data window under a real X server on QEMU mps2-an385 with the RTOS-like kernel at -O2,
// stopped in list_insert_end (its pointer parameters in registers): a click on the expand arrow
// of the pointer `item`, through the X server's test extension, shows the members of the struct
// it points to with gdb-multiarch's `p/x *item` values and a place each. The picture is saved for
// a look.

#include "gui/TestModelViewWindow.h"

#include "common/EngineAndGdbAtStop.h"
#include "common/ScreenShot.h"
#include "common/XTestInput.h"

#include "foundation/SysVars.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/SymbolsDataModel.h"
#include "views/data/SymbolsWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

// The members gdb printed with `p/x` of a flat struct: "{key = 0x0, next = 0x2000..., ...}".
std::map<QString, U64> GdbFlatMembers(const std::string &text)
{
    std::map<QString, U64> members;
    static const QRegularExpression member(QStringLiteral("(\\w+) = (0x[0-9a-f]+)"));
    const QString all = QString::fromStdString(text);
    const qsizetype open = all.indexOf(QLatin1Char('{'));
    const qsizetype close = all.indexOf(QLatin1Char('}'), open);
    if (open < 0 || close < 0)
        return members;
    for (auto it = member.globalMatch(all.mid(open, close - open)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        members[match.captured(1)] = match.captured(2).toULongLong(nullptr, 16);
    }
    return members;
}

TEST(LocalsWindowXvfb, ClickExpandsALocalPointerToItsStructsMembersOnQemu)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/rtos-kernel-O2.elf");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, {QStringLiteral("list_insert_end")},
                             {QStringLiteral("p/x *item")});
    ASSERT_EQ(pair.Problem(), "");
    const std::map<QString, U64> expected = GdbFlatMembers(pair.Gdb->Stops[0].Text);
    ASSERT_EQ(expected.size(), 5u) << pair.Gdb->Stops[0].Text;
    ASSERT_TRUE(pair.Target->Unwind());

    // The member limit as the application starts with it.
    const U64 savedLimit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), 512, false);

    TEST_HOST host(760, 420);
    host.Dock->setObjectName(QStringLiteral("Local Data"));
    CLocalsWindow *window = host.Host(new CLocalsWindow(host.Dock));
    window->ShowColumn(CSymbolsDataModel::COL_LOCATION, true, false);
    ASSERT_TRUE(host.Show());
    window->ShowFrame(0);
    QAbstractItemModel *proxy = window->GetProxy();
    CTreeView *view = window->GetView();
    QModelIndex item;
    ASSERT_TRUE(WaitWithEvents([&] {
        for (int row = 0; row < proxy->rowCount(); ++row)
            if (proxy->index(row, 0).data().toString() == QLatin1String("item"))
                item = proxy->index(row, 0);
        return item.isValid();
    }));

    // The expand arrow sits in the indentation left of the name.
    const QRect cell = view->visualRect(item);
    const QPoint arrow(cell.left() - view->indentation() / 2, cell.center().y());
    input.Click(view->viewport()->mapToGlobal(arrow));
    ASSERT_TRUE(WaitWithEvents([&] { return view->isExpanded(item); })) << "the click expanded nothing";

    CSymbolsDataModel *model = window->GetSymbolsModel();
    std::map<QString, U64> shown;
    QStringList placeless;
    const auto membersRead = [&] {
        window->UpdateVisibleItems();
        shown.clear();
        placeless.clear();
        for (int row = 0; row < proxy->rowCount(item); ++row) {
            const QModelIndex member = window->MapToSource(proxy->index(row, 0, item));
            if (model->data(member, ROLE_UP_TO_DATE).toInt() != ITEM_UP_TO_DATE)
                return false;
            const CSymbol *symbol = model->GetSymbol(member);
            bool read = false;
            const U64 value = symbol->GetValueU64(&read, true);
            if (read)
                shown[symbol->GetName()] = value;
            if (symbol->GetLocation().Count == 0)
                placeless << symbol->GetName();
        }
        return proxy->rowCount(item) > 0;
    };
    ASSERT_TRUE(WaitWithEvents(membersRead));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(placeless.isEmpty()) << placeless.join(QLatin1Char(' ')).toStdString();
    for (int row = 0; row < proxy->rowCount(item); ++row)
        EXPECT_NE(proxy->index(row, CSymbolsDataModel::COL_LOCATION, item).data().toString(),
                  QStringLiteral("<null>"));

    const SCREEN_SHOT shot = TakeScreenShot(&host.Main, QStringLiteral("locals-pointer-expanded"));
    ASSERT_FALSE(shot.Picture.isNull());
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), savedLimit, false);
}

} // namespace
