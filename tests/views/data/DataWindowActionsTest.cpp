// What the data windows do with the user's choices, over the symbols corpus (-O0) without a
// target: a current row tells the other windows which symbol or function it is (the source line
// of a function equals addr2line's) and the data-breakpoint actions what they act on; activation
// opens the source, or the disassembly when the source file is missing; the context menus hold
// the user actions in their order; Remove hands the expression to Window.Remove; FindItem finds
// by expression and by its end; a C program
// offers neither the Class nor the Access column nor Member Functions; an instruction count of 0
// before the start-up code ran is doubtful.

#include "gui/TestModelViewWindow.h"

#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/SysVars.h"
#include "gui/ItemRoles.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/data/DataWindowServices.h"
#include "views/data/FunctionsWindow.h"
#include "views/data/SymbolsWindow.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kActionsElf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");

// The user actions the windows put into their menus, linked to QActions that count triggers.
const char *const kUserActions[] = {"actionShowSource",
                                    "actionShowDisassembly",
                                    "actionShowCallGraph",
                                    "actionShowMemoryMap",
                                    "actionBPSet",
                                    "actionBPClear",
                                    "actionBPSetWP",
                                    "actionBPClearWP",
                                    "actionBPEditDialogWP",
                                    "actionWatchAdd",
                                    "actionWatchQuick",
                                    "actionDataGraphAdd",
                                    "actionShowPointerValueSrc",
                                    "actionShowPointerValueDasm",
                                    "actionShowPointerValueData",
                                    "actionShowData",
                                    "actionWindowRemove"};

QString s_DataBreakpointSymbol;

class DataWindowActions : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kActionsElf)) << kActionsElf.toStdString() << " not built";
        ASSERT_EQ(m_Program.Open(kActionsElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        for (const char *name : kUserActions) {
            auto *action = new QAction(QString::fromLatin1(name), &m_Owner);
            action->setObjectName(QString::fromLatin1(name));
            QObject::connect(action, &QAction::triggered, [this, name] { m_Triggered[name]++; });
        }
        ACTION_LinkWidgetActions(&m_Owner);
        DATA_WINDOW_SERVICES services;
        services.SetDataBreakpointSymbol = [](const QString &expression) {
            s_DataBreakpointSymbol = expression;
        };
        DataWindows_SetServices(services);
        s_DataBreakpointSymbol.clear();
    }
    void TearDown() override
    {
        DataWindows_SetServices(DATA_WINDOW_SERVICES());
        ACTION_UnlinkWidgetActions(&m_Owner);
    }

    static QModelIndex ViewRow(CModelViewWindow *window, const QString &name, const QModelIndex &parent = {})
    {
        QAbstractItemModel *proxy = window->GetProxy();
        for (int row = 0; row < proxy->rowCount(parent); ++row)
            if (proxy->index(row, 0, parent).data().toString() == name)
                return proxy->index(row, 0, parent);
        return QModelIndex();
    }
    // The object names of a menu's entries, separators as "-" and sub-menus by their titles.
    static QStringList Entries(QMenu &menu)
    {
        QStringList names;
        for (QAction *action : menu.actions())
            names << (action->isSeparator()            ? QStringLiteral("-")
                      : action->menu()                 ? action->menu()->title()
                      : action->objectName().isEmpty() ? action->text()
                                                       : action->objectName());
        return names;
    }

    CProgramWithCore m_Program;
    TEST_HOST m_Host;
    QWidget m_Owner;
    std::map<std::string, int> m_Triggered;
};

