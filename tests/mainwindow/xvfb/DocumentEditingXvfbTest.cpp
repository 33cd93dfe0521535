// Edits typed on the X server's keyboard into a source document of the main window's source
// window, then the File commands on it: Save writes the file (bytes compared with cmp), Save As
// to another name re-points the tab, Reload drops an edit, a save into /proc (a folder that
// takes no file, even from root) fails with the reason and keeps the edit, and quitting with an
// unsaved document asks and keeps or drops the edit as answered. Saves the picture of the
// window with the edited document. The tab row's and the header bar's context menus, opened by a
// right click on the X server, with pictures of both.
// The Find Results window's keys (F3, Shift+F3, Return) and its view's menu, each showing a match
// in the source window.

#include "mainwindow/SourceDocumentsFixture.h"

#include "commands/script/ScriptWaits.h"
#include "common/ActionRunError.h"
#include "common/DebugWindowKindScope.h"
#include "common/ScreenShot.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/SysVarOverride.h"
#include "common/TestTimeScale.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"
#include "foundation/SysVars.h"
#include "gui/TextViewer.h"
#include "search/files/FindResultsWindow.h"
#include "views/source/SourceEditor.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

enum : int
{
    ID_FILE_OPEN = 2,
    ID_FILE_RELOAD = 12,
    ID_FILE_SAVE = 13,
    ID_FILE_SAVE_AS = 14,
};

class DocumentEditingXvfbTest : public SourceDocumentsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Input.IsReady()) << m_Input.Error().toStdString();
        SourceDocumentsFixture::SetUp();
        m_Window->resize(1100, 800);
        ShowAndWaitForInit();
        m_Window->activateWindow();
        m_Window->raise();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
        m_Source = CSourceWindow::FindInstance();
        ASSERT_NE(m_Source, nullptr);
    }
    void TearDown() override
    {
        ScriptWait_SetMainWindowClosing(false);
        SourceDocumentsFixture::TearDown();
    }
    // Clicks into the editor's first row, Home, then types the keys as a user does.
    void TypeAtStart(std::initializer_list<XTEST_KEYSYM> keys)
    {
        m_Window->activateWindow();
        ASSERT_TRUE(WaitForWindowActive(m_Window.get()));
        CSourceEditor *editor = m_Source->GetTextEditor();
        QWidget *canvas = editor->GetCanvas();
        ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->isVisible(); }, telvo_test::ScaledMs(10000)));
        m_Input.Click(canvas->mapToGlobal(QPoint(editor->GetTextLeft() + 2, editor->LineHeight / 2)));
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->HasFocus(); }, telvo_test::ScaledMs(10000)));
        editor->SetCursorPos(QPoint(0, 0), false);
        for (XTEST_KEYSYM key : keys)
            m_Input.KeyChord({key});
    }
    bool Modified(const QString &path) const
    {
        return m_Source->HasUnsavedChanges(m_Source->GetFileNo(path));
    }
    QString Text() const { return m_Source->GetTextEditor()->GetText(); }
    // Right-clicks at a point of the screen and, while the context menu it opens runs, notes the
    // menu's entries (separators "-", texts without "&"), saves a picture of the window named
    // `shotName` and clicks the entry `choose`. The entries; empty when no menu opened.
    QStringList RightClickAndChoose(const QPoint &global, const QString &shotName, const QString &choose)
    {
        QStringList texts;
        QTimer watch;
        watch.setInterval(20);
        // The menu runs its own event loop inside the click: the watch acts from within it.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || menu->property("seenByTest").toBool())
                return;
            menu->setProperty("seenByTest", true);
            if (!texts.isEmpty()) {
                // A second menu from the same click: noted, and closed so that nothing waits on it.
                texts.append(QStringLiteral("<another menu>"));
                menu->close();
                return;
            }
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                texts.append(action->isSeparator() ? QStringLiteral("-")
                                                   : action->text().remove(QLatin1Char('&')));
                if (texts.last() == choose)
                    chosen = action;
            }
            const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), shotName);
            EXPECT_FALSE(shot.Picture.isNull());
            // A click that does not reach the entry must not leave the menu running for ever.
            QTimer::singleShot(telvo_test::ScaledMs(20000), menu, &QMenu::close);
            if (chosen)
                m_Input.Click(menu->mapToGlobal(menu->actionGeometry(chosen).center()));
            else
                menu->close();
        });
        watch.start();
        m_Input.RightClick(global);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty() && !QApplication::activePopupWidget(); },
                                    telvo_test::ScaledMs(30000)))
            << "no context menu, or it stayed open";
        return texts;
    }

    // Built before the fixture makes the main window, which then docks the real results window.
    CDebugWindowKindScope m_ResultsWindow{DEBUG_WINDOW_FIND_RESULTS,
                                          CreateProcessWideWindow<CFindResultsWindow>};
    CXTestInput m_Input;
    CSourceWindow *m_Source = nullptr;
};

