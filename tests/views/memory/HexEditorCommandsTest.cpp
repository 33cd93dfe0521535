// The hex editor's navigation and commands over the fake host: the address box and its
// history, drops, go back, show data, the context menu and its zones, the tool bar's extension
// button, window titles, scripted commands and the six settings.

#include "HexEditorFixture.h"

#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"
#include "gui/PopupMenu.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

namespace {

// Context menus are handed here instead of running: their visible entries, where they opened.
struct MENU_RECORD
{
    // Adds up over all menus of one hook, while Entries and Position describe the latest menu.
    int Count = 0;
    QStringList Entries; // "-" for a separator
    QPoint Position;
    QMenu *Menu = nullptr;
    // Called while the menu still exists, so a test can look into submenus and trigger entries.
    std::function<void(QMenu *)> OnMenu;
};
// The hook is a plain function without a context argument, so it finds its record through this
// pointer, which is set only while a CMenuHook lives.
MENU_RECORD *g_MenuRecord = nullptr;

// Stands in for running the menu and returns at once, so a test never blocks on an open popup. It
// needs a living CMenuHook, because it uses g_MenuRecord without a check.
void RecordMenu(QMenu *menu, const QPoint &position)
{
    MENU_RECORD &record = *g_MenuRecord;
    ++record.Count;
    record.Position = position;
    record.Entries.clear();
    for (QAction *action : menu->actions()) {
        // Separators are listed whether visible or not; hidden actions are left out, as a user
        // would not see them.
        if (action->isSeparator())
            record.Entries.append(QStringLiteral("-"));
        else if (action->isVisible())
            record.Entries.append(action->text());
    }
    // Comes last, so the record is complete when the callback runs and triggers something.
    if (record.OnMenu)
        record.OnMenu(menu);
}

// Installs the recording for the length of a scope. Only one may live at a time, since the
// destructor removes the hook and clears the pointer whoever set them.
class CMenuHook
{
public:
    CMenuHook()
    {
        // The pointer is set before the hook and cleared after it, so RecordMenu never runs
        // without a record.
        g_MenuRecord = &Record;
        PopupMenu_SetExecHook(&RecordMenu);
    }
    ~CMenuHook()
    {
        PopupMenu_SetExecHook(nullptr);
        g_MenuRecord = nullptr;
    }
    // g_MenuRecord points into this object, so it must stay where it was built.
    MENU_RECORD Record;
};

class HexEditorCommandsTest : public HexEditorFixture
{
protected:
    // Goes through the box's line edit and Return, the way a user's entry arrives, so the history
    // and the jump are both exercised.
    void EnterAddress(const QString &text)
    {
        QLineEdit *edit = m_Editor->AddressBox()->lineEdit();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Four bytes at address holding value, least significant first.
    void SetWord(U64 address, U32 value)
    {
        // For 0x2000 this stores 00 20 00 00 from address upwards; the cast keeps the low byte of
        // each shifted value.
        for (int i = 0; i < 4; ++i)
            m_Host.SetByte(address + U64(i), U8(value >> (8 * i)));
    }
};

TEST_F(HexEditorCommandsTest, AddressBoxNormalisesNumbersAndJumps)
{
    MakeEditor(false);
    struct ENTRY_CASE
    {
        const char *Typed;
        const char *Shown;
        U64 Base;
    };
    // Input is read as hexadecimal with or without a prefix, so 20000000 means 0x20000000. Digits
    // turn to upper case while the prefix becomes a small 0x: 0XfF is shown as 0xFF.
    const ENTRY_CASE cases[] = {
        {"1a", "1A", 0x1A},
        {"0x1a", "0x1A", 0x1A},
        {"20000000", "20000000", 0x20000000},
        {"0XfF", "0xFF", 0xFF},
    };
    for (const ENTRY_CASE &c : cases) {
        // Every case starts from 0x100, a base none of them expects, so a match proves that the
        // entry made the view jump.
        m_Editor->SetBaseAddress(0x100);
        EnterAddress(QLatin1String(c.Typed));
        EXPECT_EQ(m_Editor->AddressBox()->currentText(), QLatin1String(c.Shown)) << c.Typed;
        // The list gets the normalised text too, not the text as typed.
        EXPECT_EQ(m_Editor->AddressBox()->itemText(0), QLatin1String(c.Shown)) << c.Typed;
        EXPECT_EQ(m_Editor->GetBaseAddress(), c.Base) << c.Typed;
        EXPECT_EQ(m_Editor->GetCaret().Address, c.Base) << c.Typed;
    }
}

TEST_F(HexEditorCommandsTest, AddressBoxKeepsTenNewestFirstAndMovesARepeatUp)
{
    MakeEditor(false);
    QStringList typed;
    // Enters 100, 200 and so on up to B00, one more than the list keeps, so 100 falls out.
    for (int i = 1; i <= 11; ++i) {
        // Prepending builds the expected order, newest first, in upper case as the box shows it.
        typed.prepend(QStringLiteral("%1").arg(i * 0x100, 0, 16).toUpper());
        EnterAddress(typed.first());
    }
    EXPECT_EQ(m_Editor->GetAddressBoxItems(), typed.mid(0, 10));
    // Entering the fifth newest again moves it to the top, nothing is lost.
    const QString repeated = typed.at(4);
    EnterAddress(repeated);
    // Takes the ten kept entries, removes 700 from its place and puts it in front, so the length
    // stays ten.
    QStringList expected = typed.mid(0, 10);
    expected.removeAll(repeated);
    expected.prepend(repeated);
    EXPECT_EQ(m_Editor->GetAddressBoxItems(), expected);
    // A text nothing can evaluate still enters the list and leaves the view where it is.
    const U64 base = m_Editor->GetBaseAddress();
    // The failed evaluation is logged with the text that caused it, which the last check looks
    // for.
    EnterAddress(QStringLiteral("no_such_name"));
    EXPECT_EQ(m_Editor->GetAddressBoxItems().first(), QStringLiteral("no_such_name"));
    EXPECT_EQ(m_Editor->GetBaseAddress(), base);
    EXPECT_TRUE(m_Host.LogLines().last().contains(QStringLiteral("no_such_name")));
}

TEST_F(HexEditorCommandsTest, NamesTypedOrDroppedJumpAndSelectTheVariable)
{
    // The host resolves the name to an address and a size; the size gives the length of the
    // selection.
    m_Host.Names.insert(QStringLiteral("g_counter"), {0x20000104, 4});
    MakeEditor(false);
    EnterAddress(QStringLiteral("g_counter"));
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x20000104u);
    EXPECT_EQ(m_Editor->GetSelection().Length, 4u);
    // The selection may run in either direction, so the lower of its two ends is compared.
    EXPECT_EQ(std::min(m_Editor->GetSelection().Anchor, m_Editor->GetSelection().End), 0x20000104u);

