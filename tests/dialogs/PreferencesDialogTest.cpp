// The preferences dialog offscreen: each page's preferences by their labels in order, the font
// and colour pages, the tree, the remembered page, the size rule and the close on a new
// application font. Expected texts are the labels and names as the user sees them.

#include "dialogs/PreferencesDialog.h"
#include "common/CommandRecorder.h"
#include "common/TempSettings.h"
#include "common/WindowWaits.h"
#include "foundation/Registry.h"
#include "gui/ColorFontBoxes.h"
#include "gui/Fonts.h"
#include "views/data/SysVarsEditor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Each test builds a preferences dialog of its own and reads it back through its accessors and the
// object names of its child widgets. EditorLabels and ComboTexts turn an editor or a font or
// colour box into a list of strings, so that a wrong, missing or misplaced entry shows as a text
// difference. Two things outlive a dialog: the stored RecentPageID and the application's fonts.
// The tests on remembering therefore build several dialogs in turn on one settings store, and the
// font test puts the old font back. The remembered page and the window size are checked only after
// the window is exposed.
QStringList EditorLabels(const CSysVarsEditor *editor)
{
    QStringList labels;
    for (int row = 0; row < editor->rowCount(); ++row) {
        // The editor sets its cell texts off by one blank.
        const QTableWidgetItem *item = editor->item(row, CSysVarsEditor::COL_PREFERENCE);
        // A row without an item gives an empty label, so the rows after it keep their places in
        // the comparison.
        const QString text = item ? item->text() : QString();
        // Only one leading blank is dropped. A trailing blank stays and counts in the comparison,
        // as in "Register name format " on page 7.
        labels.append(text.startsWith(QLatin1Char(' ')) ? text.mid(1) : text);
    }
    return labels;
}

// Reads the first combo box found below the given widget, in display order and with outer blanks
// removed. The widget must not be null, which callers assert first; a widget without a combo box
// gives an empty list.
QStringList ComboTexts(const QWidget *box)
{
    QStringList texts;
    if (const QComboBox *combo = box->findChild<QComboBox *>()) {
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i).trimmed());
    }
    return texts;
}

class PreferencesDialogTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no dialog is built on a settings
    // store that is not ready.
    void SetUp() override { ASSERT_TRUE(m_Settings.IsReady()); }

    // Declared before the recorder, so it is constructed first and destroyed last.
    CTempSettings m_Settings;
    CCommandRecorder m_Recorder{"Edit.Preference", "Edit.Font", "Edit.Color"};
};

