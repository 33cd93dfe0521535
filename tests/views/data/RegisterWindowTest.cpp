// The Registers window without a target: window names and the command word with twelve
// windows, the user-file settings FilteredItems and RefreshRate, the refresh-rate menu, the
// "Display Registers" dialog and "Add SVD File" through the modal seam, the title, which
// registers the periodic refresh reads, and the register services answering from the first
// window.

#include "FakeRegisterAccess.h"
#include "RegisterGroupTree.h"
#include "RegisterTestSupport.h"

#include "common/ModalAnswers.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"

#include "foundation/SysVars.h"
#include "foundation/UserFile.h"
#include "gui/DockWindow.h"
#include "gui/GuiUtils.h"
#include "gui/TreeView.h"
#include "views/data/RegisterGroupFilterDialog.h"
#include "views/data/RegisterNode.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Register windows in docks of one main window, each dock named as the main window names them.
class CRegisterWindowHost
{
public:
    // Gives the main window a fixed starting size; docks added later share this area.
    CRegisterWindowHost() { m_Main.resize(640, 480); }

    // Each call builds a dock under the main window and a register window under that dock, so Qt's
    // parent ownership frees both with the host. The returned pointer is not owning, though a test
    // may delete a window early, because a destroyed widget leaves its parent.
    CRegisterWindow *Add()
    {
        auto *dock = new CDockWindow(&m_Main);
        // The counter is raised before use, so the first dock is "Registers 1". The name is set
        // before the window is built, and the window's GetName is expected to give the same text.
        dock->setObjectName(QStringLiteral("Registers %1").arg(++m_Numbered));
        m_Main.addDockWidget(Qt::TopDockWidgetArea, dock);
        auto *window = new CRegisterWindow(dock);
        dock->setWidget(window);
        return window;
    }
    // Tests that measure or save the layout call this first and assert on the result, which is
    // false when the main window does not become exposed in time.
    bool Show()
    {
        m_Main.show();
        return WaitForWindowExposed(&m_Main);
    }

private:
    QMainWindow m_Main;
    // Counts the docks ever added, not those still open, so a number is not given out again after
    // its window was deleted.
    int m_Numbered = 0;
};