    m_Editor->SetBaseAddress(0x1000);
    // Removes what the typed name selected, so the selection checked after the drop comes from the
    // drop.
    m_Editor->ClearSelection();
    QMimeData data;
    data.setText(QStringLiteral("g_counter"));
    // Qt delivers a drop only where the drag was accepted on entering, so that is checked before
    // the drop is sent.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Editor->TextView(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_Editor->TextView(), &drop);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x20000104u);
    EXPECT_EQ(m_Editor->GetSelection().Length, 4u);

    // Disabled, a drop does nothing.
    m_Editor->SetBaseAddress(0x1000);
    // The same drop event is sent once more; the base staying at 0x1000 shows that the disabled
    // body ignored it.
    m_Editor->SetBodyEnabled(false);
    QApplication::sendEvent(m_Editor->TextView(), &drop);
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x1000u);
}

TEST_F(HexEditorCommandsTest, GoBackReturnsThroughShowDataShowDataAndAJump)
{
    MakeEditor(false, 4, 4);
    // The words form a chain: the one at 0x1000 holds 0x2000, and the one there holds 0x3000, so
    // show data can be followed twice.
    SetWord(0x1000, 0x2000);
    SetWord(0x2000, 0x3000);
    m_Editor->SetBaseAddress(0x1000);
    // Setting the base directly leaves nothing to go back to; show data and the address box do.
    EXPECT_FALSE(m_Editor->Action(CHexEditor::ACTION_GO_BACK)->isEnabled());
    m_Editor->Action(CHexEditor::ACTION_SHOW_DATA)->trigger();
    ASSERT_EQ(m_Editor->GetBaseAddress(), 0x2000u);
    m_Editor->Action(CHexEditor::ACTION_SHOW_DATA)->trigger();
    ASSERT_EQ(m_Editor->GetBaseAddress(), 0x3000u);
    EnterAddress(QStringLiteral("4000"));
    ASSERT_EQ(m_Editor->GetBaseAddress(), 0x4000u);
    EXPECT_TRUE(m_Editor->Action(CHexEditor::ACTION_GO_BACK)->isEnabled());
    // The history is left newest first: 0x4000 goes back to 0x3000, then 0x2000, then 0x1000,
    // which empties it and disables the action.
    for (U64 expected : {0x3000u, 0x2000u, 0x1000u}) {
        m_Editor->Action(CHexEditor::ACTION_GO_BACK)->trigger();
        EXPECT_EQ(m_Editor->GetBaseAddress(), expected);
    }
    EXPECT_FALSE(m_Editor->Action(CHexEditor::ACTION_GO_BACK)->isEnabled());
    // An empty history changes nothing.
    m_Editor->Action(CHexEditor::ACTION_GO_BACK)->trigger();
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x1000u);
    // Show data on an item whose value is the current base twice keeps one entry.
    SetWord(0x1000, 0x1000);
    // The view still holds the old word, so it has to read again before show data can see 0x1000.
    m_Editor->Refresh();
    m_Editor->Action(CHexEditor::ACTION_SHOW_DATA)->trigger();
    m_Editor->Action(CHexEditor::ACTION_SHOW_DATA)->trigger();
    // Each jump would add the base 0x1000, but one equal to the newest entry is not added again.
    EXPECT_EQ(m_Editor->GetGoBackHistory(), QList<U64>{0x1000});
}

