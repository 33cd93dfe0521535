/*
 * Keeps the semihosting settings as text pairs in memory and decides from them whether the target
 * may open, remove or rename a host file. SH_ParseConfig fills the two lists, the getters and
 * setters work on them by key, and SH_FormatSettings joins them again into comma-separated text
 * for the project writer. SH_CheckPermission looks at the stored answers first, prompts only when
 * they do not decide, and stores the reply if the user wants it kept. Writer and prompt are
 * function pointers set from outside, so nothing here depends on the GUI.
 */
#include "io/SemihostSettings.h"

#include "foundation/Log.h"

#include <QStringList>
#include <cstdio>

#include <cstring>

// The names SH_ValidateSettings accepts without an error. SH_ParseConfig stores other keys too.
// The array size is repeated in the header, so adding a key changes both places.
const char *const SH_KNOWN_KEYS[15] = {
    "TargetCmdLine", "AllowOpenRead",  "AllowOpenWrite", "AllowRename",      "AllowRemove",
    "ModeBP",        "ModeSVC",        "ModeBKPT",       "Vector",           "BKPTNumber",
    "SVCNumberARM",  "SVCNumberThumb", "BPAddress",      "InputViaTerminal", "ExitMode"};

namespace {

enum : int
{
    OP_OPEN = 0x01,
    OP_REMOVE = 0x0E,
    OP_RENAME = 0x0F,
    DESCRIPTION_SIZE = 100,
};

// The store: parallel lists in insertion order; a key set through SH_SetValue occurs once.
QStringList g_Keys;
// Value i belongs to key i, so an insertion or removal has to touch both lists.
QStringList g_Values;
SH_PROJECT_WRITER g_ProjectWriter = nullptr;
SH_PERMISSION_PROMPT g_Prompt = nullptr;
QString g_SandboxFolder;
bool g_MayLeaveSandbox = false;

struct OP_NAME
{
    int Operation;
    const char *Name;
};

// The numbers have gaps, such as 0x0B and 0x14, so the table is searched by number and not
// indexed.
const OP_NAME kNames[] = {
    {0x01, "SysOpen"},   {0x02, "SysClose"},   {0x03, "SysWriteC"},     {0x04, "SysWrite0"},
    {0x05, "SysWrite"},  {0x06, "SysRead"},    {0x07, "SysReadC"},      {0x08, "SysIsError"},
    {0x09, "SysIsTty"},  {0x0A, "SysSeek"},    {0x0C, "SysFlen"},       {0x0D, "SysTmpNam"},
    {0x0E, "SysRemove"}, {0x0F, "SysRename"},  {0x10, "SysClock"},      {0x11, "SysTime"},
    {0x12, "SysSystem"}, {0x13, "SysErrno"},   {0x15, "SysGetCmdLine"}, {0x16, "SysHeapInfo"},
    {0x18, "SysExit"},   {0x30, "SysElapsed"}, {0x31, "SysTickFreq"}};

// Base 0 reads "0x1F" as 31 and "010" as octal 8. On failure `value` becomes 0, which callers that
// ignore the result then work with.
bool ReadNumber(const QString &text, U64 *value)
{
    bool ok = false;
    const U64 number = text.trimmed().toULongLong(&ok, 0); // C-style base detection
    *value = ok ? number : 0;
    return ok;
}

// A permission key's answer: unset asks, 0 refuses, anything else permits.
int KeyAnswer(const char *key)
{
    const int index = SH_FindKey(key);
    if (index < 0)
        return SH_PERMISSION_ASK;
    U64 value = 0;
    // Text that is not a number reads as 0 and therefore refuses: AllowRename=yes blocks renaming.
    ReadNumber(g_Values[index], &value);
    return value == 0 ? SH_PERMISSION_REFUSED : SH_PERMISSION_PERMITTED;
}

// Wording for the log only. The mode bits count for an open alone, so remove and rename give
// "unspecified".
const char *ModeWord(int operation, int openMode)
{
    const bool read = operation == OP_OPEN && (openMode & SH_OPEN_READ);
    const bool write = operation == OP_OPEN && (openMode & SH_OPEN_WRITE);
    if (read && write)
        return "read/write";
    if (write)
        return "write only";
    if (read)
        return "read only";
    return "unspecified";
}

} // namespace

