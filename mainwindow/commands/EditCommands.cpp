// The Edit commands that copy, select all, and set system variables, preferences, colours and
// fonts. Each reports its arguments back in canonical form (the variable's name and value text,
// the colour key and ARGB value, the font key and description), so that the console echoes what
// was set, not what was typed.

#include "mainwindow/commands/EditCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/script/RestrictedMode.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QApplication>
#include <QClipboard>

namespace {

enum : int
{
    ID_EDIT_SELECT_ALL = 20,
    ID_EDIT_COLOR = 23,
    ID_EDIT_FONT = 24,
};

enum : int
{
    MSG_UNKNOWN_COLOR = 51,
    MSG_UNKNOWN_FONT = 60,
    MSG_UNKNOWN_PREFERENCE = 61,
    MSG_UNKNOWN_SYSVAR = 62,
};

// Argument positions of the two variable commands: name and value, then Edit.Preference's
// "keep as saved value" and the echo switch of both (Edit.SysVar has no keep argument).
enum : int
{
    ARG_NAME = 0,
    ARG_VALUE = 1,
    ARG_PREFERENCE_KEEP = 2,
    ARG_PREFERENCE_ECHO = 3,
    ARG_SYSVAR_ECHO = 2,
    ARG_FONT_KEEP = 2,
    ARGS_REQUIRED = 2,
};

// An optional switch that is present and reads as a false boolean.
bool IsFalseSwitch(const QStringList &arguments, int index)
{
    if (index >= arguments.size())
        return false;
    bool ok = false;
    return !Util::ParseBool(arguments.at(index).trimmed(), &ok) && ok;
}

bool IsTrueSwitch(const QStringList &arguments, int index)
{
    bool ok = false;
    return index < arguments.size() && Util::ParseBool(arguments.at(index).trimmed(), &ok) && ok;
}

// The prototype's two arguments are required; two optional switches may follow.
bool CheckVariableArgCount(int id, const QStringList &arguments, int maxCount)
{
    if (arguments.size() >= ARGS_REQUIRED && arguments.size() <= maxCount)
        return true;
    CommandError_Set(id, MSG_WRONG_PARAM_COUNT);
    return false;
}

// A preference that changes for the running session only: the settings store keeps what it
// holds now. A later change kept for good forgets this.
void MarkSessionOnly(int varId, bool sessionOnly)
{
    if (varId < SYSVAR_FIRST_PREF)
        return;
    if (sessionOnly)
        SysVar_KeepStoredPreference(varId);
    else
        SysVar_ForgetStoredPreference(varId);
}

// The number a value text gives a numeric variable; false (the call's error set) when the
// variable's type cannot read it.
bool ParseVariableValue(int id, const SYS_VAR *row, const QString &text, I64 *value)
{
    bool ok = false;
    *value = SysVar_ParseValue(row, text.trimmed().toUtf8().constData(), &ok);
    if (!ok)
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(text));
    return ok;
}

// The echo of a variable command: its canonical arguments, or none at all.
void EchoVariable(int id, int varId, bool echo)
{
    if (!echo) {
        ACTION_MarkCanceled(id);
        return;
    }
    ACTION_SetArgs(id, SysVar_GetName(varId), SysVar_GetValueText(SysVar_GetRow(varId)));
}

} // namespace

bool EditCommand_ParseColor(const QString &text, QColor *color)
{
    const QString trimmed = text.trimmed();
    QColor named = QColor::fromString(trimmed);
    if (named.isValid()) {
        *color = named;
        return true;
    }
    I64 number = 0;
    if (!Util::ParseI64BaseFromPrefix(trimmed, &number) || number < 0 || number > I64(0xFFFFFFFF))
        return false;
    *color = QColor::fromRgba(QRgb(U32(number)));
    return true;
}

QString EditCommand_ColorText(const QColor &color)
{
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(U32(color.rgba()), 8, 16, QLatin1Char('0')).toUpper();
}

// ---- Copy and select all

void CMainWindow::OnActionEditCopyTriggered()
{
    const int id = ACTION_ID_EDIT_COPY;
    if (!ACTION_CheckArgCount(id, 0))
        return;
    QString text = ACTION_GetArgs(id).value(0);
    if (text.isEmpty()) {
        CWindow *window = CWindow::GetParentWindow(QApplication::focusWidget());
        if (!window)
            return;
        text = window->GetSelectedText();
        if (text.isEmpty())
            text = window->GetWordUnderCursor();
        // The source window answers through its text editor.
        if (auto *source = qobject_cast<CSourceWindow *>(window); source && text.isEmpty()) {
            if (CSourceEditor *editor = source->GetTextEditor()) {
                text = editor->GetSelectedText();
                if (text.isEmpty())
                    text = editor->GetTextAtCursor(EDITOR_TEXT_WORD);
            }
        }
        if (text.isEmpty())
            return;
        ACTION_SetArgs(id, text);
    }
    QApplication::clipboard()->setText(text);
}

void CMainWindow::OnActionEditSelectAllTriggered()
{
    const int id = ID_EDIT_SELECT_ALL;
    if (!ACTION_CheckArgCount(id, 0))
        return;
    if (CWindow *window = CWindow::GetParentWindow(QApplication::focusWidget()))
        window->SelectAll();
}

// ---- System variables and preferences