TEST_F(HexEditorCommandsTest, ShowSourceAndDisassemblyPassTheItemValue)
{
    MakeEditor(false, 4, 4);
    // An odd value, to show that it reaches both host services unchanged, with its lowest bit set.
    SetWord(0x1000, 0x08000135);
    m_Host.WithSource.insert(0x08000135);
    m_Editor->SetBaseAddress(0x1000);
    // Visibility follows the host's answer for the item's value only when the states are updated,
    // so this call is repeated after WithSource is emptied.
    m_Editor->UpdateActionStates();
    EXPECT_TRUE(m_Editor->Action(CHexEditor::ACTION_SHOW_SRC)->isVisible());
    m_Editor->Action(CHexEditor::ACTION_SHOW_SRC)->trigger();
    m_Editor->Action(CHexEditor::ACTION_SHOW_DASM)->trigger();
    // Comparing whole lists also proves that each service was called exactly once.
    EXPECT_EQ(m_Host.SourceShown, QList<U64>{0x08000135});
    EXPECT_EQ(m_Host.DisassemblyShown, QList<U64>{0x08000135});
    m_Host.WithSource.clear();
    m_Editor->UpdateActionStates();
    EXPECT_FALSE(m_Editor->Action(CHexEditor::ACTION_SHOW_SRC)->isVisible());
}