// Checks the pages 1 to 13, which hold an editor and no font box, and then the two group pages 0
// and 14, which hold neither an editor nor a font or colour box.
TEST_F(PreferencesDialogTest, EachPageListsItsPreferencesInOrder)
{
    struct CASE
    {
        int Page;
        // In row order and compared letter by letter, so a reworded or moved preference has to be
        // changed here too.
        QStringList Labels;
    };
    const CASE cases[] = {
        {1,
         {"Open the most recent project on startup",
          "Show a popup dialog when project settings are erroneous", "Show progress bar while running",
          "Show dialog option \"do not show again\"", "Reset all dialog options \"do not show again\"",
          "Show tooltips", "Append type signatures to function names",
          "Prepend class names to C++ member functions", "Allow automatic creation of output directory paths",
          "Disable target exception dialog", "Hexadecimal block separator", "Decimal block separator",
          "Binary block separator"}},
        {2, {"Group by root functions"}},
        {3,
         {"Callstack Layout", "Callstack Depth Limit", "Show Parameter Names", "Show Parameter Values",
          "Show Parameter Types"}},
        {4,
         {"Highlight source code lines", "Highlight assembly code", "Show instruction encodings",
          "Show source line numbers", "Show breakpoints"}},
        {5, {"Show timestamps"}},
        {6, {"Data limit (KB)"}},
        {7,
         {"Show source", "Show labels", "Show breakpoint bar", "Show execution counters",
          "Show instruction encodings", "Show pseudo instructions", "Register name format ",
          "Hide mapping symbol labels"}},
        {8, {"Show instruction encodings", "Timestamp Format", "Sync With Code"}},
        {9, {"Maximum sample count"}},
        {10,
         {"Show breakpoint bar", "Show expansion indicators", "Show execution counters",
          "Execution profiles respect code coverage filters", "Show instruction encodings",
          "Show an overlay widget when Ctrl+Tab is pressed", "Lock header bar", "Indent inline assembly code",
          "Document editing restriction", "Line number frequency", "Tab spacing"}},
        {11,
         {"Show text value for type (u)char", "Show text value for type (u)short",
          "Show text value for type (u)int", "Show text value for type (u)char*",
          "Show text value for type (u)short*", "Show text value for type (u)int*",
          "Globally hide filter bars", "Globally hide total value bars", "Symbol member count display limit",
          "Hide C++ class member functions", "Resize column when item is expanded",
          "Resize column when item is collapsed"}},
        {12,
         {"Supress control characters", "Clear on reset", "Data limit (KB)", "Zero-terminate input",
          "Echo input", "Newline input termination format"}},
        {13, {"Cursor labels", "Mouse wheel action", "Time origin", "Auto scroll", "Clear event"}},
    };
    CPreferencesDialog dialog;
    // Stops the test when the stack and PAGE_COUNT disagree, before pages are looked up by number.
    ASSERT_EQ(dialog.GetStack()->count(), CPreferencesDialog::PAGE_COUNT);
    for (const CASE &c : cases) {
        // Adds the page number to each failure message of this round, since the checks below are
        // the same lines for each page.
        SCOPED_TRACE(c.Page);
        const CSysVarsEditor *editor = dialog.GetEditor(c.Page);
        ASSERT_NE(editor, nullptr);
        // Joining with a vertical bar (0x7C) lets one comparison cover the texts, their order and
        // their number. No label contains a bar, so two labels cannot pass for one. The
        // std::string form makes gtest print readable text.
        EXPECT_EQ(EditorLabels(editor).join(QLatin1Char(0x7C)).toStdString(),
                  c.Labels.join(QLatin1Char(0x7C)).toStdString());
        EXPECT_TRUE(editor->isColumnHidden(CSysVarsEditor::COL_NAME));
        EXPECT_TRUE(editor->isColumnHidden(CSysVarsEditor::COL_DESCRIPTION));
        EXPECT_FALSE(editor->isColumnHidden(CSysVarsEditor::COL_PREFERENCE));
        EXPECT_EQ(dialog.GetFontBox(c.Page), nullptr);
    }
    // The group pages are empty.
    for (int page : {0, 14}) {
        EXPECT_EQ(dialog.GetEditor(page), nullptr);
        EXPECT_EQ(dialog.GetFontBox(page), nullptr);
        EXPECT_EQ(dialog.GetColorBox(page), nullptr);
    }
}

// The counterpart for the pages 15 to 18, which hold a font box and a colour box but no editor.
// The order of the fonts is checked, that of the colours is not.
TEST_F(PreferencesDialogTest, AppearancePagesOfferTheirFontsAndColours)
{
    struct CASE
    {
        int Page;
        QStringList Fonts;  // in display order
        QStringList Colors; // the box sorts them by name
    };
    const CASE cases[] = {
        {15,
         {"Text", "Value"},
         {"Selection Background", "Selection Foreground", "PC Backtrace Highlight", "Console Text (Error)",
          "Console Text (Warning)", "Console Text (Script)", "Console Text (Info)", "Console Text (Vorta)",
          "Execution Profile - Good Instruction", "Execution Profile - Bad Instruction",
          "Text Match Highlight"}},
        {16,
         {"Text", "Execution Counters"},
         {"Syntax Immediate", "Syntax Label", "Syntax Mnemonic", "Syntax Register", "Background",
          "Label Background"}},
        {17,
         {"Text", "Line Numbers", "Execution Counters"},
         {"Cursor Line", "Callsite Line", "Callsite Line (Inactive)", "PC Line", "PC Line (Inactive)",
          "Syntax Keyword", "Syntax Directive", "Syntax String", "Syntax Comment", "Syntax Text"}},
        {18,
         {"Text", "Value"},
         {"Change Level 1 Fill Color", "Change Level 2 Fill Color", "Change Level 3 Fill Color",
          "Change Level 1 Text Color", "Change Level 2 Text Color", "Change Level 3 Text Color",
          "Table Grid Lines", "Progress Bar Progress", "Progress Bar Remaining"}},
    };
    CPreferencesDialog dialog;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Page);
        // These two must be fatal: the title checks and ComboTexts below use the boxes without
        // testing for null.
        ASSERT_NE(dialog.GetFontBox(c.Page), nullptr);
        ASSERT_NE(dialog.GetColorBox(c.Page), nullptr);
        EXPECT_EQ(dialog.GetFontBox(c.Page)->title(), "Fonts");
        EXPECT_EQ(dialog.GetColorBox(c.Page)->title(), "Colors");
        EXPECT_EQ(ComboTexts(dialog.GetFontBox(c.Page)), c.Fonts);
        QStringList sorted = c.Colors;
        // Both lists go through the same case-insensitive sort, so the table above can name the
        // colours in a free order. The price is that the order shown in the box is not compared.
        sorted.sort(Qt::CaseInsensitive);
        QStringList shown = ComboTexts(dialog.GetColorBox(c.Page));
        shown.sort(Qt::CaseInsensitive);
        EXPECT_EQ(shown, sorted);
        EXPECT_EQ(dialog.GetEditor(c.Page), nullptr);
    }
}

