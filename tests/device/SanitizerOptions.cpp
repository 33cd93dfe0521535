// Qt is not built with the thread sanitizer: the synchronisation inside its own thread and
// wait-condition code is invisible to the tool and shows up as races between Qt's calls.
// Accesses made from within the Qt library are not checked; the engine's own are.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n";
}
