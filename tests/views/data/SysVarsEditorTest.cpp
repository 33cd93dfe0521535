// The system-variables editor and the System Variables dialog, offscreen: the rows it shows,
// the commands each edit issues, the reset buttons, the drop-down menu of a choice variable,
// and Save to Project with a reload of the project through the project-script interpreter.

#include "views/data/SysVarsEditor.h"
#include "views/data/SysVarsDialog.h"

#include "../../commands/ScriptTestSupport.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "common/MinimalProject.h"
#include "common/ModalAnswers.h"
#include "common/TempSettings.h"
#include "foundation/AppEnv.h"
#include "foundation/SysVars.h"
#include "gui/PopupMenu.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

std::string S(const QString &text)
{
    return text.toStdString();
}

// The menu a test answers: its entry texts, and the entry it triggers (none: the menu closes).
QStringList g_MenuTexts;
QString g_MenuChoice;
void AnswerMenu(QMenu *menu, const QPoint &)
{
    g_MenuTexts.clear();
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        g_MenuTexts.append(action->text());
        if (action->text() == g_MenuChoice)
            chosen = action;
    }
    if (chosen)
        chosen->trigger();
}

class CMenuAnswer
{
public:
    explicit CMenuAnswer(const QString &choice)
    {
        g_MenuChoice = choice;
        PopupMenu_SetExecHook(AnswerMenu);
    }
    ~CMenuAnswer() { PopupMenu_SetExecHook(nullptr); }
    CMenuAnswer(const CMenuAnswer &) = delete;
    CMenuAnswer &operator=(const CMenuAnswer &) = delete;
};

class SysVarsEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        SysVar_Init();
        for (int id : {ACTION_ID_EDIT_SYSVAR, ACTION_ID_EDIT_PREFERENCE})
            m_Actions.SetHandler(id, [this, id] {
                Calls.append(ACTION_GetName(id) + QLatin1Char('(') +
                             ACTION_GetArgs(id).join(QStringLiteral(", ")) + QLatin1Char(')'));
            });
    }
    void TearDown() override { SysVar_Init(); }

    static QString Cell(const CSysVarsEditor &editor, int row, int col)
    {
        const QTableWidgetItem *item = editor.item(row, col);
        return item ? item->text() : QString();
    }

    CTempSettings m_Settings;
    CScriptActions m_Actions;
    QStringList Calls;
};

// The dialog shows the nine variables that belong in a project, one row each, a reset button
// in each row's Reset column, and the Save button under its own text.
TEST_F(SysVarsEditorTest, DialogListsTheNineProjectVariables)
{
    CSysVarsDialog dialog;
    CSysVarsEditor *editor = dialog.GetEditor();
    QAbstractItemModelTester tester(editor->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("System Variables"));
    ASSERT_EQ(editor->rowCount(), 9);
    QStringList names;
    for (int row = 0; row < editor->rowCount(); ++row) {
        names.append(Cell(*editor, row, CSysVarsEditor::COL_NAME).trimmed());
        EXPECT_NE(editor->GetResetButton(row), nullptr) << row;
    }
    names.sort();
    EXPECT_EQ(names,
              (QStringList{"VAR_ACCESS_WIDTH", "VAR_ALLOW_BMA_EMULATION", "VAR_BREAKPOINT_TYPE",
                           "VAR_BREAK_AT_THIS_SYMBOL", "VAR_MEM_ZONE_RUNNING", "VAR_RESET_MODE",
                           "VAR_STARTUP_COMPLETION_POINT", "VAR_TARGET_POWER_ON", "VAR_VERIFY_DOWNLOAD"}));
    EXPECT_TRUE(editor->isColumnHidden(CSysVarsEditor::COL_PREFERENCE));
    EXPECT_TRUE(editor->isColumnHidden(CSysVarsEditor::COL_RANGE));
    EXPECT_FALSE(editor->isColumnHidden(CSysVarsEditor::COL_DESCRIPTION));
    EXPECT_EQ(dialog.GetButtonBox()->button(QDialogButtonBox::Save)->text(),
              QStringLiteral("  Save to Project  "));
    // Sorted by a header click, each row still edits its own variable.
    editor->sortByColumn(CSysVarsEditor::COL_NAME, Qt::DescendingOrder);
    const int row = editor->FindRow(VAR_ACCESS_WIDTH);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(*editor, row, CSysVarsEditor::COL_NAME), QStringLiteral(" VAR_ACCESS_WIDTH"));
}