TEST_F(DocumentEditingXvfbTest, TypedEditsSavedReloadedAndAskedAboutAtQuit)
{
    const QString path = Write(QStringLiteral("typed.c"), "int a;\r\nint b;\r\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, path), 0);
    ASSERT_TRUE(m_Source->IsDocumentOpen(path));

    // Typed: "xy" and Enter before the first line.
    TypeAtStart({'x', 'y', XTEST_KEY_RETURN});
    ASSERT_EQ(Text(), QStringLiteral("xy\nint a;\nint b;\n"));
    EXPECT_TRUE(Modified(path));
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("source-document-typed"));
    EXPECT_FALSE(shot.Picture.isNull());

    {
        SCOPED_TRACE("Save writes the typed text with the file's own line ends");
        EXPECT_EQ(RunActionForError(ID_FILE_SAVE, {path}), QString());
        EXPECT_TRUE(SameBytes(path, "xy\r\nint a;\r\nint b;\r\n"));
        EXPECT_FALSE(Modified(path));
    }
    const QString renamed = m_Dir.filePath(QStringLiteral("renamed.c"));
    {
        SCOPED_TRACE("Save As to another name re-points the tab");
        TypeAtStart({'q'});
        EXPECT_EQ(RunActionForError(ID_FILE_SAVE_AS, {path, renamed}), QString());
        EXPECT_TRUE(SameBytes(renamed, "qxy\r\nint a;\r\nint b;\r\n"));
        EXPECT_TRUE(SameBytes(path, "xy\r\nint a;\r\nint b;\r\n")) << "the old file is left as it was";
        EXPECT_EQ(m_Source->GetActiveFile().Path, renamed);
        QTabWidget *tabs = m_Source->GetTabWidget();
        EXPECT_EQ(tabs->tabBar()->tabText(tabs->currentIndex()), QStringLiteral("renamed.c"));
        EXPECT_EQ(tabs->tabBar()->tabToolTip(tabs->currentIndex()), renamed);
    }
    {
        SCOPED_TRACE("Reload drops a typed edit");
        TypeAtStart({'r'});
        ASSERT_TRUE(Modified(renamed));
        CScriptedBoxes boxes({QDialogButtonBox::Yes});
        EXPECT_EQ(RunActionForError(ID_FILE_RELOAD, {renamed}), QString());
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(Text(), QStringLiteral("qxy\nint a;\nint b;\n"));
        EXPECT_FALSE(Modified(renamed));
    }
    {
        SCOPED_TRACE("a save into /proc fails with the reason and keeps the edit");
        TypeAtStart({'s'});
        const QString error = RunActionForError(ID_FILE_SAVE_AS, {renamed, QStringLiteral("/proc/typed.c")});
        EXPECT_TRUE(error.startsWith(QStringLiteral("The document could not be saved: /proc/typed.c: ")))
            << error.toStdString();
        EXPECT_GT(error.size(), QStringLiteral("The document could not be saved: /proc/typed.c: ").size())
            << error.toStdString();
        EXPECT_TRUE(Modified(renamed));
        EXPECT_EQ(Text(), QStringLiteral("sqxy\nint a;\nint b;\n"));
    }
    {
        SCOPED_TRACE("quitting: Cancel keeps the program and the edit");
        CScriptedBoxes boxes({QDialogButtonBox::Cancel});
        EXPECT_FALSE(m_Window->close());
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts.at(0), QStringLiteral("The following documents are modified:\n\nrenamed.c\n\n"
                                                    "Save all changes before closing?"));
        EXPECT_TRUE(Modified(renamed));
        EXPECT_EQ(Text(), QStringLiteral("sqxy\nint a;\nint b;\n"));
    }
    {
        SCOPED_TRACE("quitting: No drops the edit and leaves the file as it was");
        CScriptedBoxes boxes({QDialogButtonBox::No});
        EXPECT_TRUE(m_Window->close());
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(SameBytes(renamed, "qxy\r\nint a;\r\nint b;\r\n"));
    }
}