void CMainWindow::OnActionEditSysVarTriggered()
{
    const int id = ACTION_ID_EDIT_SYSVAR;
    const QStringList arguments = ACTION_GetArgs(id);
    if (!CheckVariableArgCount(id, arguments, ARG_SYSVAR_ECHO + 1))
        return;
    SYS_VAR *row = SysVar_Find(arguments.at(ARG_NAME).trimmed());
    if (!row || !row->Type || !row->Type->Parse) {
        CommandError_Set(id, MSG_UNKNOWN_SYSVAR, Util::Quote(arguments.at(ARG_NAME)));
        return;
    }
    const int varId = SysVar_GetIndex(row);
    ACTION_SetResult(id, 0);
    I64 value = 0;
    if (SysVar_IsString(row)) {
        QString text = arguments.at(ARG_VALUE);
        // A path a restricted script names is decided like every file it writes.
        if (RestrictedMode_IsRestrictedCall() && !RestrictedMode_DecideSysVarText(varId, &text)) {
            ACTION_SetError(id, QStringLiteral("refused in restricted mode"));
            return;
        }
        SysVar_SetValueFromText(row, text.toUtf8().constData(), false);
    } else {
        if (!ParseVariableValue(id, row, arguments.at(ARG_VALUE), &value))
            return;
        // A project the user has not trusted changes preferences for the running session only.
        if (RestrictedMode_IsRestrictedCall())
            MarkSessionOnly(varId, true);
        SysVar_SetValue(row, U64(value), false);
    }
    emit SysVarEdited(varId, value);
    EchoVariable(id, varId, !IsFalseSwitch(arguments, ARG_SYSVAR_ECHO));
}

void CMainWindow::OnActionEditPreferenceTriggered()
{
    const int id = ACTION_ID_EDIT_PREFERENCE;
    const QStringList arguments = ACTION_GetArgs(id);
    if (!CheckVariableArgCount(id, arguments, ARG_PREFERENCE_ECHO + 1))
        return;
    const int varId = SysVar_FindIndex(arguments.at(ARG_NAME).trimmed(), false);
    SYS_VAR *row = SysVar_GetRow(varId);
    if (!row) {
        CommandError_Set(id, MSG_UNKNOWN_PREFERENCE, Util::Quote(arguments.at(ARG_NAME)));
        return;
    }
    I64 value = 0;
    if (SysVar_IsString(row)) {
        if (SysVar_SetValueFromText(row, arguments.at(ARG_VALUE).toUtf8().constData(), false) != 0) {
            CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(arguments.at(ARG_VALUE)));
            return;
        }
    } else {
        if (!ParseVariableValue(id, row, arguments.at(ARG_VALUE), &value))
            return;
        // Kept for good only when asked, and never for a project the user has not trusted: its
        // preferences last for the running session.
        const bool keep = IsTrueSwitch(arguments, ARG_PREFERENCE_KEEP) && !RestrictedMode_IsRestrictedCall();
        MarkSessionOnly(varId, !keep);
        SysVar_SetValue(row, U64(value), keep);
    }
    emit UserPreferenceEdited(varId, value);
    EchoVariable(id, varId, !IsFalseSwitch(arguments, ARG_PREFERENCE_ECHO));
}

// ---- Colours and fonts

void CMainWindow::OnActionEditColorTriggered()
{
    const int id = ID_EDIT_COLOR;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QStringList arguments = ACTION_GetArgs(id);
    const int colorId = GUI_FindColorId(arguments.at(0).trimmed());
    if (colorId < 0) {
        CommandError_Set(id, MSG_UNKNOWN_COLOR, arguments.at(0));
        return;
    }
    QColor color;
    if (!EditCommand_ParseColor(arguments.at(1), &color)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, arguments.at(1));
        return;
    }
    // For the running session only: the colours the user saved stay as they are.
    GUI_SetColor(colorId, color, false);
    QColor applied = GUI_GetColor(colorId);
    for (CWindow *window : m_Windows) {
        if (window == this)
            continue;
        window->SetColor(colorId, applied);
        window->Repaint();
    }
    ACTION_SetArgs(id, QLatin1String(GUI_GetColorInfo(colorId)->Key), EditCommand_ColorText(applied));
}

void CMainWindow::OnActionEditFontTriggered()
{
    const int id = ID_EDIT_FONT;
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.size() < ARGS_REQUIRED || arguments.size() > ARG_FONT_KEEP + 1) {
        CommandError_Set(id, MSG_WRONG_PARAM_COUNT);
        return;
    }
    const int fontId = GUI_FindFontId(arguments.at(0).trimmed());
    if (fontId < 0) {
        CommandError_Set(id, MSG_UNKNOWN_FONT, Util::Quote(arguments.at(0)));
        return;
    }
    bool ok = false;
    const QFont font = GUI_ParseFontDescription(arguments.at(1), &ok);
    if (!ok) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::Quote(arguments.at(1)));
        return;
    }
    // Kept as the saved font only when asked, and never for a project the user has not trusted.
    const bool keep =
        arguments.value(ARG_FONT_KEEP).trimmed().toLongLong() != 0 && !RestrictedMode_IsRestrictedCall();
    GUI_SetFont(fontId, font, keep);
    ApplyFontsToDebugWindows();
    ACTION_SetArgs(id, QLatin1String(GUI_GetFontInfo(fontId)->Key), arguments.at(1).trimmed());
}

void CMainWindow::ApplyFontsToDebugWindows()
{
    for (CWindow *window : m_Windows) {
        if (window == this)
            continue;
        for (int fontId = 0; fontId < GUI_FONT_COUNT; ++fontId) {
            QFont font = GUI_GetFont(fontId);
            window->SetFont(fontId, font);
        }
        window->Repaint();
    }
}