TEST_F(PreferencesDialogTest, TreeItemsChooseTheirPages)
{
    CPreferencesDialog dialog;
    // Attached before the tree is used, so it also watches the model during the selections below.
    // In Fatal mode an inconsistent model ends the whole test program instead of failing one
    // check.
    QAbstractItemModelTester tester(dialog.GetTree()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTreeWidget *tree = dialog.GetTree();
    // Fatal because topLevelItem gives null for an index out of range, and both items are used
    // right after.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "General");
    // Thirteen children match the pages 1 to 13; the four under "Appearance" match the pages 15 to
    // 18.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 13);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Appearance");
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 4);
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());

    // The parent's name is part of the lookup: "Application" is page 1 under "General" but page 15
    // under "Appearance". A group on its own, and a window that its group does not list, such as
    // "Console Window" under "Appearance", give PAGE_NONE.
    struct CASE
    {
        const char *Parent;
        const char *Item;
        int Page;
    } cases[] = {
        {"General", "Application", 1},
        {"General", "Call Stack Window", 3},
        {"General", "Call Graph Window", 2},
        {"General", "Timeline Window", 13},
        {"Appearance", "Application", 15},
        {"Appearance", "Disassembly Window", 16},
        {"Appearance", "Table Windows", 18},
        {"", "General", CPreferencesDialog::PAGE_NONE},
        {"Appearance", "Console Window", CPreferencesDialog::PAGE_NONE},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(CPreferencesDialog::GetPageId(c.Parent, c.Item), c.Page) << c.Parent << "/" << c.Item;

    // Selecting by number sets both titles: the first names the group, the second the item.
    ASSERT_TRUE(dialog.SelectPage(16));
    EXPECT_EQ(dialog.GetCurrentPage(), 16);
    EXPECT_EQ(dialog.findChild<QLabel *>("labelTitle1")->text(), "Appearance");
    EXPECT_EQ(dialog.findChild<QLabel *>("labelTitle2")->text(), "Disassembly Window");
    // A group item changes neither page nor title.
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(dialog.GetCurrentPage(), 16);
    EXPECT_EQ(dialog.findChild<QLabel *>("labelTitle1")->text(), "Appearance");
    // Page 14 lies in the stack but is a group page, and 19 is one past the last appearance page;
    // SelectPage refuses both.
    EXPECT_FALSE(dialog.SelectPage(14));
    EXPECT_FALSE(dialog.SelectPage(19));
}

