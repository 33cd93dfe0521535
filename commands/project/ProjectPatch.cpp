#include "commands/project/ProjectPatch.h"

#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/script/RestrictedMode.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/ScriptInterpreter.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/MessageBoxes.h"

#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int kPendingRetryMs = 10; // how often a pending text waits for the script calls to end

const char kDialogMarker[] = "  //\n  // Dialog-generated settings\n  //\n";
const char kUserMarker[] = "  //\n  // User settings\n  //\n";
const char kIndent[] = "  ";

// A text patched while a script function ran: written, compiled once the calls have ended.
struct PENDING_TEXT
{
    QString Text;
    QString FilePath; // the host's project path when it was patched
    bool Scheduled = false;
};

PENDING_TEXT &Pending()
{
    static PENDING_TEXT pending;
    return pending;
}

QString PatchMessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetMessage(id, buffer, int(sizeof(buffer))));
}

// ---- Tokens of UTF-8 text

PSCRIPT_TOKEN Next(const QByteArray &text, qsizetype pos)
{
    return PSCRIPT_NextToken(text.constData(), std::size_t(text.size()), std::size_t(pos));
}

qsizetype EndOf(const PSCRIPT_TOKEN &token)
{
    return qsizetype(token.Pos + token.Length);
}

bool IsPunct(const QByteArray &text, const PSCRIPT_TOKEN &token, char c)
{
    return token.Kind == PSCRIPT_TOKEN_PUNCT && text.at(qsizetype(token.Pos)) == c;
}

bool IsName(const QByteArray &text, const PSCRIPT_TOKEN &token, const QByteArray &name)
{
    return token.Kind == PSCRIPT_TOKEN_NAME && qsizetype(token.Length) == name.size() &&
           text.mid(qsizetype(token.Pos), name.size()) == name;
}

// From behind an opening `open`, the position of its matching `close`; -1 when the text ends
// (or a literal or comment is left open) first.
qsizetype MatchingClose(const QByteArray &text, qsizetype pos, char open, char close)
{
    int depth = 1;
    for (;;) {
        const PSCRIPT_TOKEN token = Next(text, pos);
        if (token.Kind == PSCRIPT_TOKEN_END || token.Kind == PSCRIPT_TOKEN_ERROR)
            return -1;
        pos = EndOf(token);
        if (IsPunct(text, token, open))
            ++depth;
        else if (IsPunct(text, token, close) && --depth == 0)
            return qsizetype(token.Pos);
    }
}

// The body of the definition of OnProjectLoad: a name at the top level (outside every brace),
// its parameter list and its "{".
bool FindBody(const QByteArray &text, qsizetype *start, qsizetype *end, bool log)
{
    const QByteArray name = ProjScript_GetFuncName(SCRIPT_FUNC_ON_PROJECT_LOAD).toUtf8();
    if (name.isEmpty() || text.isEmpty())
        return false;
    qsizetype pos = 0;
    int depth = 0;
    for (;;) {
        const PSCRIPT_TOKEN token = Next(text, pos);
        if (token.Kind == PSCRIPT_TOKEN_END || token.Kind == PSCRIPT_TOKEN_ERROR)
            break;
        pos = EndOf(token);
        if (IsPunct(text, token, '{')) {
            ++depth;
        } else if (IsPunct(text, token, '}')) {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && IsName(text, token, name)) {
            const PSCRIPT_TOKEN paren = Next(text, pos);
            if (!IsPunct(text, paren, '('))
                continue;
            const qsizetype closeParen = MatchingClose(text, EndOf(paren), '(', ')');
            if (closeParen < 0)
                break;
            const PSCRIPT_TOKEN brace = Next(text, closeParen + 1);
            if (!IsPunct(text, brace, '{'))
                continue; // a declaration
            const qsizetype open = qsizetype(brace.Pos);
            const qsizetype close = MatchingClose(text, EndOf(brace), '{', '}');
            const qsizetype lineFeed = text.indexOf('\n', open);
            if (close < 0 || lineFeed < 0 || lineFeed > close)
                break;
            *start = lineFeed + 1;
            *end = close;
            return true;
        }
    }
    if (log)
        LOG_Debug(PatchMessageText(MSG_NO_FUNCTION_BOUNDS) + QLatin1Char(' ') + QString::fromUtf8(name));
    return false;
}