TEST_F(DataWindowActions, FunctionsWindowReportsSelectsOpensAndOffersItsMenu)
{
    CFunctionsWindow *window = m_Host.Host(new CFunctionsWindow(m_Host.Dock));
    ASSERT_TRUE(m_Host.Show());
    window->Init();
    ELF_SYM_HANDLE selectedFunc = 0;
    int selectedLine = 0;
    QList<U64> instructions;
    QObject::connect(window, &CWindow::FuncSelected, [&](ELF_SYM_HANDLE func) { selectedFunc = func; });
    QObject::connect(window, qOverload<const CSrcLoc &, int>(&CWindow::SrcLocSelected),
                     [&](const CSrcLoc &location, int) { selectedLine = location.Line; });
    QObject::connect(window, &CWindow::InstSelected, [&](U64 address) { instructions << address; });

    // A function: its handle and the line at its address, as addr2line reads the line table.
    const QModelIndex middle = ViewRow(window, QStringLiteral("middle"));
    ASSERT_TRUE(middle.isValid());
    const CFunctionItem *item = window->GetFunctionsModel()->GetItem(window->MapToSource(middle));
    ASSERT_NE(item, nullptr);
    window->GetView()->setCurrentIndex(middle);
    window->OnItemClicked(window->MapToSource(middle));
    EXPECT_EQ(selectedFunc, item->Func);
    const std::string located = RunTool(QStringLiteral("addr2line"),
                                        {QStringLiteral("-e"), kActionsElf, QString::number(item->Addr, 16)});
    ASSERT_FALSE(located.empty()) << "addr2line failed (scripts/setup installs it)";
    EXPECT_EQ(
        selectedLine,
        QString::fromStdString(located).trimmed().section(QLatin1Char(':'), -1).section(' ', 0, 0).toInt())
        << located;

    // An inlined instance: its address.
    const QModelIndex twice = ViewRow(window, QStringLiteral("twice"));
    ASSERT_TRUE(twice.isValid());
    const QModelIndex instance = window->GetProxy()->index(0, 0, twice);
    const CFunctionItem *inlined = window->GetFunctionsModel()->GetItem(window->MapToSource(instance));
    ASSERT_NE(inlined, nullptr);
    instructions.clear();
    window->OnItemClicked(window->MapToSource(instance));
    EXPECT_EQ(instructions, QList<U64>{inlined->Addr});

    // Activation: the source when its file is there.
    ASSERT_TRUE(ELF_SrcFileExists(U32(item->SrcLoc.FileNo)));
    window->OnItemActivated(window->MapToSource(middle));
    EXPECT_EQ(m_Triggered["actionShowSource"], 1);
    EXPECT_EQ(m_Triggered["actionShowDisassembly"], 0);

    QMenu menu;
    window->BuildContextMenu(&menu);
    const QStringList entries = Entries(menu);
    const QStringList expected = {
        "actionBPSet",         "actionBPClear",       "-", "actionShowSource", "actionShowDisassembly",
        "actionShowCallGraph", "actionShowMemoryMap", "-"};
    ASSERT_GE(entries.size(), expected.size()) << entries.join(", ").toStdString();
    EXPECT_EQ(entries.mid(0, expected.size()), expected) << entries.join(", ").toStdString();

    // A C program has no classes.
    EXPECT_TRUE(window->GetView()->isColumnHidden(CFunctionsDataModel::COL_CLASS));
}

TEST_F(DataWindowActions, AZeroInstructionCountIsDoubtfulBeforeStartUpOrUnseenCode)
{
    const U64 saved = SysVar_GetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE));
    CFunctionItem item;
    item.Addr = 0x7FFFFFF0; // no code the instruction cache has seen
    const struct
    {
        U64 StartupComplete;
        I32 InstCount;
        bool Doubtful;
    } cases[] = {{0, 0, true}, {1, 0, true}, {0, 12, false}, {1, 12, false}};
    for (const auto &c : cases) {
        SysVar_SetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE), c.StartupComplete, false);
        item.InstCount = c.InstCount;
        EXPECT_EQ(CFunctionsDataModel::IsInstCountDoubtful(item), c.Doubtful)
            << c.StartupComplete << " " << c.InstCount;
    }
    SysVar_SetValue(SysVar_GetRow(VAR_STARTUP_COMPLETE), saved, false);
}

