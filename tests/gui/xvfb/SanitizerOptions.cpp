// The X11 platform talks to the session bus through libdbus, which keeps a buffer it never
// frees; the leak checker sees it with no frame of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
