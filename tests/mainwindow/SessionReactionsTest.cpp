// What the main window does around a session besides the road, as a user sees it on the real
// main window with a fake device: a running memory zone the connected target does not have is
// reported and dropped; the dock tab bars become movable, never elide a title, and keep the
// order the user dragged; after a device change the register windows read their description
// files again from disk; a loaded snapshot's state is announced once, at the next execution-state
// report.

#include "SessionLog.h"
#include "SessionWindowsFixture.h"

#include "commands/project/Project.h"
#include "foundation/SysVars.h"
#include "gui/TreeView.h"
#include "mainwindow/SessionVars.h"
#include "mainwindow/TargetExceptionDialog.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterTree.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>

#include <cstring>

namespace {

QString MemZoneRunning()
{
    const SYS_VAR *row = SysVar_GetRow(VAR_MEM_ZONE_RUNNING);
    return row && row->Value ? QString::fromUtf8(static_cast<const char *>(row->Value)) : QString();
}

// Whether some row of the model (at any depth) shows `text` in its first column.
bool ModelShows(const QAbstractItemModel *model, const QString &text)
{
    return !model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive)
                .isEmpty();
}

QByteArray Svd(const char *peripheral)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.1\">\n"
                      "  <name>TEST_DEVICE</name><width>32</width><size>32</size>\n  <peripherals>\n"
                      "    <peripheral><name>") +
           peripheral +
           "</name><baseAddress>0x20010000</baseAddress>\n"
           "      <addressBlock><offset>0</offset><size>0x100</size><usage>registers</usage></addressBlock>\n"
           "      <registers><register><name>CTRL</name><addressOffset>0x00</addressOffset></register>"
           "</registers>\n    </peripheral>\n  </peripherals>\n</device>\n";
}

class SessionReactionsTest : public SessionWindowsFixture
{
protected:
    void TearDown() override
    {
        SysVar_SetValueFromText(SysVar_GetRow(VAR_MEM_ZONE_RUNNING), "Default", false);
        CProject::GetInstance()->SetSvdFiles({});
        SessionWindowsFixture::TearDown();
    }
    QTabBar *DockTabBar() const
    {
        for (QTabBar *bar : m_Window->findChildren<QTabBar *>()) {
            if (bar->parentWidget() == m_Window.get() && bar->isVisible() && bar->count() == 2)
                return bar;
        }
        return nullptr;
    }
};

TEST_F(SessionReactionsTest, ARunningMemoryZoneTheConnectedTargetLacksIsReportedAndDropped)
{
    struct CASE
    {
        const char *Zone;
        const char *Kept; // the variable after the connection
        bool Reported;    // an error names the zone
    };
    // The fake target has no memory zones at all.
    const CASE cases[] = {
        {"AHB-AP", "", true},
        {"Default", "Default", false},
        {"", "", false},
    };
    for (const CASE &c : cases) {
        SetTarget(TARGET_DISCONNECTED);
        // Without a connection the zones are unknown: the command takes the name.
        ACTION_Exec(ACTION_FindIdByName(QStringLiteral("Project.SetMemZoneRunning")), QLatin1String(c.Zone));
        ASSERT_EQ(MemZoneRunning(), QLatin1String(c.Zone));
        CSessionLog log;
        SetTarget(TARGET_HALTED);
        m_Window->OnDeviceConnectDone(CM_CONNECT_ONLY);
        EXPECT_EQ(MemZoneRunning(), QLatin1String(c.Kept)) << c.Zone;
        const QString error =
            QStringLiteral("The target has no memory zone named \"%1\"").arg(QLatin1String(c.Zone));
        EXPECT_EQ(log.Count(error), c.Reported ? 1 : 0) << c.Zone << "\n" << log.Text().toStdString();
    }
}

