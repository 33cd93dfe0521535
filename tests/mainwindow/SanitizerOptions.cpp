// Qt is not built with the thread sanitizer: the synchronisation inside its own libraries is
// invisible to the tool and shows up as races between Qt's calls. Accesses made from within the
// Qt libraries are not checked; the main window's and the engine's own are.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