TEST_F(HexEditorCommandsTest, ContextMenuEntriesFollowAddressSizeAndHostServices)
{
    struct MENU_CASE
    {
        int AddrBytes;
        bool ShowServices;
        bool Zones;
        QStringList Expected;
    };
    // The display sizes are offered for every address size; only the access widths depend on it.
    const QStringList display = {
        QStringLiteral("Display &1 Byte Items"), QStringLiteral("Display &2 Byte Items"),
        QStringLiteral("Display &4 Byte Items"), QStringLiteral("Display &8 Byte Items")};
    // Builds the expected menu from its varying parts: the show entries before Show Data, the
    // access widths before the automatic one, and the zone entry only where the host has zones.
    const auto menuOf = [&](QStringList show, QStringList access, bool zones) {
        QStringList entries = {QStringLiteral("&Copy"), QStringLiteral("Copy &Special"), QStringLiteral("-")};
        entries << show << QStringLiteral("&Show Data") << QStringLiteral("-") << display
                << QStringLiteral("-") << access << QStringLiteral("Automatic Access Width");
        if (zones)
            entries << QStringLiteral("Memory &Zone");
        entries << QStringLiteral("-") << QStringLiteral("&Fill...") << QStringLiteral("Sav&e...")
                << QStringLiteral("&Load...") << QStringLiteral("-") << QStringLiteral("&Go To...")
                << QStringLiteral("-") << QStringLiteral("&Toolbar");
        return entries;
    };
    const QString a1 = QStringLiteral("Access 1 Byte Items"), a2 = QStringLiteral("Access 2 Byte Items"),
                  a4 = QStringLiteral("Access 4 Byte Items"), a8 = QStringLiteral("Access 8 Byte Items");
    // The source entry is expected nowhere, because the fresh hosts below have no value with
    // source, even where the service exists.
    const QStringList dasm = {QStringLiteral("&Show Disassembly")};
    const MENU_CASE cases[] = {
        {1, true, false, menuOf(dasm, {a1}, false)},
        {2, true, true, menuOf(dasm, {a1, a2}, true)},
        {4, false, false, menuOf({}, {a1, a2, a4}, false)},
        {8, true, true, menuOf(dasm, {a1, a2, a4, a8}, true)},
    };
    for (const MENU_CASE &c : cases) {
        // Declared before the editor so that it is destroyed after it; the editor still calls the
        // host to write its settings when it goes.
        CFakeHexHost host;
        host.ZoneNames = "Default,RAM";
        // The names stay set in every case, so it is the count of 0 that keeps the zone entry out.
        host.ZoneCount = c.Zones ? 2 : 0;
        HEX_EDITOR_HOST_API api = host.Api(false);
        if (!c.ShowServices) {
            // Without the services their entries disappear from the menu instead of being greyed
            // out.
            api.ShowSource = nullptr;
            api.ShowDisassembly = nullptr;
        }
        CHexEditor editor(nullptr, api, QStringLiteral("Memory 1"));
        editor.resize(700, 260);
        editor.show();
        ASSERT_TRUE(WaitForWindowExposed(&editor));
        editor.SetAddressSize(c.AddrBytes);
        editor.Relayout();
        // A base that also fits the one-byte addresses of the first case.
        editor.SetBaseAddress(0x10);
        // Has to be in place before the event is sent, or the menu would really open and wait for
        // a user.
        CMenuHook hook;
        // Carries the same point twice, in viewport and in screen coordinates; the menu has to
        // open at the screen one.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(30, 10),
                                editor.TextView()->viewport()->mapToGlobal(QPoint(30, 10)));
        QApplication::sendEvent(editor.TextView()->viewport(), &event);
        ASSERT_EQ(hook.Record.Count, 1) << c.AddrBytes;
        EXPECT_EQ(hook.Record.Entries, c.Expected) << c.AddrBytes;
        EXPECT_EQ(hook.Record.Position, editor.TextView()->viewport()->mapToGlobal(QPoint(30, 10)));
    }
}

TEST_F(HexEditorCommandsTest, KeyboardMenuOpensAtTheCaret)
{
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x2000);
    // The second digit of the byte at 0x2023; the expected cell below is worked out from the same
    // address and digit.
    m_Editor->SetCaret(0x2023, 1);
    CMenuHook hook;
    // The positions in the event are not where the menu belongs: opened by key, it ignores both
    // the zero point and the mouse cursor.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), QCursor::pos());
    QApplication::sendEvent(m_Editor->TextView(), &event);
    ASSERT_EQ(hook.Record.Count, 1);
    const QRect cell =
        m_Editor->CellRect(HexLayout_RowOf(Layout(), 0x2023), HexLayout_HexColumnOf(Layout(), 0x2023, 1));
    // The cell is in viewport coordinates and has to be mapped to the screen to compare with the
    // recorded position.
    EXPECT_EQ(hook.Record.Position, Viewport()->mapToGlobal(cell.bottomRight()));
}