// Quitting answered Yes saves the typed edit before the program goes.
TEST_F(DocumentEditingXvfbTest, QuittingAnsweredYesSavesTheTypedEdit)
{
    const QString path = Write(QStringLiteral("quit.c"), "int q;\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, path), 0);
    TypeAtStart({'k'});
    ASSERT_TRUE(Modified(path));
    CScriptedBoxes boxes({QDialogButtonBox::Yes});
    EXPECT_TRUE(m_Window->close());
    EXPECT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(SameBytes(path, "kint q;\n"));
}

// The Window menu lists the open documents by number and file name, the one in front checked and
// an edited one marked "*"; an entry brings its document to the front.
TEST_F(DocumentEditingXvfbTest, TheWindowMenuListsTheDocumentsAndBringsOneToTheFront)
{
    const QString first = Write(QStringLiteral("first.c"), "int f;\n");
    const QString second = Write(QStringLiteral("second.c"), "int s;\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, first), 0);
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, second), 0);
    TypeAtStart({'e'});
    ASSERT_TRUE(Modified(second));
    ASSERT_EQ(m_Source->GetActiveFile().Path, second);

    QMenu *menu = m_Window->GetForm().menuWindow;
    ASSERT_NE(menu, nullptr);
    m_Window->UpdateWindowMenu();
    QStringList documents;
    QStringList checked;
    QAction *firstEntry = nullptr;
    for (QAction *entry : menu->actions()) {
        const QString text = entry->text();
        if (!text.contains(QLatin1String(".c")))
            continue;
        documents.append(text);
        if (entry->isCheckable() && entry->isChecked())
            checked.append(text);
        if (text.endsWith(QLatin1String(" first.c")))
            firstEntry = entry;
    }
    // In the source window's order of its documents, numbered from 1.
    QStringList expected;
    for (const CSrcFile &doc : m_Source->GetOpenDocs()) {
        const QString name = QFileInfo(doc.Path).fileName();
        if (doc.TabIndex >= 0 && (name == QLatin1String("first.c") || name == QLatin1String("second.c")))
            expected.append(
                QStringLiteral("&%1 %2%3")
                    .arg(expected.size() + 1)
                    .arg(name, name == QLatin1String("second.c") ? QStringLiteral("*") : QString()));
    }
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(documents, expected);
    EXPECT_EQ(checked, expected.filter(QStringLiteral("second.c*")));
    ASSERT_NE(firstEntry, nullptr);
    firstEntry->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this, first] { return m_Source->GetActiveFile().Path == first; },
                                telvo_test::ScaledMs(10000)))
        << m_Source->GetActiveFile().Path.toStdString();
    // The edit stays unsaved; the quit question keeps it out of the folder.
    CScriptedBoxes boxes({QDialogButtonBox::No});
    EXPECT_TRUE(m_Window->close());
}

// A right click on a document's tab opens the tab row's menu for that document: Close All But This
// keeps only it. A right click on the header bar opens its menu, whose one entry locks it.
TEST_F(DocumentEditingXvfbTest, TheTabRowAndHeaderBarMenusActOnARightClick)
{
    CSysVarOverride unlocked(PREF_LOCK_HEADER_BAR, 0);
    QStringList paths;
    for (const char *name : {"left.c", "middle.c", "right.c"}) {
        paths.append(Write(QLatin1String(name), "int m;\n"));
        ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, paths.last()), 0);
    }
    const QString middle = paths.at(1);
    ASSERT_NE(m_Source->GetActiveFile().Path, middle);
    QTabBar *bar = m_Source->GetTabWidget()->tabBar();
    const int tab = m_Source->GetFile(middle).TabIndex;
    ASSERT_GE(tab, 0);

    const QStringList tabMenu =
        RightClickAndChoose(bar->mapToGlobal(bar->tabRect(tab).center()),
                            QStringLiteral("source-tab-row-menu"), QStringLiteral("Close All But This"));
    EXPECT_EQ(tabMenu,
              QStringList({QStringLiteral("Close Document"), QStringLiteral("Close All But This"),
                           QStringLiteral("Select In File Explorer"), QStringLiteral("Reload from disk"),
                           QStringLiteral("-"), QStringLiteral("Close All Unedited Documents")}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_Source->GetTabWidget()->count() == 1; },
                                telvo_test::ScaledMs(10000)))
        << m_Source->GetTabWidget()->count() << " tabs";
    EXPECT_EQ(m_Source->GetActiveFile().Path, middle);

    // Unlocked, the header bar shows while the pointer is over its place; its menu's one entry locks
    // it. The bar's place: below the tab row, as high as the bar will be.
    auto *lock = m_Source->findChild<QAction *>(QStringLiteral("actionSrcLockHeaderBar"));
    ASSERT_NE(lock, nullptr);
    m_Source->SetPreference(PREF_LOCK_HEADER_BAR, 0);
    ASSERT_FALSE(lock->isChecked());
    QFrame *header = m_Source->GetHeaderBar();
    CSourceEditor *editor = m_Source->GetTextEditor();
    m_Input.Click(
        editor->GetCanvas()->mapToGlobal(QPoint(editor->GetTextLeft() + 2, editor->LineHeight / 2)));
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->HasFocus(); }, telvo_test::ScaledMs(10000)));
    QTabWidget *tabWidget = m_Source->GetTabWidget();
    const QPoint barPlace = tabWidget->mapToGlobal(
        QPoint(tabWidget->width() / 4, tabWidget->height() + header->sizeHint().height() / 2));
    m_Input.MoveTo(barPlace);
    ASSERT_TRUE(QTest::qWaitFor([header] { return header->isVisible(); }, telvo_test::ScaledMs(10000)))
        << "the bar did not show under the pointer";
    const QStringList headerMenu =
        RightClickAndChoose(header->mapToGlobal(header->rect().center()),
                            QStringLiteral("source-header-bar-menu"), QStringLiteral("Lock Header Bar"));
    EXPECT_EQ(headerMenu, QStringList({QStringLiteral("Lock Header Bar")}));
    EXPECT_TRUE(lock->isChecked());
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_LOCK_HEADER_BAR)), 1u);
    EXPECT_TRUE(header->isVisible());
}