// Replaces the whole store. Parts without a key or a value are dropped: "ModeSVC=2, Vector=,X"
// leaves just ModeSVC=2. A repeated key is kept twice, and lookups find the first.
void SH_ParseConfig(const QString &text)
{
    g_Keys.clear();
    g_Values.clear();
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char('='));
        const QString key = pieces.value(0).trimmed();
        const QString value = pieces.size() > 1 ? pieces.value(1).trimmed() : QString();
        if (key.isEmpty() || value.isEmpty())
            continue;
        g_Keys.append(key);
        g_Values.append(value);
    }
}

void SH_ValidateSettings()
{
    for (qsizetype i = 0; i < g_Keys.size(); i++) {
        bool known = false;
        for (const char *key : SH_KNOWN_KEYS)
            known = known || g_Keys[i] == QLatin1String(key);
        if (!known)
            LOG_Error(QStringLiteral("Unknown semihosting setting: ") + g_Keys[i]);
        U64 value = 0;
        if (!ReadNumber(g_Values[i], &value))
            LOG_Error(QStringLiteral("Invalid semihosting setting value: ") + g_Values[i]);
    }
}

QString SH_FormatSettings()
{
    QStringList items;
    for (qsizetype i = 0; i < g_Keys.size(); i++)
        items.append(g_Keys[i] + QLatin1Char('=') + g_Values[i]);
    return items.join(QLatin1Char(','));
}

QString SH_GetSettingsString()
{
    return SH_FormatSettings();
}

I64 SH_GetSetting(const QString &key)
{
    const qsizetype index = g_Keys.indexOf(key);
    if (index < 0)
        return -1;
    U64 value = 0;
    ReadNumber(g_Values[index], &value);
    // Values from 2^63 up turn negative here; the cast in SH_GetValue turns them back.
    return static_cast<I64>(value);
}

QString SH_GetSettingString(const QString &key)
{
    const qsizetype index = g_Keys.indexOf(key);
    return index < 0 ? QString() : g_Values[index];
}

// An unset key gives 0xFFFFFFFFFFFFFFFF, the -1 of SH_GetSetting made unsigned. Use SH_FindKey to
// tell whether the key is set.
U64 SH_GetValue(const char *key)
{
    return static_cast<U64>(SH_GetSetting(QString::fromLatin1(key)));
}

QString SH_GetString(const char *key)
{
    return SH_GetSettingString(QString::fromLatin1(key));
}

int SH_SetValue(const char *key, U64 value)
{
    // 9 is stored as "9", 10 as "0xA" and 171 as "0xAB". ReadNumber understands both forms.
    const QString text =
        value <= 9 ? QString::number(value) : QStringLiteral("0x") + QString::number(value, 16).toUpper();
    const int index = SH_FindKey(key);
    if (index >= 0) {
        g_Values[index] = text;
    } else {
        g_Keys.append(QString::fromLatin1(key));
        g_Values.append(text);
    }
    return 0;
}

void SH_RemoveKey(const char *key)
{
    const int index = SH_FindKey(key);
    if (index < 0)
        return;
    g_Keys.removeAt(index);
    g_Values.removeAt(index);
}

int SH_FindKey(const char *key)
{
    return static_cast<int>(g_Keys.indexOf(QString::fromLatin1(key)));
}

// Reads the store without prompting or changing it. Opening for both reading and writing needs
// both keys: one refusal refuses, two permits permit, and anything else asks. With AllowOpenRead=1
// and AllowOpenWrite unset the result is ASK; with AllowOpenWrite=0 it is REFUSED, whatever the
// read key says.
int SH_LookupPermission(int operation, int openMode)
{
    switch (operation) {
    case OP_OPEN: {
        const bool read = openMode & SH_OPEN_READ;
        const bool write = openMode & SH_OPEN_WRITE;
        if (read && write) {
            const int readAnswer = KeyAnswer("AllowOpenRead");
            const int writeAnswer = KeyAnswer("AllowOpenWrite");
            if (readAnswer == SH_PERMISSION_REFUSED || writeAnswer == SH_PERMISSION_REFUSED)
                return SH_PERMISSION_REFUSED;
            if (readAnswer == SH_PERMISSION_PERMITTED && writeAnswer == SH_PERMISSION_PERMITTED)
                return SH_PERMISSION_PERMITTED;
            return SH_PERMISSION_ASK;
        }
        if (write)
            return KeyAnswer("AllowOpenWrite");
        if (read)
            return KeyAnswer("AllowOpenRead");
        return SH_PERMISSION_PERMITTED;
    }
    case OP_REMOVE:
        return KeyAnswer("AllowRemove");
    case OP_RENAME:
        return KeyAnswer("AllowRename");
    default:
        // Only open, remove and rename have permission keys; other operations run without asking.
        return SH_PERMISSION_PERMITTED;
    }
}