TEST_F(DataWindowActions, SymbolsWindowsReportFindRemoveAndOfferTheirMenus)
{
    CGlobalsWindow *globals = m_Host.Host(new CGlobalsWindow(m_Host.Dock));
    ASSERT_TRUE(m_Host.Show());
    globals->Init();
    U64 selectedSymbol = 0;
    QList<U64> instructions;
    QObject::connect(globals, &CWindow::SymbolSelected, [&](U64 id) { selectedSymbol = id; });
    QObject::connect(globals, &CWindow::InstSelected, [&](U64 address) { instructions << address; });

    const QModelIndex counter = ViewRow(globals, QStringLiteral("counter"));
    ASSERT_TRUE(counter.isValid());
    // Making the row current is clicking it.
    globals->GetView()->setCurrentIndex(counter);
    const CSymbol *symbol = globals->GetSymbolsModel()->GetSymbol(globals->MapToSource(counter));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(instructions, QList<U64>{~0ull});
    EXPECT_EQ(selectedSymbol, symbol->GetSerialNo());
    EXPECT_EQ(s_DataBreakpointSymbol, symbol->GetExpression());

    // By the whole expression, else by its end; the current row is asked first.
    const CSymbolsDataModel *model = globals->GetSymbolsModel();
    EXPECT_EQ(model->GetSymbol(globals->FindItem(QStringLiteral("counter"), Qt::CaseSensitive)), symbol);
    const QModelIndex byEnd = globals->FindItem(QStringLiteral("_pp"), Qt::CaseSensitive);
    ASSERT_NE(model->GetSymbol(byEnd), nullptr);
    EXPECT_EQ(model->GetSymbol(byEnd)->GetName(), QStringLiteral("g_rec_pp"));
    EXPECT_FALSE(globals->FindItem(QStringLiteral("COUNTER_X"), Qt::CaseInsensitive).isValid());

    // Remove hands the window and the expression to Window.Remove.
    const int removeId = ACTION_GetIdOfQAction(DataWindows_UserAction("actionWindowRemove"));
    ASSERT_GE(removeId, 0);
    QStringList removeArgs;
    QObject::connect(DataWindows_UserAction("actionWindowRemove"), &QAction::triggered,
                     [&] { removeArgs = ACTION_GetArgs(removeId); });
    globals->OnActionRemoveTriggered();
    ASSERT_EQ(removeArgs.size(), 2);
    EXPECT_EQ(ACTION_CleanArg(removeArgs[0]), globals->GetName());
    EXPECT_EQ(ACTION_CleanArg(removeArgs[1]), symbol->GetExpression());

    // Plain data carries no function picture.
    EXPECT_FALSE(counter.data(ROLE_BRANCH_PIXMAP).isValid());

    // A C program: no Access column, no Member Functions.
    globals->UpdateActions();
    EXPECT_TRUE(globals->GetView()->isColumnHidden(CSymbolsDataModel::COL_ACCESS));
    EXPECT_FALSE(globals->GetMemberFunctionsAction()->isVisible());

    // The breakpoint window shows Clear Data Breakpoint only where one is set.
    DataWindows_UserAction("actionBPClearWP")->setVisible(true);
    QMenu setMenu;
    globals->BuildContextMenu(&setMenu, true);
    EXPECT_EQ(Entries(setMenu).value(0), QStringLiteral("actionBPClearWP"));
    DataWindows_UserAction("actionBPClearWP")->setVisible(false);
    QMenu globalMenu;
    globals->BuildContextMenu(&globalMenu, true);
    const QStringList entries = Entries(globalMenu);
    const QStringList expected = {"actionBPSetWP",
                                  "actionBPEditDialogWP",
                                  "actionWatchAdd",
                                  "actionWatchQuick",
                                  "actionDataGraphAdd",
                                  "-",
                                  "actionShowPointerValueSrc",
                                  "actionShowPointerValueDasm",
                                  "actionShowPointerValueData",
                                  "actionShowSource",
                                  "actionShowData",
                                  "actionShowMemoryMap",
                                  "-"};
    ASSERT_GE(entries.size(), expected.size()) << entries.join(", ").toStdString();
    EXPECT_EQ(entries.mid(0, expected.size()), expected) << entries.join(", ").toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("actionSymAutoMode")));

    TEST_HOST localHost;
    CLocalsWindow *locals = localHost.Host(new CLocalsWindow(localHost.Dock));
    QMenu localMenu;
    locals->BuildContextMenu(&localMenu, false);
    const QStringList localEntries = Entries(localMenu);
    EXPECT_TRUE(localEntries.contains(QStringLiteral("actionSymAutoMode")))
        << localEntries.join(", ").toStdString();
    EXPECT_FALSE(localEntries.contains(QStringLiteral("actionShowMemoryMap")));
    EXPECT_FALSE(localEntries.contains(QStringLiteral("actionBPSetWP"))) << "no current row";
}

} // namespace