// In the Find Results window F3 and Shift+F3 walk the matches and Return shows the one at the
// cursor, each selecting the match in the source window; a right click on a match opens the view's
// menu, whose Show Next Result goes on from that match.
TEST_F(DocumentEditingXvfbTest, FindResultsKeysAndMenuShowTheMatchesInTheSource)
{
    const QString path = Write(QStringLiteral("found.c"), "int alpha;\nint beta;\nint alpha2;\n");
    ASSERT_EQ(ACTION_Exec(ID_FILE_OPEN, path), 0);
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    ASSERT_NE(results, nullptr);
    const U32 fileNo = m_Source->GetFileNo(path);
    QWidget *tab =
        results->BeginSearch(QStringLiteral("alpha"), QStringLiteral("Find all 'alpha'"), true, false);
    // The two matches of the text above: lines 1 and 3, column 4 (as the search adds them).
    results->AddSourceMatch(tab, path, fileNo, 1, 4, QPoint(4, 0), 5, QStringLiteral("int alpha;"));
    results->AddSourceMatch(tab, path, fileNo, 3, 4, QPoint(4, 2), 5, QStringLiteral("int alpha2;"));
    results->FinishSearch(tab);
    m_Window->GetForm().actionWindowShowFindResults->trigger();
    TextViewer *viewer = results->GetViewer();
    QWidget *canvas = viewer->GetCanvas();
    ASSERT_TRUE(QTest::qWaitFor([canvas] { return canvas->isVisible() && canvas->height() > 0; },
                                telvo_test::ScaledMs(10000)));
    const auto lineAt = [viewer, canvas](int line) {
        return canvas->mapToGlobal(QPoint(8, viewer->GetLineHeight() * line + viewer->GetLineHeight() / 2));
    };
    // The match the source window shows: the row of its cursor, with "alpha" selected.
    const auto shownRow = [this] {
        return m_Source->GetSelectedText() == QLatin1String("alpha") ? m_Source->GetTextEditor()->Cursor.y()
                                                                     : -1;
    };
    const auto viewerHasFocus = [viewer, canvas] { return viewer->hasFocus() || canvas->hasFocus(); };

    m_Input.Click(lineAt(0)); // the header line: the focus, and the cursor before the first match
    ASSERT_TRUE(QTest::qWaitFor(viewerHasFocus, telvo_test::ScaledMs(10000)));
    const struct
    {
        const char *Keys;
        std::initializer_list<XTEST_KEYSYM> Chord;
        int Row; // the source row shown afterwards
    } steps[] = {
        {"F3", {XTEST_KEY_F3}, 0},
        {"F3 again", {XTEST_KEY_F3}, 2},
        {"Shift+F3", {XTEST_KEY_SHIFT_L, XTEST_KEY_F3}, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Keys);
        m_Input.KeyChord(step.Chord);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRow() == step.Row; }, telvo_test::ScaledMs(10000)))
            << "shown row " << shownRow();
    }
    {
        SCOPED_TRACE("Return shows the match at the cursor again");
        m_Source->SelectText(QPoint(0, 1), 3); // "int" of the line between the matches
        ASSERT_EQ(shownRow(), -1);
        ASSERT_TRUE(viewerHasFocus());
        m_Input.KeyChord({XTEST_KEY_RETURN});
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownRow() == 0; }, telvo_test::ScaledMs(10000)))
            << "shown row " << shownRow();
    }

    const QStringList menu = RightClickAndChoose(lineAt(1), QStringLiteral("find-results-view-menu"),
                                                 QStringLiteral("Show Next Result"));
    ASSERT_GE(menu.size(), 5) << menu.join(u'|').toStdString();
    EXPECT_EQ(menu.mid(menu.size() - 5),
              QStringList({QStringLiteral("Clear"), QStringLiteral("-"), QStringLiteral("Show Source"),
                           QStringLiteral("Show Next Result"), QStringLiteral("Show Previous Result")}))
        << menu.join(u'|').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownRow() == 2; }, telvo_test::ScaledMs(10000)))
        << "shown row " << shownRow();
}

} // namespace