void SH_DescribeOperation(int operation, int openMode, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const char *text = "";
    if (operation == OP_OPEN) {
        const bool read = openMode & SH_OPEN_READ;
        const bool write = openMode & SH_OPEN_WRITE;
        text = read && write ? "open a file for reading and writing"
                             : (read ? "open a file for reading" : "open a file for writing");
    } else if (operation == OP_REMOVE) {
        text = "remove a file";
    } else if (operation == OP_RENAME) {
        text = "rename a file";
    }
    // snprintf cuts text that is too long and still terminates it. An operation without a
    // description gives an empty string.
    snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// Stores the answer under each key the operation depends on. Saying no to a read/write open sets
// both open keys to 0, so a later read-only open is refused without a prompt. Only the store
// changes; saving is up to the caller.
void SH_RememberAnswer(int operation, int openMode, int answer)
{
    const U64 value = answer == 1 ? 1 : 0;
    if (operation == OP_OPEN) {
        if (openMode & SH_OPEN_READ)
            SH_SetValue("AllowOpenRead", value);
        if (openMode & SH_OPEN_WRITE)
            SH_SetValue("AllowOpenWrite", value);
    } else if (operation == OP_REMOVE) {
        SH_SetValue("AllowRemove", value);
    } else if (operation == OP_RENAME) {
        SH_SetValue("AllowRename", value);
    }
}

int SH_CheckPermission(int operation, int openMode, const QString &fileName, const QString &otherFileName)
{
    const QString name = QString::fromLatin1(SH_GetOperationName(operation));
    const int answer = SH_LookupPermission(operation, openMode);
    if (answer == SH_PERMISSION_REFUSED) {
        LOG_Error(QStringLiteral("Command ") + name + QStringLiteral(" with mode ") +
                  QString::fromLatin1(ModeWord(operation, openMode)) + QStringLiteral(" not permitted."));
        return SH_PERMISSION_REFUSED;
    }
    if (answer == SH_PERMISSION_PERMITTED)
        return SH_PERMISSION_PERMITTED;
    char description[DESCRIPTION_SIZE];
    SH_DescribeOperation(operation, openMode, description, sizeof(description));
    bool remember = false;
    // `yes` stays false when no prompt is installed, and `remember` then stays false too, so that
    // refusal is not stored.
    const bool yes =
        g_Prompt && g_Prompt(fileName, otherFileName, QString::fromLatin1(description), &remember);
    // Done before the refusal returns, so that a remembered no is stored and saved just like a
    // yes.
    if (remember) {
        SH_RememberAnswer(operation, openMode, yes ? 1 : 0);
        SH_WriteToProject();
    }
    if (!yes) {
        LOG_Error(QStringLiteral("Command ") + name + QStringLiteral(" not executed: rejected by user."));
        return SH_PERMISSION_REFUSED;
    }
    return SH_PERMISSION_PERMITTED;
}

void SH_WriteToProject()
{
    if (g_ProjectWriter)
        g_ProjectWriter(SH_FormatSettings());
}

// Returns a string literal, never null, so callers can put the result straight into a message.
const char *SH_GetOperationName(int operation)
{
    for (const OP_NAME &entry : kNames)
        if (entry.Operation == operation)
            return entry.Name;
    return "?";
}

void SH_SetProjectWriter(SH_PROJECT_WRITER writer)
{
    g_ProjectWriter = writer;
}

void SH_SetPermissionPrompt(SH_PERMISSION_PROMPT prompt)
{
    g_Prompt = prompt;
}

// Only records the folder; the path is neither checked nor created here.
void SH_SetSandboxFolder(const QString &folder)
{
    g_SandboxFolder = folder;
}

QString SH_GetSandboxFolder()
{
    return g_SandboxFolder;
}

void SH_SetMayLeaveSandbox(bool mayLeave)
{
    g_MayLeaveSandbox = mayLeave;
}

bool SH_MayLeaveSandbox()
{
    return g_MayLeaveSandbox;
}