// Three steps on one settings store: a first opening with nothing stored, a second that finds page
// 13, and openings with stored numbers that cannot be shown.
TEST_F(PreferencesDialogTest, TheLastPageShownIsRememberedAndTheSizeFollowsTheFont)
{
    {
        CPreferencesDialog dialog;
        // Chosen so that the page differs from the one expected after showing. This proves that
        // showing the dialog, not the constructor, settles the first page.
        dialog.SelectPage(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        // First opening: the General Application page.
        EXPECT_EQ(dialog.GetCurrentPage(), CPreferencesDialog::PAGE_APPLICATION);
        // The size rule of the widest page title in the application font.
        const QFontMetrics metrics(GUI_GetFont(FONT_APP));
        // Each title is measured with twelve zeros appended, which act as a margin that grows with
        // the font. The widest result drives the dialog's width.
        int widest = 0;
        for (const char *title :
             {"General", "Application", "Call Graph Window", "Call Stack Window", "Code Profile Window",
              "Console Window", "Data Sampling Window", "Disassembly Window", "Instruction Trace Window",
              "Power Sampling Window", "Source Viewer", "Table Windows", "Terminal Window", "Timeline Window",
              "Appearance"})
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(title) + "000000000000"));
        // With a widest title of 201 pixels the page gets trunc(442.2) = 442, and the dialog is
        // 201 + 442 + 100 = 743 wide. With a line of 20 pixels its height is 20 * 20 + 130 = 530.
        const int pageWidth = int(std::trunc(2.2 * widest));
        EXPECT_EQ(dialog.width(), widest + pageWidth + 100);
        EXPECT_EQ(dialog.height(), 20 * std::max(metrics.height(), metrics.lineSpacing()) + 130);
        dialog.SelectPage(CPreferencesDialog::PAGE_TIMELINE_WINDOW);
        // The Close button ends the dialog as accepted, not as rejected, which the result below
        // pins down.
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Close)->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Read after the dialog's scope has ended, so it does not matter whether the page is stored on
    // closing or on destruction. 13 is the Timeline Window page selected last.
    EXPECT_EQ(CRegistry({"AppData", "PreferencesDialog"}).GetValue("RecentPageID").toInt(), 13);
    {
        CPreferencesDialog dialog;
        // Again a page other than the stored one, so the Timeline page can only come from the
        // registry.
        dialog.SelectPage(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetCurrentPage(), CPreferencesDialog::PAGE_TIMELINE_WINDOW);
        EXPECT_EQ(dialog.findChild<QLabel *>("labelTitle2")->text(), "Timeline Window");
        dialog.reject();
    }
    // A remembered page without a tree item leaves the page chosen before showing.
    for (int stored : {0, 14, 99}) {
        // Written before the dialog is built, and anew in each round, so nothing the previous
        // dialog left behind counts. 0 and 14 are the group pages; 99 is no page at all.
        CRegistry({"AppData", "PreferencesDialog"}).SetValue("RecentPageID", stored);
        CPreferencesDialog dialog;
        dialog.SelectPage(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetCurrentPage(), CPreferencesDialog::PAGE_APPEARANCE_APPLICATION) << stored;
        dialog.reject();
    }
}

// A new "Text" font of the Appearance Application page closes the dialog at once.
TEST_F(PreferencesDialogTest, ANewApplicationFontClosesTheDialog)
{
    // Kept because the font belongs to the application, not to this dialog, and a changed one
    // would reach later tests.
    const QFont original = GUI_GetFont(FONT_APP);
    CPreferencesDialog dialog;
    dialog.SelectPage(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION);
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    QFont bigger = original;
    // Three points more is sure to differ from the old size, for example 9 becomes 12. A font
    // sized in pixels reports a point size of -1, and then 14 is used.
    bigger.setPointSize(original.pointSize() > 0 ? original.pointSize() + 3 : 14);
    dialog.GetFontBox(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION)->ApplyFont(FONT_APP, bigger);
    // Lets events that are already queued run, so a close that was posted instead of made directly
    // has happened before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    // The closed dialog still exists on the stack, so its font box can put the old font back
    // before the second dialog is built.
    dialog.GetFontBox(CPreferencesDialog::PAGE_APPEARANCE_APPLICATION)->ApplyFont(FONT_APP, original);
    // Another font leaves it open.
    CPreferencesDialog again;
    again.show();
    ASSERT_TRUE(WaitForWindowExposed(&again));
    // Applies the source font that is already set: the call goes the same way through a font box,
    // but there is nothing to restore afterwards.
    again.GetFontBox(17)->ApplyFont(FONT_SRC_CODE, GUI_GetFont(FONT_SRC_CODE));
    QCoreApplication::processEvents();
    EXPECT_TRUE(again.isVisible());
    again.reject();
}

} // namespace