TEST_F(HexEditorCommandsTest, ZoneMenuSelectsZonesAndDefaultEmptiesTheZone)
{
    m_Host.ZoneNames = "Default,RAM,FLASH";
    m_Host.ZoneCount = 3;
    MakeEditor(false);
    CMenuHook hook;
    // The callback captures this and choose by reference, so the test picks another zone for each
    // opening and reads back which one was ticked.
    QStringList ticked;
    QString choose = QStringLiteral("RAM");
    hook.Record.OnMenu = [&](QMenu *menu) {
        // Emptied for every opening, so the list holds the ticks of the latest menu alone.
        ticked.clear();
        for (QAction *entry : menu->actions()) {
            if (!entry->menu() || entry->text() != QStringLiteral("Memory &Zone"))
                continue;
            QAction *chosen = nullptr;
            for (QAction *zone : entry->menu()->actions()) {
                if (zone->isChecked())
                    ticked.append(zone->text());
                // Zone entries carry a leading space in the menu, which the zone name itself does
                // not have.
                if (zone->text() == QStringLiteral(" ") + choose)
                    chosen = zone;
            }
            // Triggered after the loop, so that all ticks are noted as they were before the choice
            // changes them.
            if (chosen)
                chosen->trigger();
        }
    };
    m_Editor->OnContextMenuRequested(CHexEditor::CONTEXT_MENU_BY_MOUSE, QPoint(5, 5));
    // The tick shows the state before this opening's choice: Default here, although RAM has been
    // chosen by the time the check runs.
    EXPECT_EQ(ticked, QStringList{QStringLiteral(" Default")});
    EXPECT_EQ(m_Editor->GetMemZone(), QStringLiteral("RAM"));
    EXPECT_TRUE(m_Editor->windowTitle().endsWith(QStringLiteral(", Zone: RAM")));
    // Clears the earlier reads, so the next one shows that the new zone is passed on to the host.
    m_Host.ClearRecords();
    m_Editor->Refresh();
    ASSERT_FALSE(m_Host.Reads().isEmpty());
    EXPECT_EQ(m_Host.Reads().last().Zone, QStringLiteral("RAM"));

    // Default is a menu entry, not a zone name to pass on: choosing it leaves the zone empty, and
    // the next opening ticks Default again.
    choose = QStringLiteral("Default");
    m_Editor->OnContextMenuRequested(CHexEditor::CONTEXT_MENU_BY_MOUSE, QPoint(5, 5));
    EXPECT_EQ(ticked, QStringList{QStringLiteral(" RAM")});
    EXPECT_TRUE(m_Editor->GetMemZone().isEmpty());
    // No entry matches now, so the third opening only notes the ticks and changes nothing.
    choose.clear();
    m_Editor->OnContextMenuRequested(CHexEditor::CONTEXT_MENU_BY_MOUSE, QPoint(5, 5));
    EXPECT_EQ(ticked, QStringList{QStringLiteral(" Default")});
}

TEST_F(HexEditorCommandsTest, ExtensionButtonIgnoresTheClickThatClosedItsMenu)
{
    MakeEditor(false);
    // Qt gives the extension button of a tool bar this object name; there is no public accessor
    // for it.
    auto *chevron = m_Editor->ToolBar()->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(chevron, nullptr);
    CMenuHook hook;
    // The recorded menu returns at once, so it counts as closed right after this click and the
    // guard time starts here.
    chevron->click();
    EXPECT_EQ(hook.Record.Count, 1);
    chevron->click(); // within 500 ms of the menu closing
    EXPECT_EQ(hook.Record.Count, 1);
    // The extra 60 ms keep the third click clear of the end of the guard time.
    QTest::qWait(CHexEditor::MENU_REOPEN_GUARD_MS + 60);
    chevron->click();
    EXPECT_EQ(hook.Record.Count, 2);
}

TEST_F(HexEditorCommandsTest, TitlesShowBaseRateAndZone)
{
    struct TITLE_CASE
    {
        int AddrBytes;
        bool Running;
        const char *Zone;
        const char *Expected;
    };
    // The base takes two digits per address byte, so 0x20000000 is padded to sixteen digits for
    // eight bytes and shows as 0000 for two.
    const TITLE_CASE cases[] = {
        {4, true, "RAM", "Memory 1 @ 20000000, 1 s refresh, Zone: RAM"},
        {8, true, "RAM", "Memory 1 @ 0000000020000000, 1 s refresh, Zone: RAM"},
        {4, false, "", "Memory 1 @ 20000000"},
        {2, false, "IO", "Memory 1 @ 0000, Zone: IO"},
    };
    for (const TITLE_CASE &c : cases) {
        // Outlives the editor declared after it, which still uses the host in its destructor.
        CFakeHexHost host;
        CHexEditor editor(nullptr, host.Api(false), QStringLiteral("Memory 1"));
        editor.SetAddressSize(c.AddrBytes);
        editor.SetBaseAddress(0x20000000);
        editor.ShowRefreshControls(true);
        // The entry's text starts with a space, which the title does not repeat.
        editor.SetRefreshRateText(QStringLiteral(" 1 s"));
        EXPECT_EQ(editor.GetRefreshInterval(), 1000);
        // A rate chosen while the target is halted starts no timer and shows no rate.
        EXPECT_FALSE(editor.IsAutoUpdateRunning());
        // Stands for the target starting to run; only then does the chosen rate appear in the
        // title.
        editor.SetAutoRefreshActive(c.Running);
        editor.SetMemZone(QLatin1String(c.Zone));
        EXPECT_EQ(editor.windowTitle(), QLatin1String(c.Expected));
        // Stops the automatic refresh before the editor and its host are destroyed.
        editor.SetAutoRefreshActive(false);
    }
}

