/* util.c's only header: its partner is found under the second extension tried. */
static inline int util_half(int value)
{
    return value / 2;
}
