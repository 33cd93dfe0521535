// The keys of the focused disassembly window, typed through QTest into one top-level window that
// also holds a second window with the same window keys and the main window's step keys: F10, F11
// and Shift+F11 reach the step commands once; Ctrl+F10, Shift+F10, Ctrl+G, Ctrl+P and Alt+Left
// run the disassembly window's own action once and the other window's never; F9 sets one
// breakpoint on the cursor row. Also the window's menus and the Set Next PC and Run To Cursor
// states without a cursor row.
#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "views/source/DisassemblyWindow.h"

#include "DisassemblyWindowFixture.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using namespace dasm_fixture;

// The keys two code windows share, and the main window's step keys.
// Ctrl+G comes last: its dialog takes the activation away.
const char *const kSharedWindowKeys[] = {"Ctrl+F10", "Shift+F10", "Ctrl+P", "Alt+Left", "Ctrl+G"};
const char *const kStepKeys[] = {"F10", "F11", "Shift+F11"};

class DisassemblyKeysTest : public CDisassemblyWindowFixture
{
protected:
    void SetUp() override
    {
        CDisassemblyWindowFixture::SetUp();
        // The main window: the step keys work wherever the focus is in it.
        m_Host = std::make_unique<QMainWindow>();
        auto *central = new QWidget(m_Host.get());
        auto *layout = new QHBoxLayout(central);
        m_Other = new QWidget(central);
        m_Other->setFocusPolicy(Qt::StrongFocus);
        m_Other->setMinimumSize(100, 100);
        m_Window->setParent(central);
        layout->addWidget(m_Other);
        layout->addWidget(m_Window);
        m_Host->setCentralWidget(central);
        for (const char *key : kSharedWindowKeys)
            m_OtherActions.push_back(AddCounted(m_Other, key, Qt::WidgetWithChildrenShortcut));
        for (const char *key : kStepKeys)
            m_StepActions.push_back(AddCounted(m_Host.get(), key, Qt::WindowShortcut));
        // The breakpoint window's Set Breakpoint, as the main window links it: it sets the
        // breakpoint on the address the code views announced last.
        m_SetBreakpoint = new QAction(QStringLiteral("Set Breakpoint"), m_Host.get());
        m_SetBreakpoint->setObjectName(QStringLiteral("actionBPSet"));
        m_SetBreakpoint->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ACTION_LinkQAction(CDisassemblyWindow::ACTION_ROW_BP_SET, m_SetBreakpoint);
        QObject::connect(m_Window, &CWindow::InstSelected, m_SetBreakpoint,
                         [this](U64 address) { m_Announced = address; });
        QObject::connect(m_SetBreakpoint, &QAction::triggered, m_SetBreakpoint,
                         [this] { m_Breakpoints.push_back(m_Announced); });
        m_Window->OnGuiInitComplete();

        m_Host->resize(1400, 30 * m_Window->GetLineHeight());
        m_Host->show();
        m_Host->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Host.get()));
    }
    void TearDown() override
    {
        ACTION_UnlinkWidgetActions(m_Host.get());
        // The fixture deletes the window itself.
        m_Window->setParent(nullptr);
        m_Host.reset();
        CDisassemblyWindowFixture::TearDown();
    }
    static QAction *AddCounted(QWidget *owner, const char *key, Qt::ShortcutContext context)
    {
        auto *action = new QAction(QLatin1String(key), owner);
        action->setShortcut(QKeySequence(QLatin1String(key)));
        action->setShortcutContext(context);
        owner->addAction(action);
        return action;
    }
    // The host active again after a dialog, the focus on `widget`.
    void Reactivate(QWidget *widget)
    {
        m_Host->activateWindow();
        EXPECT_TRUE(WaitForWindowActive(m_Host.get()));
        widget->setFocus();
        QCoreApplication::processEvents();
    }
    void Type(const char *key)
    {
        const QKeySequence sequence = QKeySequence::fromString(QLatin1String(key));
        QWidget *focus = QApplication::focusWidget();
        QTest::keySequence(focus ? focus : m_Host.get(), sequence);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QMainWindow> m_Host;
    QWidget *m_Other = nullptr; // owned by m_Host
    std::vector<QAction *> m_OtherActions;
    std::vector<QAction *> m_StepActions;
    QAction *m_SetBreakpoint = nullptr; // owned by m_Host
    U64 m_Announced = ~U64(0);
    std::vector<U64> m_Breakpoints;
};