// Starts each test with one window, "Registers 1", loaded with the shared group tree, and with a
// model tester watching its proxy. Tests that need more windows add them through the host.
class RegisterWindowTest : public ::testing::Test
{
protected:
    // The tester is attached last, so it checks the proxy as loaded and then each change a test
    // causes. In Fatal mode a broken model rule ends the whole test program instead of failing one
    // expectation.
    void SetUp() override
    {
        m_Window = m_Host.Add();
        m_Window->GetRegistersModel()->SetRegisterWidth(32);
        m_Window->GetRegistersModel()->LoadDescriptionFiles(WriteRegisterGroupTree(&m_Files));
        m_Window->OnContentChanged();
        m_Tester = std::make_unique<QAbstractItemModelTester>(
            m_Window->GetRegisterProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Members are destroyed in reverse order: the tester goes first, then the host with its
    // windows, and the description files last, so the files outlive the models that loaded them.
    CDescriptionFiles m_Files;
    CRegisterWindowHost m_Host;
    // Owned by its dock inside the host. A test that deletes the window early has to reset the
    // tester first and clear this pointer.
    CRegisterWindow *m_Window = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
};

// Twelve windows are the case that matters here, because "Registers 1" is a prefix of "Registers
// 10", "Registers 11" and "Registers 12"; a prefix comparison would find the wrong window.
TEST_F(RegisterWindowTest, NamesAreComparedWholeWithTwelveWindows)
{
    // The fixture's window is number 1, so the loop starts at 2 and the window numbered i sits at
    // index i - 1.
    std::vector<CRegisterWindow *> windows = {m_Window};
    for (int i = 2; i <= 12; ++i)
        windows.push_back(m_Host.Add());
    ASSERT_TRUE(m_Host.Show());
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("Registers %1").arg(i);
        EXPECT_EQ(windows[i - 1]->GetName(), name);
        EXPECT_EQ(CWindow::FindWindow(name), windows[i - 1]) << name.toStdString();
    }
    // Both directions are tried: the short name must not match the longer one, nor the longer one
    // the short.
    EXPECT_FALSE(windows[0]->IsMatched(QStringLiteral("Registers 11")));
    EXPECT_FALSE(windows[10]->IsMatched(QStringLiteral("Registers 1")));
    // The bare command word is the newest window, also after a window in the middle closed.
    EXPECT_EQ(CWindow::FindWindow(QStringLiteral("Registers")), windows[11]);
    // Index 4 is "Registers 5". Its pointer stays in the vector but is not used again.
    delete windows[4];
    EXPECT_EQ(CWindow::FindWindow(QStringLiteral("Registers")), windows[11]);
    // With "Registers 12" gone, the newest window left is "Registers 11" at index 10.
    delete windows[11];
    EXPECT_EQ(CWindow::FindWindow(QStringLiteral("Registers")), windows[10]);
    // Twelve windows less the two deleted ones; the list drops a window when it is destroyed.
    EXPECT_EQ(CRegisterWindow::GetWindows().size(), 10);
}

// The services answer from the first window's model on the GUI thread (it knows the project's
// peripherals), and from the core's descriptions on other threads; with the first window gone the
// next one answers.
TEST_F(RegisterWindowTest, ServicesAnswerFromTheFirstWindow)
{
    ASSERT_EQ(CRegisterWindow::GetFirst(), m_Window);
    // The lower-case name is accepted, and the two adjacent 4-byte ranges stay separate instead of
    // being merged into one of 8 bytes.
    EXPECT_EQ(CRegisterWindow::GetRegisterMemRanges(QStringLiteral("timer0")),
              (QAddrRanges{CAddrRange(0x40000000, 4), CAddrRange(0x40000004, 4)}));
    // A peripheral register given by its full dotted path resolves to one memory piece, while the
    // CPU register further down resolves to a register number.
    const ELF_SYM_LOC ctrl =
        CRegisterWindow::GetRegisterLocation(QStringLiteral("Peripherals.UART.UART1.CTRL"));
    ASSERT_EQ(ctrl.Count, 1u);
    EXPECT_EQ(ctrl.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
    EXPECT_EQ(ctrl.Pieces[0].Address, 0x40005008u);
    EXPECT_EQ(ctrl.Pieces[0].Size, 4u);
    const ELF_SYM_LOC r1 = CRegisterWindow::GetRegisterLocation(QStringLiteral("r1"));
    ASSERT_EQ(r1.Count, 1u);
    EXPECT_EQ(r1.Pieces[0].Kind, U32(ELF_LOC_REGISTER));
    EXPECT_EQ(r1.Pieces[0].Register, 1u);
    // A name that no register has comes back unchanged, so a caller cannot tell from an empty
    // result that the lookup failed.
    EXPECT_EQ(CRegisterWindow::GetRegisterId(QStringLiteral("NOPE")), QStringLiteral("NOPE"));
    EXPECT_EQ(CRegisterWindow::GetRegisterNames(11), QStringList{QStringLiteral("R11")});
    // Another thread never looks into a window: no core is loaded here, so it finds no name.
    QStringList otherThread = {QStringLiteral("unset")};
    // The list is preset to "unset", so the check for an empty list proves that the call really
    // assigned it. Joining at once ends the thread before the captured list is read.
    std::thread([&] { otherThread = CRegisterWindow::GetRegisterNames(11); }).join();
    EXPECT_TRUE(otherThread.isEmpty());

    // The second window gets a peripheral that the first one lacks. An empty answer for WDT
    // therefore shows that the first window alone is asked and that the search does not go on to
    // later windows.
    CRegisterWindow *second = m_Host.Add();
    second->GetRegistersModel()->LoadDescriptionFiles({m_Files.WriteSvd(QStringLiteral("other.svd"), R"(
      <peripheral><name>WDT</name><baseAddress>0x40008000</baseAddress>
        <registers><register><name>LOAD</name><addressOffset>0</addressOffset></register></registers></peripheral>)")});
    EXPECT_EQ(CRegisterWindow::GetFirst(), m_Window);
    EXPECT_TRUE(CRegisterWindow::GetRegisterMemRanges(QStringLiteral("WDT")).isEmpty());
    // The tester has to go before the window, so that it does not watch the proxy while the window
    // is torn down.
    m_Tester.reset();
    delete m_Window;
    m_Window = nullptr;
    EXPECT_EQ(CRegisterWindow::GetFirst(), second);
    EXPECT_EQ(CRegisterWindow::GetRegisterMemRanges(QStringLiteral("WDT")),
              QAddrRanges{CAddrRange(0x40008000, 4)});
    delete second;
    // With no register window left, the services still have to be callable and give an empty
    // result.
    EXPECT_EQ(CRegisterWindow::GetFirst(), nullptr);
    EXPECT_TRUE(CRegisterWindow::GetRegisterMemRanges(QStringLiteral("WDT")).isEmpty());
}

// The accepted form is exact: the line starts with OpenWindow in this spelling, and the window
// name stands in quotes and begins with "Registers". Differing case, missing quotes or another key
// in front are each refused.
TEST_F(RegisterWindowTest, UserFileLinesThatOpenRegisterWindows)
{
    struct LINE_CASE
    {
        const char *Line;
        bool Opens;
    };
    const LINE_CASE cases[] = {
        {"OpenWindow=\"Registers 1\", DockArea=RIGHT, x=0, y=1, w=320, h=240", true},
        {"OpenWindow=\"Registers 12\"", true},
        {"OpenWindow=\"registers 1\"", false},
        {"openwindow=\"Registers 1\"", false},
        {"OpenWindow=\"Memory 1\"", false},
        {"OpenWindow=Registers 1", false},
        {"DockArea=RIGHT, OpenWindow=\"Registers 1\"", false},
        {"", false},
    };
    for (const LINE_CASE &c : cases)
        EXPECT_EQ(m_Window->IsRegisterWindowLine(QLatin1String(c.Line)), c.Opens) << c.Line;
    // The tree's CPU register file brings CPU groups.
    EXPECT_TRUE(m_Window->HasCpuRegisterGroups());
}

// Expands every row below `parent` through the view, as clicks would.
void ExpandAllRows(QTreeView *view, const QModelIndex &parent)
{
    // A row is expanded before its children are visited, so the view opens parents first. Leaves
    // are skipped, which ends the recursion.
    for (int row = 0; row < view->model()->rowCount(parent); ++row) {
        const QModelIndex index = view->model()->index(row, 0, parent);
        if (view->model()->hasChildren(index)) {
            view->expand(index);
            ExpandAllRows(view, index);
        }
    }
}

// Builds its own host instead of using the fixture, because it needs real Cortex-M3 and CMSDK
// descriptions with long, deeply nested names.
TEST(RegisterWindowNameColumn, FitsTheWidestShownNameAfterExpanding)
{
    CRegisterWindowHost host;
    CRegisterWindow *window = host.Add();
    window->GetRegistersModel()->SetRegisterWidth(32);
    window->GetRegistersModel()->LoadDescriptionFiles(
        {CortexM3RegisterFile(), RegisterTestSvdFile("CMSDK_CM3.svd")});
    window->OnContentChanged();
    ASSERT_TRUE(host.Show());
    QTreeView *view = window->GetView();
    ExpandAllRows(view, QModelIndex());
    // Handles what the expansion queued, so that the column is measured after any delayed layout
    // work.
    QCoreApplication::processEvents();

    // Each shown name as the view lays it out: where its item starts in the column, its icon,
    // and its text in the font it is drawn with.
    const int columnStart = view->header()->sectionViewportPosition(CRegisterWindow::COLUMN_NAME);
    // A view whose icon size was never set reports an invalid size and draws with the style's
    // small icon size, so the same fallback is used here.
    const int iconWidth = view->iconSize().isValid() ? view->iconSize().width()
                                                     : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
    int widest = 0;
    QString widestName;
    bool enableShown = false;
    // indexBelow walks the rows in display order, through expanded children, and returns an
    // invalid index after the last row, which ends the loop.
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index)) {
        const QString name = index.data().toString();
        // Remembers that a row named ENABLE was reached. Without this the width check could pass
        // on a tree that never opened down to it.
        enableShown = enableShown || name == QLatin1String("ENABLE");
        // A row may bring its own font, and a bold one, for example, needs more room than the
        // view's font, so the text is measured with the font actually used.
        const QVariant fontData = index.data(Qt::FontRole);
        const QFont font = fontData.canConvert<QFont>() ? fontData.value<QFont>() : view->font();
        // The row's left edge already contains the indentation of its level. Subtracting the
        // column start turns the viewport position into a width within the column, also when the
        // view is scrolled sideways.
        int needed =
            view->visualRect(index).left() - columnStart + QFontMetrics(font).horizontalAdvance(name);
        // Margins and the gap beside the icon are not added, so the sum is a lower bound for the
        // room a row needs; hence the column is compared with "at least", not with an exact width.
        if (index.data(Qt::DecorationRole).isValid())
            needed += iconWidth;
        if (needed > widest) {
            widest = needed;
            widestName = name;
        }
    }
    ASSERT_TRUE(enableShown);
    EXPECT_GE(view->header()->sectionSize(CRegisterWindow::COLUMN_NAME), widest) << widestName.toStdString();
}

// Settings written by one window are read by a second one, which must end up with the same filter
// and rate. The table after that feeds single settings in odd forms.
TEST_F(RegisterWindowTest, UserFileSettingsRoundTrip)
{
    ASSERT_TRUE(m_Host.Show());
    m_Window->SetRefreshRate(5);
    m_Window->ApplyFilteredItems({QStringLiteral("CPU.Core.Status"), QStringLiteral("Peripherals.UART")});
    const QString line = m_Window->GetUserConfigStr(CUserFile(QString()));
    EXPECT_TRUE(line.contains(QStringLiteral("FilteredItems=[CPU.Core.Status;Peripherals.UART]")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("RefreshRate=5"))) << line.toStdString();
    // The window settings follow OpenWindow, as a line counts as a register window's line only
    // when it begins with that key.
    EXPECT_GT(line.indexOf(QStringLiteral("FilteredItems")), line.indexOf(QStringLiteral("OpenWindow")));

    CRegisterWindow *second = m_Host.Add();
    // The second window loads the same files first, so that the filtered paths name groups which
    // exist in its model too.
    second->GetRegistersModel()->LoadDescriptionFiles(m_Window->GetRegistersModel()->GetLoadedFiles());
    // At least the filter and the rate must be taken from the line; other settings in it may raise
    // the number.
    EXPECT_GE(second->ParseUserConfigStr(line), 2);
    EXPECT_EQ(second->GetRegisterProxy()->GetFilteredItems(),
              m_Window->GetRegisterProxy()->GetFilteredItems());
    EXPECT_EQ(second->GetRefreshRate(), 5);
    // The filter lists what is hidden: filtering the group Peripherals.UART also hides UART0 below
    // it.
    EXPECT_FALSE(IsRowShown(second->GetRegisterProxy(),
                            second->GetRegistersModel()->FindIndexOfNode(
                                NodeAt(*second->GetRegistersModel(), "Peripherals.UART.UART0"))));

    // Rates other than 1, 2 and 5 select Off; bracket and separator forms of FilteredItems.
    const struct
    {
        // A Rate of -1 marks a FilteredItems case, where Items is compared instead.
        const char *Key;
        const char *Value;
        int Rate;
        QStringList Items;
    } cases[] = {
        {"RefreshRate", "3", 0, {}},
        {"RefreshRate", "10", 0, {}},
        {"RefreshRate", "x", 0, {}},
        {"RefreshRate", "2", 2, {}},
        {"FilteredItems", "[]", -1, {}},
        {"FilteredItems", "[;;]", -1, {}},
        {"FilteredItems", "[CPU;;Peripherals.TIMER0;]", -1, {"CPU", "Peripherals.TIMER0"}},
        {"FilteredItems", "CPU.Float", -1, {"CPU.Float"}},
    };
    for (const auto &c : cases) {
        // The cases run in order on one window, and even a value such as "x" counts as handled.
        // Each filter replaces the one before: after "[CPU;;Peripherals.TIMER0;]" the value
        // "CPU.Float" leaves a single item.
        EXPECT_TRUE(second->SetUserSetting(QLatin1String(c.Key), QLatin1String(c.Value))) << c.Value;
        if (c.Rate >= 0)
            EXPECT_EQ(second->GetRefreshRate(), c.Rate) << c.Value;
        else
            EXPECT_EQ(second->GetRegisterProxy()->GetFilteredItems(), c.Items) << c.Value;
    }
    // The last rate case set 2, and the filter cases after it must not have touched the rate.
    EXPECT_EQ(second->GetUserSettingValueStr(CRegisterWindow::USER_SETTING_REFRESH_RATE),
              QStringLiteral("2"));

    // Saving the register selection can be switched off on its own.
    {
        // The flag suppresses saving when set, so the value 0 in the next block means that
        // everything is saved. The braces keep the two overrides apart.
        CSysVarOverride noSelection(PREF_SESSION_SAVE_FLAGS, SESSION_SAVE_REGISTER_SELECTION);
        EXPECT_TRUE(m_Window->IsUserSettingSaveDisabled(CRegisterWindow::USER_SETTING_FILTERED_ITEMS));
        EXPECT_FALSE(m_Window->IsUserSettingSaveDisabled(CRegisterWindow::USER_SETTING_REFRESH_RATE));
    }
    {
        CSysVarOverride saveAll(PREF_SESSION_SAVE_FLAGS, 0);
        EXPECT_FALSE(m_Window->IsUserSettingSaveDisabled(CRegisterWindow::USER_SETTING_FILTERED_ITEMS));
    }
}

TEST_F(RegisterWindowTest, ToolBarRateMenuTitleAndColumns)
{
    QToolBar *toolBar = m_Window->GetRefreshToolBar();
    ASSERT_NE(toolBar, nullptr);
    auto *combo = toolBar->findChild<QComboBox *>();
    ASSERT_NE(combo, nullptr);
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries.append(combo->itemText(i));
    // The leading blank is part of each label, so a lookup by text has to include it.
    EXPECT_EQ(entries, QStringList({" Off", " 1 Hz", " 2 Hz", " 5 Hz"}));
    EXPECT_EQ(m_Window->GetRefreshRate(), 1);

    // Created without a parent, the menu belongs to the caller, so it is held by a unique_ptr.
    std::unique_ptr<QMenu> menu(m_Window->CreateRefreshRateMenu(nullptr));
    EXPECT_EQ(menu->title(), QStringLiteral("Re&fresh Rate"));
    // An assertion rather than an expectation, because the lines below index into the actions.
    // They follow the order of the combo box: entry 1 is 1 Hz, the starting rate, and entry 3 is 5
    // Hz.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    menu->actions().at(3)->trigger();
    EXPECT_EQ(m_Window->GetRefreshRate(), 5);

    // The Auto column comes first; Address is hidden; the title lists the shown top groups.
    const QHeaderView *header = m_Window->GetView()->header();
    // logicalIndex maps a position on screen to a column, so this checks the displayed order,
    // which need not be the order of the column numbers.
    EXPECT_EQ(header->logicalIndex(0), int(CRegisterWindow::COLUMN_AUTO));
    EXPECT_EQ(header->logicalIndex(1), int(CRegisterWindow::COLUMN_NAME));
    EXPECT_TRUE(header->isSectionHidden(CRegisterWindow::COLUMN_ADDRESS));
    EXPECT_TRUE(header->isSectionHidden(CRegisterWindow::COLUMN_AUTO)); // no connection
    EXPECT_EQ(m_Window->GetDisplayName(), QStringLiteral("Registers 1 (CPU, Peripherals)"));
    // Filtering out the whole CPU group removes it from the title; the title has to follow at
    // once, without a reload.
    m_Window->SetUserSetting(QStringLiteral("FilteredItems"), QStringLiteral("[CPU]"));
    EXPECT_EQ(m_Window->GetDisplayName(), QStringLiteral("Registers 1 (Peripherals)"));
    EXPECT_EQ(m_Window->GetWindowTitle(), QStringLiteral("Registers 1 (Peripherals)"));
}

TEST_F(RegisterWindowTest, FilterDialogAndAddSvdFileRunThroughTheModalSeam)
{
    CModalAnswers answers;
    // Called while the dialog is open, before the action's trigger returns. A failed assertion
    // leaves just this function, so the checks after the trigger still run.
    answers.OnDialog = [](QDialog *dialog) {
        auto *filter = qobject_cast<CRegisterFilterDialog *>(dialog);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->windowTitle(), QStringLiteral("Display Registers"));
        QListWidget *list = filter->GetList();
        for (int row = 0; row < list->count(); ++row) {
            // The text is trimmed because an entry may carry blanks around the group name.
            // Unchecking the entry is what puts CPU.Float into the filter.
            if (list->item(row)->text().trimmed() == QLatin1String("Float"))
                list->item(row)->setCheckState(Qt::Unchecked);
        }
        filter->accept();
    };
    m_Window->actionRegShowFilterDialog->trigger();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(m_Window->GetFilteredItemsText(), QStringLiteral("[CPU.Float]"));

    // The file dialog offers upper-case extensions too; the chosen file is loaded.
    CDescriptionFiles more;
    // The upper-case extension is deliberate: on a case-sensitive file system a "*.svd" pattern
    // alone would not list this file.
    const QString added = more.WriteSvd(QStringLiteral("EXTRA.SVD"), R"(
      <peripheral><name>WDT</name><baseAddress>0x40008000</baseAddress>
        <registers><register><name>LOAD</name><addressOffset>0</addressOffset></register></registers>
      </peripheral>)");
    answers.FileAnswers = {added};
    m_Window->actionRegAddSVDFile->trigger();
    // Asserted first, since the checks below take the first recorded filter and caption.
    ASSERT_EQ(answers.FileFilters.size(), 1);
    EXPECT_EQ(answers.FileCaptions.first(), QStringLiteral("Add SVD File"));
    // The first filter, up to the ";;", is split at blanks and each pattern must be there as a
    // whole word.
    for (const char *pattern : {"*.svd", "*.SVD", "*.xml", "*.XML"})
        EXPECT_TRUE(
            answers.FileFilters.first().split(QLatin1String(";;")).first().split(' ').contains(pattern))
            << pattern << " in " << answers.FileFilters.first().toStdString();
    EXPECT_TRUE(answers.FileFilters.first().contains(QStringLiteral("All Files (*)")));
    // The new peripheral stands beside one from the fixture's tree, so adding a file keeps those
    // loaded before.
    EXPECT_NE(NodeAt(*m_Window->GetRegistersModel(), QStringLiteral("Peripherals.WDT.LOAD")), nullptr);
    EXPECT_NE(NodeAt(*m_Window->GetRegistersModel(), QStringLiteral("Peripherals.TIMER0.VALUE")), nullptr);
    // The filter survives the reload.
    EXPECT_EQ(m_Window->GetFilteredItemsText(), QStringLiteral("[CPU.Float]"));

    // A cancelled file dialog adds nothing.
    const int loaded = int(m_Window->GetRegistersModel()->GetLoadedFiles().size());
    // No new answer was provided for this second dialog, so it ends as cancelled and the number of
    // loaded files must stay the same.
    m_Window->actionRegAddSVDFile->trigger();
    EXPECT_EQ(m_Window->GetRegistersModel()->GetLoadedFiles().size(), loaded);
}

// The periodic refresh reads the Auto registers of the rows in view through the model, each at
// its own width, and never a register whose read changes the peripheral, a write-only register,
// one narrower than a byte; collapsed rows are not read.
TEST(RegisterWindowAutoReads, OnlyRegistersInViewWhoseReadHasNoEffect)
{
    // Declared before the dock, so it is destroyed after the window that reads through it.
    CFakeRegisterAccess access;
    access.Halted = false;
    access.BgAccess = true;
    CDescriptionFiles files;
    CDockWindow dock;
    dock.setObjectName(QStringLiteral("Registers 1"));
    auto *window = new CRegisterWindow(&dock);
    dock.setWidget(window);
    dock.resize(600, 600);
    CRegistersDataModel *model = window->GetRegistersModel();
    model->SetRegisterWidth(32);
    // PLAIN and HALF are the two registers expected to be read. FLAGS is the subtle one: its read
    // action sits on field B alone, yet reading the register would trigger it, so the whole
    // register is left out.
    model->LoadDescriptionFiles({files.WriteSvd(QStringLiteral("reads.svd"), R"(
      <peripheral><name>P</name><baseAddress>0x20010000</baseAddress><registers>
        <register><name>PLAIN</name><addressOffset>0</addressOffset></register>
        <register><name>POP</name><addressOffset>4</addressOffset><readAction>clear</readAction></register>
        <register><name>FLAGS</name><addressOffset>8</addressOffset>
          <fields><field><name>A</name><bitRange>[0:0]</bitRange></field>
                  <field><name>B</name><bitRange>[1:1]</bitRange><readAction>modify</readAction></field></fields>
        </register>
        <register><name>CMD</name><addressOffset>12</addressOffset><access>write-only</access></register>
        <register><name>NIBBLE</name><addressOffset>16</addressOffset><size>4</size></register>
        <register><name>HALF</name><addressOffset>20</addressOffset><size>16</size></register>
      </registers></peripheral>)")});
    for (const char *name : {"PLAIN", "POP", "FLAGS", "CMD", "NIBBLE", "HALF"}) {
        // NodeAt gives a const node; the cast lets the test tick the Auto box directly instead of
        // clicking in the view.
        auto *node = const_cast<REGISTER_NODE *>(NodeAt(*model, QStringLiteral("Peripherals.P.") + name));
        ASSERT_NE(node, nullptr) << name;
        node->AutoUpdate = 1;
    }
    dock.show();
    ASSERT_TRUE(WaitForWindowExposed(&dock));
    // The register rows start out below their groups and count as in view only once expanded; the
    // dock is tall enough to hold them.
    window->GetView()->expandAll();
    window->SetRefreshRate(1);

    // The timeout is called by hand, so one pass is checked without waiting for the timer.
    window->OnPeriodicRefreshTimeout();
    // Keyed by address, the map sorts the reads, so the check does not depend on the order in
    // which they were asked for. Two reads of one address would show as one.
    QMap<U64, CFakeRegisterAccess::MEM_READ> reads;
    for (const CFakeRegisterAccess::MEM_READ &read : access.MemReads)
        reads.insert(read.Address, read);
    // HALF lies at offset 20, which is 0x14, hence 0x20010014. Its 16 bits make a 2-byte read,
    // while PLAIN, with no size given, is read as 4 bytes.
    ASSERT_EQ(reads.keys(), (QList<U64>{0x20010000, 0x20010014}));
    EXPECT_EQ(reads[0x20010000].Size, 4u);
    EXPECT_EQ(reads[0x20010000].AccessWidth, 4);
    EXPECT_EQ(reads[0x20010014].Size, 2u);
    EXPECT_EQ(reads[0x20010014].AccessWidth, 2);
    // Emulated background access halts around each read.
    EXPECT_EQ(reads[0x20010000].Flags, U32(REGISTER_MEM_ACCESS_HALTING));

    // Rate Off reads nothing; neither do rows out of view.
    access.MemReads.clear();
    // The Auto boxes stay ticked and the rows stay in view, so the rate alone accounts for the
    // missing reads.
    window->SetRefreshRate(0);
    window->OnPeriodicRefreshTimeout();
    EXPECT_TRUE(access.MemReads.isEmpty());
    // The rate is restored before collapsing, so that this time the hidden rows are the reason
    // nothing is read.
    window->SetRefreshRate(1);
    window->GetView()->collapseAll();
    window->OnPeriodicRefreshTimeout();
    EXPECT_TRUE(access.MemReads.isEmpty());
}

} // namespace

namespace {

// A drop-down entry stands for its enumerated value, in the order of the description file.
TEST(RegisterWindowDropDown, EntryGivesItsEnumeratedValue)
{
    CDescriptionFiles files;
    // A model without a window is enough, because GetDropDownValue is static and works on the node
    // alone.
    CRegistersDataModel model;
    model.SetRegisterWidth(32);
    model.LoadDescriptionFiles({files.WriteSvd(QStringLiteral("enums.svd"), R"(
      <peripheral><name>P</name><baseAddress>0x20010000</baseAddress><registers>
        <register><name>MODE</name><addressOffset>0</addressOffset><fields>
          <field><name>SEL</name><bitRange>[2:0]</bitRange><enumeratedValues>
            <enumeratedValue><name>OFF</name><value>0</value></enumeratedValue>
            <enumeratedValue><name>FAST</name><value>4</value></enumeratedValue>
            <enumeratedValue><name>SLOW</name><value>5</value></enumeratedValue>
          </enumeratedValues></field></fields></register>
      </registers></peripheral>)")});
    const REGISTER_NODE *field = NodeAt(model, QStringLiteral("Peripherals.P.MODE.SEL"));
    ASSERT_NE(field, nullptr);
    // The gap between 0 and 4 separates position from value: entry 1 must give 4, not 1. Entry 3
    // is one past the end, and -1 is what a combo box reports when nothing is selected.
    const struct
    {
        int Entry;
        bool Valid;
        U64 Value;
    } cases[] = {{0, true, 0}, {1, true, 4}, {2, true, 5}, {3, false, 0}, {-1, false, 0}};
    for (const auto &c : cases) {
        // 99 is none of the enumerated values, so a call that reports success without storing a
        // value is noticed.
        U64 value = 99;
        EXPECT_EQ(CRegisterWindow::GetDropDownValue(field, c.Entry, &value), c.Valid) << c.Entry;
        if (c.Valid)
            EXPECT_EQ(value, c.Value) << c.Entry;
    }
    U64 value = 0;
    // The parent is the register MODE, which has no enumerated values of its own, so even entry 0
    // is refused.
    EXPECT_FALSE(CRegisterWindow::GetDropDownValue(field->Parent, 0, &value));
}

} // namespace
