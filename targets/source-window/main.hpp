/* A second header of main.c: the partner search tries .h first. */
static inline int main_thrice(int value)
{
    return value * 3;
}