TEST_F(DisassemblyKeysTest, KeysReachTheFocusedWindowOnly)
{
    CModalAnswers answers; // Ctrl+G's dialog is closed unanswered
    const U64 mainStart = m_Functions.at("main").Start;
    FakeHalt(InstOf("main", 3));
    // Two places in the history, so that Go Back is enabled; the cursor on a row of main.
    ASSERT_TRUE(m_Window->GotoLocation(QStringLiteral("main")));
    ASSERT_TRUE(m_Window->GotoLocation(QStringLiteral("0x%1").arg(InstOf("main", 2), 0, 16)));
    m_Window->GetCanvas()->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_Window->GetCanvas()->hasFocus());

    const int own[] = {CDisassemblyWindow::FORM_ACTION_RUN_TO_CURSOR,
                       CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC, CDisassemblyWindow::FORM_ACTION_GOTO_PC,
                       CDisassemblyWindow::FORM_ACTION_GO_BACK, CDisassemblyWindow::FORM_ACTION_GOTO_ADDR};
    for (size_t i = 0; i < std::size(kSharedWindowKeys); i++) {
        QAction *action = m_Window->GetFormAction(own[i]);
        ASSERT_TRUE(action->isEnabled()) << kSharedWindowKeys[i];
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(kSharedWindowKeys[i])))
            << "the user-action row gives the key";
        QSignalSpy ownSpy(action, &QAction::triggered);
        QSignalSpy otherSpy(m_OtherActions[i], &QAction::triggered);
        Type(kSharedWindowKeys[i]);
        EXPECT_EQ(ownSpy.count(), 1) << kSharedWindowKeys[i];
        EXPECT_EQ(otherSpy.count(), 0) << kSharedWindowKeys[i];
        Reactivate(m_Window->GetCanvas());
    }
    for (size_t i = 0; i < std::size(kStepKeys); i++) {
        QSignalSpy spy(m_StepActions[i], &QAction::triggered);
        Type(kStepKeys[i]);
        EXPECT_EQ(spy.count(), 1) << kStepKeys[i];
    }
    // F9 on the cursor row: one breakpoint there.
    m_Window->DisplayAddr(mainStart, false, false, false);
    m_Window->GetCanvas()->setFocus();
    QCoreApplication::processEvents();
    m_Breakpoints.clear();
    Type("F9");
    ASSERT_EQ(m_Breakpoints.size(), 1u);
    EXPECT_EQ(m_Breakpoints[0], mainStart);

    // The same keys with the focus in the other window never reach the disassembly window.
    Reactivate(m_Other);
    ASSERT_EQ(QApplication::focusWidget(), m_Other)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    for (size_t i = 0; i < std::size(kSharedWindowKeys); i++) {
        QSignalSpy ownSpy(m_Window->GetFormAction(own[i]), &QAction::triggered);
        QSignalSpy otherSpy(m_OtherActions[i], &QAction::triggered);
        Type(kSharedWindowKeys[i]);
        EXPECT_EQ(ownSpy.count(), 0) << kSharedWindowKeys[i];
        EXPECT_EQ(otherSpy.count(), 1) << kSharedWindowKeys[i];
        Reactivate(m_Other);
    }
}

TEST_F(DisassemblyKeysTest, WithoutACursorRowNothingRunsToOrSetsThePc)
{
    FakeHalt(InstOf("main", 1));
    // A halt inside the block clears the cursor.
    FakeHalt(InstOf("main", 2));
    ASSERT_EQ(m_Window->GetCursorRow(), -1);
    EXPECT_FALSE(m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC)->isEnabled());
    EXPECT_FALSE(m_Window->GetFormAction(CDisassemblyWindow::FORM_ACTION_RUN_TO_CURSOR)->isEnabled());
    EXPECT_FALSE(ACTION_IsEnabled(CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC));
    // With a cursor row on a halted target both are enabled; while running both are off.
    m_Window->DisplayAddr(InstOf("main", 1), false, false, false);
    EXPECT_TRUE(ACTION_IsEnabled(CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC));
    EXPECT_TRUE(ACTION_IsEnabled(CDisassemblyWindow::FORM_ACTION_RUN_TO_CURSOR));
    m_Device->Device().SetHalted(false);
    m_Window->UpdateActions();
    EXPECT_FALSE(ACTION_IsEnabled(CDisassemblyWindow::FORM_ACTION_SET_NEXT_PC));
    EXPECT_FALSE(ACTION_IsEnabled(CDisassemblyWindow::FORM_ACTION_RUN_TO_CURSOR));
    m_Device->Device().SetHalted(true);
}

TEST_F(DisassemblyKeysTest, CanvasMenuOffersTheCommandsThatApply)
{
    m_Window->ShowAddr(m_Functions.at("main").Start, true, false);
    ASSERT_TRUE(WaitFilled());
    const auto names = [](QMenu *menu) {
        QStringList list;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible())
                list.append(action->objectName());
        }
        return list;
    };
    // No selection: Copy is left out; the execution counters stay hidden without a trace source.
    m_Window->SetCursor(0, m_Window->GetRowOfAddr(m_Functions.at("main").Start), false, false);
    std::unique_ptr<QMenu> menu(m_Window->BuildCanvasMenu());
    ASSERT_TRUE(menu);
    const QStringList plain = names(menu.get());
    EXPECT_EQ(plain, QStringList({"actionBPSet", "actionAsmSetNextPC", "actionAsmRunToCursor",
                                  "actionAsmShowTargetAddr", "actionAsmGotoPC", "actionAsmGoBack",
                                  "actionAsmGoForward", "actionAsmGotoAddr", "actionAsmSetPlugin",
                                  "actionAsmEditScript", "actionAsmReloadPlugin", "actionAsmShowSource",
                                  "actionAsmShowLabels", "actionAsmShowInstEncodings",
                                  "actionAsmShowPseudoInsts", "actionWinExport"}))
        << plain.join(QLatin1Char(' ')).toStdString();
    std::unique_ptr<QMenu> side(m_Window->BuildSidebarMenu());
    EXPECT_EQ(names(side.get()), QStringList({"actionBPSet"}));
}

} // namespace