// "Reset & Halt" shows with one "&" in its cell and, doubled, as a single visible "&" in the
// menu; choosing it stores 0 and issues Edit.SysVar with the name and the value text.
TEST_F(SysVarsEditorTest, ChoiceWithAmpersandShowsOnceAndStoresItsValue)
{
    CSysVarsEditor editor;
    editor.SetVarIds({VAR_RESET_MODE});
    ASSERT_EQ(editor.rowCount(), 1);
    EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_VALUE), QStringLiteral(" Reset & Break At Symbol"));
    EXPECT_TRUE(editor.item(0, CSysVarsEditor::COL_VALUE)->data(CSysVarsEditor::ROLE_HAS_CHOICES).toBool());
    EXPECT_FALSE(editor.item(0, CSysVarsEditor::COL_VALUE)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(editor.item(0, CSysVarsEditor::COL_NAME)->data(CSysVarsEditor::ROLE_HAS_CHOICES).toBool());
    editor.setCurrentCell(0, CSysVarsEditor::COL_VALUE);
    {
        CMenuAnswer answer(QStringLiteral("Reset && Halt"));
        editor.OnItemActivated(0, CSysVarsEditor::COL_VALUE);
    }
    EXPECT_EQ(g_MenuTexts, (QStringList{"Reset && Halt", "Reset && Break At Symbol", "Reset && Run"}));
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(VAR_RESET_MODE)), 0u);
    EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_VALUE), QStringLiteral(" Reset & Halt"));
    EXPECT_EQ(Calls, (QStringList{"Edit.SysVar(VAR_RESET_MODE, Reset & Halt)"}));
    // The menu shows its texts with mnemonics removed: one visible "&".
    QAction shown(QStringLiteral("Reset && Halt"));
    EXPECT_EQ(shown.iconText(), QStringLiteral("Reset & Halt"));
}

// A typed value: a system variable issues Edit.SysVar with two arguments, a preference
// Edit.Preference with "1" as its third; a text the type cannot read changes nothing but is
// shown and issued as the unchanged value; quotes around a value are dropped.
TEST_F(SysVarsEditorTest, TypedValuesIssueTheirCommand)
{
    struct CASE
    {
        int Id;
        const char *Typed;
        U64 Stored;
        const char *Shown;
        const char *Call;
    };
    const CASE cases[] = {
        {VAR_TRACE_MAX_INST_CNT, "0x20", 32, " 32", "Edit.SysVar(VAR_TRACE_MAX_INST_CNT, 32)"},
        {VAR_ACCESS_WIDTH, "2", 2, " 2 Bytes", "Edit.SysVar(VAR_ACCESS_WIDTH, 2 Bytes)"},
        {PREF_TAB_SPACING, "8", 8, " 8", "Edit.Preference(PREF_TAB_SPACING, 8, 1)"},
        {PREF_TAB_SPACING, "wide", 8, " 8", "Edit.Preference(PREF_TAB_SPACING, 8, 1)"},
        {VAR_BREAK_AT_THIS_SYMBOL, "\"main\"", 0, " main", "Edit.SysVar(VAR_BREAK_AT_THIS_SYMBOL, main)"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Typed);
        Calls.clear();
        CSysVarsEditor editor;
        editor.SetVarIds({c.Id});
        editor.item(0, CSysVarsEditor::COL_VALUE)->setText(QString::fromUtf8(c.Typed));
        EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_VALUE), QString::fromUtf8(c.Shown));
        EXPECT_EQ(Calls, QStringList{QString::fromUtf8(c.Call)});
        if (!SysVar_IsString(SysVar_GetRow(c.Id)))
            EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(c.Id)), c.Stored);
    }
}