TEST_F(HexEditorCommandsTest, RefreshRateTextMustMatchAnEntryExactly)
{
    MakeEditor(false);
    m_Editor->ShowRefreshControls(true);
    struct RATE_CASE
    {
        const char *Text;
        int Interval;
    };
    // The cases share one editor, so their order matters: 100 ms without its leading space matches
    // no entry and takes the 5000 before it to 0, while the last case expects the 500 left by the
    // one before it.
    const RATE_CASE cases[] = {{" 100 ms", 100}, {" 5 s", 5000},   {"100 ms", 0}, {" 200 ms", 200},
                               {"OFF", 0},       {" 500 ms", 500}, {"", 500}};
    for (const RATE_CASE &c : cases) {
        m_Editor->SetRefreshRateText(QLatin1String(c.Text));
        EXPECT_EQ(m_Editor->GetRefreshInterval(), c.Interval) << c.Text;
    }
}

TEST_F(HexEditorCommandsTest, ScriptedGoToAndRefreshTakeExactlyOneArgument)
{
    MakeEditor(false);
    m_Editor->ShowRefreshControls(true);
    m_Editor->SetBaseAddress(0x100);
    QAction *goTo = m_Editor->Action(CHexEditor::ACTION_GOTO);
    // A script passes its arguments as the action's data. With two of them the trigger does
    // nothing, so the base stays at 0x100.
    goTo->setData(QStringList{QStringLiteral("2000"), QStringLiteral("4")});
    goTo->trigger();
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x100u);
    goTo->setData(QStringList{QStringLiteral("2000")});
    goTo->trigger();
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x2000u);
    // A scripted jump does not replace the text remembered for the dialog; it still has its
    // starting value.
    EXPECT_EQ(m_Editor->GetLastInputText(), QStringLiteral("0"));
    QAction *rate = m_Editor->Action(CHexEditor::ACTION_AUTO_REFRESH);
    // Rejected because of the second argument, although the first is a valid rate.
    rate->setData(QStringList{QStringLiteral(" 2 s"), QStringLiteral("x")});
    rate->trigger();
    EXPECT_EQ(m_Editor->GetRefreshInterval(), 0);
    rate->setData(QStringList{QStringLiteral(" 2 s")});
    rate->trigger();
    EXPECT_EQ(m_Editor->GetRefreshInterval(), 2000);
}

TEST_F(HexEditorCommandsTest, GoToProposesTheCaretsItemAndRemembersTheInput)
{
    // The proposal is the value of the item at the caret, not its address: the byte 12 at 0x1000
    // is offered as 0x00000012, filled up to eight digits.
    m_Host.SetByte(0x1000, 0x12);
    MakeEditor(false);
    m_Editor->SetBaseAddress(0x1000);
    CModalAnswers answers;
    QString proposed;
    QString label;
    // Runs while the dialog is open inside the trigger below, so everything it captures by
    // reference is filled in when trigger returns.
    answers.OnDialog = [&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        // A failed assertion leaves only this callback, not the test.
        ASSERT_NE(input, nullptr);
        proposed = input->textValue();
        label = input->labelText();
        input->setTextValue(QStringLiteral("2000"));
        input->accept();
    };
    m_Editor->Action(CHexEditor::ACTION_GOTO)->trigger();
    EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Go To")});
    EXPECT_EQ(proposed, QStringLiteral("0x00000012"));
    // Only the first line of the label is compared; the lines after it are left open.
    EXPECT_EQ(label.split(QLatin1Char('\n')).first(), QStringLiteral("Address:      \t e.g. 0x20000000"));
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x2000u);
    EXPECT_EQ(m_Editor->GetLastInputText(), QStringLiteral("2000"));
    // Cancelled: nothing moves.
    answers.OnDialog = [](QDialog *dialog) { dialog->reject(); };
    m_Editor->Action(CHexEditor::ACTION_GOTO)->trigger();
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x2000u);
}

