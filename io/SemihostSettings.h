#pragma once

// The semihosting settings: one process-wide store of key=value pairs (which traps count, the
// semihosting breakpoint, where console input comes from, the target's command line, what an
// exit does, and the user's permissions for host-file operations), and the permission check
// that runs before every host-file open, remove and rename. GUI thread only; no lock.

#include "foundation/Types.h"

#include <QString>

// The known keys, in table order.
extern const char *const SH_KNOWN_KEYS[15];

void SH_ParseConfig(const QString &text);
// Logs an error for every unknown key and every value that is not a number; changes nothing.
void SH_ValidateSettings();
QString SH_FormatSettings();
QString SH_GetSettingsString();
// The value as a number; -1 when the key is unset, 0 for text that is not a number.
I64 SH_GetSetting(const QString &key);
QString SH_GetSettingString(const QString &key);
U64 SH_GetValue(const char *key);
QString SH_GetString(const char *key);
// Numbers 0 to 9 are stored in decimal, larger ones as "0x" and upper-case hex digits.
int SH_SetValue(const char *key, U64 value);
void SH_RemoveKey(const char *key);
// Index of the key (exact comparison), -1 when absent.
int SH_FindKey(const char *key);

// Answers of the permission lookup and check.
enum SH_PERMISSION : int
{
    SH_PERMISSION_ASK = 0,
    SH_PERMISSION_PERMITTED = 1,
    SH_PERMISSION_REFUSED = 2,
};

// Open-mode bits the check looks at (further bits do not matter to it).
enum SH_OPEN_BITS : int
{
    SH_OPEN_READ = 0x1,
    SH_OPEN_WRITE = 0x2,
};

int SH_LookupPermission(int operation, int openMode);
// 1 when the operation may run, 2 when it must not; asks the user when the store does not say.
int SH_CheckPermission(int operation, int openMode, const QString &fileName, const QString &otherFileName);
// The operation in words for the prompt, at most `size` - 1 characters.
void SH_DescribeOperation(int operation, int openMode, char *buffer, int size);
void SH_RememberAnswer(int operation, int openMode, int answer);
// Writes the settings into the open project through the writer that start-up registered.
void SH_WriteToProject();
const char *SH_GetOperationName(int operation);

// The project writer: `settings` is the settings text, empty to remove the command line.
typedef void (*SH_PROJECT_WRITER)(const QString &settings);
void SH_SetProjectWriter(SH_PROJECT_WRITER writer);

// The prompt asked when the store does not decide: true for yes, `remember` set when the user
// wants the answer kept. Start-up registers the message box; without one the answer is no.
typedef bool (*SH_PERMISSION_PROMPT)(const QString &fileName, const QString &otherFileName,
                                     const QString &description, bool *remember);
void SH_SetPermissionPrompt(SH_PERMISSION_PROMPT prompt);

// The folder host files named by the target live in, and whether names may leave it.
void SH_SetSandboxFolder(const QString &folder);
QString SH_GetSandboxFolder();
void SH_SetMayLeaveSandbox(bool mayLeave);
bool SH_MayLeaveSandbox();