struct REMOVAL_KEY
{
    QByteArray Command;
    QByteArray FirstArg; // empty: any call of the command
};

QList<REMOVAL_KEY> ParseKeys(const QStringList &keys)
{
    QList<REMOVAL_KEY> parsed;
    for (const QString &key : keys) {
        const QByteArray bytes = key.toUtf8();
        const qsizetype separator = bytes.indexOf(PROJPATCH_KEY_ARG_SEPARATOR);
        REMOVAL_KEY entry;
        entry.Command = separator < 0 ? bytes : bytes.left(separator);
        if (separator >= 0)
            entry.FirstArg = bytes.mid(separator + qsizetype(sizeof(PROJPATCH_KEY_ARG_SEPARATOR) - 1));
        if (!entry.Command.isEmpty()) // an empty key would match nothing, not everything
            parsed.append(entry);
    }
    return parsed;
}

// Whether the call whose name token is `token` matches the key.
bool CallMatches(const QByteArray &text, const PSCRIPT_TOKEN &token, const REMOVAL_KEY &key)
{
    if (!IsName(text, token, key.Command))
        return false;
    const PSCRIPT_TOKEN paren = Next(text, EndOf(token));
    if (!IsPunct(text, paren, '('))
        return false;
    if (key.FirstArg.isEmpty())
        return true;
    return IsName(text, Next(text, EndOf(paren)), key.FirstArg);
}

bool RemoveLines(QByteArray &text, const QStringList &keys)
{
    qsizetype start = 0;
    qsizetype end = 0;
    if (!FindBody(text, &start, &end, true))
        return false;
    const qsizetype regionEnd = end - 1 >= start ? end - 1 : start;
    const QList<REMOVAL_KEY> parsed = ParseKeys(keys);
    QList<QByteArray> lines = text.mid(start, regionEnd - start).split('\n');
    QList<bool> drop(lines.size(), false);
    // Only code counts: the lexer passes over comments and string literals.
    for (qsizetype pos = start;;) {
        const PSCRIPT_TOKEN token = Next(text, pos);
        if (token.Kind == PSCRIPT_TOKEN_END || token.Kind == PSCRIPT_TOKEN_ERROR ||
            qsizetype(token.Pos) >= regionEnd)
            break;
        pos = EndOf(token);
        for (const REMOVAL_KEY &key : parsed) {
            if (CallMatches(text, token, key)) {
                const qsizetype line = text.mid(start, qsizetype(token.Pos) - start).count('\n');
                if (line < drop.size())
                    drop[line] = true;
                break;
            }
        }
    }
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!drop.at(i))
            kept.append(lines.at(i));
    }
    if (kept.isEmpty() && regionEnd < end)
        text.remove(start, end - start); // every line went: the body becomes empty, not blank
    else
        text.replace(start, regionEnd - start, kept.join('\n'));
    return true;
}

// The region of a section: from the end of its marker to the line break before the next
// marker (dialog) or before the body's "}" (user).
bool FindSection(const QByteArray &text, qsizetype start, qsizetype end, PROJPATCH_SECTION section,
                 qsizetype *from, qsizetype *length)
{
    if (section == PROJPATCH_SECTION_DIALOG) {
        const qsizetype marker = text.indexOf(kDialogMarker, start);
        if (marker < 0)
            return false;
        const qsizetype d = marker + qsizetype(sizeof(kDialogMarker) - 1);
        if (d > end)
            return false;
        qsizetype e = text.indexOf(kUserMarker, start);
        if (e <= d || e >= end)
            e = end;
        *from = d;
        *length = e > d ? e - d - 1 : 0;
        return true;
    }
    const qsizetype marker = text.indexOf(kUserMarker, start);
    if (marker < 0)
        return false;
    const qsizetype d = marker + qsizetype(sizeof(kUserMarker) - 1);
    if (d > end)
        return false;
    *from = d;
    *length = end > d ? end - d - 1 : 0;
    return true;
}