TEST_F(SessionReactionsTest, DockTabsAreMovableShowWholeTitlesAndKeepTheDraggedOrder)
{
    CWindow *first = m_Window->GetDebugWindow(DEBUG_WINDOW_LOCALS);
    CWindow *second = m_Window->GetDebugWindow(DEBUG_WINDOW_GLOBALS);
    ASSERT_TRUE(first && second);
    m_Window->addDockWidget(Qt::LeftDockWidgetArea, first->GetDock());
    first->GetDock()->show();
    m_Window->tabifyDockWidget(first->GetDock(), second->GetDock());
    second->GetDock()->show();
    QTest::qWait(50);
    // A connection refreshes the tab bars.
    SetTarget(TARGET_HALTED);
    m_Window->OnDeviceConnectDone(CM_CONNECT_ONLY);
    QTabBar *bar = DockTabBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isMovable());
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    const QString firstTitle = first->GetDock()->windowTitle();
    const QString secondTitle = second->GetDock()->windowTitle();
    ASSERT_EQ(bar->tabText(0), firstTitle);
    ASSERT_EQ(bar->tabText(1), secondTitle);

    // The user presses the first tab, drags it behind the second and lets go.
    const QPoint at = bar->tabRect(0).center();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, at);
    bar->moveTab(0, 1);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(CMainWindow::TAB_BAR_UPDATE_DELAY_MS + 100);
    // The docks themselves follow, so a rebuild of the layout keeps the dragged order.
    m_Window->restoreState(m_Window->saveState());
    QTest::qWait(50);
    bar = DockTabBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tabText(0), secondTitle);
    EXPECT_EQ(bar->tabText(1), firstTitle);
}

TEST_F(SessionReactionsTest, ADeviceChangeReadsTheDescriptionFilesAgainFromDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("board.svd"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Svd("ALPHA_PERIPH"));
    file.close();
    // A register window with the project's description files, as the program's start-up wires
    // them (the main window's own may be a stand-in here).
    REGISTER_WINDOW_SERVICES services;
    services.GetRegisterFiles = CRegisterWindow::GetProjectRegisterFiles;
    RegisterWindow_SetServices(services);
    auto window = std::make_unique<CRegisterWindow>(nullptr);
    CRegisterWindow *registers = window.get();
    QAbstractItemModelTester tester(registers->GetRegistersModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    CProject::GetInstance()->SetSvdFiles({path});
    registers->Init();
    ASSERT_TRUE(ModelShows(registers->GetRegistersModel(), QStringLiteral("ALPHA_PERIPH")));

    // The file changes on disk; a device change brings the new description in.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Svd("BETA_PERIPH"));
    file.close();
    m_Window->ReloadDeviceRegisterFiles(0, 1);
    EXPECT_TRUE(ModelShows(registers->GetRegistersModel(), QStringLiteral("BETA_PERIPH")));
    EXPECT_FALSE(ModelShows(registers->GetRegistersModel(), QStringLiteral("ALPHA_PERIPH")));
    window.reset();
    RegisterWindow_SetServices(REGISTER_WINDOW_SERVICES());
}

// The names of every row the model shows below `parent`, at any depth, with whether each row
// with children is expanded in `view`.
void ShownRows(const QAbstractItemModel *model, const QTreeView *view, const QModelIndex &parent,
               QStringList *names, bool *allExpanded)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        names->append(index.data(Qt::DisplayRole).toString());
        if (model->rowCount(index) > 0 && !view->isExpanded(index))
            *allExpanded = false;
        ShownRows(model, view, index, names, allExpanded);
    }
}

