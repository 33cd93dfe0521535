// Qt is not built with the thread sanitizer: the synchronisation inside its own thread and
// wait-condition code is invisible to the tool and shows up as races between Qt's calls.
// Accesses made from within the Qt library are not checked; the engine's own are.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n";
}

// The QEMU tests start the emulator and binutils as child processes while the engine's threads
// run. The thread sanitizer stops a child of a multi-threaded process that starts a thread before
// it execs, and one of these children does so inside a library (our own fork only sets up its
// descriptors and execs). Allowed here, the run reports no race; the child is not checked.
extern "C" const char *__tsan_default_options()
{
    return "die_after_fork=0";
}