bool InsertLines(QByteArray &text, bool prepend, PROJPATCH_SECTION section, const QStringList &newLines)
{
    qsizetype start = 0;
    qsizetype end = 0;
    const bool found = FindBody(text, &start, &end, true);
    qsizetype from = 0;
    qsizetype length = 0;
    if (!found || !FindSection(text, start, end, section, &from, &length)) {
        LOG_Debug(PatchMessageText(section == PROJPATCH_SECTION_DIALOG ? MSG_NO_DIALOG_SECTION
                                                                       : MSG_NO_USER_SECTION));
        if (!FindBody(text, &start, &end, true)) {
            ProjPatch_ReportWriteError(
                QStringLiteral("could not determine text insertion position.\nVerify that "
                               "script function 'OnProjectLoad' is present."));
            return false;
        }
        from = start;
        length = end - start - 1 > 0 ? end - start - 1 : 0;
    }
    if (newLines.isEmpty())
        return true;
    // Only the new lines are indented: the user's own lines keep their layout.
    QList<QByteArray> added;
    for (const QString &line : newLines) {
        const QByteArray trimmed = line.toUtf8().trimmed();
        added.append(trimmed.isEmpty() ? trimmed : kIndent + trimmed);
    }
    QList<QByteArray> lines = text.mid(from, length).split('\n');
    lines = prepend ? added + lines : lines + added;
    text.replace(from, length, lines.join('\n'));
    return true;
}

// Writes UTF-8 beside the file and renames it over the old one, so that a failure leaves the
// old file whole; the reason of a failure in `reason`.
bool WriteFile(const QString &filePath, const QString &text, QString *reason)
{
    const QByteArray bytes = text.toUtf8();
    if (!QFileInfo(filePath).isFile()) { // a virtual file
        if (VFile::WriteText(filePath, text, "UTF-8"))
            return true;
        *reason = QStringLiteral("could not write ") + filePath;
        return false;
    }
    if (VFile::ReadData(filePath) == bytes)
        return true; // nothing to change: the file keeps its time stamp
    // A restricted script's change stays in its project's folder, whatever links lie on the way.
    QString why;
    if (RestrictedMode_SaveFile(filePath, bytes, &why))
        return true;
    *reason = filePath + QStringLiteral(": ") + why;
    return false;
}

void SchedulePendingCompile()
{
    PENDING_TEXT &pending = Pending();
    if (pending.Scheduled)
        return;
    pending.Scheduled = true;
    QTimer::singleShot(kPendingRetryMs, [] {
        Pending().Scheduled = false;
        if (ProjPatch_CompilePending() != PROJPATCH_OK)
            SchedulePendingCompile();
    });
}

QStringList NamesOfKeys(const QStringList &keys)
{
    QStringList names;
    for (const QString &key : keys) {
        if (!key.contains(QLatin1String(PROJPATCH_KEY_ARG_SEPARATOR)))
            names.append(key);
    }
    return names;
}

} // namespace

int ProjPatch_FindOnProjectLoad(const QString &text, int *start, int *end)
{
    const QByteArray bytes = text.toUtf8();
    qsizetype byteStart = 0;
    qsizetype byteEnd = 0;
    if (!FindBody(bytes, &byteStart, &byteEnd, true))
        return PROJPATCH_NOT_FOUND;
    // Byte positions to positions in the UTF-16 text.
    if (start)
        *start = int(QString::fromUtf8(bytes.left(byteStart)).size());
    if (end)
        *end = int(QString::fromUtf8(bytes.left(byteEnd)).size());
    return PROJPATCH_OK;
}