// The exception the core plug-in reports is shown with its title and text and, from the first
// register window's register set, the registers it names: by name or dotted path, each once,
// under their groups, expanded, read-only; names the set lacks show nothing.
TEST_F(SessionReactionsTest, TheExceptionDialogShowsTheNamedRegistersUnderTheirGroups)
{
    std::unique_ptr<CRegisterWindow> own;
    CRegisterWindow *registers = CRegisterWindow::GetFirst();
    if (!registers) {
        own = std::make_unique<CRegisterWindow>(nullptr);
        registers = own.get();
    }
    ASSERT_EQ(CRegisterWindow::GetFirst(), registers);
    CRegistersDataModel *source = registers->GetRegistersModel();
    source->LoadDescriptionFiles({QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/Cortex-M3.xml")});
    const QModelIndex msp = source->FindIndexByName(QStringLiteral("MSP"), REGISTER_CASE_EXACT);
    ASSERT_TRUE(msp.isValid());
    const QString mspPath = RegisterRow_GetPath(msp);
    ASSERT_TRUE(mspPath.contains(QLatin1Char('.'))) << mspPath.toStdString();

    struct CASE
    {
        const char *Title;
        const char *ExpectedTitle;
        QStringList Registers;
        QStringList Shown;    // register rows
        QStringList NotShown; // rows that must not appear
    };
    const CASE cases[] = {
        {"HardFault",
         "HardFault",
         {"R15", mspPath, "cfsr", "R15", "NO_SUCH_REGISTER", ""},
         {"R15", "MSP", "CFSR"},
         {"R0", "PSP", "HFSR"}},
        {"", "Target Exception", {}, {}, {"R15", "MSP", "CFSR"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.ExpectedTitle);
        const QString description =
            QStringLiteral("The target stopped in the HardFault handler.\nCFSR = 0x02000000");
        CTargetExceptionDialog dialog(m_Window.get(), QLatin1String(c.Title), description, c.Registers);
        QAbstractItemModelTester tester(dialog.GetRegisterView()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        dialog.show();
        QTest::qWait(20);
        EXPECT_EQ(dialog.windowTitle(), QLatin1String(c.ExpectedTitle));
        EXPECT_EQ(dialog.GetDescription(), description);
        EXPECT_TRUE(dialog.findChild<QPlainTextEdit *>(QStringLiteral("textEdit"))->isReadOnly());
        EXPECT_FALSE(dialog.IsMutedForSession());
        EXPECT_EQ(dialog.GetShownRegisterPaths().size(), c.Shown.size());
        QStringList rows;
        bool expanded = true;
        const QAbstractItemModel *model = dialog.GetRegisterView()->model();
        ShownRows(model, dialog.GetRegisterView(), QModelIndex(), &rows, &expanded);
        EXPECT_TRUE(expanded);
        for (const QString &name : c.Shown)
            EXPECT_EQ(rows.count(name), 1) << name.toStdString() << " in " << rows.join(u',').toStdString();
        for (const QString &name : c.NotShown)
            EXPECT_FALSE(rows.contains(name))
                << name.toStdString() << " in " << rows.join(u',').toStdString();
        // Nothing can be edited: the values are shown, not written.
        const QModelIndexList values =
            model->match(model->index(0, 0), Qt::DisplayRole, QStringLiteral("R15"), 1,
                         Qt::MatchExactly | Qt::MatchRecursive);
        if (!values.isEmpty()) {
            const QModelIndex value = values.first().siblingAtColumn(CRegistersDataModel::COLUMN_VALUE);
            EXPECT_FALSE(model->flags(value).testFlag(Qt::ItemIsEditable));
        }
        dialog.accept();
    }
    // The source's own view is untouched: its tree is shared, not taken.
    EXPECT_TRUE(ModelShows(source, QStringLiteral("R0")));
}

// The plug-in's record: a title, a two-line text and two dotted register names give that title,
// that text and a tree expanded down to the two registers under their groups.
TEST_F(SessionReactionsTest, TheExceptionRecordIsShownWithItsDottedRegisters)
{
    std::unique_ptr<CRegisterWindow> own;
    CRegisterWindow *registers = CRegisterWindow::GetFirst();
    if (!registers) {
        own = std::make_unique<CRegisterWindow>(nullptr);
        registers = own.get();
    }
    CRegistersDataModel *source = registers->GetRegistersModel();
    source->LoadDescriptionFiles({QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/Cortex-M3.xml")});
    const QModelIndex msp = source->FindIndexByName(QStringLiteral("MSP"), REGISTER_CASE_EXACT);
    const QModelIndex cfsr = source->FindIndexByName(QStringLiteral("CFSR"), REGISTER_CASE_EXACT);
    ASSERT_TRUE(msp.isValid() && cfsr.isValid());
    const QString mspPath = RegisterRow_GetPath(msp);
    const QString cfsrPath = RegisterRow_GetPath(cfsr);
    ASSERT_TRUE(mspPath.contains(QLatin1Char('.')) && cfsrPath.contains(QLatin1Char('.')));

    TARGET_EXCEPTION_INFO info;
    memset(&info, 0, sizeof info);
    info.Valid = 1;
    strcpy(info.Title, "UsageFault");
    strcpy(info.Description, "Undefined instruction.\nCFSR = 0x00010000");
    const QByteArray names = (mspPath + QLatin1Char(',') + cfsrPath).toUtf8();
    memcpy(info.Registers, names.constData(), size_t(names.size()));
    CTargetExceptionDialog dialog(m_Window.get(), QString(), QString(), {});
    QAbstractItemModelTester tester(dialog.GetRegisterView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    dialog.SetExceptionInfo(&info);
    dialog.show();
    QTest::qWait(20);
    EXPECT_EQ(dialog.windowTitle(), "UsageFault");
    EXPECT_EQ(dialog.GetDescription(), "Undefined instruction.\nCFSR = 0x00010000");
    EXPECT_EQ(dialog.GetShownRegisterPaths(), QStringList({mspPath, cfsrPath}));
    QStringList rows;
    bool expanded = true;
    ShownRows(dialog.GetRegisterView()->model(), dialog.GetRegisterView(), QModelIndex(), &rows, &expanded);
    EXPECT_TRUE(expanded);
    for (const QString &path : {mspPath, cfsrPath}) {
        // Every group on the path is a row above its register.
        for (const QString &part : path.split(QLatin1Char('.')))
            EXPECT_TRUE(rows.contains(part)) << part.toStdString() << " in " << rows.join(u',').toStdString();
    }
    EXPECT_FALSE(rows.contains("R0"));

    // A text that fills its whole field is read up to the field's end; an empty title falls back.
    memset(&info, 'x', sizeof info);
    info.Title[0] = '\0';
    dialog.SetExceptionInfo(&info);
    EXPECT_EQ(dialog.windowTitle(), "Target Exception");
    EXPECT_EQ(dialog.GetDescription(), QString(int(sizeof info.Description), QLatin1Char('x')));
    EXPECT_TRUE(dialog.GetShownRegisterPaths().isEmpty());
    dialog.accept();
}

// Without a register window there is no register set: the dialog shows its text over an empty
// tree.
TEST(TargetExceptionDialogTest, WithoutRegisterWindowTheTreeIsEmpty)
{
    ASSERT_EQ(CRegisterWindow::GetFirst(), nullptr);
    TARGET_EXCEPTION_INFO info;
    memset(&info, 0, sizeof info);
    info.Valid = 1;
    strcpy(info.Title, "HardFault");
    strcpy(info.Description, "Forced.\nHFSR = 0x40000000");
    strcpy(info.Registers, "Core.R15,System.HFSR");
    CTargetExceptionDialog dialog(nullptr, QString(), QString(), {});
    QAbstractItemModelTester tester(dialog.GetRegisterView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    dialog.SetExceptionInfo(&info);
    dialog.show();
    QTest::qWait(20);
    EXPECT_EQ(dialog.windowTitle(), "HardFault");
    EXPECT_EQ(dialog.GetDescription(), "Forced.\nHFSR = 0x40000000");
    EXPECT_EQ(dialog.GetRegisterView()->model()->rowCount(), 0);
    EXPECT_TRUE(dialog.GetShownRegisterPaths().isEmpty());
    dialog.RefreshRegisterValues();
    dialog.accept();
}

// Counts the mouse presses that reach `window` or a widget inside it.
class CPressCounter : public QObject
{
public:
    explicit CPressCounter(QWidget *window) : m_Window(window) {}
    int Presses = 0;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(receiver);
        if (event->type() == QEvent::MouseButtonPress && widget &&
            (widget == m_Window || m_Window->isAncestorOf(widget)))
            ++Presses;
        return false;
    }

private:
    QWidget *m_Window;
};

TARGET_EXCEPTION_INFO ExceptionRecord(U8 valid, const char *title, const char *description,
                                      const QString &registers)
{
    TARGET_EXCEPTION_INFO info;
    memset(&info, 0, sizeof info);
    info.Valid = valid;
    strncpy(info.Title, title, sizeof info.Title - 1);
    strncpy(info.Description, description, sizeof info.Description - 1);
    strncpy(info.Registers, registers.toUtf8().constData(), sizeof info.Registers - 1);
    return info;
}

// The main window's reaction to the plug-in's records: one dialog for the whole run, shown
// without blocking the main window and refilled by the next exception; nothing while the user
// muted it (until the session's questions are reset), while the preference disables it, or for
// a record that is not valid.
TEST_F(SessionReactionsTest, ExceptionRecordsRefillOneDialogThatLeavesTheMainWindowUsable)
{
    std::unique_ptr<CRegisterWindow> own;
    CRegisterWindow *registers = CRegisterWindow::GetFirst();
    if (!registers) {
        own = std::make_unique<CRegisterWindow>(nullptr);
        registers = own.get();
    }
    CRegistersDataModel *source = registers->GetRegistersModel();
    source->LoadDescriptionFiles({QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml/Cortex-M3.xml")});
    const auto pathOf = [source](const char *name) {
        return RegisterRow_GetPath(source->FindIndexByName(QLatin1String(name), REGISTER_CASE_EXACT));
    };
    const QString pc = pathOf("R15");
    const QString hfsr = pathOf("HFSR");
    const QString msp = pathOf("MSP");
    ASSERT_TRUE(pc.contains(u'.') && hfsr.contains(u'.') && msp.contains(u'.'));
    ASSERT_EQ(CTargetExceptionDialog::GetExisting(), nullptr);
    const auto shown = [] {
        CTargetExceptionDialog *dialog = CTargetExceptionDialog::GetExisting();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    };
    // The dialog comes once the stop has reached every window (a posted call).
    const auto react = [this](const TARGET_EXCEPTION_INFO &info) {
        m_Window->ShowTargetException(info);
        QTest::qWait(50);
    };

    react(ExceptionRecord(1, "HardFault", "Forced.\nHFSR = 0x40000000", pc + QLatin1Char(',') + hfsr));
    CTargetExceptionDialog *dialog = shown();
    ASSERT_NE(dialog, nullptr);
    QAbstractItemModelTester tester(dialog->GetRegisterView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dialog->parentWidget(), m_Window.get());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), "HardFault");
    EXPECT_EQ(dialog->GetDescription(), "Forced.\nHFSR = 0x40000000");
    EXPECT_EQ(dialog->GetShownRegisterPaths(), QStringList({pc, hfsr}));
    // A click on the main window, through the window system, still reaches it.
    CPressCounter presses(m_Window.get());
    qApp->installEventFilter(&presses);
    QTest::mouseClick(m_Window->windowHandle(), Qt::LeftButton, Qt::NoModifier, m_Window->rect().center());
    qApp->removeEventFilter(&presses);
    EXPECT_GE(presses.Presses, 1);

    // The next exception refills the same dialog, still open.
    react(ExceptionRecord(1, "", "Stack overflow.", msp));
    EXPECT_EQ(shown(), dialog);
    EXPECT_EQ(m_Window->findChildren<CTargetExceptionDialog *>().size(), 1);
    EXPECT_EQ(dialog->windowTitle(), "Target Exception");
    EXPECT_EQ(dialog->GetDescription(), "Stack overflow.");
    EXPECT_EQ(dialog->GetShownRegisterPaths(), QStringList({msp}));

    struct CASE
    {
        const char *Name;
        U8 Valid;
        bool Muted;
        U64 Disabled;
        bool Shown;
    };
    const CASE cases[] = {
        {"valid", 1, false, 0, true},
        {"not valid", 0, false, 0, false},
        {"muted for the session", 1, true, 0, false},
        {"disabled by the preference", 1, false, 1, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        dialog->accept();
        dialog->GetMuteCheckBox()->setChecked(c.Muted);
        SetSessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG, c.Disabled);
        react(ExceptionRecord(c.Valid, c.Name, "Text.", QString()));
        EXPECT_EQ(shown() != nullptr, c.Shown);
        EXPECT_EQ(CTargetExceptionDialog::GetExisting(), dialog);
        EXPECT_EQ(dialog->windowTitle() == QLatin1String(c.Name), c.Shown);
        SetSessionVar(PREF_DISABLE_TARGET_EXCEPTION_DLG, 0);
    }
    // A new session asks again.
    m_Window->ResetSessionQuestions();
    EXPECT_FALSE(dialog->IsMutedForSession());
    react(ExceptionRecord(1, "Again", "Text.", QString()));
    EXPECT_EQ(shown(), dialog);
    dialog->accept();
}

TEST_F(SessionReactionsTest, ALoadedSnapshotIsAnnouncedOnceAtTheNextExecutionState)
{
    QSignalSpy loaded(m_Window.get(), &CMainWindow::DebugSnapshotLoaded);
    m_Window->OnDeviceSetExecStateDone(0x100, 0, 0x20000000, 0);
    EXPECT_EQ(loaded.count(), 0);
    m_Window->OnSnapshotTargetStateLoaded();
    EXPECT_EQ(loaded.count(), 0);
    m_Window->OnDeviceSetExecStateDone(0x100, 0, 0x20000000, 0);
    EXPECT_EQ(loaded.count(), 1);
    m_Window->OnDeviceSetExecStateDone(0x100, 0, 0x20000000, 0);
    EXPECT_EQ(loaded.count(), 1);
}

} // namespace