// The reset button is disabled at the default, enabled after a change, and a press brings the
// default back (through the command) and disables it again.
TEST_F(SysVarsEditorTest, ResetButtonFollowsTheDefault)
{
    CSysVarsEditor editor;
    editor.SetVarIds({VAR_VERIFY_DOWNLOAD, PREF_TAB_SPACING});
    const U64 tabDefault = SysVar_GetDefaultValue(SysVar_GetRow(PREF_TAB_SPACING));
    QPushButton *button = editor.GetResetButton(1);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_LE(button->maximumWidth(), CSysVarsEditor::RESET_BUTTON_MAX_WIDTH);
    editor.item(1, CSysVarsEditor::COL_VALUE)->setText(QString::number(tabDefault + 3));
    EXPECT_TRUE(button->isEnabled());
    Calls.clear();
    button->click();
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_TAB_SPACING)), tabDefault);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(Calls,
              (QStringList{QStringLiteral("Edit.Preference(PREF_TAB_SPACING, %1, 1)").arg(tabDefault)}));
}

// Ids the table does not have give empty rows.
TEST_F(SysVarsEditorTest, UnknownIdsGiveEmptyRows)
{
    CSysVarsEditor editor;
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    editor.SetVarIds({VAR_ACCESS_WIDTH, App::SYSVAR_LAST_ID + 1, 400});
    ASSERT_EQ(editor.rowCount(), 3);
    EXPECT_EQ(Cell(editor, 0, CSysVarsEditor::COL_NAME), QStringLiteral(" VAR_ACCESS_WIDTH"));
    EXPECT_EQ(editor.item(1, CSysVarsEditor::COL_NAME), nullptr);
    EXPECT_EQ(editor.GetResetButton(2), nullptr);
}

class SysVarsSaveTest : public SysVarsEditorTest
{
protected:
    void SetUp() override
    {
        SysVarsEditorTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        CProject::GetInstance()->Close();
        m_Path = m_Dir.filePath(QStringLiteral("board.vorproj"));
        ASSERT_TRUE(WriteBytes(m_Path, kMinimalProject));
        ASSERT_EQ(ProjScript_Load(m_Path), PROJSCRIPT_OK) << S(ProjScript_GetLastError());
    }
    void TearDown() override
    {
        CProject::GetInstance()->Close();
        SysVarsEditorTest::TearDown();
    }

    // Presses Save in a shown dialog; whether the dialog is still open afterwards.
    bool SaveStaysOpen(CModalAnswers &answers)
    {
        CSysVarsDialog dialog;
        dialog.show();
        answers.OnDialog = [](QDialog *box) { box->accept(); };
        dialog.GetButtonBox()->button(QDialogButtonBox::Save)->click();
        QCoreApplication::processEvents();
        return dialog.isVisible();
    }

    QTemporaryDir m_Dir;
    QString m_Path;
    CLogLines m_Log;
};