TEST_F(HexEditorCommandsTest, DisplayAndAccessActionsAreExclusive)
{
    MakeEditor(false);
    m_Editor->Action(CHexEditor::ACTION_VIEW_4)->trigger();
    EXPECT_EQ(m_Editor->GetItemSize(), 4);
    // The loop relies on the view action ids being consecutive, from 1 to 8 byte items; the access
    // ids below are walked in the same way.
    for (int id = CHexEditor::ACTION_VIEW_1; id <= CHexEditor::ACTION_VIEW_8; ++id)
        EXPECT_EQ(m_Editor->Action(id)->isChecked(), id == CHexEditor::ACTION_VIEW_4) << id;
    // Drops the reads made by the change of item size, so the single read counted below belongs to
    // the access width.
    m_Host.ClearRecords();
    m_Editor->Action(CHexEditor::ACTION_ACCESS_2)->trigger();
    EXPECT_EQ(m_Editor->GetAccessWidth(), 2);
    for (int id = CHexEditor::ACTION_ACCESS_1; id <= CHexEditor::ACTION_ACCESS_AUTO; ++id)
        EXPECT_EQ(m_Editor->Action(id)->isChecked(), id == CHexEditor::ACTION_ACCESS_2) << id;
    // One fresh read with the new width, later reads from the cache again.
    ASSERT_EQ(m_Host.Reads().size(), 1);
    EXPECT_EQ(m_Host.Reads()[0].ForceRead, 1);
    EXPECT_EQ(m_Host.Reads()[0].AccessWidth, 2);
    m_Editor->Refresh();
    EXPECT_EQ(m_Host.Reads().last().ForceRead, 0);
}

// ---- Settings

TEST_F(HexEditorCommandsTest, SettingsComeBackAndAreWrittenOnceAtDestruction)
{
    const QString group = QStringLiteral("Memory 1/");
    // All values are put in before the editor exists, because its constructor reads them, under a
    // group named after its window.
    m_Host.Settings.insert(group + QStringLiteral("Base Address"), QVariant::fromValue(U64(0x20000040)));
    m_Host.Settings.insert(group + QStringLiteral("Bytes Per Item"), 4);
    m_Host.Settings.insert(group + QStringLiteral("Access Width"), 2);
    m_Host.Settings.insert(group + QStringLiteral("Show Toolbar"), false);
    m_Host.Settings.insert(group + QStringLiteral("Address Box Items"),
                           QStringList{QStringLiteral("main"), QStringLiteral("0x20000000")});
    m_Host.Settings.insert(group + QStringLiteral("Last Input Text"), QStringLiteral("g_counter"));
    // Built directly, so the checks see what the constructor restored, with nothing set
    // afterwards.
    m_Editor = std::make_unique<CHexEditor>(nullptr, m_Host.Api(false), QStringLiteral("Memory 1"));
    EXPECT_EQ(m_Editor->GetBaseAddress(), 0x20000040u);
    EXPECT_EQ(m_Editor->GetItemSize(), 4);
    EXPECT_EQ(m_Editor->GetAccessWidth(), 2);
    EXPECT_FALSE(m_Editor->IsToolbarShown());
    EXPECT_EQ(m_Editor->GetAddressBoxItems(),
              (QStringList{QStringLiteral("main"), QStringLiteral("0x20000000")}));
    EXPECT_EQ(m_Editor->GetLastInputText(), QStringLiteral("g_counter"));
    // Loading must not write anything back.
    EXPECT_EQ(m_Host.SettingsWrites, 0);
    // Emptied while the editor lives, so whatever is found after its destruction was written by
    // the destructor.
    m_Host.Settings.clear();
    m_Editor.reset();
    // All values go out in a single call to the host, not in one call each.
    EXPECT_EQ(m_Host.SettingsWrites, 1);
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Base Address")).toULongLong(), 0x20000040u);
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Bytes Per Item")).toInt(), 4);
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Access Width")).toInt(), 2);
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Show Toolbar")).toBool(), false);
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Address Box Items")).toStringList(),
              (QStringList{QStringLiteral("main"), QStringLiteral("0x20000000")}));
    EXPECT_EQ(m_Host.Settings.value(group + QStringLiteral("Last Input Text")).toString(),
              QStringLiteral("g_counter"));
}