bool ProjPatch_RemoveCmdLines(QString &text, const QStringList &removalKeys)
{
    QByteArray bytes = text.toUtf8();
    if (!RemoveLines(bytes, removalKeys))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool ProjPatch_InsertCmdLines(QString &text, bool prepend, PROJPATCH_SECTION section,
                              const QStringList &lines)
{
    QByteArray bytes = text.toUtf8();
    if (!InsertLines(bytes, prepend, section, lines))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

QStringList ProjPatch_GetDialogCommandNames()
{
    QStringList names =
        NamesOfKeys(ProjPatch_GetProbeSettingsKeys()) + NamesOfKeys(ProjPatch_GetTraceSettingsKeys()) +
        NamesOfKeys(ProjPatch_GetSystemSettingsKeys()) + NamesOfKeys(ProjPatch_GetMemoryMapKeys());
    names << QStringLiteral("Project.AddSvdFile") << QStringLiteral("Project.AddPathSubstitute")
          << QStringLiteral("Project.ConfigSemihosting");
    return names;
}

void ProjPatch_SplitCmdLines(const QStringList &lines, QStringList *dialogLines, QStringList *userLines)
{
    const QStringList dialogNames = ProjPatch_GetDialogCommandNames();
    for (const QString &line : lines) {
        // By the exact command name: a longer name with the same beginning is another command.
        const bool dialog = dialogNames.contains(ACTION_NameFromText(line.trimmed()));
        QStringList *target = dialog ? dialogLines : userLines;
        if (target)
            target->append(line);
    }
}

QStringList ProjPatch_GetCmdNames(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines) {
        const QString name = ACTION_NameFromText(line.trimmed());
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool ProjPatch_IsSingleCall(const QString &line)
{
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        return false;
    const QByteArray text = line.toUtf8();
    const PSCRIPT_TOKEN name = Next(text, 0);
    if (name.Kind != PSCRIPT_TOKEN_NAME)
        return false;
    const PSCRIPT_TOKEN paren = Next(text, EndOf(name));
    if (!IsPunct(text, paren, '('))
        return false;
    const qsizetype close = MatchingClose(text, EndOf(paren), '(', ')');
    if (close < 0)
        return false;
    const PSCRIPT_TOKEN semicolon = Next(text, close + 1);
    return IsPunct(text, semicolon, ';') && Next(text, EndOf(semicolon)).Kind == PSCRIPT_TOKEN_END;
}

void ProjPatch_ReportWriteError(const QString &reason)
{
    MsgBox_ProjectSaveFailed(reason);
    LOG_Error(PatchMessageText(MSG_ERROR_WRITING_PROJECT) + QStringLiteral(" : ") + reason);
}

QString ProjPatch_GetCurrentText()
{
    const PENDING_TEXT &pending = Pending();
    if (!pending.Text.isEmpty() && pending.FilePath == ProjScript_GetFilePath())
        return pending.Text;
    return ProjScript_GetText();
}

void ProjPatch_DropPending()
{
    Pending().Text.clear();
    Pending().FilePath.clear();
}

int ProjPatch_CompilePending()
{
    PENDING_TEXT &pending = Pending();
    if (pending.Text.isEmpty())
        return PROJPATCH_OK;
    if (pending.FilePath != ProjScript_GetFilePath()) { // another project since
        ProjPatch_DropPending();
        return PROJPATCH_OK;
    }
    if (ProjScript_GetCallLevel() != 0)
        return PROJPATCH_NOT_FOUND;
    const QString text = pending.Text;
    ProjPatch_DropPending();
    ProjScript_Compile(text);
    return PROJPATCH_OK;
}

bool ProjPatch_Apply(const QString &filePath, bool prepend, const QStringList &newLines,
                     const QStringList &removalKeys)
{
    const QString text = ProjPatch_GetCurrentText();
    if (text.isEmpty()) {
        ProjPatch_ReportWriteError(PatchMessageText(MSG_PROJECT_NOT_READ));
        return false;
    }
    QStringList lines;
    for (const QString &line : newLines) {
        if (line.trimmed().isEmpty())
            continue; // an empty line would be added again by every patch
        // A line that is more than one call (a quote or line break in an argument) could add
        // statements of its own to the script: refused, nothing is written.
        if (!ProjPatch_IsSingleCall(line.trimmed())) {
            ProjPatch_ReportWriteError(QStringLiteral("command line refused: ") + line);
            return false;
        }
        lines.append(line);
    }
    QByteArray work = text.toUtf8();
    RemoveLines(work, removalKeys);
    QStringList dialogLines;
    QStringList userLines;
    ProjPatch_SplitCmdLines(lines, &dialogLines, &userLines);
    InsertLines(work, prepend, PROJPATCH_SECTION_USER, userLines);
    InsertLines(work, prepend, PROJPATCH_SECTION_DIALOG, dialogLines);
    const QString patched = QString::fromUtf8(work);
    if (patched == text)
        return true;

    const bool callRunning = ProjScript_GetCallLevel() != 0;
    if (!callRunning && ProjScript_Compile(patched) != PROJSCRIPT_OK) {
        const QString error = ProjScript_GetLastError();
        ProjScript_Compile(text);
        ProjPatch_ReportWriteError(QStringLiteral("the patched script does not compile: ") + error);
        return false;
    }
    if (VFile::FileExists(filePath)) {
        QString reason;
        if (!WriteFile(filePath, patched, &reason)) {
            if (!callRunning)
                ProjScript_Compile(text); // memory keeps what the file holds
            ProjPatch_ReportWriteError(reason);
            return false;
        }
    }
    if (callRunning) {
        // The running script keeps its text; later patches and saves see the patched one, and
        // it is compiled once the calls have returned.
        Pending().Text = patched;
        Pending().FilePath = ProjScript_GetFilePath();
        SchedulePendingCompile();
    }
    return true;
}

// ---- Removal sets

QString ProjPatch_GetSysVarKey(int sysVarId)
{
    const QString name = sysVarId < 0 || sysVarId > SYSVAR_COUNT - 1 ? QString() : SysVar_GetName(sysVarId);
    if (name.isEmpty()) // a key without its name would remove every Edit.SysVar line
        return QString();
    return QStringLiteral("Edit.SysVar") + QLatin1String(PROJPATCH_KEY_ARG_SEPARATOR) + name;
}

QStringList ProjPatch_GetProbeSettingsKeys()
{
    return {"Project.SetCorePlugin", "Project.SetDevice",     "Project.SetHostIF",  "Project.SetTargetIF",
            "Project.SetTIFSpeed",   "Project.SetJTAGConfig", "Target.SetEndianess"};
}

QStringList ProjPatch_GetTraceSettingsKeys()
{
    QStringList keys = {"Project.SetTraceSource", "Project.SetTraceTiming", "Project.SetTracePortWidth",
                        "Project.ConfigSWO"};
    for (const int id : {VAR_TRACE_MAX_INST_CNT, VAR_TRACE_TIMESTAMPS_ENABLED, VAR_TRACE_CORE_CLOCK})
        keys.append(ProjPatch_GetSysVarKey(id));
    return keys;
}

QStringList ProjPatch_GetSystemSettingsKeys()
{
    QStringList keys;
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        const SYS_VAR *row = SysVar_GetRow(id);
        if (!row || !row->ProjectFlag)
            continue;
        keys.append(ProjPatch_GetSysVarKey(id));
        const int action = ACTION_FindBySysVar(id);
        if (action >= 0)
            keys.append(ACTION_GetName(action));
    }
    return keys;
}

QStringList ProjPatch_GetMemoryMapKeys()
{
    return {"Target.AddMemorySegment"};
}
