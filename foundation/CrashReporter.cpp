/*
 * Tells the user about a crash once the dump is on disk: the text goes to standard error first and
 * then, if a display is present, to a separate helper process. The helper's path is put in a
 * static buffer during normal running and the crash path only reads it, so no memory has to be
 * allocated at crash time. The same executable can play both parts, as the crashing process and as
 * the helper that finds the message in its arguments.
 */
#include "foundation/CrashReporter.h"

#include "foundation/CrashHandler.h"
#include "foundation/MinidumpIo.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern char **environ;

namespace {

char g_helperProgram[CRASHREPORTER_MAX_PROGRAM_LENGTH + 1];
char g_message[CRASHREPORTER_MESSAGE_BYTES];

// The value of an environment variable, read without getenv (not async-signal-safe).
const char *environmentValue(const char *name)
{
    size_t length = strlen(name);
    for (char **entry = environ; entry && *entry; ++entry) {
        // The "=" must follow at once, so that a search for DISPLAY does not stop at an entry such
        // as DISPLAY_X=1, whose first seven characters match too.
        if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    }
    return nullptr;
}

} // namespace

I32 CrashReporter_SetHelperProgram(const char *program)
{
    if (!program) {
        g_helperProgram[0] = 0;
        return 0;
    }
    if (strlen(program) > CRASHREPORTER_MAX_PROGRAM_LENGTH)
        return -1;
    MdIo_Append(g_helperProgram, sizeof g_helperProgram, 0, program);
    return 0;
}

I32 CrashReporter_UseOwnExecutableAsHelper()
{
    char path[CRASHREPORTER_MAX_PROGRAM_LENGTH + 1];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator and cuts a long path without reporting an error. A result of
    // 4000 characters, the most it may write here, could be such a cut path and is refused, so
    // 3999 is the longest path accepted.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path - 1)
        return -1;
    path[length] = 0;
    return CrashReporter_SetHelperProgram(path);
}

const char *CrashReporter_GetHelperMessage(int argc, char **argv)
{
    if (argc == 3 && argv && argv[1] && strcmp(argv[1], CRASHREPORTER_HELPER_ARGUMENT) == 0)
        return argv[2];
    return nullptr;
}

U32 CrashReporter_FormatMessage(char *out, U32 capacity, const char *dumpDir, const char *dumpId)
{
    U32 length = MdIo_Append(out, capacity, 0,
                             "An unexpected exception occurred and Telvo needs to close.\n"
                             "A crash report was stored to:\n");
    length = MdIo_Append(out, capacity, length, dumpDir);
    length = MdIo_Append(out, capacity, length, "/");
    length = MdIo_Append(out, capacity, length, dumpId);
    return MdIo_Append(out, capacity, length, ".dmp");
}

bool CrashReporter_HasDisplay()
{
    // A helper on a platform without a screen would wait for a click that never comes.
    const char *platform = environmentValue("QT_QPA_PLATFORM");
    if (platform && (strcmp(platform, "offscreen") == 0 || strcmp(platform, "minimal") == 0))
        return false;
    const char *display = environmentValue("DISPLAY");
    const char *wayland = environmentValue("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

I32 CrashReporter_StartHelper(const char *message)
{
    if (!g_helperProgram[0])
        return -1;
    // _Fork skips the fork handlers, which is what makes it safe in a signal handler.
    pid_t child = _Fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The crash handler runs with the fatal signals blocked, and a blocked mask survives exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setsid();
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        char argument[] = CRASHREPORTER_HELPER_ARGUMENT;
        char *argv[] = {g_helperProgram, argument, const_cast<char *>(message), nullptr};
        execve(g_helperProgram, argv, environ);
        // Reached only when execve fails. _exit ends the child without running exit handlers or
        // flushing stdio buffers copied from the crashed process. The parent does not wait for
        // this, so it reports 0 even then.
        _exit(127);
    }
    return 0;
}

namespace App {

bool OnMinidumpWritten(const char *dumpDir, const char *dumpId)
{
    U32 length = CrashReporter_FormatMessage(g_message, sizeof g_message, dumpDir, dumpId);
    MdIo_WriteAll(2, g_message, length);
    MdIo_WriteAll(2, "\n", 1);
    if (CrashReporter_HasDisplay())
        CrashReporter_StartHelper(g_message);
    return false;
}

} // namespace App