TEST_F(HexEditorCommandsTest, SettingsOfTheWrongKindFallBack)
{
    struct KIND_CASE
    {
        QVariant ItemSize;
        QVariant AccessWidth;
        int ExpectedItemSize;
        int ExpectedAccessWidth;
    };
    // Text that is no number, and the sizes 3 and 16, give an item size of 1 and an access width
    // of 0. Numbers stored as text are accepted, so "8" gives 8, and an invalid variant counts as
    // no value.
    const KIND_CASE cases[] = {
        {QStringLiteral("abc"), QStringLiteral("x"), 1, 0},
        {3, 16, 1, 0},
        {QStringLiteral("8"), QStringLiteral("4"), 8, 4},
        {QVariant(), QVariant(), 1, 0},
    };
    for (const KIND_CASE &c : cases) {
        CFakeHexHost host;
        // A base that is no number falls back to 0.
        host.Settings.insert(QStringLiteral("Memory 1/Base Address"), QStringLiteral("nothing"));
        host.Settings.insert(QStringLiteral("Memory 1/Bytes Per Item"), c.ItemSize);
        host.Settings.insert(QStringLiteral("Memory 1/Access Width"), c.AccessWidth);
        // A number where a list belongs; the editor has to come up regardless.
        host.Settings.insert(QStringLiteral("Memory 1/Address Box Items"), 17);
        CHexEditor editor(nullptr, host.Api(false), QStringLiteral("Memory 1"));
        EXPECT_EQ(editor.GetBaseAddress(), 0u);
        EXPECT_EQ(editor.GetItemSize(), c.ExpectedItemSize);
        EXPECT_EQ(editor.GetAccessWidth(), c.ExpectedAccessWidth);
        EXPECT_TRUE(editor.IsToolbarShown());
        // This setting was never stored, so its default shows.
        EXPECT_EQ(editor.GetLastInputText(), QStringLiteral("0"));
    }
}

TEST_F(HexEditorCommandsTest, WithoutHostSettingsThePlatformStoreIsUsed)
{
    // Comes before any editor and lives to the end of the test, so the settings written here go to
    // a temporary place and not to the user's own.
    const CTempSettings temp;
    ASSERT_TRUE(temp.IsReady());
    HEX_EDITOR_HOST_API api = m_Host.Api(false);
    // With both functions null the editor turns to QSettings for reading and writing.
    api.ReadSettings = nullptr;
    api.WriteSettings = nullptr;
    {
        // The inner scope ends this editor's life, and with it comes the write that the checks
        // below depend on.
        CHexEditor editor(nullptr, api, QStringLiteral("Memory 2"));
        EXPECT_EQ(editor.GetItemSize(), 1);
        EXPECT_TRUE(editor.IsToolbarShown());
        editor.SetItemSize(2);
        editor.SetBaseAddress(0x1234);
        editor.AddToAddressBox(QStringLiteral("1234"));
    }
    QSettings settings;
    // The platform store puts each window's group below AppData, whereas the host's keys begin
    // with the window name.
    settings.beginGroup(QStringLiteral("AppData/Memory 2"));
    EXPECT_EQ(settings.value(QStringLiteral("Bytes Per Item")).toInt(), 2);
    EXPECT_EQ(settings.value(QStringLiteral("Base Address")).toULongLong(), 0x1234u);
    EXPECT_EQ(settings.value(QStringLiteral("Address Box Items")).toStringList(),
              QStringList{QStringLiteral("1234")});
    // A second editor of the same name picks up what the first one left.
    CHexEditor again(nullptr, api, QStringLiteral("Memory 2"));
    EXPECT_EQ(again.GetItemSize(), 2);
    EXPECT_EQ(again.GetBaseAddress(), 0x1234u);
    // Another name finds nothing of it.
    CHexEditor other(nullptr, api, QStringLiteral("Memory 3"));
    // Back at the default of 1 and not the stored 2, so the windows do not share their settings.
    EXPECT_EQ(other.GetItemSize(), 1);
}

} // namespace