// Saved, then reset and reloaded through the interpreter: the same values come back, strings
// and choices among them. Variables that a command of their own sets are written as that
// command; its stand-in here sets the variable from the argument as the command does.
TEST_F(SysVarsSaveTest, SavedVariablesComeBackWithTheProject)
{
    for (const char *name :
         {"Debug.SetResetMode", "Project.SetBPType", "Project.SetMemZoneRunning", "Target.SetAccessWidth"}) {
        const int id = ACTION_FindIdByName(QLatin1String(name));
        ASSERT_GE(id, 0) << name;
        m_Actions.SetHandler(id, [id] {
            SYS_VAR *row = SysVar_GetRow(ACTION_GetInfo(id).SysVarId);
            const QByteArray text = ACTION_GetArgs(id).value(0).toUtf8();
            bool ok = false;
            if (SysVar_IsString(row))
                SysVar_SetValueFromText(row, text.constData(), false);
            else if (const I64 value = SysVar_ParseValue(row, text.constData(), &ok); ok)
                SysVar_SetValue(row, U64(value), false);
        });
    }
    SysVar_SetValueFromText(SysVar_GetRow(VAR_BREAK_AT_THIS_SYMBOL), "app_main", false);
    SysVar_SetValueFromText(SysVar_GetRow(VAR_MEM_ZONE_RUNNING), "AHB-AP", false);
    SysVar_SetValue(SysVar_GetRow(VAR_RESET_MODE), 2, false);
    SysVar_SetValue(SysVar_GetRow(VAR_VERIFY_DOWNLOAD),
                    SysVar_GetDefaultValue(SysVar_GetRow(VAR_VERIFY_DOWNLOAD)) ? 0 : 1, false);
    SysVar_SetValue(SysVar_GetRow(VAR_ACCESS_WIDTH), 2, false);
    const QList<int> ids = SysVar_GetProjectVarIds();
    ASSERT_EQ(ids.size(), 9);
    auto texts = [&ids] {
        QStringList values;
        for (int id : ids)
            values.append(SysVar_GetName(id) + QLatin1Char('=') + SysVar_GetValueTextById(id));
        return values;
    };
    const QStringList saved = texts();
    CModalAnswers answers;
    EXPECT_FALSE(SaveStaysOpen(answers));
    EXPECT_EQ(answers.DialogsShown, 0) << S(m_Log.Lines().join('\n'));
    const QByteArray written = ReadBytes(m_Path);
    EXPECT_TRUE(written.contains("\"app_main\"")) << written.constData();

    SysVar_ResetSystemVariables();
    ASSERT_NE(texts(), saved);
    ASSERT_EQ(ProjScript_Load(m_Path), PROJSCRIPT_OK) << S(ProjScript_GetLastError());
    ASSERT_EQ(ProjScript_CallFunc(QStringLiteral("OnProjectLoad"), 0), PROJSCRIPT_OK);
    EXPECT_EQ(texts(), saved) << written.constData();
}

// A string value that would end its string in the script is refused with a message, nothing
// is written, and the dialog stays open; so does a project file that cannot be written.
TEST_F(SysVarsSaveTest, RefusedOrFailedSaveKeepsTheDialogOpen)
{
    const QByteArray before = ReadBytes(m_Path);
    for (const char *hostile : {"x\"); Target.EraseChip(); //", "a\nb"}) {
        SCOPED_TRACE(hostile);
        SysVar_SetValueFromText(SysVar_GetRow(VAR_STARTUP_COMPLETION_POINT), hostile, false);
        CModalAnswers answers;
        EXPECT_TRUE(SaveStaysOpen(answers));
        EXPECT_EQ(answers.DialogsShown, 1);
        EXPECT_EQ(ReadBytes(m_Path), before);
    }
    SysVar_ResetToDefault(VAR_STARTUP_COMPLETION_POINT);

    // A project file nothing can replace, whoever runs the test.
    SysVar_SetValue(SysVar_GetRow(VAR_RESET_MODE), 2, false);
    ASSERT_TRUE(SysVar_IsModified(SysVar_GetRow(VAR_RESET_MODE)));
    const QString locked = QStringLiteral("/proc/version");
    const QByteArray lockedBytes = ReadBytes(locked);
    ASSERT_FALSE(lockedBytes.isEmpty());
    ProjScript_SetFilePath(locked);
    m_Log.Lines().clear();
    CModalAnswers answers;
    EXPECT_TRUE(SaveStaysOpen(answers));
    ASSERT_EQ(answers.Titles.size(), 1);
    EXPECT_EQ(answers.Titles[0].trimmed(), QStringLiteral("Project Warning"));
    EXPECT_EQ(m_Log.Matching(QStringLiteral("Error writing project settings")).size(), 1)
        << S(m_Log.Lines().join('\n'));
    EXPECT_EQ(ReadBytes(locked), lockedBytes);
    EXPECT_EQ(ReadBytes(m_Path), before);
}

} // namespace
